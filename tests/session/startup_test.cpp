/*
 * Starts the controller in a temporary home and checks how it picks the store layout, creates,
 * upgrades or repairs the preferences, and when it logs or gives up. Most tests prepare files or
 * environment variables first, call start() on the harness, and then parse the saved preferences
 * again. Everything that should influence start-up must be in place before start(). A fatal
 * start-up reaches the tests as a FatalQuit exception carrying the message, so failing cases can
 * run in the same process.
 */
#include "plist/xml_dictionary.h"
#include "support/controller_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct LayoutCase
{
    quint16 version;
    const char* layout;
    bool tooOld;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P(LayoutTest, SystemVersionSelectsTheStoreLayout)
{
    // Begins as the opposite of the expected value, so the test fails if the function leaves the
    // flag untouched in either case.
    bool tooOld = !GetParam().tooOld;
    EXPECT_EQ(Main::layoutForVersion(GetParam().version, &tooOld),
              QString::fromLatin1(GetParam().layout));
    EXPECT_EQ(tooOld, GetParam().tooOld);
}

// The values sit on the edges: 0x104F is the last one below 0x1050, and 0x102F the last one below
// 0x1030. A version that is too old still gets a layout, Leopard, together with the flag.
INSTANTIATE_TEST_SUITE_P(Versions, LayoutTest,
                         ::testing::Values(LayoutCase{0x1050, "Leopard", false},
                                           LayoutCase{0x104F, "Tiger", false},
                                           LayoutCase{0x1040, "Tiger", false},
                                           LayoutCase{0x1030, "Panther", false},
                                           LayoutCase{0x102F, "Leopard", true}));

// The expected heights fit 613 plus a multiple of 18. 500 is below the smallest height and is
// raised to 613, 631 is already on the grid, and 800 lies between 793 (613 + 10 * 18) and 811 and
// goes down to 793.
TEST(StartupRules, StoredHeightSnapsToTheRowGrid)
{
    const std::pair<int, int> cases[] = {{500, 613}, {620, 613}, {631, 631}, {800, 793}};
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(Main::snappedHeight(stored), expected) << stored;
}

// The last character is cut without looking at it. That removes the line end from "joe\n" but the
// letter e from "joe". The answer for an unknown member gives an empty name.
TEST(StartupRules, MemberNameLosesExactlyOneTrailingCharacter)
{
    EXPECT_EQ(memberNameFromQueryOutput(u"joe\n"_s), u"joe"_s);
    EXPECT_EQ(memberNameFromQueryOutput(u"joe"_s), u"jo"_s);
    EXPECT_EQ(memberNameFromQueryOutput(u"x does not exist\n"_s), QString());
}

TEST(Startup, FirstRunCreatesPreferencesAndFoldersWithoutLogging)
{
    ControllerHarness h;
    Main& main = h.start();

    EXPECT_EQ(main.state().g_sysVersion, u"Leopard"_s);
    EXPECT_EQ(main.current().g_currentCalendarName, u"myCal"_s);
    EXPECT_TRUE(QFileInfo(h.home.dataDir()).isDir());
    ASSERT_TRUE(QFile::exists(h.home.prefsFile()));
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    EXPECT_EQ(saved.value(u"defaultCal"_s).toString(), u"myCal"_s);
    // Index 1 of wSize is the height, and 613 is the smallest height the grid allows.
    EXPECT_EQ(saved.list(u"wSize"_s)->at(1).toInt(), 613);
    // No log file unless it existed at start-up.
    EXPECT_FALSE(QFile::exists(h.logPath()));
    EXPECT_TRUE(h.presenter.statuses.contains(QString()));
}

TEST(Startup, LogPresentGetsTwoEmptyLinesAndAHeaderPerRun)
{
    ControllerHarness h;
    // The file must exist before the start, since its presence is what switches logging on. Its
    // content also shows that a run appends and does not overwrite.
    writeFile(h.logPath(), "previous run\n");
    h.start();
    const QString log = h.logText();
    EXPECT_TRUE(log.startsWith(u"previous run\n\n\n2026-12-13 12:00:00  v"_s)) << qPrintable(log);
    const QStringList lines = log.split(u'\n');
    const QStringList expectedOrder = {u"logging on"_s,
                                       u"sysVersion: 1050"_s,
                                       u"Leopard"_s,
                                       u"iToolsMember not found"_s,
                                       u"Main.Open()"_s,
                                       u"prefs 1"_s,
                                       u"prefs does not exist"_s,
                                       u"prefs 9"_s,
                                       u"prefs 10"_s,
                                       u"prefs 11"_s,
                                       u"prefs 13"_s,
                                       u"end awake from nib"_s};
    // Position of the last line found. The search for the next one starts there, which makes the
    // loop check the order as well.
    qsizetype at = 0;
    for (const QString& line : expectedOrder) {
        // Compares whole lines, so "prefs 1" does not match "prefs 10". A line that is missing or
        // came earlier gives -1, which is below any position and fails the check.
        const qsizetype found = lines.indexOf(line, at);
        ASSERT_GE(found, at) << "missing or out of order: " << qPrintable(line);
        at = found;
    }
}

// No log file is prepared here, so the member name alone has to switch logging on.
TEST(Startup, DeveloperMemberSwitchesLoggingOn)
{
    ControllerHarness h;
    h.home.setEnv("DIZERUD_MEMBER", "dizerud-dev");
    Main& main = h.start();
    EXPECT_EQ(main.state().g_iToolsMember, u"dizerud-dev"_s);
    // Logging starts after the member line itself.
    EXPECT_TRUE(h.logText().contains(u"v2.0\nMain.Open()\n"_s)) << qPrintable(h.logText());
    // A known member also brings the .Mac entry into the server list.
    EXPECT_TRUE(main.state().g_serversDict->contains(u".Mac"_s));
}

TEST(Startup, OldPreferencesFileIsCopiedAndUpgraded)
{
    ControllerHarness h;
    const QString older = h.home.configDir() + u"/com.zozuror.Dizerud.plist"_s;
    // The older form has one calendar list for one published name. After the upgrade that name,
    // Family, is expected as a configuration under "calendars" in the new file, and as the current
    // one.
    writeFile(older, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>pubCalName</key><string>Family</string>"
                     "<key>calList</key><array><string>Home</string></array>"
                     "</dict></plist>\n");
    Main& main = h.start();
    EXPECT_EQ(main.current().g_currentCalendarName, u"Family"_s);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    EXPECT_TRUE(saved.dict(u"calendars"_s)->contains(u"Family"_s));
    EXPECT_TRUE(QFile::exists(older)); // only ever copied
}

struct FatalCase
{
    const char* name;
    // Runs on the harness before start(), to bring about the failure.
    std::function<void(ControllerHarness&)> arrange;
    QString message; // empty: the store path message; kUnreadable: the preferences' message
};

// A marker and not the text itself, because the real message contains the path of the test's own
// home, which is not known when the table is built.
const QString kUnreadable = u"unreadable"_s;

// Names the file, says it was left as it is and how to start fresh.
QString unreadablePreferences(const ControllerHarness& h)
{
    return u"Dizerud cannot read its preferences file "_s + h.home.prefsFile() +
           u" (it is damaged, or not a preferences file of this version).\nThe file was left "
           "untouched. To start fresh, move it aside (rename it, for example to "
           "com.zozuror.Dizerud2.plist.damaged) and start Dizerud again."_s;
}

// GoogleTest finds PrintTo through the type's namespace, so it has to stay in this one. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const FatalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Printed in hexadecimal, to match the way the versions are written in the table.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << std::hex << c.version;
}

