/*
 * Checks how Preferences creates, upgrades, repairs, merges and saves its XML property list. Most
 * tests put a dictionary body between kHead and kTail, write it to the preferences file of a
 * temporary home, load it, and then look at the result that load returned, the live dictionary
 * and, where messages matter, the log file. The live dictionary outlives a load, so a test that
 * loads into the same Preferences twice empties it in between. The merge rules are also run on
 * bare dictionaries from a table, and then once more through two Preferences objects that share
 * one file.
 */
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "plist/xml_dictionary.h"
#include "prefs/preference_merge.h"
#include "prefs/preferences.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A test body holds only key and value pairs of the top-level dictionary; the head opens that
// dictionary and the tail closes it.
const QByteArray kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
const QByteArray kTail = "</dict></plist>\n";

// Gives each test its own home folder, log, clock and Preferences. The constructor body fills in
// hosting after prefs has been built with it, and the tests expect those values to take effect, so
// prefs has to see changes made to hosting after its construction.
struct PrefsFixture : ::testing::Test
{
    PrefsFixture()
    {
        log.g_debugFlag = true;
        hosting.macWebDavBaseUrl = u"http://idisk.test/"_s;
        hosting.htmlHostingDomains = {u"cal.host.test"_s};
        // Has to be set before the first load or save, since it directs prefs to the file in the
        // temporary home.
        prefs.g_preferecesFile = home.prefsFile();
        QDir().mkpath(home.configDir());
    }

    // Replaces the whole preferences file and loads it. It does not empty the dictionary held by
    // prefs, so a second call in one test comes after top().clear() to keep the first file's keys
    // out of the result.
    Preferences::Loaded loadFrom(const QByteArray& body, const QString& member = {})
    {
        writeFile(home.prefsFile(), kHead + body + kTail);
        return prefs.load(member, 350);
    }

    // Reads the whole log again on each call, so text logged by an earlier load in the same test
    // is still found.
    QString logText() const { return QString::fromUtf8(readFile(log.path())); }
    // Follows the pointer in prefs on each call instead of keeping a reference, and so shows the
    // dictionary prefs holds at that moment.
    PlistDict& top() { return *prefs.g_preferencesDict; }

    // The order of these members matters: log takes its path from home and its time from clock,
    // and prefs is built from log, presenter and hosting. Members are constructed from top to
    // bottom and destroyed in reverse, so each one outlives those built on it.
    TempHome home;
    ManualTickClock clock;
    FakePresenter presenter;
    DiagnosticLog log{home.path() + u"/log"_s, clock, u"2.0"_s};
    HostingDefaults hosting;
    Preferences prefs{log, presenter, hosting};
};

// Runs the first start twice, without and with a member name. The name decides whether a ".Mac"
// server record exists and whether the new configuration selects it; everything else has to come
// out the same.
TEST_F(PrefsFixture, MissingFileGivesTheFirstRunContents)
{
    for (const QString& member : {QString(), u"joe"_s}) {
        // Both passes use the same prefs, so the second has to start empty to count as a first
        // run.
        top().clear();
        const auto loaded = prefs.load(member, 350);
        EXPECT_TRUE(loaded.changed);
        EXPECT_EQ(loaded.currentName, u"myCal"_s);
        // Compared as a list, so the order in which the keys are entered is checked as well as
        // their presence.
        EXPECT_EQ(top().keys(), (QStringList{u"defaultCal"_s, u"calendars"_s, u"servers"_s,
                                             u"calPrefixes"_s, u"wSize"_s, u"wPosition"_s}));
        EXPECT_EQ(top().value(u"defaultCal"_s).toString(), u"myCal"_s);
        const DictPtr record = top().dict(u"calendars"_s)->dict(u"myCal"_s);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->keys(),
                  (QStringList{u"auto"_s, u"today"_s, u"import"_s, u"status"_s, u"dirty"_s,
                               u"lastUpdate"_s, u"selectedCalendars"_s, u"selectedServers"_s}));
        EXPECT_EQ(record->dict(u"selectedServers"_s)->contains(u".Mac"_s), !member.isEmpty());
        const DictPtr servers = top().dict(u"servers"_s);
        EXPECT_EQ(servers->size(), member.isEmpty() ? 0 : 1);
        if (!member.isEmpty()) {
            const DictPtr mac = servers->dict(u".Mac"_s);
            EXPECT_EQ(mac->value(u"userName"_s).toString(), member);
            EXPECT_EQ(mac->value(u"URL"_s).toString(), u"http://idisk.test/"_s);
            EXPECT_EQ(mac->value(u"ServerHeader"_s).toString(), u"(unknown)"_s);
            EXPECT_TRUE(mac->value(u"doesHTML"_s).toBool());
        }
        EXPECT_TRUE(top().dict(u"calPrefixes"_s)->isEmpty());
        EXPECT_EQ(top().value(u"wSize"_s),
                  PlistValue(Preferences::IntegerArrayToCollection({350, 613})));
        EXPECT_EQ(top().value(u"wPosition"_s),
                  PlistValue(Preferences::IntegerArrayToCollection({140, 180})));
    }
}

