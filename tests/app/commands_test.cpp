/*
 * Runs the dizerud command line against a temporary home and checks the exit status, both output
 * streams and the files left behind. Parameterised tests cover refused arguments and the help of
 * single commands; the other tests walk through a configuration's life, a publish to a local test
 * server, and a look at a home that has no preferences yet. Steps within a test build on one
 * another through the preferences file on disk, so their order matters. Messages are compared as
 * literal text, so rewording one means changing its expectation here.
 */
#include "app/cli_run.h"
#include "plist/xml_dictionary.h"
#include "support/fault_server.h"
#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Reads the file afresh at each call, so an expectation sees what the last command left on disk,
// not an earlier copy.
PlistDict savedPreferences(const TempHome& home)
{
    PlistDict saved;
    XMLDictionary::loadFile(saved, home.prefsFile());
    return saved;
}

// One refused command line and the text expected after "dizerud: ". The rows below fill it by
// position, so the order of the two members matters.
struct RefusedArguments
{
    QStringList args;
    QString message;
};

class ArgumentsTest : public ::testing::TestWithParam<RefusedArguments>
{};

// Arguments a command cannot take are refused with its own message and exit status 2, before
// the start-up reads or writes anything.
TEST_P(ArgumentsTest, AreRefusedBeforeTheStartUp)
{
    // The home is not passed to the command, yet the command works on its paths, so it has to
    // exist before the run. It starts without a preferences file, which gives the last check its
    // meaning.
    TempHome home;
    const RunResult r = dizerudInProcess(GetParam().args);
    EXPECT_EQ(r.status, 2);
    // The newline pins the end of the message: "unknown command: frob" must fill the whole first
    // line, while further lines may follow.
    EXPECT_TRUE(r.err.startsWith(u"dizerud: "_s + GetParam().message + u'\n')) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(QFile::exists(home.prefsFile()));
}

// Where a message spans two literals, the compiler joins them under one u prefix and _s suffix, so
// the split adds no line break to the expected text.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentsTest,
    ::testing::Values(
        RefusedArguments{{u"frob"_s}, u"unknown command: frob"_s},
        RefusedArguments{{u"info"_s, u"x"_s}, u"unexpected argument: x"_s},
        RefusedArguments{{u"store"_s, u"add"_s, u"vdir"_s},
                         u"store add needs a kind (vdir, ics, gnome, leopard, tiger, panther) "
                         "and a path"_s},
        RefusedArguments{{u"config"_s},
                         u"config needs list, new, rename, delete, show, calendar, set, prefix "
                         "or busy-text"_s},
        RefusedArguments{{u"config"_s, u"set"_s, u"Mine"_s, u"auto"_s, u"maybe"_s},
                         u"config set needs on or off"_s},
        RefusedArguments{{u"assemble"_s}, u"assemble needs a configuration name"_s},
        RefusedArguments{{u"publish"_s, u"--queued"_s, u"Mine"_s},
                         u"publish takes names, or --queued or --auto alone"_s},
        RefusedArguments{{u"run"_s, u"--twice"_s}, u"unexpected argument: --twice"_s},
        RefusedArguments{{u"server"_s, u"rename"_s, u"A"_s},
                         u"server rename needs the name and the new name"_s},
        RefusedArguments{{u"scan"_s, u"--server"_s}, u"--server needs a value"_s},
        RefusedArguments{{u"delete"_s, u"A"_s},
                         u"delete needs a server name (or \"Local File\") and a calendar name"_s}));

class HelpTest : public ::testing::TestWithParam<QString>
{};

// Each command answers --help with its own usage, and the overview lists it.
TEST_P(HelpTest, ShowsTheCommandsOwnUsage)
{
    const RunResult r = dizerudInProcess({GetParam(), u"--help"_s});
    EXPECT_EQ(r.status, 0);
    // The usage must be followed by a blank or a line end, so a command's name cannot pass as the
    // beginning of a longer one.
    const QString usage = u"Usage: dizerud [options] "_s + GetParam();
    EXPECT_TRUE(r.out.startsWith(usage + u' ') || r.out.startsWith(usage + u'\n'))
        << qPrintable(r.out);
    EXPECT_TRUE(dizerudInProcess({u"--help"_s}).out.contains(u"\n  "_s + GetParam() + u' '));
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpTest,
                         ::testing::Values(u"info"_s, u"calendars"_s, u"store"_s, u"config"_s,
                                           u"status"_s, u"assemble"_s, u"publish"_s, u"run"_s,
                                           u"server"_s, u"scan"_s, u"delete"_s));

