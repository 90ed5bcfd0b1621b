#pragma once

#include <QString>

// Whether a configuration needs publishing. The texts are what the drawer, the command line and
// the log show.
enum class CalendarStatus
{
    Insane,     // no such configuration
    NoServer,   // nothing to publish to, and no import either
    NoCalendar, // no calendar selected
    Queued,     // something changed since the last publish
    Done
};

inline QString statusText(CalendarStatus status)
{
    switch (status) {
    case CalendarStatus::Insane:
        return QStringLiteral("(insane)");
    case CalendarStatus::NoServer:
        return QStringLiteral("No server");
    case CalendarStatus::NoCalendar:
        return QStringLiteral("No calendar");
    case CalendarStatus::Queued:
        return QStringLiteral("Queued");
    case CalendarStatus::Done:
        return QStringLiteral("Done");
    }
    return {};
}

// Nothing could be published automatically: turning "auto" on is refused.
inline bool nothingToPublish(CalendarStatus status)
{
    return status == CalendarStatus::NoServer || status == CalendarStatus::NoCalendar;
}
