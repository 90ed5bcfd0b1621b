/*
 * Builds calendar stores in a temporary folder and checks what a scan lists, which time it gives a
 * calendar, and which files a search returns, for the Leopard, Tiger and Panther layouts. The
 * first two keep a calendar in a folder with Info.plist and a data item, the last one in a single
 * .ics file. Tests set g_sysVersion first, write the store, and then call GetCurrentCalendarList()
 * to fill the title dictionary or findCalendarSource() to look on the disk. Both depend on the
 * listing order of the folder, so the names in the tests are chosen for their byte order. The
 * damage tests check that an unreadable calendar is reported as out of reach and not taken as
 * deleted.
 */
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/tick_clock.h"
#include "sources/calendar_store.h"
#include "sources/folder_listing.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The entries go in as they are, so a caller can put in a wrong type or leave the title out.
QByteArray plistWith(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" + entries +
           "</dict>\n</plist>\n";
}

// The title is not escaped, so it must not contain characters such as < or &.
QByteArray titled(const QString& title)
{
    return plistWith("<key>Title</key><string>" + title.toUtf8() + "</string>");
}

// Tests mostly give just a year, since a time needs to be no more than clearly earlier or later
// than another.
QDateTime at(int year, int month = 1, int day = 1)
{
    return QDateTime(QDate(year, month, day), QTime(8, 30), Qt::LocalTime);
}

// Qt sets a file's time through an open file, and ReadWrite opens without emptying it. A failed
// ASSERT leaves this helper but not the calling test.
void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime)) << path.toStdString();
}

class CalendarStoreTest : public ::testing::Test
{
protected:
    CalendarStoreTest()
    {
        // Turns the log on, since several tests compare its lines.
        m_log.g_debugFlag = true;
        m_configs.g_calendarsDict = PlistDict::create();
        // A calendar whose title equals the name of a configuration is left out of the list. This
        // entry gives the tests one such name.
        m_configs.g_calendarsDict->set(u"MyCombined"_s, PlistDict::create());
        store.g_theUsersCalFolder = home.storeDir();
    }

    QString storePath(const QString& relative) const { return home.storeDir() + u'/' + relative; }

    // A calendar folder of the folder layouts; data false leaves its data item out.
    void addCalendarFolder(const QString& layout, const QString& folder, const QByteArray& info,
                           bool data = true)
    {
        // A null array leaves Info.plist out altogether, which is a different case from a file
        // with bad content.
        if (!info.isNull())
            writeFile(storePath(folder + u"/Info.plist"_s), info);
        // Needed where no Info.plist was written, since then nothing has created the folder yet.
        QDir().mkpath(storePath(folder));
        if (!data)
            return;
        // The data item is the Events folder in Leopard and the file corestorage.ics in the other
        // layout.
        if (layout == u"Leopard"_s)
            QDir().mkpath(storePath(folder + u"/Events"_s));
        else
            writeFile(storePath(folder + u"/corestorage.ics"_s), "BEGIN:VCALENDAR\n");
    }

    // The lines logged since the last call, without the run's header line.
    QStringList newLogLines()
    {
        // Reads the whole log and drops the lines handed out before. Empty lines are skipped, so
        // they do not count in m_linesSeen either.
        QStringList lines =
            QString::fromUtf8(readFile(m_log.path())).split(u'\n', Qt::SkipEmptyParts);
        lines = lines.mid(m_linesSeen);
        // Counted before the header is taken off, because the count must match the lines in the
        // file. With a header and 3 lines it becomes 4 although 3 are returned.
        m_linesSeen += lines.size();
        // Waits for the first line ever seen: a call made while nothing has been logged must not
        // use up the one removal.
        if (!m_headerSkipped && !lines.isEmpty()) {
            lines.removeFirst();
            m_headerSkipped = true;
        }
        return lines;
    }

