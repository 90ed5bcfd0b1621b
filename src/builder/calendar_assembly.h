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
    CalendarAssembly(DiagnosticLog& log, StatusLine& statusLine, Alerts& alerts, Preferences& prefs,
                     const CurrentConfiguration& current, const CalendarStore& store,
                     const TickClock& clock, const QString& programFolder,
                     ZoneName zoneName = systemCalendarZoneName);
    Q_DISABLE_COPY_MOVE(CalendarAssembly)

    // True when name + ".ics" now holds the whole combined calendar. False when the configuration
    // is unknown, a source could not be read, no line was read from the last source file, the
    // user cancelled, or the file could not be written; the reason has been logged, shown or
    // both. Selected calendars that no longer exist are removed from the configuration on the way.
    bool assemble(const QString& name);

    QString outputPath(const QString& name) const;
    // The longest configuration name (in the file system's bytes) whose copy the folder can
    // hold: name + ".ics", and the temporary name the copy is written under to replace the old
    // one, both within the file system's limit on a file name.
    static qsizetype longestName(const QString& folder);

private:
    void readItem(QIODevice& in, LineReader& reader, LineFilter& filter, bool perEvent);
    bool reportWriteFailure(const QString& name, const QSaveFile& file);

    DiagnosticLog& m_log;
    StatusLine& m_statusLine;
    Alerts& m_alerts;
    Preferences& m_prefs;
    const CurrentConfiguration& m_current;
    const CalendarStore& m_store;
    const TickClock& m_clock;
    const QString& m_programFolder;
    ZoneName m_zoneName;
};
