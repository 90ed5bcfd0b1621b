/*
 * Checks the status text that GetCalendarStatus gives a configuration. The fixture starts a
 * harness and prepares myCal so that the answer is Done; the tests then alter the record, the
 * found calendars or the servers and ask again. Asking can itself change things: it may drop
 * entries from the record and write the preferences file, which saved() reads back. The order of
 * calls within a test therefore matters.
 */
#include "core/tick_clock.h"
#include "plist/xml_dictionary.h"
#include "support/controller_harness.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct StatusFixture : ::testing::Test
{
    StatusFixture()
    {
        h.enableLog();
        h.start();
        // A handle to the live record, so what a test sets through it is what the next status()
        // sees.
        record = h.main->current().g_calendarsDict->dict(u"myCal"_s);
        // The server must exist here and also be selected in the record below; with this half gone
        // the status becomes No server.
        h.main->preferences()
            .g_preferencesDict->dict(u"servers"_s)
            ->set(u"Web"_s, PlistDict::create());
        record->dict(u"selectedServers"_s)->set(u"Web"_s, std::int32_t(1));
        record->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(14));
        // lastUpdate has a default initialiser, so it holds its value before this body runs
        // although it is declared last.
        record->set(u"lastUpdate"_s, lastUpdate);
        // Ten seconds older than the last publish, so Home does not count as changed.
        found()->set(u"Home"_s, lastUpdate - 10);
    }

    DictPtr found() { return h.main->calendarStore().g_iCalCalendarsDict; }
    QString status() { return statusText(h.main->autoPublisher().GetCalendarStatus(u"myCal"_s)); }
    PlistDict saved() const
    {
        PlistDict d;
        XMLDictionary::loadFile(d, h.home.prefsFile());
        return d;
    }

    ControllerHarness h;
    DictPtr record;
    // Noon on the harness clock's day.
    double lastUpdate =
        secondsSince1904(QDateTime(QDate(2026, 12, 13), QTime(11, 0), Qt::LocalTime));
};

TEST_F(StatusFixture, UnchangedConfigurationIsDone)
{
    EXPECT_EQ(status(), u"Done"_s);
    // A name without a record gets a text of its own.
    EXPECT_EQ(statusText(h.main->autoPublisher().GetCalendarStatus(u"nope"_s)), u"(insane)"_s);
}

TEST_F(StatusFixture, OnlyAStrictlyLaterSourceQueues)
{
    // An equal time is not later, so nothing is queued; half a second more is enough, so times are
    // not cut to whole seconds.
    found()->set(u"Home"_s, lastUpdate);
    EXPECT_EQ(status(), u"Done"_s);
    found()->set(u"Home"_s, lastUpdate + 0.5);
    EXPECT_EQ(status(), u"Queued"_s);
    EXPECT_TRUE(h.logText().contains(u"  GetCalendarStatus (myCal) -- Home changed"_s));
}

TEST_F(StatusFixture, VanishedCalendarIsDroppedAndTheChangeSavedAsDirty)
{
    // Read from a real store: there once, missed by one reading, back, then missed by two.
    const QString folder = h.home.storeDir() + u"/h.calendar"_s;
    writeFile(folder + u"/Info.plist"_s, "<plist version=\"1.0\"><dict><key>Title</key>"
                                         "<string>Home</string></dict></plist>");
    writeFile(folder + u"/Events/e.ics"_s, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    const auto read = [this] {
        h.main->calendarStore().GetCurrentCalendarList();
        return status();
    };
    const QString aside = h.home.path() + u"/aside"_s;
    ASSERT_EQ(read(), u"Queued"_s); // the calendar is newer than the last publish
    // Level with the calendar's own time, so from here only its absence can alter the answer.
    record->set(u"lastUpdate"_s, found()->value(u"Home"_s).toReal());
    ASSERT_TRUE(QDir().rename(folder, aside));
    EXPECT_EQ(read(), u"Done"_s);
    // Only a new reading counts as another miss; asking twice about the same one must not drop the
    // calendar.
    EXPECT_EQ(status(), u"Done"_s); // asked again without a new reading
    EXPECT_TRUE(h.logText().contains(
        u"GetCalendarStatus (myCal) -- Home not found; dropped if the next reading misses it too"_s));
    ASSERT_TRUE(QDir().rename(aside, folder));
    // Being found again clears the earlier miss, so the next absence counts as the first.
    EXPECT_EQ(read(), u"Done"_s);
    ASSERT_TRUE(QDir().rename(folder, aside));
    EXPECT_EQ(read(), u"Done"_s);
    EXPECT_TRUE(record->dict(u"selectedCalendars"_s)->contains(u"Home"_s));

    // Second miss in a row: the entry goes, the record turns dirty and both are saved.
    EXPECT_EQ(read(), u"Queued"_s);
    const PlistDict file = saved();
    const DictPtr onDisk = file.dict(u"calendars"_s)->dict(u"myCal"_s);
    EXPECT_FALSE(onDisk->dict(u"selectedCalendars"_s)->contains(u"Home"_s));
    EXPECT_TRUE(onDisk->value(u"dirty"_s).toBool());
    // The selection is now empty, and that outranks the dirty mark.
    EXPECT_EQ(status(), u"No calendar"_s);
}

TEST_F(StatusFixture, DestinationsDecideNoServer)
{
    h.main->preferences().g_preferencesDict->dict(u"servers"_s)->remove(u"Web"_s);
    EXPECT_EQ(status(), u"No server"_s);
    // The vanished server is also taken out of the record, in memory and on disk.
    EXPECT_TRUE(record->dict(u"selectedServers"_s)->isEmpty());
    EXPECT_FALSE(saved()
                     .dict(u"calendars"_s)
                     ->dict(u"myCal"_s)
                     ->dict(u"selectedServers"_s)
                     ->contains(u"Web"_s));
    record->set(u"import"_s, true); // importing is somewhere to publish too
    EXPECT_EQ(status(), u"Done"_s);
}

TEST_F(StatusFixture, DirtyAndNewDayQueue)
{
    record->set(u"dirty"_s, true);
    EXPECT_EQ(status(), u"Queued"_s);
    // Cleared so that only the day can queue from here on.
    record->set(u"dirty"_s, false);
    record->set(u"today"_s, true);
    EXPECT_EQ(status(), u"Done"_s); // same day
    const double yearEarlier =
        secondsSince1904(QDateTime(QDate(2025, 12, 13), QTime(11, 0), Qt::LocalTime));
    record->set(u"lastUpdate"_s, yearEarlier); // 2025 is no leap year: same day of the year
    // The source moves back too, otherwise it would be newer than the last publish and queue for
    // that reason.
    found()->set(u"Home"_s, yearEarlier - 10);
    EXPECT_EQ(status(), u"Done"_s);
    // One day is 86400 seconds, so this is 12 December, day 346 against 347 on the harness clock.
    record->set(u"lastUpdate"_s, lastUpdate - 86400);
    found()->set(u"Home"_s, lastUpdate - 86410);
    EXPECT_EQ(status(), u"Queued"_s);
    EXPECT_TRUE(h.logText().contains(u"Queued new day (last update 2026-12-12 11:00:00)"_s));
}

TEST_F(StatusFixture, DamagedRecordIsRepairedNotCrashedOn)
{
    // A string and a number stand where dictionaries belong.
    record->set(u"selectedCalendars"_s, u"oops"_s);
    record->set(u"selectedServers"_s, std::int32_t(3));
    EXPECT_EQ(status(), u"No server"_s);
    EXPECT_TRUE(record->value(u"selectedCalendars"_s).isDict());
}

} // namespace