    // The titles come in the order in which the scan added them, so comparing them also checks the
    // order of the visit.
    QStringList titles() const { return store.g_iCalCalendarsDict->keys(); }
    // The lookup ignores letter case, as the title dictionary does, and gives seconds since 1904.
    double timeOf(const QString& title) const
    {
        return store.g_iCalCalendarsDict->value(title).toReal();
    }

    TempHome home;
    ManualTickClock m_clock;
    DiagnosticLog m_log{home.path() + u"/Dizerud_logfile"_s, m_clock, u"2.0"_s};
    CurrentConfiguration m_configs;
    // The store keeps a pointer to m_configs, so names added there later are seen by the next
    // scan. m_configs is declared first and so outlives the store.
    CalendarStore store{m_log, &m_configs};

private:
    qsizetype m_linesSeen = 0;
    bool m_headerSkipped = false;
};

TEST_F(CalendarStoreTest, ListingOrderIsByteOrderWithHiddenItemsAndDanglingLinks)
{
    // Names on both sides of each ordering question: a dot, upper and lower case, a name that
    // begins another one, and characters beyond ASCII.
    for (const QString& name :
         {u"b"_s, u"ab"_s, u"Z"_s, u".hidden"_s, u"\u00e9"_s, u"\uff21"_s, u"\U0001F600"_s})
        writeFile(storePath(name), "x");
    QDir().mkpath(storePath(u"a"_s));
    // The target does not exist. The link must be listed all the same, since a listing tells what
    // is in the folder and not what can be opened.
    ASSERT_TRUE(QFile::link(storePath(u"gone"_s), storePath(u"link"_s)));

    // The order follows the UTF-8 bytes: the dot is 2E, Z is 5A, a is 61, and the last three names
    // start with C3, EF and F0. In UTF-16 the last one would start with D83D, which is less than
    // FF21.
    EXPECT_EQ(folderItemsInListingOrder(home.storeDir()),
              (QStringList{u".hidden"_s, u"Z"_s, u"a"_s, u"ab"_s, u"b"_s, u"link"_s, u"\u00e9"_s,
                           u"\uff21"_s, u"\U0001F600"_s})); // UTF-16 would swap the last two
    EXPECT_TRUE(folderItemsInListingOrder(storePath(u"missing"_s)).isEmpty());
}

// Makes the layout part of the test's name, so a failure shows which one it belongs to.
std::string layoutName(const ::testing::TestParamInfo<const char*>& row)
{
    return row.param;
}