// A file with the old flat keys becomes one configuration named by pubCalName. Each name in
// calList turns into a key of selectedCalendars with the value 10, the old top-level keys
// disappear, and wSize stays as it was.
TEST_F(PrefsFixture, VersionOneFileIsUpgraded)
{
    const auto loaded =
        loadFrom("<key>pubCalName</key><string>Family</string>"
                 "<key>auto</key><true/>"
                 "<key>calList</key><array><string>Home</string><string>Work</string></array>"
                 "<key>rmNotes</key><true/>"
                 "<key>destDisk</key><true/>"
                 "<key>iDiskName</key><string>x</string>"
                 "<key>lastUpdate</key><real>5</real>"
                 "<key>wSize</key><array><integer>350</integer><integer>631</integer></array>",
                 u"joe"_s);
    EXPECT_TRUE(loaded.changed);
    EXPECT_EQ(loaded.currentName, u"Family"_s);
    EXPECT_EQ(top().value(u"defaultCal"_s).toString(), u"Family"_s);
    const DictPtr calendars = top().dict(u"calendars"_s);
    ASSERT_EQ(calendars->keys(), QStringList{u"Family"_s});
    const DictPtr record = calendars->dict(u"Family"_s);
    EXPECT_TRUE(record->value(u"auto"_s).toBool());
    EXPECT_EQ(record->dict(u"selectedCalendars"_s)->value(u"Home"_s).toInt(), 10);
    EXPECT_EQ(record->dict(u"selectedCalendars"_s)->value(u"Work"_s).toInt(), 10);
    EXPECT_EQ(record->dict(u"selectedServers"_s)->value(u".Mac"_s).toInt(), 1);
    // The old time of 5 is not carried over; the upgraded configuration starts again at 0.
    EXPECT_EQ(record->value(u"lastUpdate"_s).toReal(), 0.0);
    for (const QString& old : {u"pubCalName"_s, u"auto"_s, u"calList"_s, u"rmNotes"_s,
                               u"destDisk"_s, u"iDiskName"_s, u"lastUpdate"_s})
        EXPECT_FALSE(top().contains(old)) << qPrintable(old);
    EXPECT_EQ(top().list(u"wSize"_s)->at(1).toInt(), 631);
    // The file as it was is kept, and the user is told where.
    const QString backup = home.prefsFile() + u".bak"_s;
    // The backup has to hold the text from before the conversion, so a copy made after the upgrade
    // would fail here.
    EXPECT_TRUE(readFile(backup).contains("<key>pubCalName</key><string>Family</string>"));
    const QString told = u"Preferences of version 1 converted; the old file is kept as "_s + backup;
    EXPECT_TRUE(logText().contains(told));
    EXPECT_TRUE(presenter.statuses.contains(told));
}

