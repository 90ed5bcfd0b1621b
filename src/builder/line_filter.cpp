#include "builder/line_filter.h"

#include <QIODevice>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
}

// A property or component name as a compile-time constant: its bytes with ASCII letters in lower
// case, and which of them are letters.
template <size_t N> struct Name
{
    consteval Name(const char (&text)[N + 1])
    {
        for (size_t i = 0; i < N; ++i) {
            const char c = text[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            folded[i] = letter ? char(c | 0x20) : c;
            letterBits[i] = letter ? char(0x20) : char(0);
        }
    }
    char folded[N]{};
    char letterBits[N]{};
};
template <size_t N> Name(const char (&)[N]) -> Name<N - 1>;

// Up to eight bytes as one word, in the order a copy from memory gives.
constexpr quint64 word(const char* bytes, size_t count)
{
    quint64 value = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
        value |= quint64(quint8(bytes[i])) << shift;
    }
    return value;
}

quint64 load(const char* bytes, size_t count)
{
    quint64 value = 0;
    std::memcpy(&value, bytes, count);
    return value;
}

// Names ignore letter case. Setting the 0x20 bit folds exactly the two cases of an ASCII letter
// together, so a byte of a multi-byte character never matches, and every line is tested with one
// or two word comparisons instead of a loop per name.
template <Name name> bool startsWith(QByteArrayView line)
{
    constexpr size_t n = sizeof(name.folded);
    static_assert(n > 0 && n <= 16);
    if (size_t(line.size()) < n)
        return false;
    const char* p = line.data();
    if constexpr (n <= 8) {
        constexpr quint64 want = word(name.folded, n);
        constexpr quint64 fold = word(name.letterBits, n);
        return (load(p, n) | fold) == want;
    } else {
        // Two overlapping words cover the name without reading past it.
        constexpr quint64 wantHead = word(name.folded, 8);
        constexpr quint64 foldHead = word(name.letterBits, 8);
        constexpr quint64 wantTail = word(name.folded + n - 8, 8);
        constexpr quint64 foldTail = word(name.letterBits + n - 8, 8);
        return (load(p, 8) | foldHead) == wantHead && (load(p + n - 8, 8) | foldTail) == wantTail;
    }
}

char firstUpper(QByteArrayView line)
{
    return line.isEmpty() ? '\0' : upperAscii(line.front());
}

// A longer time zone name is no name; collecting stops so a hostile line cannot grow memory. The
// same limit holds for a line that arrives whole, so the outcome never depends on the buffer.
constexpr qsizetype kMaxZoneName = 64 * 1024;
// The zone name of "DTSTART;TZID=name:..." starts here, and is at least one byte long.
constexpr qsizetype kZoneNameStart = 13;

} // namespace

SourceOptions SourceOptions::fromBits(int bits, const QByteArray& prefix)
{
    SourceOptions options;
    options.addCalName = (bits & 1) != 0;
    options.removeSubjects = (bits & 2) == 0;
    options.removeNotes = (bits & 4) == 0;
    options.removeToDos = (bits & 8) == 0;
    if (options.addCalName)
        options.prefix = prefix;
    return options;
}

LineWriter::LineWriter(QIODevice& device, qsizetype capacity)
    : m_device(device), m_buffer(new char[size_t(std::max<qsizetype>(capacity, 1))]),
      m_capacity(std::max<qsizetype>(capacity, 1))
{}

LineWriter::~LineWriter() = default;

bool LineWriter::flush()
{
    if (m_used > 0 && !m_failed)
        m_failed = m_device.write(m_buffer.get(), m_used) != m_used;
    m_used = 0;
    return !m_failed;
}

void LineWriter::writeThrough(QByteArrayView bytes)
{
    flush();
    if (bytes.size() >= m_capacity) {
        // Copying a long line into the buffer piece by piece would gain nothing.
        if (!m_failed)
            m_failed = m_device.write(bytes.data(), bytes.size()) != bytes.size();
        return;
    }
    std::memcpy(m_buffer.get(), bytes.data(), size_t(bytes.size()));
    m_used = bytes.size();
}

LineFilter::LineFilter(LineWriter& out, SourceLayout layout, Notify notify)
    : m_out(out), m_layout(layout), m_notify(std::move(notify))
{}

