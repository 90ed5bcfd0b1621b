#pragma once

#include <QString>

#include <optional>

class PlistDict;

// One row of the scan's list: a combined calendar file found locally or on a server.
struct ScanRow
{
    int id = 0;              // stable for the life of the list; windows key their rows by it
    QString server;          // "Local File" for the local folder
    QString location;        // the GET address, or the local file's full path
    QString calendar;        // the file name without ".ics"
    bool classified = false; // source, status and date were read (a head of seven lines or more)
    QString source;          // the publishing program, or "??"
    QString status;          // "Auto", "Manual - stale", "Manual - done", "Orphaned", "Unknown"
    double date = 0;         // seconds since 1904-01-01 00:00 local; 0 = none (the sort key)
    // Where a deletion goes: the request path on the server, or the local file.
    QString target;
    // Set when the server could not be listed: why, in words to act on. Such a row names no
    // file and cannot be deleted.
    QString failure;
    bool operator==(const ScanRow&) const = default;
};

// What the head of one file says: nullopt when it is no calendar (no "BEGIN:VCALENDAR"
// anywhere), else the row with its publisher, publish date and status. A publish date in the
// head ("X-VT-PUBDATE") replaces date, the file's own time.
//
// Status, first rule that applies:
//   calendar is no configuration                                   -> "Unknown"
//   a server file whose configuration does not publish to server   -> "Orphaned"
//   the configuration publishes automatically                      -> "Auto"
//   a selected calendar is missing or changed after the date       -> "Manual - stale"
//   otherwise                                                      -> "Manual - done"
// calendars: the configurations; iCalCalendars: calendar title -> modification time.
std::optional<ScanRow> ParseCalendar(const QString& content, const QString& serverName,
                                     const QString& calendarName, double date,
                                     const QString& location, const PlistDict* calendars,
                                     const PlistDict& iCalCalendars);

// The head of a local file: its first eleven lines (CR, LF or CR LF end a line; missing lines
// read as empty), each followed by a line feed. nullopt when the file cannot be read.
std::optional<QString> readLocalHead(const QString& path);

// Column 4 of a row: the date in the locale's short form, two blanks, the time in its long form;
// empty for 0.
QString scanDateText(double seconds);