// A version 2 file without its current name keeps its configurations and servers.
TEST_F(PrefsFixture, FileWithoutDefaultCalIsRepairedNotConverted)
{
    const QByteArray servers = "<key>servers</key><dict><key>Dav</key><dict><key>URL</key>"
                               "<string>http://dav.test/cal/</string><key>userName</"
                               "key><string>joe</string></dict></dict>";
    const QByteArray calendars = "<key>calendars</key><dict><key>Work</key><dict><key>auto</key>"
                                 "<true/></dict><key>Home</key><dict/></dict>";
    // A file body, the name expected to become current, and the configurations expected
    // afterwards, in file order.
    struct Case
    {
        QByteArray body;
        QString current;
        QStringList configurations;
    };
    // With Work and Home present, the first in the file, Work, becomes current. With servers alone
    // the name falls back to myCal while the stored set of configurations stays empty. Either key
    // is enough for the file not to be taken for version 1.
    const Case cases[] = {
        {calendars + servers, u"Work"_s, {u"Work"_s, u"Home"_s}},
        {servers, u"myCal"_s, {}},
    };
    for (const Case& c : cases) {
        top().clear();
        const auto loaded = loadFrom(c.body);
        EXPECT_TRUE(loaded.changed);
        EXPECT_EQ(loaded.currentName, c.current);
        EXPECT_EQ(top().value(u"defaultCal"_s).toString(), c.current);
        EXPECT_EQ(top().dict(u"calendars"_s)->keys(), c.configurations);
        EXPECT_EQ(top().dict(u"servers"_s)->dict(u"Dav"_s)->value(u"URL"_s).toString(),
                  u"http://dav.test/cal/"_s);
        // A backup is written only when a file is converted, so its absence shows that the repair
        // path was taken.
        EXPECT_FALSE(QFile::exists(home.prefsFile() + u".bak"_s));
    }
}

// None of the keys that mark a newer file are present, so this body is treated as version 1. The
// odd values include an empty string and false, which must be dropped and logged like the integer,
// whereas no_updates is a known key and stays.
TEST_F(PrefsFixture, VersionOneDropsEveryUnknownKeyWithItsOwnLine)
{
    loadFrom("<key>odd1</key><integer>1</integer><key>odd2</key><string/>"
             "<key>odd3</key><false/><key>no_updates</key><integer>1</integer>");
    for (const char* key : {"odd1", "odd2", "odd3"}) {
        EXPECT_FALSE(top().contains(QString::fromLatin1(key)));
        EXPECT_TRUE(logText().contains(u"*** oops -- extra key: "_s + QString::fromLatin1(key) +
                                       u" +++"_s));
    }
    EXPECT_TRUE(top().contains(u"no_updates"_s));
}

// Covers a defaultCal that names no stored configuration: first with others to choose from, then
// with none.
TEST_F(PrefsFixture, MissingCurrentConfigurationFallsBack)
{
    auto loaded =
        loadFrom("<key>defaultCal</key><string>Gone</string>"
                 "<key>calendars</key><dict><key>B</key><dict/><key>A</key><dict/></dict>");
    EXPECT_EQ(loaded.currentName, u"B"_s); // first in iteration order
    EXPECT_TRUE(loaded.changed);
    EXPECT_EQ(top().value(u"defaultCal"_s).toString(), u"B"_s);
    EXPECT_TRUE(logText().contains(u"***missing cal info for g_currentCalendarName (Gone)"_s));

    top().clear();
    // With nothing to fall back on, the caller still gets a filled record through currentRecord,
    // although calendars has no entry for it yet.
    loaded = loadFrom("<key>defaultCal</key><string>Gone</string><key>calendars</key><dict/>");
    EXPECT_EQ(loaded.currentName, u"myCal"_s);
    EXPECT_TRUE(loaded.currentRecord->contains(u"selectedCalendars"_s));
    EXPECT_FALSE(top().dict(u"calendars"_s)->contains(u"myCal"_s)); // stored when loaded
}

