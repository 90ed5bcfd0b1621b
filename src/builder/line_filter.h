#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

class QIODevice;

// What one selected calendar keeps, from the option bits stored with its title:
//   1 prefix summaries   2 keep subjects   4 keep notes   8 keep to-dos
struct SourceOptions
{
    bool addCalName = false;
    bool removeSubjects = false;
    bool removeNotes = false;
    bool removeToDos = false;
    QByteArray prefix; // UTF-8; used only with addCalName

    static SourceOptions fromBits(int bits, const QByteArray& prefix = {});
};

// How a calendar lies in the store: one file holding the whole calendar ("Panther", "Tiger"),
// or one file per event ("Leopard"), whose calendar-level lines must appear only once.
enum class SourceLayout
{
    SingleFile,
    PerEvent
};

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

private:
    void writeThrough(QByteArrayView bytes);

    QIODevice& m_device;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
    bool m_failed = false;
};

// The line rules of a combined calendar: decides for every source line whether it is written,
// renamed, rewritten or dropped. One filter serves one whole assembly, since some decisions
// (the first time zone line, the single VERSION of per-event files, an unfinished to-do) span
// files and calendars.
//
// Lines are bytes: nothing is decoded, and a line is written exactly as it came unless a rule
// changes it. A line arrives as beginLine() with its first bytes, then any number of
// continueLine() calls, then endLine(); every rule decides on the first bytes alone, so a line
// of any length streams through a fixed buffer.
class LineFilter
{
public:
    enum class Notice
    {
        MissingCalendarBegin, // a file opens with another line, which is then taken as content
        Deleting,             // a property dropped by a privacy option
        ContinuationSkipped,  // a folded rest of a dropped property
        CalendarEndBeforeEof, // lines follow a file's END:VCALENDAR
    };
    // line: the line concerned as far as it is known (the first bytes of a very long line).
    using Notify = std::function<void(Notice, QByteArrayView line)>;

    // The first bytes of a line always include at least this many, unless the line is shorter
    // (or opens a file with a byte-order mark, which is not passed on).
    static constexpr qsizetype kMinHead = 64;

    enum class FirstLine
    {
        Blank,         // dropped; the next line is a first line again
        CalendarBegin, // dropped
        Content,       // begun as by beginLine(): its rest and its end follow as for any line
    };

    LineFilter(LineWriter& out, SourceLayout layout, Notify notify = {});

    // Calendars of one assembly may come from stores of either layout.
    void setLayout(SourceLayout layout) { m_layout = layout; }

    void setOptions(SourceOptions options)
    {
        m_options = std::move(options);
        // A line break in the prefix would split the summary line, and the file with it.
        m_options.prefix.removeIf([](char c) { return c == '\r' || c == '\n'; });
        m_removeDetails = m_options.removeNotes || m_options.removeSubjects;
    }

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

private:
    enum class Tail : quint8
    {
        Drop,
        Copy,
        SkipToColon,
        CopyCollectingZone,
    };
    enum class ZoneMark : quint8
    {
        Unseen,
        Seen,
        Done,
    };

    // The per-line path, inlined into the line calls; defined and used in the .cpp only.
    Q_ALWAYS_INLINE void startLine(QByteArrayView head);
    Q_ALWAYS_INLINE void finishLine();
    Q_ALWAYS_INLINE bool singleFileRule(QByteArrayView line, char first);
    Q_ALWAYS_INLINE bool perEventRule(QByteArrayView line, char first);
    Q_ALWAYS_INLINE void contentRule(QByteArrayView line, char first);
    Q_ALWAYS_INLINE void eventRule(QByteArrayView line, char first);
    Q_ALWAYS_INLINE void toDoRule(QByteArrayView line);
    Q_ALWAYS_INLINE void write(QByteArrayView line);
    void writeRenamed(QByteArrayView newName, QByteArrayView line, qsizetype oldNameLength);
    void writeOnce(QByteArrayView line, bool& written);
    void writePrefixedSummary(QByteArrayView line);
    void drop() { m_tail = Tail::Drop; }
    void remove(QByteArrayView line);
    void takeZoneName(QByteArrayView line);
    void notify(Notice notice, QByteArrayView line)
    {
        if (m_notify)
            m_notify(notice, line);
    }

    LineWriter& m_out;
    SourceLayout m_layout;
    Notify m_notify;
    SourceOptions m_options;
    bool m_removeDetails = false; // locations, addresses and attendees go with notes or subjects

    // For the whole assembly.
    ZoneMark m_zoneMark = ZoneMark::Unseen;
    QByteArray m_zoneName;
    bool m_zoneLineWritten = false;
    bool m_versionWritten = false;
    bool m_calscaleWritten = false;
    bool m_inToDo = false;

    // For one file.
    bool m_atFileStart = false;
    bool m_inEvent = false;
    int m_nesting = 0; // components open inside the current event
    bool m_skipContinuation = false;
    bool m_calendarEndSeen = false;

    // For the line being passed.
    Tail m_tail = Tail::Drop;
    bool m_terminate = false; // something was written: the line needs its end
    QByteArrayView m_suffix;
    bool m_zoneLineDue = false;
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
    // others to the line calls. Returns how many lines the filter took as content, or -1 when the
    // device gave no byte.
    qint64 read(QIODevice& device, LineFilter& filter);

private:
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
};
