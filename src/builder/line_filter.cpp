#include "builder/line_filter.h"

#include <QIODevice>

#include <fcntl.h>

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
// together, so a byte of a multi-byte character never matches, and every line is tested with a
// few word comparisons instead of a loop per name.
template <Name name> bool startsWith(QByteArrayView line)
{
    constexpr size_t n = sizeof(name.folded);
    static_assert(n > 0);
    if (size_t(line.size()) < n)
        return false;
    const char* p = line.data();
    if constexpr (n <= 8) {
        constexpr quint64 want = word(name.folded, n);
        constexpr quint64 fold = word(name.letterBits, n);
        return (load(p, n) | fold) == want;
    } else {
        // Whole words, then one that ends with the name and overlaps the one before: the name is
        // covered without reading past it.
        for (size_t at = 0; at + 8 < n; at += 8) {
            if ((load(p + at, 8) | word(name.letterBits + at, 8)) != word(name.folded + at, 8))
                return false;
        }
        constexpr quint64 wantTail = word(name.folded + n - 8, 8);
        constexpr quint64 foldTail = word(name.letterBits + n - 8, 8);
        return (load(p + n - 8, 8) | foldTail) == wantTail;
    }
}

// The line is the property called name: its parameters, its value or nothing follow the name.
template <Name name> bool isName(QByteArrayView line)
{
    constexpr qsizetype n = qsizetype(sizeof(name.folded));
    if (!startsWith<name>(line))
        return false;
    return line.size() == n || line[n] == ':' || line[n] == ';';
}

char firstUpper(QByteArrayView line)
{
    return line.isEmpty() ? '\0' : upperAscii(line.front());
}

bool isFold(char first)
{
    return first == ' ' || first == '\t';
}

// Component names are compared in upper case and cut to this length first, so that a long BEGIN
// or END line names the same component whatever buffer it arrives in.
constexpr qsizetype kMaxComponentName = 32;
// Marks the published copy of an event or to-do, so that importing it back into the calendar
// program adds it beside the original instead of over it.
constexpr QByteArrayView kIdentifierSuffix = "-icp";
// Deeper components are dropped, so a hostile file cannot grow the list of open ones.
constexpr qsizetype kMaxDepth = 32;

// The name after the colon of a BEGIN: or END: line, in upper case; empty when there is none.
QByteArray componentName(QByteArrayView line, qsizetype colonAt)
{
    QByteArrayView name = line.sliced(colonAt + 1);
    name = name.first(std::min(name.size(), kMaxComponentName));
    while (!name.isEmpty() && isFold(name.back()))
        name.chop(1);
    QByteArray upper(name.size(), Qt::Uninitialized);
    std::transform(name.begin(), name.end(), upper.begin(), upperAscii);
    return upper;
}

// Without its notes an item keeps only what a subscriber needs to place it in time; everything
// else, whatever program or server added it, goes. Its subject follows the subjects option, and
// its identity is kept apart, since it is rewritten.
struct KeptProperty
{
    QByteArrayView name;
    quint8 kinds; // LineFilter::ItemKind bits
};
constexpr quint8 kEventAndToDo = LineFilter::kEvent | LineFilter::kToDo;
constexpr KeptProperty kKeptWithoutNotes[] = {
    // Required in every published event and to-do.
    {"DTSTAMP", kEventAndToDo},
    // When it begins, ends or is due, or how long it lasts.
    {"DTSTART", kEventAndToDo},
    {"DTEND", LineFilter::kEvent},
    {"DUE", LineFilter::kToDo},
    {"DURATION", kEventAndToDo},
    // On which days it repeats, and which repetitions are left out.
    {"RRULE", kEventAndToDo},
    {"RDATE", kEventAndToDo},
    {"EXDATE", kEventAndToDo},
    // Which repetition a changed one replaces; without it the change shows as a second item.
    {"RECURRENCE-ID", kEventAndToDo},
    // Which of two copies is the newer, and whether the item changed since the last fetch.
    {"SEQUENCE", kEventAndToDo},
    {"CREATED", kEventAndToDo},
    {"LAST-MODIFIED", kEventAndToDo},
    // A cancelled or tentative event, a to-do that is done.
    {"STATUS", kEventAndToDo},
    // Whether an event's time counts as taken, in the standard and the big vendors' own terms.
    {"TRANSP", LineFilter::kEvent},
    {"X-MICROSOFT-CDO-BUSYSTATUS", LineFilter::kEvent},
    // How far a to-do has come.
    {"COMPLETED", LineFilter::kToDo},
    {"PERCENT-COMPLETE", LineFilter::kToDo},
};

