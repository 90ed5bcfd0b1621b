/*
 * Counts time in 60ths of a second from an elapsed timer, runs Qt's event loop, and converts dates
 * to and from a count based on 1904. waitUntil polls its conditions and hands the idle time
 * between them to the clock's waitForEvents, which sleeps inside the event loop.
 */
#include "core/tick_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>

void TickClock::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

SystemTickClock::SystemTickClock(double speed) : m_speed(speed > 0 ? speed : 1.0)
{
    m_started.start();
}

qint64 SystemTickClock::ticks() const
{
    // Half a second at speed 2 is 500,000,000 ns * 60 * 2 / 1e9 = 60 ticks.
    return static_cast<qint64>(static_cast<double>(m_started.nsecsElapsed()) * 60.0 * m_speed /
                               1e9);
}

QDateTime SystemTickClock::now() const
{
    return QDateTime::currentDateTime();
}

void SystemTickClock::waitForEvents(qint64 untilTick)
{
    const qint64 left = untilTick - ticks();
    if (left <= 0) {
        processEvents();
        return;
    }
    // The single-shot timer is itself an event, so the blocking call returns at the deadline at
    // the latest.
    const double ms = std::ceil(static_cast<double>(left) * 1000.0 / 60.0 / m_speed);
    QTimer wake;
    wake.setSingleShot(true);
    // One tick at speed 1 is 16.7 ms, rounded up to 17 so that rounding does not cut the wait
    // short. The one-hour cap keeps the value within int; waitUntil loops for longer waits.
    wake.start(static_cast<int>(std::min(ms, 3600000.0)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

WaitOutcome waitUntil(TickClock& clock, qint64 untilTick, const std::function<bool()>& done,
                      const StopRequested& stopRequested)
{
    for (;;) {
        if (done())
            return WaitOutcome::Done;
        if (stopRequested && stopRequested())
            return WaitOutcome::Stopped;
        if (clock.ticks() >= untilTick)
            return WaitOutcome::TimedOut;
        clock.waitForEvents(untilTick);
    }
}

namespace {
const QDateTime& epoch1904()
{
    static const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}
} // namespace

double secondsSince1904(const QDateTime& localTime)
{
    const QDateTime local = localTime.toLocalTime();
    // Labelling the wall-clock reading as UTC keeps daylight-saving shifts out of the difference:
    // 1904-01-02 00:00 local gives 86400.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return static_cast<double>(epoch1904().msecsTo(wall)) / 1000.0;
}

QDateTime dateFromSecondsSince1904(double seconds)
{
    const QDateTime wall = epoch1904().addMSecs(static_cast<qint64>(seconds * 1000.0));
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}