// Older versions let names in that are paths: the local copy of "../../x" would land outside the
// program's folder. They are renamed on loading, each record whole.
TEST_F(PrefsFixture, NamesThatAreNoFileNamesAreRenamed)
{
    // Slashes and the tab become underscores, and ".." gets one in front. "a/b" would become
    // "a_b", which is already taken, so the pair ends up as "a_b" and "a_b_2" and neither record
    // overwrites the other. The accent, the space and the question mark are left alone.
    const auto loaded =
        loadFrom("<key>defaultCal</key><string>../../x</string><key>calendars</key><dict>"
                 "<key>../../x</key><dict><key>auto</key><true/></dict>"
                 "<key>a/b</key><dict/><key>a_b</key><dict/><key>..</key><dict/>"
                 "<key>tab\tname</key><dict/><key>Caf\u00e9 ?</key><dict/></dict>");
    EXPECT_TRUE(loaded.changed);
    // Keys returns sorted names, so the check does not depend on where a renamed record lands in
    // the dictionary.
    EXPECT_EQ(Preferences::Keys(*top().dict(u"calendars"_s)),
              (QStringList{u".._.._x"_s, u"_.."_s, u"a_b"_s, u"a_b_2"_s, u"Caf\u00e9 ?"_s,
                           u"tab_name"_s}));
    EXPECT_EQ(loaded.currentName, u".._.._x"_s);
    // defaultCal has to be renamed along with the record, or it would point at a name that no
    // longer exists.
    EXPECT_EQ(top().value(u"defaultCal"_s).toString(), u".._.._x"_s);
    EXPECT_TRUE(loaded.currentRecord->value(u"auto"_s).toBool());
}

// The body already has the other top-level entries, so a reported change comes from the ".Mac"
// record: it is removed when there is no member name, and its userName goes from "old" to "joe"
// when there is one.
TEST_F(PrefsFixture, MacRecordFollowsTheMemberName)
{
    const QByteArray mac = "<key>defaultCal</key><string>c</string>"
                           "<key>calendars</key><dict><key>c</key><dict/></dict>"
                           "<key>servers</key><dict><key>.Mac</key><dict>"
                           "<key>userName</key><string>old</string><key>URL</key><string>u</string>"
                           "<key>ServerHeader</key><string>s</string></dict></dict>"
                           "<key>calPrefixes</key><dict/>"
                           "<key>wSize</key><array/><key>wPosition</key><array/>";
    auto loaded = loadFrom(mac);
    EXPECT_FALSE(top().dict(u"servers"_s)->contains(u".Mac"_s));
    EXPECT_TRUE(loaded.changed);

    top().clear();
    loaded = loadFrom(mac, u"joe"_s);
    EXPECT_EQ(top().dict(u"servers"_s)->dict(u".Mac"_s)->value(u"userName"_s).toString(), u"joe"_s);
    EXPECT_TRUE(loaded.changed);
}

TEST_F(PrefsFixture, CompleteFileNeedsNoSave)
{
    const auto loaded = loadFrom("<key>defaultCal</key><string>c</string>"
                                 "<key>calendars</key><dict><key>c</key><dict/></dict>"
                                 "<key>servers</key><dict/>"
                                 "<key>wSize</key><array/><key>wPosition</key><array/>");
    // Filling the current record and adding "calPrefixes" alone are no reason to save.
    EXPECT_FALSE(loaded.changed);
    EXPECT_TRUE(top().contains(u"calPrefixes"_s));
    // The record was empty in the file and now has as many keys as the one made on a first run,
    // yet this did not set changed.
    EXPECT_EQ(loaded.currentRecord->size(), 8);
}

// The log shows the walk going from index 3 down to 0. Going backwards lets a record be removed
// without shifting the ones still to be visited. NoHeader is dropped for lacking ServerHeader and
// Junk for not being a dictionary. Hosted gets doesHTML true because its host matches
// cal.host.test regardless of case; Plain gets false.
TEST_F(PrefsFixture, ServerRecordsAreRepairedFromTheLast)
{
    loadFrom("<key>defaultCal</key><string>c</string>"
             "<key>servers</key><dict>"
             "<key>NoHeader</key><dict><key>URL</key><string>u</string>"
             "<key>userName</key><string>n</string></dict>"
             "<key>Hosted</key><dict><key>URL</key><string>http://CAL.host.test/x/</string>"
             "<key>userName</key><string>n</string><key>ServerHeader</key><string>s</string></dict>"
             "<key>Plain</key><dict><key>URL</key><string>http://other/</string>"
             "<key>userName</key><string>n</string><key>ServerHeader</key><string>s</string></dict>"
             "<key>Junk</key><string>not a record</string>"
             "</dict>");
    EXPECT_TRUE(prefs.repairServers());
    const DictPtr servers = top().dict(u"servers"_s);
    EXPECT_EQ(servers->keys(), (QStringList{u"Hosted"_s, u"Plain"_s}));
    EXPECT_TRUE(servers->dict(u"Hosted"_s)->value(u"doesHTML"_s).toBool());
    EXPECT_EQ(servers->dict(u"Plain"_s)->value(u"doesHTML"_s), PlistValue(false));
    EXPECT_TRUE(logText().contains(u" index = 3  Junk\n index = 2  Plain\n index = 1  Hosted\n"
                                   u" index = 0  NoHeader"_s));
    // The first call left nothing to repair, so the second reports no change.
    EXPECT_FALSE(prefs.repairServers());
}

