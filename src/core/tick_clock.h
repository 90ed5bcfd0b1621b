#pragma once

#include <QDateTime>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

// Ticks (1/60 s since start-up), the local time, and the event loop in one service, so that every
// wait of the program can be driven by a faster or a manual clock in tests.
class TickClock
{
public:
    static constexpr qint64 kTicksPerSecond = 60;
    static constexpr qint64 ticksIn(std::chrono::milliseconds span)
    {
        return span.count() * kTicksPerSecond / 1000;
    }

    virtual ~TickClock() = default;

    virtual qint64 ticks() const = 0;
    virtual QDateTime now() const = 0;

    // Delivers the pending events once (clicks, timer ticks, socket events) and returns.
    virtual void processEvents();
    // Delivers pending events; when none are pending, blocks until the next event arrives or the
    // clock reaches untilTick, whichever is first. Never spins.
    virtual void waitForEvents(qint64 untilTick) = 0;
};

class SystemTickClock final : public TickClock
{
public:
    // speed > 1 makes ticks pass faster than real time (tests of long waits).
    explicit SystemTickClock(double speed = 1.0);

    qint64 ticks() const override;
    QDateTime now() const override;
    void waitForEvents(qint64 untilTick) override;

private:
    QElapsedTimer m_started;
    double m_speed = 1.0;
};

// Asked while something is awaited: true when the user or a signal wants the wait to end.
using StopRequested = std::function<bool()>;

enum class WaitOutcome
{
    Done,
    Stopped,
    TimedOut
};

// Turns the event loop until done() holds, stopRequested() (when given) holds or the clock
// reaches untilTick, asked in that order after every event: a stop signal or a Cancel click is an
// event itself, so it is seen at once.
WaitOutcome waitUntil(TickClock& clock, qint64 untilTick, const std::function<bool()>& done,
                      const StopRequested& stopRequested = {});

// Seconds since 1904-01-01 00:00 counted in local wall-clock time, the program's stored time.
double secondsSince1904(const QDateTime& localTime);
QDateTime dateFromSecondsSince1904(double seconds);