// The base is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class LayoutTest : public CalendarStoreTest, public ::testing::WithParamInterface<const char*>
{
protected:
    QString layout() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(LayoutTest, EmptyStoreGivesAnEmptyListWithoutLogLines)
{
    store.g_sysVersion = layout();
    // A leftover entry shows that a scan starts from an empty list and does not add to the old
    // one.
    store.g_iCalCalendarsDict->set(u"stale"_s, 1.0);
    store.GetCurrentCalendarList();
    EXPECT_TRUE(store.g_iCalCalendarsDict->isEmpty());
    EXPECT_TRUE(newLogLines().isEmpty());
    EXPECT_FALSE(store.findCalendarSource(u"Work"_s).has_value());
}

TEST_P(LayoutTest, VanishedStoreFindsNothing)
{
    store.g_sysVersion = layout();
    // The store holds Work in both forms, a calendar folder and an .ics file. The layout in use
    // recognises one of them, so the same expectation fits all three.
    addCalendarFolder(layout(), u"w.calendar"_s, titled(u"Work"_s));
    writeFile(storePath(u"Work.ics"_s), "BEGIN:VCALENDAR\n");
    store.GetCurrentCalendarList();
    ASSERT_EQ(titles(), QStringList{u"Work"_s});

    ASSERT_TRUE(QDir(home.storeDir()).removeRecursively());
    // Asked before the next scan, while the list still contains Work, so the answer has to come
    // from the disk.
    EXPECT_FALSE(store.findCalendarSource(u"Work"_s).has_value());
    store.GetCurrentCalendarList();
    EXPECT_TRUE(store.g_iCalCalendarsDict->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::Values("Leopard", "Tiger", "Panther"),
                         layoutName);

// A class of its own, so that the tests about calendar folders can run for Leopard and Tiger
// without Panther, which has none.
class FolderLayoutTest : public LayoutTest
{};

// Each folder has one peculiarity, and the names fix the order of the visit, so the log can be
// compared line by line.
TEST_P(FolderLayoutTest, DiscoveryLogsWhatItFindsAndSkips)
{
    store.g_sysVersion = layout();
    // Byte order puts upper case first: "H.CALENDAR" is visited before "a.calendar".
    addCalendarFolder(layout(), u"H.CALENDAR"_s, titled(u"Work"_s));
    addCalendarFolder(layout(), u"a.calendar"_s, titled(u"Home"_s));
    addCalendarFolder(layout(), u"b.calendar"_s, titled(u"Broken"_s), false);
    // The name Events alone is not enough: a plain file there counts as missing data.
    if (layout() == u"Leopard"_s)
        writeFile(storePath(u"b.calendar/Events"_s), "not a folder");
    addCalendarFolder(layout(), u"c.calendar"_s, plistWith("<key>Color</key><string>red</string>"));
    addCalendarFolder(layout(), u"d.calendar"_s, "this is not XML");
    // A title that is not a string is treated like no title at all.
    addCalendarFolder(layout(), u"e.calendar"_s, plistWith("<key>Title</key><integer>7</integer>"));
    // Differs from the configuration MyCombined in letter case alone. It is found and logged, but
    // must not be listed.
    addCalendarFolder(layout(), u"f.calendar"_s, titled(u"mycombined"_s));
    // Without Info.plist the folder counts as bad. In i.calendar, next, the item is there but
    // unreadable, so the folder is found and the reason is logged.
    addCalendarFolder(layout(), u"g.calendar"_s, QByteArray());
    addCalendarFolder(layout(), u"i.calendar"_s, QByteArray());
    QDir().mkpath(storePath(u"i.calendar/Info.plist"_s)); // present but cannot be read
    writeFile(storePath(u"notes.calendar"_s), "a file, not a folder");
    // A folder without the .calendar ending is passed over without a log line, and so is the plain
    // file notes.calendar.
    addCalendarFolder(layout(), u"plain"_s, titled(u"Plain"_s));

    store.GetCurrentCalendarList();

    EXPECT_EQ(titles(), (QStringList{u"Work"_s, u"Home"_s}));
    EXPECT_EQ(newLogLines(),
              (QStringList{
                  u"Found folder (H.CALENDAR)"_s,
                  u"Cal name: Work"_s,
                  u"Found folder (a.calendar)"_s,
                  u"Cal name: Home"_s,
                  u"Bad iCal Sources folder (b.calendar)"_s,
                  u"Found folder (c.calendar)"_s,
                  u"Missing Title key for c.calendar"_s,
                  u"Found folder (d.calendar)"_s,
                  u"*** theInfoDict.LoadXML(pFile) ret = False"_s,
                  u"Found folder (e.calendar)"_s,
                  u"Missing Title key for e.calendar"_s,
                  u"Found folder (f.calendar)"_s,
                  u"Cal name: mycombined"_s,
                  u"Bad iCal Sources folder (g.calendar)"_s,
                  u"Found folder (i.calendar)"_s,
                  u"*** theInfoDict.LoadXML(pFile) ret = False"_s,
                  u"Calendar at '"_s + storePath(u"i.calendar"_s) + u"' cannot be read now: '"_s +
                      storePath(u"i.calendar/Info.plist"_s) + u"': a folder, not a file"_s,
              }));
}

// Scan and search treat equal titles differently. The scan visits both folders, and the later one
// replaces the time; the search stops at the first folder that can be used.
TEST_P(FolderLayoutTest, ListingOrderDecidesBetweenFoldersOfTheSameTitle)
{
    store.g_sysVersion = layout();
    const QString data = layout() == u"Leopard"_s ? u"Events"_s : u"corestorage.ics"_s;
    // "B.calendar" precedes "a.calendar" in byte order, though not alphabetically.
    addCalendarFolder(layout(), u"a.calendar"_s, titled(u"work"_s));
    addCalendarFolder(layout(), u"B.calendar"_s, titled(u"Work"_s));
    for (const QString& folder : {u"a.calendar"_s, u"B.calendar"_s}) {
        // An old Info.plist, so that in Leopard, where it also counts, it cannot be the latest
        // item.
        setModified(storePath(folder + u"/Info.plist"_s), at(2001));
        if (layout() == u"Tiger"_s)
            setModified(storePath(folder + u'/' + data),
                        at(folder == u"a.calendar"_s ? 2030 : 2031));
        else
            writeFile(storePath(folder + u"/Events/e.ics"_s), "BEGIN:VCALENDAR\n");
    }
    // In Leopard the Events folder counts too, and writing e.ics has just given it the present
    // time. The years set here must lie ahead of the clock to win.
    if (layout() == u"Leopard"_s) {
        setModified(storePath(u"a.calendar/Events/e.ics"_s), at(2030));
        setModified(storePath(u"B.calendar/Events/e.ics"_s), at(2031));
    }

    store.GetCurrentCalendarList();
    // The spelling comes from B.calendar, visited first, although the time below comes from
    // a.calendar, visited last.
    EXPECT_EQ(titles(), QStringList{u"Work"_s});
    EXPECT_DOUBLE_EQ(timeOf(u"Work"_s),
                     secondsSince1904(at(2030))); // the later folder's, not the latest

    const std::optional<CalendarSource> first = store.findCalendarSource(u"WORK"_s);
    ASSERT_TRUE(first.has_value());
    // The path is the data item itself, the Events folder or corestorage.ics, and not the calendar
    // folder.
    EXPECT_EQ(first->path, storePath(u"B.calendar/"_s + data));

    // Without its data item the first folder is passed over by the search.
    if (layout() == u"Leopard"_s)
        ASSERT_TRUE(QDir(storePath(u"B.calendar/Events"_s)).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(storePath(u"B.calendar/"_s + data)));
    const std::optional<CalendarSource> second = store.findCalendarSource(u"Work"_s);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->path, storePath(u"a.calendar/"_s + data));
    // One file in both layouts: e.ics from the Events folder, or corestorage.ics itself.
    EXPECT_EQ(second->files().size(), 1);
}

// The folders before d.calendar have a title of the wrong type, broken XML, a link to nothing and
// another title. None of them may end the search early.
TEST_P(FolderLayoutTest, SearchPassesOverUnusableFoldersAndVanishedItems)
{
    store.g_sysVersion = layout();
    addCalendarFolder(layout(), u"a.calendar"_s, plistWith("<key>Title</key><true/>"));
    addCalendarFolder(layout(), u"b.calendar"_s, "<broken");
    addCalendarFolder(layout(), u"c.calendar"_s, titled(u"Other"_s));
    addCalendarFolder(layout(), u"d.calendar"_s, titled(u"Work"_s));
    // The name sorts between b.calendar and c.calendar, because the dot comes before 0, so the
    // search meets the dangling link before it gets to d.calendar.
    ASSERT_TRUE(QFile::link(storePath(u"gone"_s), storePath(u"b0.calendar"_s)));

    const std::optional<CalendarSource> source = store.findCalendarSource(u"Work"_s);
    ASSERT_TRUE(source.has_value());
    // Compares just the beginning of the path, because the data item after it depends on the
    // layout.
    EXPECT_TRUE(source->path.startsWith(storePath(u"d.calendar/"_s)));
    EXPECT_EQ(newLogLines(), QStringList{u"troublex"_s});
    EXPECT_FALSE(store.findCalendarSource(u"Nowhere"_s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Layouts, FolderLayoutTest, ::testing::Values("Leopard", "Tiger"),
                         layoutName);

TEST_F(CalendarStoreTest, LeopardTimeIsTheLatestOfInfoEventsAndEveryEventItem)
{
    store.g_sysVersion = u"Leopard"_s;
    addCalendarFolder(u"Leopard"_s, u"h.calendar"_s, titled(u"Home"_s));
    const QString events = storePath(u"h.calendar/Events"_s);
    setModified(storePath(u"h.calendar/Info.plist"_s), at(2001));

    // Info.plist is old and there are no events, so the time of the Events folder decides.
    store.GetCurrentCalendarList();
    EXPECT_DOUBLE_EQ(timeOf(u"Home"_s),
                     secondsSince1904(QFileInfo(events).lastModified())); // empty: the folder's

    setModified(storePath(u"h.calendar/Info.plist"_s), at(2040));
    // Now Info.plist is the latest of the two, being set far ahead of the Events folder.
    store.GetCurrentCalendarList();
    EXPECT_DOUBLE_EQ(timeOf(u"Home"_s), secondsSince1904(at(2040)));

    // Every item counts, hidden or not an event, without Info.plist changing.
    const std::vector<std::pair<QString, QDateTime>> added = {
        {u"1.ics"_s, at(2041)}, {u"0.ics"_s, at(2039)}, {u".state"_s, at(2042, 3, 4)}};
    // Info.plist stays at 2040. 1.ics with 2041 passes it and 0.ics with 2039 does not, but the
    // hidden .state with 2042 is the latest and must win.
    for (const auto& [name, when] : added) {
        writeFile(events + u'/' + name, "BEGIN:VCALENDAR\n");
        setModified(events + u'/' + name, when);
    }
    store.GetCurrentCalendarList();
    EXPECT_DOUBLE_EQ(timeOf(u"Home"_s), secondsSince1904(at(2042, 3, 4)));
}

TEST_F(CalendarStoreTest, LeopardSourceListsTheEventFilesInListingOrder)
{
    store.g_sysVersion = u"Leopard"_s;
    addCalendarFolder(u"Leopard"_s, u"h.calendar"_s, titled(u"Home"_s));
    const QString events = storePath(u"h.calendar/Events"_s);
    // Written out of order on purpose. c.txt must drop out because of its ending, while the hidden
    // .d.ics and the upper-case A.ICS count as event files.
    for (const QString& name : {u"b.ics"_s, u"a.ics"_s, u"A.ICS"_s, u"c.txt"_s, u".d.ics"_s})
        writeFile(events + u'/' + name, "BEGIN:VCALENDAR\n");

    const std::optional<CalendarSource> source = store.findCalendarSource(u"home"_s);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->path, events);
    // In byte order the dot comes first, then A, then the small letters.
    EXPECT_EQ(source->files(), (QStringList{events + u"/.d.ics"_s, events + u"/A.ICS"_s,
                                            events + u"/a.ics"_s, events + u"/b.ics"_s}));
}

// A calendar that exists but cannot be read now is out of reach, not gone: a configuration must
// not lose it for a passing fault. Every row here fails for root as well.
struct DamageCase
{
    const char* name;
    const char* path;   // relative to the store; replaced by what damage makes
    const char* reason; // in the answer; null: the calendar is gone
    // Called with the full path after the item there has been removed, so it can put something
    // else in its place. Doing nothing leaves the item deleted.
    std::function<void(const QString& path)> damage;
};

class DamagedCalendarTest : public CalendarStoreTest,
                            public ::testing::WithParamInterface<DamageCase>
{};

// Given the same path twice, this makes a link that points to itself, which cannot be resolved by
// anyone.
void linkTo(const QString& target, const QString& path)
{
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

TEST_P(DamagedCalendarTest, IsOutOfReachUnlessGone)
{
    const DamageCase& c = GetParam();
    store.g_sysVersion = u"Leopard"_s;
    addCalendarFolder(u"Leopard"_s, u"h.calendar"_s, titled(u"Home"_s));
    addCalendarFolder(u"Leopard"_s, u"w.calendar"_s, titled(u"Work"_s));
    store.GetCurrentCalendarList();
    ASSERT_EQ(titles(), (QStringList{u"Home"_s, u"Work"_s}));
    // While the calendar is healthy there is no reason to report.
    EXPECT_TRUE(store.whyOutOfReach(u"Work"_s).isEmpty());

    // For the empty path of the store itself, storePath() ends in a slash. cleanPath() takes it
    // off, so that a link can be created under that name and the path can be found in the message.
    const QString path = QDir::cleanPath(storePath(QString::fromLatin1(c.path)));
    if (QFileInfo(path).isDir())
        ASSERT_TRUE(QDir(path).removeRecursively());
    else
        ASSERT_TRUE(QFile::remove(path));
    c.damage(path);

    // This process saw the title there, a new one did not: both keep it.
    CalendarStore fresh{m_log, &m_configs};
    fresh.g_theUsersCalFolder = home.storeDir();
    fresh.g_sysVersion = u"Leopard"_s;
    for (CalendarStore* scanned : {&store, &fresh}) {
        scanned->GetCurrentCalendarList();
        // Out of reach still means not listed. The difference from a deleted calendar lies in
        // whyOutOfReach().
        EXPECT_FALSE(scanned->g_iCalCalendarsDict->contains(u"Work"_s));
        // Asked in lower case, since titles are compared without regard to case here as well.
        const QString why = scanned->whyOutOfReach(u"work"_s);
        if (!c.reason) {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
            continue;
        }
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.reason))) << why.toStdString();
        // The message must name the damaged item, so that the user knows where to look.
        EXPECT_TRUE(why.contains(path)) << why.toStdString();
        EXPECT_FALSE(scanned->storeProblems().isEmpty());
    }
}

