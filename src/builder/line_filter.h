#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

class QIODevice;

// What one selected calendar keeps, from the option bits stored with its title:
//   1 prefix summaries   2 keep subjects   4 keep notes   8 keep to-dos
//   16 busy: times only, each item titled with the busy text (subjects and notes go whatever
//      their bits say)
struct SourceOptions
{
    static constexpr int kBusyBit = 16;

    // What becomes of an item its owner marked private or confidential (or with a class this
    // program does not know, which counts as private).
    enum class PrivateItems : quint8
    {
        Busy, // published as busy times, whatever the calendar's level
        Omit, // left out
    };

    bool addCalName = false;
    bool removeSubjects = false;
    bool removeNotes = false;
    bool removeToDos = false;
    bool busy = false;
    QByteArray prefix;   // UTF-8; used only with addCalName
    QByteArray busyText; // UTF-8; used with busy, and for private items
    PrivateItems privateItems = PrivateItems::Busy;

    static SourceOptions fromBits(int bits, const QByteArray& prefix = {},
                                  const QByteArray& busyText = {});
};

// A user's text as the value of a calendar property: line breaks go (they would split the line),
// and the characters that separate values are escaped:  Work, home; a\b  ->  Work\, home\; a\\b
QByteArray escapeText(QByteArrayView text);

// Collects output bytes and hands them to the device in large writes. After a failed write
// everything further is discarded, so the caller need only look at failed() now and then.
class LineWriter
{
public:
    static constexpr qsizetype kDefaultCapacity = 1 << 20;

    explicit LineWriter(QIODevice& device, qsizetype capacity = kDefaultCapacity);
    ~LineWriter();
    Q_DISABLE_COPY_MOVE(LineWriter)

    void write(QByteArrayView bytes)
    {
        if (bytes.size() <= m_capacity - m_used) {
            if (!bytes.isEmpty())
                std::memcpy(m_buffer.get() + m_used, bytes.data(), size_t(bytes.size()));
            m_used += bytes.size();
            return;
        }
        writeThrough(bytes);
    }
    void write(char c)
    {
        if (m_used == m_capacity)
            flush();
        m_buffer[m_used++] = c;
    }
    bool flush();
    bool failed() const { return m_failed; }
    // The device writes straight to the file fd: the disk writing of what was written is started
    // every few megabytes, so it runs alongside the rest of the work and a final sync finds
    // little left to do.
    void startWritebackOf(int fd) { m_writebackFd = fd; }

private:
    static constexpr qint64 kWritebackBytes = 8 << 20;

    void writeToDevice(const char* data, qsizetype size);
    void writeThrough(QByteArrayView bytes);

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
    bool m_failed = false;
    int m_writebackFd = -1;
    qint64 m_written = 0;       // bytes handed to the device
    qint64 m_writebackFrom = 0; // the disk writing of the bytes before this is under way
};

// The line rules of a combined calendar: decides for every source line whether it is written,
// rewritten, held back or dropped. One filter serves one whole assembly, since one decision spans
// files and calendars: a time zone is defined once in the whole combined calendar.
//
// The combined calendar has a header of its own, so every calendar-level line of a source goes
// (its name, zone, method, version ...). An END line that closes nothing open goes too, and a
// component left open is closed: what comes out is a list of whole components. Inside them the
// privacy options hold at every depth.
//
// Lines are bytes: nothing is decoded, and a line is written exactly as it came unless a rule
// changes it. A line arrives as beginLine() with its first bytes, then any number of
// continueLine() calls, then endLine(); every rule decides on the first bytes alone, so a line
// of any length streams through a fixed buffer. Only a time zone definition is held back, until
// its TZID tells whether the same zone was written before; a definition without a TZID is
// invalid and goes.
class LineFilter
{
public:
    enum class Notice
    {
        MissingCalendarBegin, // a file opens with another line, which is then taken as content
        Deleting,             // a property or component dropped by a privacy option
        ContinuationSkipped,  // a folded rest of a property dropped by a privacy option
        CalendarEndBeforeEof, // lines follow a file's END:VCALENDAR
    };
    // line: the line concerned as far as it is known (the first bytes of a very long line).
    using Notify = std::function<void(Notice, QByteArrayView line)>;

    // The first bytes of a line always include at least this many, unless the line is shorter
    // (or opens a file with a byte-order mark, which is not passed on).
    static constexpr qsizetype kMinHead = 64;
    // A zone definition whose TZID has not come within this many bytes is written as it is, even
    // if it repeats one: holding it longer would let one hostile definition take any memory.
    static constexpr qsizetype kMaxHeldZone = 1 << 20;
    // An item is held back until its end tells whether it is private; one larger than this is
    // decided by what came of it so far, and the rest follows that decision.
    static constexpr qsizetype kMaxHeldItem = 8 << 20;

    enum class FirstLine
    {
        Blank,         // dropped; the next line is a first line again
        CalendarBegin, // dropped
        Content,       // begun as by beginLine(): its rest and its end follow as for any line
    };

    explicit LineFilter(LineWriter& out, Notify notify = {});
    ~LineFilter();
    Q_DISABLE_COPY_MOVE(LineFilter)