// A configuration from its start to its end, through the commands as a script would use them.
TEST(Commands, ConfigurationLife)
{
    TempHome home;
    writeHomeCalendar(home.storeDir());
    RunResult r = dizerudInProcess({u"config"_s, u"new"_s, u"Trip plans"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, u"Trip_plans\n"_s);

    // Names and titles match whatever their case: trip_plans and HOME reach Trip_plans and Home.
    EXPECT_EQ(dizerudInProcess({u"config"_s, u"calendar"_s, u"trip_plans"_s, u"HOME"_s}).status, 0);
    // Blanks before the prefix are dropped and those after it kept, so "  H: " is shown as "H: ".
    EXPECT_EQ(dizerudInProcess({u"config"_s, u"prefix"_s, u"home"_s, u"  H: "_s}).status, 0);
    r = dizerudInProcess({u"config"_s, u"show"_s, u"Trip_plans"_s});
    EXPECT_TRUE(r.out.contains(u"\ncalendar\tHome\tSNT\tH: \n"_s)) << qPrintable(r.out);

    // Nowhere to publish: refused, and said why.
    r = dizerudInProcess({u"config"_s, u"set"_s, u"Trip_plans"_s, u"auto"_s, u"on"_s});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, u"dizerud: Trip_plans cannot publish automatically (Dimmed because no "
                     "servers are selected)\n"_s);

    r = dizerudInProcess({u"config"_s, u"calendar"_s, u"Trip_plans"_s, u"Away"_s});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, u"dizerud: no calendar titled Away (see dizerud calendars)\n"_s);

    r = dizerudInProcess({u"config"_s, u"rename"_s, u"trip_plans"_s, u"Trips"_s});
    EXPECT_EQ(r.out, u"Trips\n"_s);
    // The window's configuration stays the one it showed.
    EXPECT_EQ(savedPreferences(home).value(u"defaultCal"_s).toString(), u"myCal"_s);

    r = dizerudInProcess({u"config"_s, u"delete"_s, u"Trips"_s});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(savedPreferences(home).dict(u"calendars"_s)->contains(u"Trips"_s));
    r = dizerudInProcess({u"--yes"_s, u"config"_s, u"delete"_s, u"Trips"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(savedPreferences(home).dict(u"calendars"_s)->contains(u"Trips"_s));

    // With Trips gone only myCal is left. The refusal comes even without --yes, so this check
    // precedes the confirmation.
    r = dizerudInProcess({u"config"_s, u"delete"_s, u"myCal"_s});
    EXPECT_EQ(r.err, u"dizerud: myCal is the last configuration and cannot be deleted\n"_s);
    r = dizerudInProcess({u"config"_s, u"show"_s, u"Nope"_s});
    EXPECT_EQ(r.err, u"dizerud: no configuration named Nope\n"_s);
}

// Publishing in process: the server answers while the command waits, and the status follows.
TEST(Commands, PublishThenStatus)
{
    TempHome home;
    writeHomeCalendar(home.storeDir());
    // The server has to be up before the preferences are written, because its URL goes into them.
    FaultServer server(FaultServer::Mode::Answer, 201);
    writeFile(
        home.prefsFile(),
        "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
        "<key>calendars</key><dict><key>Mine</key><dict><key>selectedCalendars</key>"
        "<dict><key>Home</key><integer>14</integer></dict><key>selectedServers</key>"
        "<dict><key>A</key><integer>1</integer></dict></dict></dict><key>servers</key><dict>" +
            serverRecord("A", server.url()) + "</dict></dict></plist>");

    // Mine has a calendar and a server but no recorded update, so it is queued and its third field
    // is empty.
    EXPECT_TRUE(dizerudInProcess({u"status"_s}).out.startsWith(u"Mine\tQueued\t\n"_s));
    RunResult r = dizerudInProcess({u"publish"_s, u"mine"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty());
    // The file takes the stored spelling, Mine, although the command was given mine.
    EXPECT_TRUE(readFile(home.dataDir() + u"/Mine.ics"_s).endsWith("END:VCALENDAR\n"));
    r = dizerudInProcess({u"status"_s});
    EXPECT_TRUE(r.out.startsWith(u"Mine\tDone\t2"_s)) << qPrintable(r.out);

    r = dizerudInProcess({u"publish"_s, u"Nope"_s});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, u"dizerud: no configuration named Nope\n"_s);
}

// What only looks leaves a missing preferences file missing; info shows the start-up's findings.
TEST(Commands, InfoLooksWithoutWriting)
{
    TempHome home;
    // Giving the version as an option keeps the expected layout independent of the machine running
    // the test.
    const RunResult r = dizerudInProcess({u"info"_s, u"--system-version"_s, u"1048"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, u"layout\tTiger\nmember\t\npreferences\t"_s + home.prefsFile() +
                         u"\nprogram folder\t"_s + home.dataDir() + u"\ncalendar store\t"_s +
                         home.storeDir() + u"\nconfiguration\tmyCal\n"_s);
    EXPECT_FALSE(QFile::exists(home.prefsFile()));
}

} // namespace