// The second argument decides what happens after a repair: with false the method returns true and
// leaves saving to the caller, with true it saves at once and returns false. A record that needs
// no repair gives false either way and causes no save.
TEST_F(PrefsFixture, CheckSanityCalendar)
{
    // Needed for the ".Mac" entry expected in selectedServers of the fresh record.
    prefs.setMember(u"joe"_s);
    PlistDict fresh;
    EXPECT_TRUE(prefs.CheckSanityCalendar(fresh, false));
    EXPECT_EQ(fresh.dict(u"selectedServers"_s)->value(u".Mac"_s).toInt(), 1);
    EXPECT_FALSE(prefs.CheckSanityCalendar(fresh, true));
    EXPECT_FALSE(QFile::exists(home.prefsFile())); // complete: nothing saved

    PlistDict partial;
    partial.set(u"auto"_s, true);
    EXPECT_FALSE(prefs.CheckSanityCalendar(partial, true)); // saved instead of reported
    EXPECT_TRUE(QFile::exists(home.prefsFile()));
    EXPECT_TRUE(partial.value(u"auto"_s).toBool());
    EXPECT_FALSE(partial.value(u"today"_s).toBool());

    // Switches written as 0 or 1 by hand or by another tool keep what they say.
    PlistDict numbers;
    numbers.set(u"auto"_s, std::int32_t(1));
    numbers.set(u"import"_s, std::int32_t(0));
    prefs.CheckSanityCalendar(numbers, false);
    EXPECT_TRUE(numbers.value(u"auto"_s).toBool());
    EXPECT_FALSE(numbers.value(u"import"_s).toBool());
    numbers.set(u"today"_s, u"yes"_s); // not a switch at all: repaired
    EXPECT_TRUE(prefs.CheckSanityCalendar(numbers, false));
    EXPECT_EQ(numbers.value(u"today"_s).kind(), PlistValue::Kind::Boolean);
}

