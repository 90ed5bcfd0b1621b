/*
 * Checks that waiting on the system clock keeps Qt events running, and that stored times convert
 * to and from seconds since 1904.
 */
#include "core/tick_clock.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(TickClockTest, WaitDeliversEventsAndReachesItsDeadline)
{
    SystemTickClock clock(100.0); // a second of ticks passes in 10 ms
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    const qint64 until = clock.ticks() + 60;
    // Loops because a wait may end early when an event arrives.
    while (clock.ticks() < until)
        clock.waitForEvents(until);
    EXPECT_TRUE(fired);
    EXPECT_GE(clock.ticks(), until);
}

TEST(TickClockTest, StoredTimesCountLocalWallClockSeconds)
{
    const QDateTime local(QDate(1904, 1, 2), QTime(0, 0, 30), Qt::LocalTime);
    // One full day and 30 seconds: 86400 + 30.
    EXPECT_EQ(secondsSince1904(local), 86430.0);
    const QDateTime later(QDate(2026, 7, 1), QTime(13, 45, 10), Qt::LocalTime);
    EXPECT_EQ(dateFromSecondsSince1904(secondsSince1904(later)), later);
}

} // namespace
