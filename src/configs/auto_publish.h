#pragma once

#include "configs/calendar_status.h"
#include "plist/plist_value.h"

#include <QString>

class CalendarStore;
class DiagnosticLog;
class Preferences;
class TickClock;
struct CurrentConfiguration;

// Whether a configuration needs publishing, and the automatic passes that publish the ones that do.
class AutoPublisher
{
public:
    AutoPublisher(DiagnosticLog& log, Preferences& prefs, const CurrentConfiguration& current,
                  const CalendarStore& store, TickClock& clock);

    // Drops selected servers and calendars that no longer exist, and saves that at once.
    CalendarStatus GetCalendarStatus(const QString& name);

private:
    void logStatus(const QString& name, const QString& text);

    DiagnosticLog& m_log;
    Preferences& m_prefs;
    const CurrentConfiguration& m_current;
    const CalendarStore& m_store;
    TickClock& m_clock;
};
