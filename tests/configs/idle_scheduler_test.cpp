/*
 * Calls IdleTimer_Action() by hand, one call for each timer tick, so no test waits for real time.
 * The scheduler first counts down a start delay in ticks of one second and then runs a publishing
 * pass on ticks 55 seconds apart, unless a flag holds it back. The callbacks given to it record
 * the period it sets, the drawer it opens and the passes it runs.
 */
#include "configs/idle_scheduler.h"
#include "support/controller_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct IdleFixture : ::testing::Test
{
    IdleFixture()
    {
        h.enableLog();
        h.start();
        // Built here and not as a plain member, because h.main has to be started first.
        idle.emplace(h.main->log(), h.main->flags(), h.main->statusLine(), h.main->current());
        idle->setActions({[this](int ms) { period = ms; }, [this] { return drawerOpen; },
                          [this] {
                              drawerOpen = true;
                              ++drawerOpenings;
                          },
                          [this] { passCancelled.append(h.main->statusLine().g_cancelled); }});
    }

    ControllerHarness h;
    std::optional<IdleScheduler> idle;
    int period = 0;
    bool drawerOpen = false;
    int drawerOpenings = 0;
    QList<bool> passCancelled; // g_cancelled as each pass saw it
};

TEST_F(IdleFixture, FirstPassComesAfterTheStartDelayThenEvery55Seconds)
{
    // The drawer opens on the first tick only when there is more than one configuration.
    h.main->current().g_calendarsDict->set(u"second"_s, PlistDict::create());
    // A cancel left over from earlier; it must be cleared before a pass, or the pass would begin
    // cancelled.
    h.main->statusLine().g_cancelled = true;
    for (int tick = 1; tick <= IdleScheduler::kStartDelayTicks; ++tick) {
        const IdleScheduler::Tick t = idle->IdleTimer_Action();
        EXPECT_EQ(t, (IdleScheduler::Tick{1000, tick == 1, false})) << tick;
        EXPECT_EQ(period, 1000);
    }
    // The delay ticks publish nothing; the tick after the last of them runs the first pass.
    EXPECT_TRUE(passCancelled.isEmpty());
    EXPECT_EQ(drawerOpenings, 1);
    EXPECT_TRUE(h.logText().contains(u"idle: g_start\nidle: showing...\nidle: g_start done\n"_s));

    for (int pass = 1; pass <= 2; ++pass)
        EXPECT_EQ(idle->IdleTimer_Action(), (IdleScheduler::Tick{55000, false, true}));
    EXPECT_EQ(period, 55000);
    EXPECT_EQ(passCancelled, (QList<bool>{false, false}));
}

TEST_F(IdleFixture, OneConfigurationOrAnOpenDrawerIsLeftAlone)
{
    // The first round has a single configuration and a closed drawer, the second has two and an
    // open one, so each has one reason not to open it.
    for (const bool open : {false, true}) {
        IdleScheduler fresh(h.main->log(), h.main->flags(), h.main->statusLine(),
                            h.main->current());
        if (open)
            h.main->current().g_calendarsDict->set(u"second"_s, PlistDict::create());
        fresh.setActions({{}, [open] { return open; }, [this] { ++drawerOpenings; }, {}});
        EXPECT_FALSE(fresh.IdleTimer_Action().openedDrawer);
    }
    EXPECT_EQ(drawerOpenings, 0);
}

TEST_F(IdleFixture, NoPassWhileAnAlertIsOpen)
{
    // Skips the start delay, so the next tick is already due for a pass.
    idle->g_justStartingDelay = 0;
    h.main->flags().g_inhibitAuto = true;
    // The timer keeps its period while held back, so the first tick after the alert publishes.
    EXPECT_EQ(idle->IdleTimer_Action(), (IdleScheduler::Tick{55000, false, false}));
    EXPECT_TRUE(passCancelled.isEmpty());
    h.main->flags().g_inhibitAuto = false;
    EXPECT_TRUE(idle->IdleTimer_Action().publishedAll);
    EXPECT_EQ(passCancelled.size(), 1);
}

TEST_F(IdleFixture, NoPassDuringARunAndItsCancelClickStands)
{
    idle->g_justStartingDelay = 0;
    h.main->flags().g_updateInProgress = true;
    h.main->statusLine().g_cancelled = true;
    EXPECT_FALSE(idle->IdleTimer_Action().publishedAll);
    // The click belongs to the run in progress; clearing it here would lose the user's cancel.
    EXPECT_TRUE(h.main->statusLine().g_cancelled);
    EXPECT_TRUE(passCancelled.isEmpty());
    h.main->flags().g_updateInProgress = false;
    EXPECT_TRUE(idle->IdleTimer_Action().publishedAll);
}

} // namespace
