#pragma once

#include <QList>
#include <QMultiMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What one independent calendar parser read in a file (see ical_check.cpp for the form).
struct CalendarReport
{
    struct Event
    {
        QString uid;
        QString summary; // "-" when there is none
        QString start; // "date:20261213", "utc:20261213T110000Z", "zoned:…", "floating:…", "-"
        QString end;
        QString stamp;
    };

    QStringList errors;
    QMultiMap<QString, QString> calendar; // calendar-level property -> value
    QStringList components;               // kinds of the calendar's components, in file order
    QStringList zones;                    // the TZIDs of its VTIMEZONE components, in file order
    QStringList nested;                   // kinds of the components inside those
    QSet<QString> properties;             // names of the properties inside components
    QList<Event> events;

    qsizetype count(const QString& kind) const { return components.count(kind); }
};

// A calendar parser of the system's, run as a program of its own.
struct CalendarParser
{
    QString name;
    QString program;
    QStringList arguments; // the file's path follows them
};

// The parsers installed here: libical (when the check program was built) and python3-icalendar
// (when a python3 has the module).
QList<CalendarParser> installedCalendarParsers();
// The parsers this build expects, whether installed or not, for a message naming what is missing.
QStringList expectedCalendarParsers();

// nullopt, with the reason in failure, when the parser could not be run.
std::optional<CalendarReport> readCalendar(const CalendarParser& parser, const QString& path,
                                           QString* failure);
