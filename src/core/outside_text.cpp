#include "core/outside_text.h"

#include <algorithm>

namespace {

// The embeddings, overrides and isolates, and the marks (Arabic letter, left-to-right,
// right-to-left): each changes the order in which the rest of a line is drawn.
bool turnsDirection(char16_t u)
{
    return u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069);
}

bool isControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

bool keeps(KeptCharacters kept, char16_t u)
{
    if (u == u'\n')
        return kept.testFlag(Kept::LineEnds);
    if (u == u'\t')
        return kept.testFlag(Kept::Tabs);
    return turnsDirection(u) && kept.testFlag(Kept::DirectionMarks);
}

} // namespace

QString escapeControls(const QString& text, KeptCharacters kept)
{
    const auto needsEscape = [kept](QChar c) {
        const char16_t u = c.unicode();
        return (isControl(u) || turnsDirection(u)) && !keeps(kept, u);
    };
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString safe;
    safe.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!needsEscape(c))
            safe += c;
        else if (u < 0x100)
            safe += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            safe += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return safe;
}