void LineFilter::beginFile()
{
    m_atFileStart = true;
    m_inEvent = false;
    m_nesting = 0;
    m_skipContinuation = false;
    // Reaching the next file means the previous one ended right after its END:VCALENDAR.
    m_calendarEndSeen = false;
}

void LineFilter::startLine(QByteArrayView head)
{
    if (Q_UNLIKELY(m_calendarEndSeen)) {
        m_calendarEndSeen = false;
        notify(Notice::CalendarEndBeforeEof, {});
    }
    m_tail = Tail::Drop;
    m_terminate = false;
    m_suffix = {};
    // Rules are chosen by the name's first letter, case folded once here.
    const char first = firstUpper(head);
    const bool done = m_layout == SourceLayout::SingleFile ? singleFileRule(head, first)
                                                           : perEventRule(head, first);
    if (!done)
        contentRule(head, first);
}

LineFilter::FirstLine LineFilter::firstLine(QByteArrayView head)
{
    if (m_atFileStart) {
        m_atFileStart = false;
        // Written by some editors; left in, it would hide the BEGIN line and land mid-file.
        if (head.startsWith("\xef\xbb\xbf"))
            head = head.sliced(3);
    }
    if (head.isEmpty())
        return FirstLine::Blank;
    if (startsWith<"BEGIN:VCALENDAR">(head))
        return FirstLine::CalendarBegin;
    notify(Notice::MissingCalendarBegin, head);
    startLine(head);
    return FirstLine::Content;
}

void LineFilter::continueLine(QByteArrayView more)
{
    switch (m_tail) {
    case Tail::Drop:
        return;
    case Tail::Copy:
        m_out.write(more);
        return;
    case Tail::SkipToColon: {
        const qsizetype colon = more.indexOf(':');
        if (colon < 0)
            return;
        m_out.write(more.sliced(colon + 1));
        m_tail = Tail::Copy;
        return;
    }
    case Tail::CopyCollectingZone: {
        m_out.write(more);
        const qsizetype colon = more.indexOf(':');
        if (colon >= 0) {
            if (m_zoneName.size() + colon > kMaxZoneName) {
                m_zoneName.clear();
            } else {
                m_zoneName += more.first(colon);
                m_zoneMark = ZoneMark::Seen;
            }
            m_tail = Tail::Copy;
        } else if (m_zoneName.size() + more.size() > kMaxZoneName) {
            m_zoneName.clear();
            m_tail = Tail::Copy;
        } else {
            m_zoneName += more;
        }
        return;
    }
    }
}

void LineFilter::finishLine()
{
    if (Q_UNLIKELY(m_tail == Tail::CopyCollectingZone))
        m_zoneName.clear(); // no colon: the start time names no zone
    if (m_terminate) {
        if (!m_suffix.isEmpty())
            m_out.write(m_suffix);
        m_out.write('\n');
    }
    if (Q_UNLIKELY(m_zoneLineDue)) {
        m_zoneLineDue = false;
        m_out.write("X-WR-TIMEZONE;VALUE=TEXT:"_ba);
        m_out.write(m_zoneName);
        m_out.write('\n');
    }
    m_tail = Tail::Drop;
    m_terminate = false;
    m_suffix = {};
}

void LineFilter::beginLine(QByteArrayView head)
{
    startLine(head);
}

void LineFilter::endLine()
{
    finishLine();
}

void LineFilter::line(QByteArrayView text)
{
    startLine(text);
    finishLine();
}

