#include "configs/idle_scheduler.h"

#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/run_flags.h"
#include "core/status_line.h"

using namespace Qt::StringLiterals;

IdleScheduler::IdleScheduler(DiagnosticLog& log, const RunFlags& flags, StatusLine& statusLine,
                             const CurrentConfiguration& current)
    : m_log(log), m_flags(flags), m_statusLine(statusLine), m_current(current)
{}

IdleScheduler::Tick IdleScheduler::tick()
{
    Tick tick;
    if (g_justStartingDelay > 0) {
        // The user gets a minute to look around before anything is published unasked.
        --g_justStartingDelay;
        if (!g_start1) {
            m_log.Log(u"idle: g_start"_s);
            g_start1 = true;
            const bool several = m_current.g_calendarsDict && m_current.g_calendarsDict->size() > 1;
            const bool showing = m_actions.drawerShowing && m_actions.drawerShowing();
            if (several && !showing) {
                m_log.Log(u"idle: showing..."_s);
                tick.openedDrawer = true;
                if (m_actions.openDrawer)
                    m_actions.openDrawer();
            }
            m_log.Log(u"idle: g_start done"_s);
        }
        tick.periodMs = kStartPeriodMs;
        if (m_actions.setPeriod)
            m_actions.setPeriod(tick.periodMs);
        return tick;
    }

    // The period first: the pass lets the event loop run, and must not be re-entered each second.
    tick.periodMs = kPeriodMs;
    if (m_actions.setPeriod)
        m_actions.setPeriod(tick.periodMs);
    // An open alert is waiting for the user; a pass now could change what the alert is about.
    // During a run (the pass comes from inside its waits) the run's Cancel click must stand.
    if (!m_flags.g_inhibitAuto && !m_flags.g_updateInProgress) {
        m_statusLine.g_cancelled = false;
        tick.publishedAll = true;
        if (m_actions.publishAll)
            m_actions.publishAll();
    }
    return tick;
}
