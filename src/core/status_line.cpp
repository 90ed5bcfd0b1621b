/*
 * Shows progress messages and lets a long operation notice Cancel. ShowStatus logs the text, waits
 * out an earlier held status, stores the text in the named configuration's record and hands it to
 * the presenter. g_showStatus_tickss carries the tick at which a hold began from one call to the
 * next; 0 means no hold.
 */
#include "core/status_line.h"

#include "core/diagnostic_log.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"

namespace {
constexpr qint64 kHoldTicks = 60;
}

StatusLine::StatusLine(TickClock& clock, DiagnosticLog& log, StatusPresenter& presenter,
                       const CurrentConfiguration& current)
    : m_clock(clock), m_log(log), m_presenter(presenter), m_current(current)
{}

void StatusLine::ShowStatus(const QString& text, const QString& name, bool hold)
{
    m_log.Log(QStringLiteral("            Status(") + name + QStringLiteral("): ") + text);

    // A status held at tick 100 stays until tick 160: a call at tick 130 handles events for the
    // remaining 30 before it goes on.
    if (g_showStatus_tickss > 0) {
        const qint64 until = g_showStatus_tickss + kHoldTicks;
        while (m_clock.ticks() < until)
            m_clock.waitForEvents(until);
    }

    if (!name.isEmpty()) {
        const DictPtr& calendars = m_current.g_calendarsDict;
        const DictPtr record = calendars ? calendars->dict(name) : nullptr;
        if (record)
            record->set(QStringLiteral("status"), text);
        else
            m_log.Log(QStringLiteral("*** insane cal name (") + name + QStringLiteral(")"));
    }

    if (name.isEmpty() || name.compare(m_current.g_currentCalendarName, Qt::CaseInsensitive) == 0) {
        m_presenter.showStatusText(text);
        m_clock.processEvents();
        // ticks() can be 0 in the very first tick; 1 still means "a status is held".
        g_showStatus_tickss =
            hold && m_presenter.holdsStatus() ? std::max<qint64>(1, m_clock.ticks()) : 0;
    } else {
        m_presenter.showOtherStatus(name, text);
    }
}

bool StatusLine::TestCancelButton(const QString& name)
{
    m_clock.processEvents();
    // The flag is not cleared here, so later tests answer true as well.
    if (!g_cancelled)
        return false;
    ShowStatus(QStringLiteral("Cancelled by user"), name, true);
    return true;
}
