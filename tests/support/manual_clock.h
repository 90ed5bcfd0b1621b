#pragma once

#include "core/tick_clock.h"

#include <QCoreApplication>

// A clock that moves only when told to, or when a wait reaches its deadline: waits in the code
// under test cost no real time, and a test can say exactly which tick a thing happened at.
class ManualTickClock final : public TickClock
{
public:
    qint64 ticks() const override { return m_ticks; }
    QDateTime now() const override { return m_now.addMSecs((m_ticks - kStart) * 1000 / 60); }
    void waitForEvents(qint64 untilTick) override
    {
        processEvents();
        ++waits;
        if (untilTick > m_ticks)
            m_ticks = untilTick;
    }

    void advance(qint64 ticks) { m_ticks += ticks; }
    void setNow(const QDateTime& now) { m_now = now; }

    int waits = 0;

private:
    static constexpr qint64 kStart = 1000;
    qint64 m_ticks = kStart;
    QDateTime m_now = QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::LocalTime);
};