// Most rows replace one item with something that cannot be used. The last one just deletes the
// calendar folder, which is the case where the calendar really is gone.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedCalendarTest,
    ::testing::Values(
        DamageCase{"InfoPlistIsAFolder", "w.calendar/Info.plist", "a folder, not a file",
                   [](const QString& p) { QDir().mkpath(p); }},
        DamageCase{"InfoPlistLinkLoop", "w.calendar/Info.plist", "symbolic links",
                   [](const QString& p) { linkTo(p, p); }},
        DamageCase{"InfoPlistPathTooLong", "w.calendar/Info.plist", "too long",
                   [](const QString& p) { linkTo(QString(300, u'x'), p); }},
        DamageCase{"InfoPlistIsAPipe", "w.calendar/Info.plist", "a pipe, not a file",
                   [](const QString& p) {
                       // Opening a pipe for reading waits until someone writes to it, so a scan
                       // that simply opened it would hang here.
                       ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                   }},
        DamageCase{"InfoPlistTooLarge", "w.calendar/Info.plist", "too large",
                   [](const QString& p) {
                       // Starts as a valid plist with the right title and is then stretched to 2
                       // MiB, or 2097152 bytes, which the scan must answer with "too large".
                       writeFile(p, titled(u"Work"_s));
                       ASSERT_TRUE(QFile::resize(p, 2 * 1024 * 1024)); // sparse
                   }},
        DamageCase{"EventsLinkLoop", "w.calendar/Events", "symbolic links",
                   [](const QString& p) { linkTo(p, p); }},
        DamageCase{"CalendarFolderLinkLoop", "w.calendar", "symbolic links",
                   [](const QString& p) { linkTo(p, p); }},
        DamageCase{"StoreLinkLoop", "", "is missing", [](const QString& p) { linkTo(p, p); }},
        DamageCase{"Gone", "w.calendar", nullptr, [](const QString&) {}}),
    [](const auto& row) { return std::string(row.param.name); });