bool LineFilter::singleFileRule(QByteArrayView line, char first)
{
    switch (first) {
    case 'X':
        if (startsWith<"X-WR-CALNAME">(line)) {
            writeRenamed("ORIG-CALNAME", line, 12);
            return true;
        }
        if (startsWith<"X-WR-RELCALID">(line)) {
            writeRenamed("ORIG-RELCALID", line, 13);
            return true;
        }
        if (startsWith<"X-WR-CALDESC">(line)) {
            writeRenamed("ORIG-CALDESC", line, 12);
            return true;
        }
        if (startsWith<"X-WR-TIMEZONE">(line)) {
            if (m_zoneLineWritten) {
                writeRenamed("ORIG-TIMEZONE", line, 13);
            } else {
                write(line);
                m_zoneLineWritten = true;
                m_zoneMark = ZoneMark::Done;
            }
            return true;
        }
        return false;
    case 'P':
        if (startsWith<"PRODID">(line)) {
            drop();
            return true;
        }
        return false;
    case 'E':
        if (startsWith<"END:VCALENDAR">(line)) {
            drop();
            m_calendarEndSeen = true;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool LineFilter::perEventRule(QByteArrayView line, char first)
{
    switch (first) {
    case 'P':
        if (startsWith<"PRODID">(line)) {
            drop();
            return true;
        }
        return false;
    case 'B':
        if (startsWith<"BEGIN:VCALENDAR">(line)) {
            drop();
            return true;
        }
        return false;
    case 'E':
        if (startsWith<"END:VCALENDAR">(line)) {
            drop();
            return true;
        }
        return false;
    case 'V':
        if (startsWith<"VERSION">(line)) {
            writeOnce(line, m_versionWritten);
            return true;
        }
        return false;
    case 'C':
        if (startsWith<"CALSCALE">(line)) {
            writeOnce(line, m_calscaleWritten);
            return true;
        }
        return false;
    case 'X':
        if (startsWith<"X-WR-TIMEZONE">(line)) {
            const bool wasWritten = m_zoneLineWritten;
            writeOnce(line, m_zoneLineWritten);
            if (!wasWritten)
                m_zoneMark = ZoneMark::Done;
            return true;
        }
        return false;
    default:
        return false;
    }
}

void LineFilter::contentRule(QByteArrayView line, char first)
{
    if (m_skipContinuation && (first == ' ' || first == '\t')) {
        notify(Notice::ContinuationSkipped, line);
        drop();
        return;
    }
    m_skipContinuation = false;

    if (line.isEmpty()) {
        drop();
        return;
    }
    if (m_inEvent) {
        eventRule(line, first);
        return;
    }
    if (startsWith<"BEGIN:VEVENT">(line)) {
        m_inEvent = true;
        m_nesting = 0;
        m_inToDo = false;
        write(line);
        return;
    }
    if (!m_inToDo && startsWith<"BEGIN:VTODO">(line)) {
        m_inToDo = true;
        if (m_options.removeToDos)
            drop();
        else
            write(line);
        return;
    }
    if (m_inToDo) {
        toDoRule(line);
        return;
    }
    write(line);
}

// The privacy options reach into an event's alarms and other nested components; the subject and
// the identity of the event itself are its own properties only.
void LineFilter::eventRule(QByteArrayView line, char first)
{
    const bool nested = m_nesting > 0;
    switch (first) {
    case 'E':
        // An event never nests, so its END line closes it even when an inner component was left
        // open; the rest of the file is not taken for part of the event.
        if (startsWith<"END:VEVENT">(line)) {
            m_inEvent = false;
            m_nesting = 0;
            write(line);
            if (m_zoneMark == ZoneMark::Seen) {
                m_zoneLineDue = true;
                m_zoneMark = ZoneMark::Done;
            }
            return;
        }
        if (startsWith<"END:">(line)) {
            if (m_nesting > 0)
                --m_nesting;
            write(line);
            return;
        }
        break;
    case 'B':
        if (startsWith<"BEGIN:">(line)) {
            ++m_nesting;
            write(line);
            return;
        }
        break;
    case 'D':
        if (startsWith<"DESCRIPTION">(line)) {
            if (m_options.removeNotes || (nested && m_options.removeSubjects)) {
                remove(line);
                return;
            }
            break;
        }
        if (!nested && m_zoneMark == ZoneMark::Unseen && startsWith<"DTSTART;TZID=">(line)) {
            write(line);
            takeZoneName(line);
            return;
        }
        break;
    case 'L':
        if (m_removeDetails && startsWith<"LOCATION">(line)) {
            remove(line);
            return;
        }
        break;
    case 'U':
        if (m_removeDetails && startsWith<"URL">(line)) {
            remove(line);
            return;
        }
        if (!nested && startsWith<"UID:">(line)) {
            write(line);
            m_suffix = "-icp";
            return;
        }
        break;
    case 'A':
        if (m_removeDetails && startsWith<"ATTENDEE">(line)) {
            remove(line);
            return;
        }
        break;
    case 'S':
        if (!startsWith<"SUMMARY">(line))
            break;
        if (nested) {
            if (m_options.removeSubjects) {
                remove(line);
                return;
            }
            break;
        }
        if (m_options.removeSubjects) {
            // The subject gives way to the calendar's name, or to nothing.
            if (m_options.addCalName) {
                m_out.write("SUMMARY:"_ba);
                m_out.write(m_options.prefix);
                m_terminate = true;
            }
            m_tail = Tail::Drop;
            m_skipContinuation = true;
            return;
        }
        if (m_options.addCalName) {
            writePrefixedSummary(line);
            return;
        }
        break;
    default:
        break;
    }
    write(line);
}

// Subjects and notes of to-dos are kept whatever the options say; only the whole to-do can go.
void LineFilter::toDoRule(QByteArrayView line)
{
    if (startsWith<"END:VTODO">(line)) {
        m_inToDo = false;
    } else if (startsWith<"UID:">(line)) {
        if (!m_options.removeToDos) {
            write(line);
            m_suffix = "-icp";
        }
        return;
    } else if (m_options.addCalName && startsWith<"SUMMARY">(line)) {
        if (!m_options.removeToDos)
            writePrefixedSummary(line);
        return;
    }
    if (m_options.removeToDos)
        drop();
    else
        write(line);
}

void LineFilter::write(QByteArrayView line)
{
    m_out.write(line);
    m_tail = Tail::Copy;
    m_terminate = true;
}

void LineFilter::writeRenamed(QByteArrayView newName, QByteArrayView line, qsizetype oldNameLength)
{
    m_out.write(newName);
    write(line.sliced(oldNameLength));
}

void LineFilter::writeOnce(QByteArrayView line, bool& written)
{
    if (written) {
        drop();
        return;
    }
    written = true;
    write(line);
}

// Parameters of the summary (a language, say) are lost: the prefix is in the program's own
// text, not in the source's.
void LineFilter::writePrefixedSummary(QByteArrayView line)
{
    m_out.write("SUMMARY:"_ba);
    m_out.write(m_options.prefix);
    m_terminate = true;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        m_tail = Tail::SkipToColon;
        return;
    }
    m_out.write(line.sliced(colon + 1));
    m_tail = Tail::Copy;
}

void LineFilter::remove(QByteArrayView line)
{
    notify(Notice::Deleting, line);
    drop();
    m_skipContinuation = true;
}

// The zone is the text between "DTSTART;TZID=" and the next colon, at least one byte long; it
// may lie beyond the first bytes of a very long line, so it is collected while the line is copied.
void LineFilter::takeZoneName(QByteArrayView line)
{
    if (line.size() <= kZoneNameStart)
        return;
    const qsizetype colon = line.indexOf(':', kZoneNameStart + 1);
    if (colon - kZoneNameStart > kMaxZoneName)
        return;
    if (colon >= 0) {
        m_zoneName = line.sliced(kZoneNameStart, colon - kZoneNameStart).toByteArray();
        m_zoneMark = ZoneMark::Seen;
        return;
    }
    m_zoneName = line.sliced(kZoneNameStart).toByteArray();
    m_tail = Tail::CopyCollectingZone;
}

namespace {

// Line ends are found 64 bytes at a time: one bit per byte that is CR or LF. Calendar lines are
// short, so finding them one by one with a search call per line would cost more than the rest of
// the work together.
constexpr qsizetype kBlock = 64;

quint64 lineEndBits(const char* block)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    quint64 bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
        bits |= quint64(quint16(_mm_movemask_epi8(ends))) << (16 * i);
    }
    return bits;
#else
    quint64 bits = 0;
    for (int i = 0; i < kBlock; ++i) {
        if (block[i] == '\r' || block[i] == '\n')
            bits |= quint64(1) << i;
    }
    return bits;
#endif
}

// Reads whole blocks, up to kBlock - 1 bytes past the end: the buffer has that much room behind
// it, and the bits of those bytes are cleared.
class LineEndFinder
{
public:
    void reset(const char* from, const char* to)
    {
        m_block = from;
        m_to = to;
        m_bits = bitsAt(from);
    }

    // The first CR or LF at or after from (which never moves back), or the end.
    const char* next(const char* from)
    {
        for (;;) {
            while (m_bits != 0) {
                const char* found = m_block + std::countr_zero(m_bits);
                if (found >= from)
                    return found;
                m_bits &= m_bits - 1;
            }
            if (m_to - m_block <= kBlock)
                return m_to;
            m_block += kBlock;
            m_bits = bitsAt(m_block);
        }
    }

private:
    quint64 bitsAt(const char* block) const
    {
        const quint64 bits = lineEndBits(block);
        const qsizetype valid = m_to - block;
        return valid >= kBlock ? bits : bits & ((quint64(1) << valid) - 1);
    }

    const char* m_block = nullptr;
    const char* m_to = nullptr;
    quint64 m_bits = 0;
};

qsizetype readerCapacity(qsizetype capacity)
{
    return std::max(capacity, LineFilter::kMinHead);
}

} // namespace