TEST_F(PrefsFixture, FailedSaveQuitsAndKeepsTheOldFile)
{
    // A file size limit makes the write fail part-way, as a full disk does, even for root.
    writeFile(home.prefsFile(), "old contents");
    // 4096 characters cannot fit under the limit of 1024 bytes set below, so the write is sure to
    // fail before it is complete.
    top().set(u"defaultCal"_s, QString(4096, u'x'));
    struct rlimit old
    {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    struct rlimit tight = old;
    tight.rlim_cur = 1024;
    // By default SIGXFSZ ends the process. Once ignored, a write past the limit returns an error
    // instead, so this has to come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    // Stays empty if SyncPreferences returns normally, and then the comparison below fails.
    QString message;
    try {
        prefs.SyncPreferences();
    } catch (const FatalQuit& quit) {
        message = quit.text;
    }
    // The limit applies to the whole process, including the log and any later test, so it is
    // lifted before anything is checked.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, u"***  g_preferencesDict.SaveXML(pFile, True) = False"_s);
    // Unchanged contents show that the new text was not written straight over the existing file.
    EXPECT_EQ(readFile(home.prefsFile()), "old contents");
    EXPECT_TRUE(logText().contains(u"***  g_preferencesDict.SaveXML(pFile, True) ret = False"_s));
    // No temporary file is left; the lock beside the file stays, as every lock file does.
    EXPECT_EQ(QDir(home.configDir()).entryList(QDir::Files),
              (QStringList{u"com.zozuror.Dizerud2.plist"_s, u"com.zozuror.Dizerud2.plist.lock"_s}));
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A malformed body
// is therefore reported with its text, and the test carries on with whatever was read.
DictPtr parsed(const QByteArray& body)
{
    DictPtr dict = PlistDict::create();
    EXPECT_TRUE(XMLDictionary::LoadXML(*dict, kHead + body + kTail)) << body.constData();
    return dict;
}

// One row of the merge table: the state both sides started from, this side's version, the other
// side's version, and the expected result.
struct MergeCase
{
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    QByteArray base, mine, theirs, merged;
};

class MergeTest : public ::testing::TestWithParam<MergeCase>
{};

TEST_P(MergeTest, KeepsTheChangesOfBothSides)
{
    const MergeCase& c = GetParam();
    const DictPtr mine = parsed(c.mine);
    // Fetched before the merge, which changes mine in place, so that afterwards it can be compared
    // with the record then found under "c". Rows without "c" on either occasion skip that
    // comparison.
    const DictPtr nested = mine->dict(u"c"_s);
    PreferenceMerge::mergeOutsideChanges(*parsed(c.base), *mine, *parsed(c.theirs));
    EXPECT_EQ(PlistValue(mine), PlistValue(parsed(c.merged)));
    // Handles on nested records stay valid.
    if (nested && mine->dict(u"c"_s)) {
        EXPECT_EQ(nested, mine->dict(u"c"_s));
    }
}

// The letter names the key and the digit its value, so base kA1, mine kA2 and theirs kA3 mean that
// "a" went from 1 to 2 here and to 3 elsewhere.
const QByteArray kA1 = "<key>a</key><integer>1</integer>";
const QByteArray kA2 = "<key>a</key><integer>2</integer>";
const QByteArray kA3 = "<key>a</key><integer>3</integer>";
const QByteArray kB1 = "<key>b</key><integer>1</integer>";

// Each value is compared with base: a change made here wins, otherwise the other side's state is
// taken, and a missing key counts as a state too. Dictionaries are merged key by key, but one
// removed elsewhere stays removed even if values inside it changed here. Lists are not merged:
// from [1], with [2] here and [1, 3] elsewhere, the result is [2], not [2, 3].
INSTANTIATE_TEST_SUITE_P(
    Preferences, MergeTest,
    ::testing::Values(
        MergeCase{"ChangedElsewhere", kA1, kA1, kA2, kA2},
        MergeCase{"ChangedHere", kA1, kA2, kA1, kA2},
        MergeCase{"ChangedOnBothSidesHereWins", kA1, kA2, kA3, kA2},
        MergeCase{"AddedElsewhere", kA1, kA1, kA1 + kB1, kA1 + kB1},
        MergeCase{"RemovedElsewhere", kA1 + kB1, kA1 + kB1, kA1, kA1},
        MergeCase{"RemovedHere", kA1 + kB1, kA1, kA1 + kB1, kA1},
        MergeCase{"NestedRecordsMergeKeyByKey", "<key>c</key><dict>" + kA1 + kB1 + "</dict>",
                  "<key>c</key><dict>" + kA2 + kB1 + "</dict>",
                  "<key>c</key><dict>" + kA1 + "</dict><key>d</key><string>x</string>",
                  "<key>c</key><dict>" + kA2 + "</dict><key>d</key><string>x</string>"},
        // A server renamed elsewhere while this process only changed a configuration's status.
        MergeCase{"RenameElsewhere",
                  "<key>c</key><dict><key>A</key><dict/></dict><key>s</key><string/>",
                  "<key>c</key><dict><key>A</key><dict/></dict><key>s</key><string>Done</string>",
                  "<key>c</key><dict><key>B</key><dict/></dict><key>s</key><string/>",
                  "<key>c</key><dict><key>B</key><dict/></dict><key>s</key><string>Done</string>"},
        // A configuration deleted, or renamed, elsewhere while this process wrote its status.
        MergeCase{"RecordRemovedElsewhereStaysRemoved",
                  "<key>c</key><dict><key>A</key><dict>" + kA1 + "</dict></dict>",
                  "<key>c</key><dict><key>A</key><dict>" + kA2 + kB1 + "</dict></dict>",
                  "<key>c</key><dict/>", "<key>c</key><dict/>"},
        MergeCase{"RecordRenamedElsewhereKeepsOnlyTheNewName",
                  "<key>c</key><dict><key>A</key><dict>" + kA1 + "</dict></dict>",
                  "<key>c</key><dict><key>A</key><dict>" + kA2 + "</dict></dict>",
                  "<key>c</key><dict><key>B</key><dict>" + kA1 + "</dict></dict>",
                  "<key>c</key><dict><key>B</key><dict>" + kA1 + "</dict></dict>"},
        MergeCase{"ListsAreOneValue", "<key>l</key><array><integer>1</integer></array>",
                  "<key>l</key><array><integer>2</integer></array>",
                  "<key>l</key><array><integer>1</integer><integer>3</integer></array>",
                  "<key>l</key><array><integer>2</integer></array>"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PrefsFixture, TwoProcessesKeepEachOthersChanges)
{
    loadFrom("<key>defaultCal</key><string>A</string><key>calendars</key><dict>"
             "<key>A</key><dict/><key>B</key><dict/></dict>");
    // Plays the second process: it has its own dictionary but uses the same file, and it loads
    // before either side has changed anything, so both start from the same state.
    Preferences other{log, presenter, hosting};
    other.g_preferecesFile = home.prefsFile();
    other.load({}, 350);
    // Held across the reload to check that merging updates the record in place, because other code
    // may keep such a handle.
    const DictPtr mineA = top().dict(u"calendars"_s)->dict(u"A"_s);

    mineA->set(u"status"_s, u"Done"_s);
    other.g_preferencesDict->dict(u"calendars"_s)->dict(u"B"_s)->set(u"status"_s, u"Queued"_s);
    other.SyncPreferences();
    // Brings in Queued for B from the file while the unsaved Done on A survives in memory.
    EXPECT_TRUE(prefs.reloadIfChangedOutside());
    EXPECT_FALSE(prefs.reloadIfChangedOutside()); // nothing new the second time
    EXPECT_EQ(mineA, top().dict(u"calendars"_s)->dict(u"A"_s));
    EXPECT_EQ(top().dict(u"calendars"_s)->dict(u"B"_s)->value(u"status"_s).toString(), u"Queued"_s);
    EXPECT_EQ(mineA->value(u"status"_s).toString(), u"Done"_s); // not saved yet, still here

    // The first object still has B in memory. Its save has to notice the removal in the file, or
    // it would write B back, and it has to add its own Done to A, which the file does not have
    // yet.
    other.g_preferencesDict->dict(u"calendars"_s)->remove(u"B"_s);
    other.SyncPreferences();
    prefs.SyncPreferences(); // without reloading first
    PlistDict saved;
    // An ASSERT, because the following lines follow pointers into the loaded dictionary.
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    EXPECT_EQ(saved.dict(u"calendars"_s)->keys(), QStringList{u"A"_s});
    EXPECT_EQ(saved.dict(u"calendars"_s)->dict(u"A"_s)->value(u"status"_s).toString(), u"Done"_s);

    // A read-only process keeps its changes to itself.
    other.setReadOnly(true);
    other.g_preferencesDict->set(u"defaultCal"_s, u"Z"_s);
    // In read-only mode this returns without an error and leaves the file alone, so defaultCal is
    // still A there although it is Z in memory.
    other.SyncPreferences();
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    EXPECT_EQ(saved.value(u"defaultCal"_s).toString(), u"A"_s);
}

// Plain character order would put "Zed" before "alpha2". The underscore lies between the capitals
// and the small letters in ASCII, so finding "_x" ahead of "Alpha" shows that names are compared
// in lower case.
TEST(PreferencesRules, KeysSortIgnoringCaseWithExactTextBreakingTies)
{
    PlistDict d;
    for (const QString& k : {u"beta"_s, u"Alpha"_s, u"alpha2"_s, u"Zed"_s, u"_x"_s, u"10"_s})
        d.set(k, true);
    EXPECT_EQ(Preferences::Keys(d),
              (QStringList{u"10"_s, u"_x"_s, u"Alpha"_s, u"alpha2"_s, u"beta"_s, u"Zed"_s}));
}

} // namespace
