#pragma once

#include "builder/gmt_offset.h"
#include "plist/plist_value.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

class Alerts;
class CalendarStore;
class DiagnosticLog;
class LineFilter;
class LineReader;
class Preferences;
class QIODevice;
class QSaveFile;
class StatusLine;
class TickClock;
struct CurrentConfiguration;

// The title of the items of a configuration's calendars published as busy times.
QString busyText(const PlistDict& configuration);

// How one assembly ended. A failure carries the texts that tell the user why: statusText for the
// status line and, for the failures worth stopping the user for, alertText for an alert.
struct AssemblyResult
{
    enum class Outcome
    {
        Assembled,
        NothingSelected,      // nothing to publish; nothing is said
        UnknownConfiguration, // no configuration of that name
        OutOfReach,           // a selected calendar's store cannot be read now
        CouldNotRead,         // a selected calendar could not be read whole
        CouldNotWrite,        // the copy in the program's folder could not be written
        Cancelled,            // the status line has said so
    };

    Outcome outcome = Outcome::Assembled;
    QString statusText;
    QString alertText; // empty: no alert

    bool succeeded() const { return outcome == Outcome::Assembled; }
    explicit operator bool() const { return succeeded(); }
};

// Shows why an assembly of configuration name failed, as the publish run and the assemble command
// both tell it: its status text in the status line, then its alert. Nothing for a success.
void showAssemblyFailure(const AssemblyResult& result, const QString& name, StatusLine& statusLine,
                         Alerts& alerts);

// Writes the combined calendar of one configuration into the program's folder: the program's
// header, the TODAY event if chosen, the filtered components of every selected calendar in title
// order, and the end line.
//
// The file is replaced only by a complete calendar: it is written under a temporary name beside
// the old one and renamed when the end line is in, so a failed or cancelled run leaves the last
// published copy as it was.
class CalendarAssembly
{
public:
    // The zone named in the header for the local time at a moment.
    using ZoneName = std::function<QString(const QDateTime& now)>;

    // programFolder is read at every run, so it may be filled in after construction.
    // statusLine shows the progress, notes what a source skips and tells of a cancel.
    CalendarAssembly(DiagnosticLog& log, StatusLine& statusLine, Preferences& prefs,
                     const CurrentConfiguration& current, const CalendarStore& store,
                     const TickClock& clock, const QString& programFolder,
                     ZoneName zoneName = systemCalendarZoneName);
    Q_DISABLE_COPY_MOVE(CalendarAssembly)

    // Succeeds when name + ".ics" now holds the whole combined calendar. Fails when the
    // configuration is unknown or selects nothing, a source could not be read, the user
    // cancelled, or the file could not be written; the reason is logged and answered, for the
    // caller to show. Selected calendars that no longer exist are removed from the configuration
    // on the way.
    AssemblyResult assemble(const QString& name);

    QString outputPath(const QString& name) const;
    // The longest configuration name (in the file system's bytes) whose copy the folder can
    // hold: name + ".ics", and the temporary name the copy is written under to replace the old
    // one, both within the file system's limit on a file name.
    static qsizetype longestName(const QString& folder);

private:
    void readItem(QIODevice& in, LineReader& reader, LineFilter& filter, bool perEvent);
    AssemblyResult writeFailure(const QString& name, const QSaveFile& file);

    DiagnosticLog& m_log;
    StatusLine& m_statusLine;
    Preferences& m_prefs;
    const CurrentConfiguration& m_current;
    const CalendarStore& m_store;
    const TickClock& m_clock;
    const QString& m_programFolder;
    ZoneName m_zoneName;
};