LineReader::LineReader(qsizetype capacity)
    : m_buffer(new char[size_t(readerCapacity(capacity) + kBlock)]()),
      m_capacity(readerCapacity(capacity))
{}

qint64 LineReader::read(QIODevice& device, LineFilter& filter)
{
    filter.beginFile();
    char* const buffer = m_buffer.get();
    qsizetype begin = 0;
    qsizetype end = 0;
    bool gotBytes = false;
    bool first = true;     // no line but blank ones yet
    bool taken = false;    // the filter takes the current line
    bool longLine = false; // the line's first bytes went out; its rest is streaming
    bool skipLf = false;   // the last line ended with CR; an LF right after it belongs to it
    qint64 count = 0;
    LineEndFinder finder;

    const auto startLine = [&](QByteArrayView head) {
        if (!first) {
            filter.beginLine(head);
            taken = true;
            return;
        }
        const LineFilter::FirstLine kind = filter.firstLine(head);
        first = kind == LineFilter::FirstLine::Blank;
        taken = kind == LineFilter::FirstLine::Content;
    };
    const auto finishLine = [&] {
        if (taken) {
            filter.endLine();
            ++count;
        }
        taken = false;
    };

    for (;;) {
        if (begin == end) {
            const qint64 got = device.read(buffer, m_capacity);
            if (got <= 0)
                break;
            gotBytes = true;
            begin = 0;
            end = got;
            finder.reset(buffer, buffer + end);
        }
        if (skipLf) {
            skipLf = false;
            if (buffer[begin] == '\n') {
                ++begin;
                continue;
            }
        }

        const char* from = buffer + begin;
        const char* to = buffer + end;
        if (!first && !longLine) {
            // Whole lines within the buffer, the bulk of every file.
            for (;;) {
                const char* eol = finder.next(from);
                if (eol == to)
                    break;
                filter.line(QByteArrayView(from, eol - from));
                ++count;
                from = eol + 1;
                if (*eol == '\r') {
                    if (from == to) {
                        skipLf = true;
                        break;
                    }
                    if (*from == '\n')
                        ++from;
                }
            }
            begin = from - buffer;
            if (from == to)
                continue;
        }
        const char* eol = finder.next(from);
        if (eol < to) {
            const QByteArrayView text(from, eol - from);
            if (longLine) {
                if (taken)
                    filter.continueLine(text);
                longLine = false;
            } else {
                startLine(text);
            }
            finishLine();
            skipLf = *eol == '\r';
            begin = eol - buffer + 1;
            continue;
        }

        if (longLine) {
            if (taken)
                filter.continueLine(QByteArrayView(from, to - from));
            begin = end;
            continue;
        }
        if (begin > 0 || end < m_capacity) {
            // Move the unfinished line to the front and fill up behind it.
            const qsizetype kept = end - begin;
            std::memmove(buffer, from, size_t(kept));
            begin = 0;
            end = kept;
            const qint64 got = device.read(buffer + end, m_capacity - end);
            if (got > 0) {
                end += got;
                finder.reset(buffer, buffer + end);
                continue;
            }
            // The last line has no line end.
            startLine(QByteArrayView(buffer, end));
            finishLine();
            begin = end = 0;
            break;
        }
        // One line fills the whole buffer: its first bytes decide, the rest streams.
        startLine(QByteArrayView(buffer, end));
        longLine = true;
        begin = end;
    }
    if (longLine)
        finishLine();
    return gotBytes ? count : -1;
}
