#pragma once

#include "sources/calendar_reader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// The calendars and task lists of the GNOME calendar service (evolution-data-server), which keeps
// local calendars and every online account's events. Its client library stays inside the .cpp, so
// nothing that includes this header sees glib. Every call to the service is asynchronous and
// waited for with a bound: a service that does not answer costs at most that long, never a hang.
class GnomeCalendars
{
public:
    struct Calendar
    {
        QString uid;
        QString title;   // the display name made fit for a list; task lists end in " (Tasks)"
        QString account; // the account's (or group's) name, to tell equal titles apart
        // When the calendar last changed (seconds since 1904, local time), from the service's
        // revision of it; 0 when unknown.
        double time = 0.0;
    };

    struct Bounds
    {
        std::chrono::milliseconds registry{10000}; // reaching the list of calendars
        std::chrono::milliseconds connect{20000};  // starting a calendar's back end
        std::chrono::milliseconds read{120000};    // all components of one calendar
        std::chrono::milliseconds call{5000};      // anything else: a time zone, a revision
    };

    explicit GnomeCalendars(Bounds bounds);
    GnomeCalendars() : GnomeCalendars(Bounds{}) {}
    ~GnomeCalendars();
    Q_DISABLE_COPY_MOVE(GnomeCalendars)

    // Whether this build can read the service at all.
    static bool built();

    // The enabled calendars and task lists, their change times read anew (a change seen since the
    // last call counts at once). nullopt when the service does not answer; errorString() says why,
    // beginning "GNOME calendars are not available: ".
    std::optional<std::vector<Calendar>> list();
    QString errorString() const;

    // Whether the calendar uid is still listed and enabled (no call to the service).
    bool has(const QString& uid);

    // The calendar's components one at a time, each as a whole calendar with the time zones it
    // names. problem() hears about what is skipped or fails, naming title. Reading that breaks
    // off (the service stops, a bound passes) leaves the reader broken().
    std::unique_ptr<CalendarReader> open(const QString& uid, const QString& title,
                                         CalendarReader::Problem problem);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// "GNOME calendars are not available: " and why.
QString gnomeNotAvailable(const QString& why);
// A display name fit for a one-line list: control characters become spaces, runs of spaces one,
// the ends trimmed. Empty when nothing is left.
QString gnomeListTitle(const QString& displayName);
// The time a revision names: the service's revisions begin with the moment of the change (an ISO
// date, or seconds since 1970) followed by a counter in parentheses. nullopt for any other form.
std::optional<QDateTime> gnomeRevisionTime(const QByteArray& revision);