    void setOptions(SourceOptions options);

    // A new file starts: its lines go to firstLine() until one is not blank. The calendar's own
    // BEGIN line is redundant in a combined calendar; any other line is the file's content, which
    // the privacy options must reach like the rest.
    void beginFile();
    FirstLine firstLine(QByteArrayView head);

    void beginLine(QByteArrayView head);
    void continueLine(QByteArrayView more);
    void endLine();
    // A whole line: beginLine() and endLine() at once.
    void line(QByteArrayView text);

    // The file has no more lines: components it left open are closed.
    void endFile();

private:
    enum class Tail : quint8
    {
        Drop,
        Copy,
        CopyToSuffix, // an identifier whose value has not begun yet
        SkipToColon,
    };
    // What becomes of the folded lines that follow a property: they share its fate.
    enum class Fold : quint8
    {
        Copy,
        Drop,
        DropDeleted, // the rest of a property removed by a privacy option
    };
    // What kind of component of the source the line is in, by its outermost component.
    enum class Place : quint8
    {
        Calendar, // no component open: the source's calendar-level lines
        Item,     // an event, to-do, journal or any other component a subscriber sees
        Zone,     // a time zone definition
    };

public:
    // The outermost component of an item, as far as the properties it keeps are concerned.
    enum ItemKind : quint8
    {
        kOtherItem = 0,
        kEvent = 1,
        kToDo = 2,
    };

private:
    // The per-line path, inlined into the line calls; defined and used in the .cpp only.
    Q_ALWAYS_INLINE void startLine(QByteArrayView head);
    Q_ALWAYS_INLINE void finishLine();
    Q_ALWAYS_INLINE void itemRule(QByteArrayView line, char first);
    Q_ALWAYS_INLINE void put(QByteArrayView bytes);
    Q_ALWAYS_INLINE void write(QByteArrayView line);
    void zoneRule(QByteArrayView line, char first);
    bool componentLine(QByteArrayView line, char first);
    void open(QByteArrayView line, QByteArrayView name);
    void close(QByteArrayView line, QByteArrayView name);
    void closeAbove(qsizetype depth);
    void pop();
    void decideZone();
    void releaseHeldZone();
    void writePrefixedSummary(QByteArrayView line);
    void applyOptions(const SourceOptions& options);
    bool holdItemLine(QByteArrayView head);
    void releaseHeldItem();
    void drop(Fold fold = Fold::Drop)
    {
        m_tail = Tail::Drop;
        m_fold = fold;
    }
    void remove(QByteArrayView line);
    void notify(Notice notice, QByteArrayView line)
    {
        // A held line comes back whole; it is reported by its first bytes, as when it streams.
        if (m_notify)
            m_notify(notice, m_replaying ? line.first(std::min(line.size(), kMinHead)) : line);
    }

    LineWriter& m_out;
    Notify m_notify;
    SourceOptions m_options;         // those of the item being written
    SourceOptions m_calendarOptions; // those of the calendar
    bool m_holdPrivate = false;      // items are held until their class is known
    bool m_removeDetails = false;    // places, people and links go with notes or subjects
    bool m_full = false; // subjects and notes kept: every component a source has goes out

    // For the whole assembly.
    QSet<QByteArray> m_zonesWritten;

    // For one file.
    bool m_atFileStart = false;
    bool m_calendarEndSeen = false;
    Place m_place = Place::Calendar;
    ItemKind m_kind = kOtherItem;
    QList<QByteArray> m_open; // the open components, outermost first, names in upper case
    qsizetype m_dropFrom = 0; // > 0: the component at this depth is dropped with all inside it
    bool m_holding = false;   // a zone definition is being held back in m_held
    QByteArray m_held;
    qsizetype m_zoneIdAt = -1; // where the held definition's TZID line starts
    // An item held back, as its lines came, each ended by LF.
    bool m_holdingItem = false;
    bool m_replaying = false;
    bool m_itemPrivate = false;
    qsizetype m_heldItemDepth = 0;
    QByteArray m_heldItemName;
    QByteArray m_heldItem;
    bool m_heldItemEnds = false;   // the line being held ends the item
    bool m_itemOwnOptions = false; // m_options are a private item's until the item closes

    // For the line being passed.
    Tail m_tail = Tail::Drop;
    Fold m_fold = Fold::Drop;
    bool m_terminate = false; // something was written: the line needs its end
    QByteArrayView m_suffix;
};

// Splits a file into lines for a LineFilter, reading through one buffer of fixed size. CR LF, CR
// and LF each end a line, and so does the end of the file.
class LineReader
{
public:
    static constexpr qsizetype kDefaultCapacity = 1 << 20;

    explicit LineReader(qsizetype capacity = kDefaultCapacity);
    Q_DISABLE_COPY_MOVE(LineReader)

    // Passes the lines of device to filter.firstLine() up to the first that is not blank, and the
    // others to the line calls, then ends the file. Returns how many lines the filter took as
    // content, or -1 when the device gave no byte.
    qint64 read(QIODevice& device, LineFilter& filter);

private:
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
};
