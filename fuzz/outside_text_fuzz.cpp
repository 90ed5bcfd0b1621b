#include "core/outside_text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool turnsDirection(char32_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

// What reaches a terminal or the log: nothing in it may act on the terminal, and it has exactly
// the line ends and tabs of the text it shows, or none when those were not to be kept.
void check(const QString& text, KeptCharacters kept)
{
    const QString shown = escapeControls(text, kept);
    qsizetype lineEnds = 0;
    qsizetype tabs = 0;
    for (const char32_t c : shown.toUcs4()) {
        if (c == U'\n')
            ++lineEnds;
        else if (c == U'\t')
            ++tabs;
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            std::abort();
        else if (turnsDirection(c) && !kept.testFlag(Kept::DirectionMarks))
            std::abort();
    }
    if (lineEnds != (kept.testFlag(Kept::LineEnds) ? text.count(u'\n') : 0))
        std::abort();
    if (tabs != (kept.testFlag(Kept::Tabs) ? text.count(u'\t') : 0))
        std::abort();
    // The bytes written are the same story: no C0, DEL or C1 byte sequence.
    const QByteArray bytes = shown.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f)
            std::abort();
        if (b == 0xc2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes.at(i + 1)) < 0xa0)
            std::abort();
    }
    // Escaped text is shown as it is: escaping it again changes nothing, and text without a
    // control is left alone.
    if (escapeControls(shown, kept) != shown)
        std::abort();
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7f && u <= 0x9f) || turnsDirection(u);
    });
    if (plain && shown != text)
        std::abort();
}

} // namespace

// One byte of options (what is kept; whether the rest is UTF-16, unpaired surrogates and all, or
// UTF-8 as servers and files send it), then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const KeptCharacters kept = KeptCharacters::fromInt(data[0] & 7u);
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    QString text;
    if ((data[0] & 8u) != 0) {
        text.resize(length / 2);
        std::memcpy(text.data(), rest, static_cast<size_t>(length / 2) * sizeof(char16_t));
    } else {
        text = QString::fromUtf8(rest, length);
    }
    check(text, kept);
    return 0;
}
