#include "builder/line_filter.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Holds any input up to -max_len=65536 whole, and stays cheap enough to allocate on every run.
constexpr qsizetype kLarge = 1 << 16;

// Splits source files apart in the input; the dictionary offers it, so runs over several files
// (and the state they share) are found as easily as single files.
constexpr char kFileSeparator[] = "\xff\xfe\xfd";

struct Input
{
    int bits = 0;
    QByteArray prefix;
    QList<QByteArray> files;
};

// One byte of options, one of prefix length, the prefix, then the files.
Input parse(QByteArrayView data)
{
    Input input;
    if (data.size() < 2)
        return input;
    input.bits = data[0] & 0x0f;
    const qsizetype prefixLength = std::min<qsizetype>(data[1] & 0x0f, data.size() - 2);
    input.prefix = data.sliced(2, prefixLength).toByteArray();
    QByteArrayView rest = data.sliced(2 + prefixLength);
    for (;;) {
        const qsizetype at = rest.indexOf(QByteArrayView(kFileSeparator));
        if (at < 0)
            break;
        input.files << rest.first(at).toByteArray();
        rest = rest.sliced(at + qsizetype(sizeof(kFileSeparator) - 1));
    }
    input.files << rest.toByteArray();
    return input;
}

QByteArray run(const Input& input, LineReader& reader, qsizetype writerCapacity)
{
    QByteArray output;
    QBuffer sink(&output);
    sink.open(QIODevice::WriteOnly);
    {
        LineWriter out(sink, writerCapacity);
        LineFilter filter(out);
        filter.setOptions(SourceOptions::fromBits(input.bits, input.prefix));
        for (QByteArray file : input.files) {
            QBuffer in(&file);
            in.open(QIODevice::ReadOnly);
            reader.read(in, filter);
        }
        if (!out.flush())
            std::abort();
    }
    return output;
}

} // namespace

// The smallest buffers split nearly every line into a first part and a streamed rest, the large
// ones take every input whole: a rule that looks past the first bytes, or state lost between the
// parts, shows as a difference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static LineReader smallReader(LineFilter::kMinHead);
    static LineReader largeReader(kLarge);
    const Input input = parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));

    const QByteArray small = run(input, smallReader, 1);
    const QByteArray large = run(input, largeReader, kLarge);
    if (small != large)
        std::abort();
    // Every line written is whole and ends with one LF: a CR left inside a line, or a last line
    // without its end, would break the file for any reader.
    if (large.contains('\r') || (!large.isEmpty() && !large.endsWith('\n')))
        std::abort();
    // What comes out is whole components: every END line closes the component opened last, and
    // none is left open.
    const auto name = [](const QByteArray& line, qsizetype from) {
        QByteArray text = line.sliced(from).left(32);
        while (text.endsWith(' ') || text.endsWith('\t'))
            text.chop(1);
        return text;
    };
    QList<QByteArray> open;
    for (const QByteArray& line : large.split('\n')) {
        // Letter case of ASCII only: a byte of a multi-byte character is never a letter.
        QByteArray upper = line;
        for (char& c : upper)
            c = c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
        if (upper.startsWith("BEGIN:")) {
            open << name(upper, 6);
        } else if (upper.startsWith("END:")) {
            if (open.isEmpty() || open.takeLast() != name(upper, 4))
                std::abort();
        }
    }
    if (!open.isEmpty())
        std::abort();
    return 0;
}