class FatalStartupTest : public ::testing::TestWithParam<FatalCase>
{};

TEST_P(FatalStartupTest, ShowsItsMessageAndSavesNothing)
{
    ControllerHarness h;
    GetParam().arrange(h);
    // Taken after arrange() and before the start, so it holds the damaged file exactly as start-up
    // will find it.
    const QByteArray before = readFile(h.home.prefsFile());
    try {
        h.start();
        // Reached when no exception came. FAIL() also leaves the test, so the comparison at the
        // end is skipped.
        FAIL() << "start-up went on";
    } catch (const FatalQuit& quit) {
        // Turns the table's message into the full text: empty stands for the store message with
        // this home's path, the marker for the preferences message, and anything else is used as
        // it is.
        const QString expected = GetParam().message.isEmpty()
                                     ? u"Oops!  Dizerud could not find iCal's calendar files ("_s +
                                           h.home.storeDir() + u")"_s
                                 : GetParam().message == kUnreadable ? unreadablePreferences(h)
                                                                     : GetParam().message;
        EXPECT_EQ(quit.text, expected);
    }
    // Even a file that cannot be used must keep its bytes, so that the user can still rescue it.
    EXPECT_EQ(readFile(h.home.prefsFile()), before);
}

// The last argument turns the name field into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, FatalStartupTest,
    ::testing::Values(
        FatalCase{"BadSystemVersion",
                  [](ControllerHarness& h) { h.home.setEnv("DIZERUD_SYSTEM_VERSION", "ten"); },
                  u"Could not determine system version"_s},
        FatalCase{"StoreMissing",
                  [](ControllerHarness& h) { QDir(h.home.storeDir()).removeRecursively(); },
                  QString()},
        FatalCase{"PreferencesNotXml",
                  [](ControllerHarness& h) { writeFile(h.home.prefsFile(), "not xml at all"); },
                  kUnreadable},
        FatalCase{"PreferencesRootHoldsArray",
                  [](ControllerHarness& h) {
                      // The root holds an array before the dictionary, so a reader that simply
                      // looked for the first dictionary would wrongly accept it.
                      writeFile(h.home.prefsFile(),
                                "<plist version=\"1.0\"><array/><dict/></plist>");
                  },
                  kUnreadable},
        FatalCase{"PreferencesNewerVersion",
                  [](ControllerHarness& h) {
                      // The content is an ordinary empty dictionary; the version number alone
                      // makes the file unreadable.
                      writeFile(h.home.prefsFile(), "<plist version=\"1.1\"><dict/></plist>");
                  },
                  kUnreadable},
        FatalCase{"PreferencesNestedTooDeep",
                  [](ControllerHarness& h) {
                      // Deep enough that a reader calling itself for each level could run out of
                      // stack. The tags alone come to about 1.5 million characters, and the XML is
                      // well formed, so the depth is what has to be refused.
                      const int depth = 100000;
                      writeFile(h.home.prefsFile(), "<plist version=\"1.0\"><dict><key>a</key>" +
                                                        QByteArray("<array>").repeated(depth) +
                                                        QByteArray("</array>").repeated(depth) +
                                                        "</dict></plist>");
                  },
                  kUnreadable},
        FatalCase{"PreferencesFolderCannotBeMade",
                  [](ControllerHarness& h) {
                      // No folder can be created under a name that is already taken by a plain
                      // file.
                      writeFile(h.home.path() + u"/config"_s, "a file where a folder belongs");
                  },
                  u"pFile nil"_s}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Startup, RepairedFileIsSavedOnce)
{
    ControllerHarness h;
    // Readable XML with wrong contents: "calendars" is a string, "wSize" a number, the server
    // NoUrl has no URL, and Good has no doesHTML. Unlike the damaged files above, this one is
    // repaired and start-up goes on.
    writeFile(h.home.prefsFile(), "<plist version=\"1.0\"><dict>"
                                  "<key>defaultCal</key><string>Work</string>"
                                  "<key>calendars</key><string>oops</string>"
                                  "<key>wSize</key><integer>3</integer>"
                                  "<key>servers</key><dict>"
                                  "<key>NoUrl</key><dict><key>userName</key><string>joe</string>"
                                  "<key>ServerHeader</key><string>x</string></dict>"
                                  "<key>Good</key><dict><key>URL</key><string>http://h/</string>"
                                  "<key>userName</key><string>joe</string>"
                                  "<key>ServerHeader</key><string>(unknown)</string></dict>"
                                  "</dict></dict></plist>");
    Main& main = h.start();
    // The stored default, Work, names a configuration that does not exist once "calendars" has
    // been replaced, so the current one is myCal.
    EXPECT_EQ(main.current().g_currentCalendarName, u"myCal"_s);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    EXPECT_TRUE(saved.value(u"calendars"_s).isDict());
    EXPECT_TRUE(saved.dict(u"calendars"_s)->contains(u"myCal"_s));
    ASSERT_TRUE(saved.value(u"wSize"_s).isList());
    EXPECT_EQ(saved.list(u"wSize"_s)->at(1).toInt(), 613);
    const DictPtr servers = saved.dict(u"servers"_s);
    // A server without a URL is removed, while one that merely lacks a setting is kept and
    // completed.
    EXPECT_FALSE(servers->contains(u"NoUrl"_s));
    ASSERT_TRUE(servers->contains(u"Good"_s));
    EXPECT_EQ(servers->dict(u"Good"_s)->value(u"doesHTML"_s), PlistValue(false));
}

TEST(Startup, WindowEventsSaveOnlyRealChanges)
{
    ControllerHarness h;
    Main& main = h.start();
    // With the file gone, its return is the sign that something was saved.
    QFile::remove(h.home.prefsFile());
    main.Event_Moved(140, 180); // the stored position
    // 350 by 613 is the size already stored, so this is no change either.
    main.Event_Resized(350, 613);
    EXPECT_FALSE(QFile::exists(h.home.prefsFile()));
    // A real move must write the file again, with both coordinates.
    main.Event_Moved(200, 210);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    EXPECT_EQ(saved.list(u"wPosition"_s)->at(0).toInt(), 200);
    EXPECT_EQ(saved.list(u"wPosition"_s)->at(1).toInt(), 210);
}

TEST(Startup, PantherLayoutFromCommandLineOverride)
{
    ControllerHarness h;
    HostOverrides o;
    // The text is read as hexadecimal: 0x1039 lies between 0x1030 and 0x1040, which is Panther.
    // Read as decimal, 1039 would be far below 0x1030 and too old.
    o.systemVersion = u"1039"_s;
    EXPECT_EQ(h.start(o).state().g_sysVersion, u"Panther"_s);
}

} // namespace