bool keptWithoutNotes(QByteArrayView line, LineFilter::ItemKind kind)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ';')
        ++end;
    const QByteArrayView name = line.first(end);
    for (const KeptProperty& kept : kKeptWithoutNotes) {
        if ((kept.kinds & kind) != 0 && kept.name.size() == name.size() &&
            qstrnicmp(kept.name.data(), name.data(), size_t(name.size())) == 0)
            return true;
    }
    return false;
}

// The value of a property held with its folds: the text after the first colon outside quotes,
// unfolded. "TZID:Europe/\n Berlin\n" -> "Europe/Berlin"
QByteArray propertyValue(QByteArrayView held)
{
    QByteArray text;
    text.reserve(held.size());
    for (qsizetype i = 0; i < held.size(); ++i) {
        if (held[i] != '\n') {
            text += held[i];
        } else if (i + 1 < held.size() && isFold(held[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ':' && !quoted)
            return text.sliced(i + 1);
    }
    return {};
}

} // namespace

SourceOptions SourceOptions::fromBits(int bits, const QByteArray& prefix,
                                      const QByteArray& busyText)
{
    SourceOptions options;
    options.addCalName = (bits & 1) != 0;
    options.busy = (bits & kBusyBit) != 0;
    options.removeSubjects = options.busy || (bits & 2) == 0;
    options.removeNotes = options.busy || (bits & 4) == 0;
    options.removeToDos = (bits & 8) == 0;
    if (options.addCalName)
        options.prefix = prefix;
    // Private items are titled with it at any level.
    options.busyText = busyText;
    return options;
}

QByteArray escapeText(QByteArrayView text)
{
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            continue;
        if (c == '\\' || c == ';' || c == ',')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

LineWriter::LineWriter(QIODevice& device, qsizetype capacity)
    : m_device(device), m_buffer(new char[size_t(std::max<qsizetype>(capacity, 1))]),
      m_capacity(std::max<qsizetype>(capacity, 1))
{}

LineWriter::~LineWriter() = default;

bool LineWriter::flush()
{
    if (m_used > 0)
        writeToDevice(m_buffer.get(), m_used);
    m_used = 0;
    return !m_failed;
}

void LineWriter::writeToDevice(const char* data, qsizetype size)
{
    if (m_failed)
        return;
    m_failed = m_device.write(data, size) != size;
    m_written += size;
    if (m_writebackFd < 0 || m_failed || m_written - m_writebackFrom < kWritebackBytes)
        return;
    // Only a start: a failure here shows in the sync that makes the file durable.
    (void)::sync_file_range(m_writebackFd, m_writebackFrom, m_written - m_writebackFrom,
                            SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = m_written;
}

void LineWriter::writeThrough(QByteArrayView bytes)
{
    flush();
    if (bytes.size() >= m_capacity) {
        // Copying a long line into the buffer piece by piece would gain nothing.
        writeToDevice(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(m_buffer.get(), bytes.data(), size_t(bytes.size()));
    m_used = bytes.size();
}

LineFilter::LineFilter(LineWriter& out, Notify notify) : m_out(out), m_notify(std::move(notify)) {}

LineFilter::~LineFilter() = default;

void LineFilter::setOptions(SourceOptions options)
{
    options.prefix = escapeText(options.prefix);
    options.busyText = escapeText(options.busyText);
    m_calendarOptions = std::move(options);
    applyOptions(m_calendarOptions);
    // A busy calendar shows a private item as it shows every other.
    m_holdPrivate = !m_calendarOptions.busy ||
                    m_calendarOptions.privateItems != SourceOptions::PrivateItems::Busy;
}

void LineFilter::applyOptions(const SourceOptions& options)
{
    m_options = options;
    m_removeDetails = m_options.removeNotes || m_options.removeSubjects;
    m_full = !m_removeDetails;
}

void LineFilter::beginFile()
{
    m_atFileStart = true;
    // Reaching the next file means the previous one ended right after its END:VCALENDAR.
    m_calendarEndSeen = false;
    m_place = Place::Calendar;
    m_open.clear();
    m_dropFrom = 0;
    m_fold = Fold::Drop;
}

void LineFilter::endFile()
{
    if (m_holdingItem)
        releaseHeldItem();
    if (m_holding && m_zoneIdAt >= 0)
        decideZone();
    closeAbove(0);
}

void LineFilter::put(QByteArrayView bytes)
{
    if (Q_UNLIKELY(m_holding))
        m_held += bytes;
    else
        m_out.write(bytes);
}

void LineFilter::startLine(QByteArrayView head)
{
    if (Q_UNLIKELY(m_calendarEndSeen)) {
        m_calendarEndSeen = false;
        notify(Notice::CalendarEndBeforeEof, {});
    }
    if (Q_UNLIKELY(m_holdingItem) && !m_replaying && holdItemLine(head))
        return;
    m_tail = Tail::Drop;
    m_terminate = false;
    m_suffix = {};
    // Rules are chosen by the name's first letter, case folded once here.
    const char first = firstUpper(head);
    if (isFold(first)) {
        switch (m_fold) {
        case Fold::Copy:
            write(head);
            return;
        case Fold::DropDeleted:
            notify(Notice::ContinuationSkipped, head);
            return;
        case Fold::Drop:
            return;
        }
    }
    if (head.isEmpty())
        return; // a blank line leaves the fate of folds that follow as it was
    if (Q_UNLIKELY(m_holding)) {
        if (m_zoneIdAt >= 0)
            decideZone(); // the TZID line is complete with its folds
        else if (m_held.size() > kMaxHeldZone)
            releaseHeldZone();
    }
    m_fold = Fold::Copy;
    switch (m_place) {
    case Place::Item:
        itemRule(head, first);
        return;
    case Place::Zone:
        zoneRule(head, first);
        return;
    case Place::Calendar:
        if (m_holdPrivate && !m_replaying && m_open.isEmpty() && first == 'B' &&
            startsWith<"BEGIN:">(head)) {
            const QByteArray name = componentName(head, 5);
            if (name == "VEVENT" || name == "VTODO" || name == "VJOURNAL") {
                m_holdingItem = true;
                m_itemPrivate = false;
                m_heldItemDepth = 0;
                m_heldItemName = name;
                m_heldItem.clear();
                holdItemLine(head);
                return;
            }
        }
        if (!componentLine(head, first))
            drop();
        return;
    }
}

// Takes a line of the held item; false when the line ends the item before it (another calendar
// begins or this one ends), and the item has been released.
bool LineFilter::holdItemLine(QByteArrayView head)
{
    const char first = firstUpper(head);
    if (first == 'B' && startsWith<"BEGIN:">(head)) {
        if (componentName(head, 5) == "VCALENDAR") {
            releaseHeldItem();
            return false;
        }
        ++m_heldItemDepth;
    } else if (first == 'E' && startsWith<"END:">(head)) {
        const QByteArray name = componentName(head, 3);
        if (name == "VCALENDAR") {
            releaseHeldItem();
            return false;
        }
        if (name == m_heldItemName)
            m_heldItemEnds = true;
        else if (m_heldItemDepth > 1)
            --m_heldItemDepth;
    } else if (m_heldItemDepth == 1 && first == 'C' && isName<"CLASS">(head)) {
        // A class this program does not know counts as private, and so does a folded one.
        const qsizetype colon = head.indexOf(':');
        const QByteArrayView value = colon < 0 ? QByteArrayView() : head.sliced(colon + 1);
        if (value.size() != 6 || qstrnicmp(value.data(), "PUBLIC", 6) != 0)
            m_itemPrivate = true;
    }
    m_heldItem += head;
    return true;
}

// Passes the held item through the rules, as the calendar's level has it or, when private, as
// busy times or not at all. An item released before its end (too large to hold) keeps that
// decision for its rest.
void LineFilter::releaseHeldItem()
{
    m_holdingItem = false;
    const QByteArray held = std::exchange(m_heldItem, {});
    if (m_itemPrivate) {
        if (m_calendarOptions.privateItems == SourceOptions::PrivateItems::Omit) {
            const qsizetype eol = held.indexOf('\n');
            notify(Notice::Deleting, QByteArrayView(held).first(eol < 0 ? held.size() : eol));
            m_dropFrom = 1;
        } else {
            SourceOptions busy = m_calendarOptions;
            busy.busy = true;
            busy.removeSubjects = true;
            busy.removeNotes = true;
            applyOptions(busy);
        }
        m_itemOwnOptions = true;
    }
    m_heldItemEnds = false;
    m_replaying = true;
    qsizetype from = 0;
    while (from < held.size()) {
        const qsizetype eol = held.indexOf('\n', from);
        if (eol < 0) {
            // The line goes on: its rest follows as for any line.
            startLine(QByteArrayView(held).sliced(from));
            break;
        }
        startLine(QByteArrayView(held).sliced(from, eol - from));
        finishLine();
        from = eol + 1;
    }
    m_replaying = false;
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
    if (Q_UNLIKELY(m_holdingItem) && !m_replaying) {
        m_heldItem += more;
        if (m_heldItem.size() > kMaxHeldItem)
            releaseHeldItem();
        return;
    }
    switch (m_tail) {
    case Tail::Drop:
        return;
    case Tail::Copy:
        put(more);
        break;
    case Tail::CopyToSuffix:
        put(more);
        if (more.contains(':')) {
            m_suffix = kIdentifierSuffix;
            m_tail = Tail::Copy;
        }
        break;
    case Tail::SkipToColon: {
        const qsizetype colon = more.indexOf(':');
        if (colon < 0)
            return;
        put(more.sliced(colon + 1));
        m_tail = Tail::Copy;
        break;
    }
    }
    if (Q_UNLIKELY(m_holding) && m_held.size() > kMaxHeldZone)
        releaseHeldZone();
}

void LineFilter::finishLine()
{
    if (Q_UNLIKELY(m_holdingItem) && !m_replaying) {
        m_heldItem += '\n';
        if (m_heldItemEnds || m_heldItem.size() > kMaxHeldItem)
            releaseHeldItem();
        return;
    }
    if (m_terminate) {
        if (!m_suffix.isEmpty())
            put(m_suffix);
        if (Q_UNLIKELY(m_holding))
            m_held += '\n';
        else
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

// A fold of a BEGIN or END line goes: unfolded, it would lengthen the component's name, and the
// line would no longer match its partner.
bool LineFilter::componentLine(QByteArrayView line, char first)
{
    if (first == 'B' && startsWith<"BEGIN:">(line)) {
        open(line, componentName(line, 5));
        m_fold = Fold::Drop;
        return true;
    }
    if (first == 'E' && startsWith<"END:">(line)) {
        close(line, componentName(line, 3));
        m_fold = Fold::Drop;
        return true;
    }
    return false;
}

void LineFilter::open(QByteArrayView line, QByteArrayView name)
{
    // A calendar inside a file only wraps components; the combined calendar has its own. One that
    // begins inside an open component means the file was cut there and another calendar follows:
    // what was open ends, so nothing of the next calendar lands inside it.
    if (name == "VCALENDAR") {
        closeAbove(0);
        drop();
        return;
    }
    if (name.isEmpty() || m_open.size() == kMaxDepth) {
        drop();
        return;
    }
    m_open.append(name.toByteArray());
    if (m_dropFrom > 0) {
        drop();
        return;
    }
    if (m_open.size() == 1) {
        if (name == "VTIMEZONE") {
            m_place = Place::Zone;
            m_holding = true;
            m_zoneIdAt = -1;
            write(line);
            return;
        }
        m_place = Place::Item;
        m_kind = name == "VEVENT" ? kEvent : name == "VTODO" ? kToDo : kOtherItem;
        if (name == "VTODO" && m_options.removeToDos) {
            m_dropFrom = 1;
            drop();
            return;
        }
        // A journal is all notes, and kept with the to-dos; a component of another kind may
        // hold anything, so it needs everything kept.
        const bool journal = name == "VJOURNAL";
        if (m_kind == kOtherItem &&
            (journal ? m_options.removeNotes || m_options.removeToDos : !m_full)) {
            notify(Notice::Deleting, line);
            m_dropFrom = 1;
            drop();
            return;
        }
        write(line);
        if (m_options.busy) {
            // Every busy item has the same title, and has it whether its source had one or not.
            put("\nSUMMARY:"_ba);
            put(m_options.prefix);
            put(m_options.busyText);
            m_tail = Tail::Drop;
        }
        return;
    }
    // An alarm repeats the subject and notes of its owner, and a display alarm without its text is
    // invalid, so the alarm goes whole. Without notes every component inside an item goes: none
    // is needed to place the item, and places and people come as components too.
    if (m_place == Place::Item &&
        (m_options.removeNotes || (m_removeDetails && name == "VALARM"))) {
        notify(Notice::Deleting, line);
        m_dropFrom = m_open.size();
        drop();
        return;
    }
    write(line);
}

// An END line closes the innermost open component of its name, and with it any left open inside;
// an END line that closes nothing open goes, and so does the file's END:VCALENDAR, which ends
// whatever the file left open.
void LineFilter::close(QByteArrayView line, QByteArrayView name)
{
    if (name == "VCALENDAR") {
        closeAbove(0);
        m_calendarEndSeen = true;
        drop();
        return;
    }
    qsizetype depth = m_open.size();
    while (depth > 0 && m_open.at(depth - 1) != name)
        --depth;
    if (depth == 0) {
        drop();
        return;
    }
    closeAbove(depth);
    if (m_holding && depth == 1) {
        // A zone definition without a TZID names no zone.
        m_holding = false;
        m_held.clear();
        drop();
    } else if (m_dropFrom == 0 || depth < m_dropFrom) {
        write(line);
    } else {
        drop();
    }
    pop();
}

// Closes the components open deeper than depth, writing the END lines of those that were written.
void LineFilter::closeAbove(qsizetype depth)
{
    while (m_open.size() > depth) {
        const bool written = m_dropFrom == 0 || m_open.size() < m_dropFrom;
        if (m_holding && m_open.size() == 1) {
            m_holding = false;
            m_held.clear();
        } else if (written) {
            put("END:"_ba);
            put(m_open.last());
            put("\n"_ba);
        }
        pop();
    }
}

void LineFilter::pop()
{
    m_open.removeLast();
    if (m_dropFrom > m_open.size())
        m_dropFrom = 0;
    if (m_open.isEmpty()) {
        m_place = Place::Calendar;
        if (m_itemOwnOptions) {
            m_itemOwnOptions = false;
            applyOptions(m_calendarOptions);
        }
    }
}

// A subscriber's program reads the first definition of a zone and must find no second one.
void LineFilter::decideZone()
{
    const QByteArray zone = propertyValue(QByteArrayView(m_held).sliced(m_zoneIdAt));
    m_holding = false;
    m_zoneIdAt = -1;
    if (m_zonesWritten.contains(zone)) {
        m_held.clear();
        m_dropFrom = 1;
        return;
    }
    m_zonesWritten.insert(zone);
    m_out.write(m_held);
    m_held.clear();
}

void LineFilter::releaseHeldZone()
{
    m_holding = false;
    m_zoneIdAt = -1;
    m_out.write(m_held);
    m_held.clear();
}

void LineFilter::zoneRule(QByteArrayView line, char first)
{
    if (componentLine(line, first))
        return;
    if (m_dropFrom > 0) {
        drop();
        return;
    }
    if (m_holding && m_open.size() == 1 && m_zoneIdAt < 0 && first == 'T' && isName<"TZID">(line))
        m_zoneIdAt = m_held.size();
    write(line);
}

// Inside an event, a to-do or any other component a subscriber sees. Notes go with the notes;
// places, people and links with the notes or the subject; both at every depth. The subject and
// the identity are the component's own properties only.
void LineFilter::itemRule(QByteArrayView line, char first)
{
    if (componentLine(line, first))
        return;
    if (m_dropFrom > 0) {
        drop();
        return;
    }
    const bool nested = m_open.size() > 1;
    bool note = false;
    bool detail = false;
    switch (first) {
    case 'A':
        detail = isName<"ATTENDEE">(line) || isName<"ATTACH">(line);
        break;
    case 'C':
        note = isName<"COMMENT">(line);
        detail = isName<"CONTACT">(line) || isName<"CONFERENCE">(line);
        break;
    case 'D':
        note = isName<"DESCRIPTION">(line);
        break;
    case 'G':
        detail = isName<"GEO">(line);
        break;
    case 'I':
        detail = isName<"IMAGE">(line);
        break;
    case 'L':
        detail = isName<"LOCATION">(line);
        break;
    case 'O':
        detail = isName<"ORGANIZER">(line);
        break;
    case 'S':
        if (isName<"SUMMARY">(line)) {
            if (m_options.removeSubjects) {
                if (nested || m_options.busy) {
                    remove(line);
                    return;
                }
                // The subject gives way to the calendar's name, or to nothing.
                if (m_options.addCalName) {
                    put("SUMMARY:"_ba);
                    put(m_options.prefix);
                    m_terminate = true;
                }
                drop(Fold::DropDeleted);
                return;
            }
            if (m_options.addCalName && !nested) {
                writePrefixedSummary(line);
                return;
            }
            if (!nested || !m_options.removeNotes) {
                write(line);
                return;
            }
            break;
        }
        note = isName<"STYLED-DESCRIPTION">(line);
        break;
    case 'U':
        if (!nested && isName<"UID">(line)) {
            write(line);
            // The suffix ends the value: a line that has not come to its colon yet would take it
            // into the name.
            if (line.contains(':'))
                m_suffix = kIdentifierSuffix;
            else
                m_tail = Tail::CopyToSuffix;
            return;
        }
        detail = isName<"URL">(line);
        break;
    case 'X':
        note = isName<"X-ALT-DESC">(line);
        detail = isName<"X-APPLE-STRUCTURED-LOCATION">(line);
        break;
    default:
        break;
    }
    if ((note && m_options.removeNotes) || (detail && m_removeDetails) ||
        (m_options.removeNotes && !keptWithoutNotes(line, m_kind))) {
        remove(line);
        return;
    }
    write(line);
}

void LineFilter::write(QByteArrayView line)
{
    put(line);
    m_tail = Tail::Copy;
    m_terminate = true;
}

// Parameters of the summary (a language, say) are lost: the prefix is in the program's own
// text, not in the source's.
void LineFilter::writePrefixedSummary(QByteArrayView line)
{
    put("SUMMARY:"_ba);
    put(m_options.prefix);
    m_terminate = true;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        m_tail = Tail::SkipToColon;
        return;
    }
    put(line.sliced(colon + 1));
    m_tail = Tail::Copy;
}

void LineFilter::remove(QByteArrayView line)
{
    notify(Notice::Deleting, line);
    drop(Fold::DropDeleted);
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
    filter.endFile();
    return gotBytes ? count : -1;
}