// Info.plist is 38 years newer than the data file and must not count, unlike in Leopard, where the
// latest item wins.
TEST_F(CalendarStoreTest, TigerTimeIsTheDataFileTime)
{
    store.g_sysVersion = u"Tiger"_s;
    addCalendarFolder(u"Tiger"_s, u"w.calendar"_s, titled(u"Work"_s));
    setModified(storePath(u"w.calendar/Info.plist"_s), at(2040));
    setModified(storePath(u"w.calendar/corestorage.ics"_s), at(2002));

    store.GetCurrentCalendarList();
    EXPECT_DOUBLE_EQ(timeOf(u"Work"_s), secondsSince1904(at(2002)));
}

TEST_F(CalendarStoreTest, PantherTitlesComeFromIcsFileNames)
{
    store.g_sysVersion = u"Panther"_s;
    // In listing order the scan meets HOME.ics, Home.ics, Work.ICS, myCombined.ics and notes.txt.
    // The first two are one title, myCombined is the name of a configuration, and notes.txt has
    // the wrong ending, which leaves HOME and Work.
    const std::vector<std::pair<QString, QDateTime>> files = {{u"Work.ICS"_s, at(2003)},
                                                              {u"HOME.ics"_s, at(2004)},
                                                              {u"Home.ics"_s, at(2005)},
                                                              {u"myCombined.ics"_s, at(2006)},
                                                              {u"notes.txt"_s, at(2007)}};
    for (const auto& [name, when] : files) {
        writeFile(storePath(name), "BEGIN:VCALENDAR\n");
        setModified(storePath(name), when);
    }
    // The right ending on the wrong kind of item: neither the scan nor the search may take it for
    // a calendar.
    QDir().mkpath(storePath(u"Folder.ics"_s));

    store.GetCurrentCalendarList();
    // The spelling HOME from the first file stays, even though the time is replaced by that of
    // Home.ics.
    EXPECT_EQ(titles(), (QStringList{u"HOME"_s, u"Work"_s}));
    EXPECT_DOUBLE_EQ(timeOf(u"Work"_s), secondsSince1904(at(2003)));
    EXPECT_DOUBLE_EQ(timeOf(u"home"_s), secondsSince1904(at(2005))); // the later one replaces
    EXPECT_TRUE(newLogLines().isEmpty());

    struct Lookup
    {
        QString title;
        QString file; // empty: not found
    };
    const Lookup lookups[] = {
        {u"Work"_s, u"Work.ICS"_s},      // the letter case of the ending differs
        {u"Home"_s, u"Home.ics"_s},      // the exact name wins over an earlier near match
        {u"home"_s, u"HOME.ics"_s},      // no exact name: the first match in listing order
        {u"Folder"_s, QString()},        // a folder is no calendar file
        {u"../store/Work"_s, QString()}, // never outside the store
    };
    // All lookups run against the same store, so the order of the rows does not matter.
    for (const Lookup& lookup : lookups) {
        const std::optional<CalendarSource> source = store.findCalendarSource(lookup.title);
        if (lookup.file.isEmpty()) {
            EXPECT_FALSE(source.has_value()) << lookup.title.toStdString();
            continue;
        }
        ASSERT_TRUE(source.has_value()) << lookup.title.toStdString();
        EXPECT_EQ(source->path, storePath(lookup.file));
        // In Panther a calendar is a single file, so path and file list name the same item.
        EXPECT_EQ(source->files(), QStringList{storePath(lookup.file)});
    }
}

TEST_F(CalendarStoreTest, ConfigurationNamesAreReadAtEveryScan)
{
    store.g_sysVersion = u"Panther"_s;
    writeFile(storePath(u"Later.ics"_s), "BEGIN:VCALENDAR\n");
    store.GetCurrentCalendarList();
    EXPECT_EQ(titles(), QStringList{u"Later"_s});

    // Added between two scans and in lower case. Later.ics has not changed, so it drops out of the
    // list solely because the scan reads the configuration names afresh and ignores case.
    m_configs.g_calendarsDict->set(u"later"_s, PlistDict::create());
    store.GetCurrentCalendarList();
    EXPECT_TRUE(titles().isEmpty());
}

} // namespace
