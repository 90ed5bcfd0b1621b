/*
 * Checks how a status reaches the presenter, the stored calendars and the log, and when a question
 * to the user is really asked. The status tests run on a manual clock whose ticks the fake
 * presenter records, so holding times are compared exactly and no real time passes. The alert
 * tests share one RunFlags between the test and Alerts, which is how an automatic run and an open
 * alert learn of each other.
 */
#include "core/alerts.h"
#include "core/diagnostic_log.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct StatusFixture : ::testing::Test
{
    StatusFixture()
    {
        // Stamps shown statuses with the same clock that StatusLine waits on; the differences
        // between statusTicks depend on this.
        presenter.tickSource = [this] { return clock.ticks(); };
        log.g_debugFlag = true;
        current.g_currentCalendarName = u"Work"_s;
        current.g_calendarsDict = PlistDict::create();
        current.g_calendarsDict->set(u"Work"_s, PlistDict::create());
        current.g_calendarsDict->set(u"Home"_s, PlistDict::create());
    }

    QString statusOf(const QString& name) const
    {
        // The name must be a key of g_calendarsDict exactly as stored, since the result of dict()
        // is used at once.
        return current.g_calendarsDict->dict(name)->value(u"status"_s).toString();
    }

    TempHome home;
    ManualTickClock clock;
    FakePresenter presenter;
    DiagnosticLog log{home.path() + u"/log"_s, clock, u"2.0"_s};
    CurrentConfiguration current;
    // Stays last, because its initializer uses the members above; log likewise needs home and
    // clock before it.
    StatusLine line{clock, log, presenter, current};
};

TEST_F(StatusFixture, HeldStatusStaysReadableForOneSecond)
{
    line.ShowStatus(u"first"_s, u"Work"_s, true);
    clock.advance(10);
    line.ShowStatus(u"second"_s, u"work"_s, true); // names ignore letter case
    ASSERT_EQ(presenter.statuses, (QStringList{u"first"_s, u"second"_s}));
    // Sixty ticks make the second. Ten had passed before the second call, so it had to wait for
    // the other 50.
    EXPECT_EQ(presenter.statusTicks.at(1) - presenter.statusTicks.at(0), 60);
    // The lower-case name found the entry stored as "Work".
    EXPECT_EQ(statusOf(u"Work"_s), u"second"_s);
}

TEST_F(StatusFixture, UnheldStatusEndsTheHoldAtOnce)
{
    line.ShowStatus(u"first"_s, u"Work"_s, false);
    line.ShowStatus(u"second"_s, u"Work"_s, false);
    EXPECT_EQ(presenter.statusTicks.at(1), presenter.statusTicks.at(0));
    EXPECT_EQ(clock.waits, 0);
}

TEST_F(StatusFixture, OtherConfigurationIsStoredButNotShown)
{
    line.ShowStatus(u"held"_s, u"Work"_s, true);
    const qint64 held = line.g_showStatus_tickss;
    // Moves time on so that a tick value wrongly written by the next call would differ from the
    // one kept in held.
    clock.advance(60);
    line.ShowStatus(u"Queued"_s, u"Home"_s, false);
    EXPECT_EQ(presenter.statuses, QStringList{u"held"_s});
    EXPECT_EQ(line.g_showStatus_tickss, held);
    EXPECT_EQ(statusOf(u"Home"_s), u"Queued"_s);
}

TEST_F(StatusFixture, EmptyNameIsShownAndStoredNowhere)
{
    line.ShowStatus(u"hello"_s, QString(), false);
    EXPECT_EQ(presenter.statuses, QStringList{u"hello"_s});
    EXPECT_TRUE(statusOf(u"Work"_s).isEmpty());
    EXPECT_TRUE(statusOf(u"Home"_s).isEmpty());
}

TEST_F(StatusFixture, UnknownNameIsLoggedNotStored)
{
    line.ShowStatus(u"x"_s, u"Gone"_s, false);
    EXPECT_TRUE(presenter.statuses.isEmpty());
    // Looking up an unknown name must not create an entry for it.
    EXPECT_FALSE(current.g_calendarsDict->contains(u"Gone"_s));
    // The status text is logged even though the name is unknown, and the complaint follows on the
    // next line.
    EXPECT_TRUE(QString::fromUtf8(readFile(log.path()))
                    .contains(u"            Status(Gone): x\n*** insane cal name (Gone)"_s));
}

TEST_F(StatusFixture, CancelStaysInForceForTheWholeBatch)
{
    EXPECT_FALSE(line.TestCancelButton(u"Work"_s));
    line.CancelButton_Action();
    EXPECT_TRUE(line.TestCancelButton(u"Work"_s));
    // Asking does not use up the cancel: a second check in the same batch must still say yes.
    EXPECT_TRUE(line.TestCancelButton(u"Work"_s));
    EXPECT_EQ(presenter.statuses, (QStringList{u"Cancelled by user"_s, u"Cancelled by user"_s}));
    EXPECT_TRUE(line.g_cancelled);
}

TEST_F(StatusFixture, PrintedStatusesAreNotHeld)
{
    // With a presenter that does not hold, the true passed to ShowStatus causes no wait.
    presenter.holds = false;
    line.ShowStatus(u"one"_s, u"Work"_s, true);
    line.ShowStatus(u"two"_s, u"Work"_s, true);
    EXPECT_EQ(clock.waits, 0);
}

struct AlertFixture : ::testing::Test
{
    FakePresenter presenter;
    RunFlags flags;
    Alerts alerts{presenter, flags};
};

TEST_F(AlertFixture, AnswerComesFromTheButton)
{
    // The answers are taken in order, so the same question gets 1 first and 0 second;
    // g_dialogReply keeps the latest.
    presenter.answers = {1, 0};
    EXPECT_EQ(alerts.DisplayAlert(u"Delete?"_s, QString(), u"Delete"_s), 1);
    EXPECT_EQ(alerts.DisplayAlert(u"Delete?"_s, QString(), u"Delete"_s), 0);
    EXPECT_EQ(alerts.g_dialogReply, 0);
    EXPECT_FALSE(flags.g_inhibitAuto);
}

TEST_F(AlertFixture, NothingIsAskedDuringAnAutomaticRunOrWithoutAWindow)
{
    // Both queued answers are yes, so an alert opened by mistake would return 1 instead of the
    // expected 0.
    presenter.answers = {1, 1};
    flags.g_doingAuto = true;
    EXPECT_EQ(alerts.DisplayAlert(u"Remove?"_s, QString(), u"Remove"_s), 0);
    // Cleared so that the hidden window alone accounts for the second refusal.
    flags.g_doingAuto = false;
    presenter.windowVisible = false;
    EXPECT_EQ(alerts.DisplayAlert(u"Remove?"_s, QString(), u"Remove"_s), 0);
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

TEST_F(AlertFixture, AutomaticPublishingWaitsWhileTheAlertIsOpen)
{
    // Reads the flag from inside runAlert, the one moment when it must be set; by the time
    // DisplayAlert returns it is cleared again.
    struct Watching : FakePresenter
    {
        RunFlags* flags = nullptr;
        bool inhibitedWhileOpen = false;
        int runAlert(const QString&, const QString&, const QString&) override
        {
            inhibitedWhileOpen = flags->g_inhibitAuto;
            return 1;
        }
    } watching;
    watching.flags = &flags;
    Alerts a(watching, flags);
    EXPECT_EQ(a.DisplayAlert(u"m"_s, QString(), u"Okay"_s), 1);
    EXPECT_TRUE(watching.inhibitedWhileOpen);
    EXPECT_FALSE(flags.g_inhibitAuto);
}

} // namespace
