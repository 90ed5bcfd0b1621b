/*
 * Checks how the calendar stores of a Linux home are found, listed, titled, dated and published,
 * using real files in temporary folders. The store tests share one path: they write folders and
 * items, name them in store.chosenStores, and let a listing fill g_iCalCalendarsDict, whose keys
 * are the titles. Those titles are what configure() selects by, so a test that cannot foresee a
 * title lists first and selects afterwards. Publishing tests then assemble and compare the output
 * or the log with the items on disk. The remaining tests call the item reader, the store discovery
 * and the GNOME title and revision parsers directly, without a store.
 */
#include "builder/assembly_fixture.h"
#include "builder/calendar_assembly.h"
#include "configs/auto_publish.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "sources/gnome_calendars.h"
#include "sources/item_folder.h"
#include "sources/store_discovery.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <functional>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Where a first start looks, with a calendar service that answers or not.
StoreSearch searchFor(const QString& home, const QString& configHome, bool serviceAnswers)
{
    // The answer is the same whichever kind of store is asked about, so no test here depends on a
    // real service running.
    return {home, configHome, [serviceAnswers](const StoreKind&) { return serviceAnswers; }};
}

// Option bits: 1 prefix, 2 keep subjects, 4 keep notes, 8 keep to-dos (kKeepAll: 2 | 4 | 8).

QByteArray event(const QByteArray& uid, const QByteArray& summary)
{
    // The description repeats the summary, so event("1", "One") carries the note "note of One". A
    // summary is put in unescaped and must not hold commas, semicolons or line breaks.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nSUMMARY:" + summary + "\r\nDESCRIPTION:note of " + summary +
           "\r\nDTSTART:20260101T120000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The corpus lies beside the source tree and may be absent, so its users check for the file or
// cope with a failed copy.
QString corpus(const QString& relative)
{
    return QStringLiteral(DIZERUD_SOURCE_DIR) + u"/../shared/corpus/"_s + relative;
}

// Sets a file's times back, so a folder counts as settled rather than just written.
void setOld(const QString& path)
{
    // Both the access and the modification time are set. A failed ASSERT leaves only this helper:
    // the calling test is marked as failed but runs on.
    const struct utimbuf times
    {
        978307200, 978307200
    }; // 2001-01-01
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// The UID values of text, without the suffix a combined calendar gives them.
QSet<QString> uids(const QByteArray& text)
{
    // A set hides repeated UIDs, so a test that cares about duplicates must count the BEGIN:VEVENT
    // lines as well.
    QSet<QString> found;
    // The lazy group leaves an ending "-icp" to the optional suffix: "UID:k1-icp" gives "k1",
    // where a greedy group would keep the suffix. The "\r?" is needed because in multiline mode
    // "$" matches before the "\n", which would leave the "\r" of a CRLF line in the UID.
    static const QRegularExpression uid(u"^UID:(.*?)(-icp)?\\r?$"_s,
                                        QRegularExpression::MultilineOption);
    for (auto it = uid.globalMatch(QString::fromUtf8(text)); it.hasNext();)
        found.insert(it.next().captured(1));
    return found;
}

// The calendar stores of a home, read and published as a run does: the assembly's fixture with
// no store of a layout, so that each test names its stores.
class LinuxStoresTest : public AssemblyTest
{
protected:
    // Runs after the base fixture has set up its store. With the folder left in place, the titles
    // lists compared exactly in these tests could gain calendars that no test wrote.
    LinuxStoresTest()
    {
        store.g_theUsersCalFolder.clear();
        store.g_sysVersion = u"Leopard"_s;
    }

    QString at(const QString& relative) const { return home.path() + u'/' + relative; }

    // Hides the base fixture's configure, so tests here select calendars for the configuration
    // kName and need not name it. The base version has to be called by its qualified name.
    void configure(const std::map<QString, int>& selection)
    {
        AssemblyTest::configure(kName, selection);
    }
    // Keys come in the order in which the calendars were listed, and several tests compare that
    // order too.
    QStringList titles() const { return store.g_iCalCalendarsDict->keys(); }
    double timeOf(const QString& title) const
    {
        return store.g_iCalCalendarsDict->value(title).toReal();
    }
    QString logText() const { return QString::fromUtf8(readFile(logPath)); }
};

// vdirsyncer and khal write the vdirs here, as they do for users.
class RealToolsTest : public LinuxStoresTest
{
protected:
    // A skip in SetUp keeps the test body from running, so the tests may take the programs and the
    // corpus file for granted.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"vdirsyncer"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"khal"_s).isEmpty())
            GTEST_SKIP() << "vdirsyncer and khal are needed (scripts/install-deps.sh)";
        if (!QFileInfo::exists(corpus(u"ccs-calendarserver/Holidays.ics"_s)))
            GTEST_SKIP() << "the shared corpus is not present";
    }

    // Runs a program to its end and requires exit code 0. The ASSERTs leave only this function, so
    // after a failure the test continues with whatever files are there.
    void run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted()) << program.toStdString();
        process.write(input);
        // A program that reads more than the given input sees its end here instead of waiting for
        // an answer until the two minutes are up.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        ASSERT_EQ(process.exitCode(), 0)
            << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    }

    // Turns one .ics file into a vdir by syncing it with an empty folder: the "singlefile" side
    // holds all events together, the "filesystem" side gets one file per item. With collections =
    // null the two storages are paired directly, without subfolders.
    void syncCorpusFile(const QString& file, const QString& calendar)
    {
        QDir().mkpath(at(u"vdir/"_s + calendar));
        writeFile(at(u"vs.conf"_s),
                  "[general]\nstatus_path = \"" + at(u"vs-status/"_s).toUtf8() +
                      "\"\n[pair p]\na = \"a\"\nb = \"b\"\ncollections = null\n"
                      "[storage a]\ntype = \"singlefile\"\npath = \"" +
                      file.toUtf8() + "\"\n[storage b]\ntype = \"filesystem\"\npath = \"" +
                      at(u"vdir/"_s + calendar).toUtf8() + "\"\nfileext = \".ics\"\n");
        // vdirsyncer refuses to sync a pair it has not discovered, so the order of these two runs
        // matters. The input has a yes ready for each question about creating a storage.
        run(u"vdirsyncer"_s, {u"-c"_s, at(u"vs.conf"_s), u"discover"_s, u"p"_s}, "y\ny\n");
        run(u"vdirsyncer"_s, {u"-c"_s, at(u"vs.conf"_s), u"sync"_s});
    }

    // No run passes khal a path to its settings, so they have to lie in the khal folder of the
    // configuration directory that the environment names.
    void configureKhal(const QString& calendar)
    {
        QDir().mkpath(at(u"vdir/"_s + calendar));
        // The date and time formats must fit the arguments the tests give khal, such as 2026-12-20
        // and 10:00. Fixed zones and formats keep the outcome independent of the machine's locale.
        writeFile(at(u"config/khal/config"_s),
                  "[calendars]\n[[" + calendar.toUtf8() +
                      "]]\npath = " + at(u"vdir/"_s + calendar).toUtf8() +
                      "\ntype = calendar\n[locale]\ntimeformat = %H:%M\n"
                      "dateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                      "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                      "default_timezone = Europe/Berlin\nlocal_timezone = Europe/Berlin\n"
                      "[sqlite]\npath = " +
                      at(u"khal.db"_s).toUtf8() + "\n");
    }

    // Takes the expected UIDs from the files the tools wrote, whose names and, for khal, UIDs are
    // not known beforehand.
    QSet<QString> itemUids(const QString& calendar) const
    {
        QSet<QString> found;
        for (const QString& name : QDir(at(u"vdir/"_s + calendar)).entryList({u"*.ics"_s}))
            found.unite(uids(readFile(at(u"vdir/"_s + calendar + u'/' + name))));
        return found;
    }
};

// Two calendars with different options go into one publish: a synced one with everything kept and
// a prefix, and one made by khal without its notes. Counts and UID sets together show that nothing
// is lost, doubled or mixed up between them.
TEST_F(RealToolsTest, SyncedAndKhalMadeVdirsPublishExactlyTheirEventsWithTheirOptions)
{
    syncCorpusFile(corpus(u"ccs-calendarserver/Holidays.ics"_s), u"meetups"_s);
    writeFile(at(u"vdir/meetups/displayname"_s), "Family (shared)\n");
    configureKhal(u"khalcal"_s);
    // khal takes what follows "::" as the description, which gives the event a note that the
    // options below must hold back.
    run(u"khal"_s, {u"new"_s, u"-a"_s, u"khalcal"_s, u"2026-12-20"_s, u"10:00"_s, u"11:00"_s,
                    u"Dentist"_s, u"::"_s, u"a private note"_s});
    run(u"khal"_s,
        {u"new"_s, u"-a"_s, u"khalcal"_s, u"2026-12-21"_s, u"10:00"_s, u"11:00"_s, u"Cancelled"_s});
    // The input answers khal's prompts: D deletes the event found and y confirms it. Without
    // --show-past khal would offer only coming events, and the test would stop working once that
    // day is over.
    run(u"khal"_s, {u"edit"_s, u"--show-past"_s, u"Cancelled"_s}, "D\ny\n");
    // One file left means that the deletion reached the disk, so the missing "Cancelled" further
    // down is no accident of publishing.
    ASSERT_EQ(QDir(at(u"vdir/khalcal"_s)).entryList({u"*.ics"_s}).size(), 1);

    store.chosenStores = {{u"vdir"_s, at(u"vdir"_s)}};
    prefixes->set(u"Family (shared)"_s, u"Fam: "_s);
    // kKeepAll | 1 is 15, everything with a prefix. 2 | 8 is 10, subjects and to-dos without bit
    // 4, so khal's note must not appear.
    configure({{u"Family (shared)"_s, kKeepAll | 1}, {u"khalcal"_s, 2 | 8}});
    ASSERT_TRUE(assemble()) << logText().toStdString();
    // The order follows the folder names, khalcal before meetups. Sorted by title, "Family
    // (shared)" would come first.
    EXPECT_EQ(titles(), (QStringList{u"khalcal"_s, u"Family (shared)"_s}));

    const QByteArray published = output();
    const QSet<QString> family = itemUids(u"meetups"_s);
    EXPECT_EQ(family.size(), 47);
    EXPECT_EQ(uids(published), family + itemUids(u"khalcal"_s));
    // The 47 synced events and the one left in khalcal. The UID set above could not show an event
    // published twice.
    EXPECT_EQ(published.count("BEGIN:VEVENT"), 48);
    // Again 47 and not 48: the prefix belongs to one calendar and must not spill over to Dentist.
    EXPECT_EQ(published.count("SUMMARY:Fam: "), 47);
    EXPECT_TRUE(published.contains("SUMMARY:Dentist"));
    EXPECT_FALSE(published.contains("a private note"));
    EXPECT_FALSE(published.contains("Cancelled"));
    EXPECT_EQ(published.count("BEGIN:VCALENDAR"), 1);
}

// One calendar per file, titled by its X-WR-CALNAME or else its name, read whole like a
// single-file calendar: KOrganizer's std.ics, or a folder of exports.
TEST_F(LinuxStoresTest, IcsFilesAreCalendarsOfTheirOwn)
{
    const QByteArray std = "BEGIN:VCALENDAR\nPRODID:-//K Desktop Environment//NONSGML//EN\n"
                           "VERSION:2.0\nBEGIN:VEVENT\nUID:k1\nSUMMARY:Choir\nEND:VEVENT\n"
                           "BEGIN:VTODO\nUID:k2\nSUMMARY:Tickets\nEND:VTODO\nEND:VCALENDAR\n";
    writeFile(at(u"kde/std.ics"_s), std);
    writeFile(at(u"exports/work.ics"_s),
              "BEGIN:VCALENDAR\nX-WR-CALNAME:Office\nBEGIN:VEVENT\nUID:w1\nSUMMARY:Standup\n"
              "END:VEVENT\nEND:VCALENDAR\n");
    writeFile(at(u"exports/notes.txt"_s), "not a calendar");
    // QFile::copy creates no folders, so this has to follow the writes that made exports. Without
    // the corpus it returns false and the test goes on with one calendar fewer.
    const bool haveCorpus =
        QFile::copy(corpus(u"kcalendarcore/AppleICal_1.5.ics"_s), at(u"exports/apple.ics"_s));
    // A store of this kind may be a single file or a folder; here there is one of each.
    store.chosenStores = {{u"ics"_s, at(u"kde/std.ics"_s)}, {u"ics"_s, at(u"exports"_s)}};

    store.GetCurrentCalendarList();
    QStringList expected{u"std"_s, u"Office"_s};
    // Files of a folder are listed by name, so apple.ics stands before work.ics and lands between
    // "std" and "Office". The fallback "apple" covers a file without a calendar name. notes.txt
    // yields no title at all.
    if (haveCorpus)
        expected.insert(1, icsCalendarName(at(u"exports/apple.ics"_s)).value_or(u"apple"_s));
    EXPECT_EQ(titles(), expected);

    configure({{u"std"_s, kKeepAll}, {u"Office"_s, 2}});
    ASSERT_TRUE(assemble());
    const QByteArray published = output();
    // The apple calendar is listed but not selected, so none of its UIDs may show up. k2 is the
    // to-do, kept because std has bit 8.
    EXPECT_EQ(uids(published), (QSet<QString>{u"k1"_s, u"k2"_s, u"w1"_s}));
    // The single-file rules: the source's calendar-level lines stay out of the combined header.
    EXPECT_FALSE(published.contains("X-WR-CALNAME:Office"));
    EXPECT_FALSE(published.contains("PRODID:-//K Desktop"));
}

// Titles are the keys under which configurations remember their choices, so they have to be unique
// and come out the same on each run.
TEST_F(LinuxStoresTest, SameTitleInALaterStoreIsToldApartByTheStoreName)
{
    for (const QString& root : {u"a/cals"_s, u"b/more"_s, u"c/cals"_s}) {
        writeFile(at(root + u"/work/displayname"_s), "Work\n");
        writeFile(at(root + u"/work/1.ics"_s), event(root.toUtf8(), "In " + root.toUtf8()));
    }
    writeFile(at(u"b/more/home/2.ics"_s), event("h", "Home"));
    writeFile(at(u"b/more/home2/displayname"_s), "home\n"); // the same title in one store
    const QList<StoreLocation> stores = {
        {u"vdir"_s, at(u"a/cals"_s)}, {u"vdir"_s, at(u"b/more"_s)}, {u"vdir"_s, at(u"c/cals"_s)}};
    // The first store keeps the plain "Work". In b/more, home2 also calls itself "home" and gets
    // its folder name added, while its Work gets the store's folder name, "more". The folder name
    // of c/cals is shared with a/cals and would not tell them apart, so there the whole path is
    // shown.
    const QStringList expected{u"Work"_s, u"home"_s, u"home (home2)"_s, u"Work (more)"_s,
                               u"Work ("_s + at(u"c/cals"_s) + u')'};
    store.chosenStores = stores;
    store.GetCurrentCalendarList();
    EXPECT_EQ(titles(), expected);

    // Another run reads the same keys; each leads to its own store's data.
    CalendarStore again{log, &current};
    // A separate store object with nothing listed yet, so equal titles cannot come from what the
    // first one remembered.
    again.chosenStores = stores;
    again.GetCurrentCalendarList();
    EXPECT_EQ(again.g_iCalCalendarsDict->keys(), expected);
    // The lookup ignores case: "work (MORE)" has to lead to "Work (more)", and to the folder in
    // b/more rather than to either namesake.
    const std::optional<CalendarSource> source = again.findCalendarSource(u"work (MORE)"_s);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->path, at(u"b/more/work"_s));
    EXPECT_TRUE(source->perEvent);
}

// One kind of damage to an otherwise good calendar, and what the log must say about it.
struct BadInput
{
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    // Called with the calendar's folder once good.ics is in it, and before the first listing.
    std::function<void(const QString& calendar)> make;
    QString message; // a part of what the log says; empty: nothing
};

class BadInputTest : public LinuxStoresTest, public ::testing::WithParamInterface<BadInput>
{};

// Whatever is wrong, the rest of the calendar still publishes and the user is told what was
// passed over.
TEST_P(BadInputTest, PassesOverWhatCannotBeReadAndPublishesTheRest)
{
    const QString calendar = at(u"vdir/cal"_s);
    writeFile(calendar + u"/good.ics"_s, event("good", "Good"));
    GetParam().make(calendar);
    store.chosenStores = {{u"vdir"_s, at(u"vdir"_s)}};
    store.GetCurrentCalendarList();
    // The title is taken from the listing because some rows write a displayname. If nothing was
    // listed, value(0) gives an empty string and the assembly below reports the failure, where an
    // index would crash.
    const QString title = titles().value(0);
    configure({{title, kKeepAll}});

    ASSERT_TRUE(assemble()) << logText().toStdString();
    // Equality rather than contains: the good event must be there, and nothing may come from the
    // damaged entry.
    EXPECT_EQ(uids(output()), QSet<QString>{u"good"_s});
    EXPECT_TRUE(logText().contains(GetParam().message)) << logText().toStdString();
}

// The messages start at /vdir because the temporary home above it differs from run to run. The two
// link rows stop after the colon and so leave the wording of the reason open.
INSTANTIATE_TEST_SUITE_P(
    Items, BadInputTest,
    ::testing::Values(
        BadInput{"BinaryItem",
                 [](const QString& c) {
                     // The literal is split because "\x7fE" would be read as one longer hex
                     // number. The length of 6 is given since the text holds a NUL, at which a
                     // plain C string would end: one byte for \x7f, three for ELF, then \0 and \1.
                     writeFile(c + u"/z.ics"_s, QByteArray("\x7f"
                                                           "ELF\0\1",
                                                           6));
                 },
                 u"/vdir/cal/z.ics': not a calendar (binary data)"_s},
        BadInput{"FolderItem", [](const QString& c) { QDir().mkpath(c + u"/x.ics"_s); },
                 u"/vdir/cal/x.ics': a folder, not a calendar"_s},
        BadInput{"SymlinkLoop",
                 [](const QString& c) { QFile::link(c + u"/loop.ics"_s, c + u"/loop.ics"_s); },
                 u"/vdir/cal/loop.ics': "_s},
        BadInput{"DanglingLink",
                 [](const QString& c) { QFile::link(c + u"/gone"_s, c + u"/gone.ics"_s); },
                 u"/vdir/cal/gone.ics': "_s},
        BadInput{"DisplayNameWithNewline",
                 [](const QString& c) { writeFile(c + u"/displayname"_s, "Two\nlines\n"); },
                 u"/vdir/cal/displayname'; the calendar is called by its folder's name"_s},
        BadInput{"DisplayNameWithNul",
                 [](const QString& c) { writeFile(c + u"/displayname"_s, QByteArray("A\0B", 3)); },
                 u"/vdir/cal/displayname'"_s},
        BadInput{"HugeDisplayName",
                 [](const QString& c) {
                     // Ten mebibytes without a line break, so looking for the end of the first
                     // line does not bound the reading.
                     writeFile(c + u"/displayname"_s, QByteArray(10 * 1024 * 1024, 'x'));
                 },
                 u"/vdir/cal/displayname'"_s}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(LinuxStoresTest, UnusableStoresAreNamedWhileTheOthersAreRead)
{
    writeFile(at(u"vdir/cal/1.ics"_s), event("1", "One"));
    writeFile(at(u"a-file"_s), "x");
    // The last entry names the folder of the third one again, with a trailing slash and another
    // kind. It still counts as the same store, and the earlier entry is the one that is read.
    store.chosenStores = {{u"vdir"_s, at(u"missing"_s)},
                          {u"vdir"_s, at(u"a-file"_s)},
                          {u"vdir"_s, at(u"vdir"_s)},
                          {u"ics"_s, at(u"vdir/"_s)}};
    store.GetCurrentCalendarList();
    EXPECT_EQ(titles(), QStringList{u"cal"_s});
    // One message per unusable entry, in the order of the list. The usable third entry adds none.
    EXPECT_EQ(
        store.storeProblems(),
        (QStringList{u"Calendar store '"_s + at(u"missing"_s) + u"' (vdir) is missing"_s,
                     u"Calendar store '"_s + at(u"a-file"_s) + u"' (vdir) is not a folder"_s,
                     u"Calendar store '"_s + at(u"vdir/"_s) + u"' is listed twice; read once"_s}));
}

// Adding, editing or removing an item, or retitling the calendar, makes it newer, and an
// untouched folder is not looked into again.
TEST_F(LinuxStoresTest, ChangesOfItemsAndTitleMakeTheCalendarNewer)
{
    const QString calendar = at(u"vdir/cal"_s);
    writeFile(calendar + u"/1.ics"_s, event("1", "One"));
    writeFile(calendar + u"/2.ics"_s, event("2", "Two"));
    writeFile(calendar + u"/displayname"_s, "Cal\n");
    // Has to come after all the writes, since creating a file renews the modification time of its
    // folder.
    for (const QString& path : QStringList{calendar + u"/1.ics"_s, calendar + u"/2.ics"_s,
                                           calendar + u"/displayname"_s, calendar})
        setOld(path);
    store.chosenStores = {{u"vdir"_s, at(u"vdir"_s)}};
    store.GetCurrentCalendarList();
    const double settled = timeOf(u"Cal"_s);
    EXPECT_DOUBLE_EQ(settled, secondsSince1904(QDateTime::fromSecsSinceEpoch(978307200)));

    // The "new title" entry writes the same text again on purpose: a different one would change
    // the key, and timeOf("Cal") would find nothing. What counts there is the newer displayname
    // file.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"removed item", [&] { ASSERT_TRUE(QFile::remove(calendar + u"/2.ics"_s)); }},
        {"added item", [&] { writeFile(calendar + u"/3.ics"_s, event("3", "Three")); }},
        {"new title", [&] { writeFile(calendar + u"/displayname"_s, "Cal\n"); }},
        // The folder's time stays as it was for these two.
        {"item edited in place",
         [&] {
             // The file object ends with the lambda, which flushes and closes it, so the new bytes
             // are on disk before the next listing.
             QFile item(calendar + u"/1.ics"_s);
             ASSERT_TRUE(item.open(QIODevice::Append));
             ASSERT_GT(item.write("X-EDITED:1\r\n"), 0);
         }},
        {"item touched",
         [&] {
             // setFileTime works only on an open file. ReadWrite opens it without emptying it, so
             // the content stays as it was and only the time differs.
             QFile item(calendar + u"/1.ics"_s);
             ASSERT_TRUE(item.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 item.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
         }},
    };
    for (const auto& [what, change] : changes) {
        // The names are read afresh each round because earlier changes removed 2.ics and added
        // 3.ics. Setting everything back keeps one round's change from passing for the next one's.
        for (const QString& name : QDir(calendar).entryList(QDir::Files))
            setOld(calendar + u'/' + name);
        setOld(calendar);
        store.GetCurrentCalendarList();
        // Shows that the reset worked, so a later time after change() can come from that change
        // alone.
        ASSERT_DOUBLE_EQ(timeOf(u"Cal"_s), settled) << what;
        change();
        store.GetCurrentCalendarList();
        EXPECT_GT(timeOf(u"Cal"_s), settled) << what;
    }
}

TEST(CalendarItems, ItemsOfEverySizeReadWholeInTheOrderGiven)
{
    TempHome home;
    // The sizes cover an empty file, a small one, exactly 64 KiB and 3 MiB, so that reading in
    // blocks meets both an exact end and many refills.
    const QList<std::pair<QByteArray, qsizetype>> items = {
        {"empty.ics", 0}, {"b.ics", 100}, {"edge.ics", 64 * 1024}, {"big.ics", 3 * 1024 * 1024}};
    for (const auto& [name, size] : items) {
        QByteArray text(size, 'a');
        // Puts a digit at each 50th byte: '0' at 0, '1' at 50, and '0' again at 500. A 64 KiB
        // block lost or repeated shifts the pattern by 36 bytes, as 65536 is 131 * 500 + 36, and
        // the comparison fails.
        for (qsizetype i = 0; i < size; i += 50)
            text[i] = char('0' + (i / 50) % 10);
        writeFile(home.path() + u'/' + QString::fromLatin1(name), text);
    }
    QStringList problems;
    CalendarItems reader(home.path(), {"b.ics", "missing.ics", "big.ics", "empty.ics", "edge.ics"},
                         [&](const QString& problem) { problems.append(problem); });
    // The order given to the reader without missing.ics, which is reported and stepped over.
    // Sorting by name or size would give a different order.
    QList<QByteArray> order{"b.ics", "big.ics", "empty.ics", "edge.ics"};
    for (const QByteArray& name : order) {
        QIODevice* item = reader.next();
        ASSERT_NE(item, nullptr) << name.toStdString();
        QByteArray read;
        // 7000 does not divide 64 KiB (nine reads leave 2536 bytes), so reads do not line up with
        // blocks of that size.
        char buffer[7000];
        // Ends at 0 for the end of the item and at -1 for an error. For empty.ics the first read
        // already gives 0, yet next() must still have returned a device for it.
        for (qint64 got = 0; (got = item->read(buffer, sizeof buffer)) > 0;)
            read.append(buffer, got);
        EXPECT_EQ(read, readFile(home.path() + u'/' + QString::fromLatin1(name)))
            << name.toStdString();
    }
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.value(0).contains(u"missing.ics"_s));
}

// Pipes, devices and sockets among the items are named and passed over: reading one could wait
// forever for a writer, or never end.
TEST(CalendarItems, OnlyRegularFilesAreRead)
{
    TempHome home;
    writeFile(home.path() + u"/a.ics"_s, "BEGIN:VCALENDAR\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.path() + u"/pipe.ics"_s).constData(), 0600), 0);
    // The link's own name looks like any item, so what it leads to has to be examined. The target
    // comes first in QFile::link.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, home.path() + u"/zero.ics"_s));
    QStringList problems;
    CalendarItems reader(home.path(), {"pipe.ics", "zero.ics", "a.ics"},
                         [&](const QString& problem) { problems.append(problem); });
    // A single call has to get past both the pipe and the device before it returns a.ics.
    QIODevice* item = reader.next();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->readAll(), "BEGIN:VCALENDAR\n");
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_EQ(problems,
              (QStringList{u"Skipped '"_s + home.path() + u"/pipe.ics': a pipe, not a file"_s,
                           u"Skipped '"_s + home.path() + u"/zero.ics': a device, not a file"_s}));
}

// The forms a khal "path" is written in: each finds the calendars, and the store holding them.
struct KhalPath
{
    const char* name;
    // Written into the khal settings exactly as it stands, quotes included.
    const char* path;
    QStringList calendars; // below the home folder
};

class KhalPathTest : public ::testing::TestWithParam<KhalPath>
{};

TEST_P(KhalPathTest, FindsTheCalendarsAndTheirStore)
{
    TempHome home;
    const QString h = home.path() + u"/home"_s;
    // Both folders exist in each row, so a row that names only work also shows that its neighbour
    // is not picked up.
    for (const QString& folder : {u"/vd/home"_s, u"/vd/work"_s})
        QDir().mkpath(h + folder);
    writeFile(home.path() + u"/config/khal/config"_s,
              "[calendars]\n  [[c]]\n    path = " + QByteArray(GetParam().path) +
                  "\n    type = discover\n");

    QStringList expected;
    for (const QString& calendar : GetParam().calendars)
        expected.append(h + calendar);
    EXPECT_EQ(khalCalendarFolders(home.path() + u"/config/khal/config"_s, h), expected);
    const QList<StoreLocation> stores =
        findExistingStores({u"leopard"_s, h + u"/Library/Calendars"_s},
                           searchFor(h, home.path() + u"/config"_s, false));
    // The store is the parent of the calendars found, so the forms that match two folders still
    // give one entry. The Library folder was not created here and therefore does not appear.
    EXPECT_EQ(stores, (QList<StoreLocation>{{u"vdir"_s, h + u"/vd"_s}}));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KhalPathTest,
    ::testing::Values(
        KhalPath{"Plain", "~/vd/work", {u"/vd/work"_s}},
        KhalPath{"TrailingSlash", "~/vd/work/", {u"/vd/work"_s}},
        KhalPath{"GlobWithSlash", "~/vd/*/", {u"/vd/home"_s, u"/vd/work"_s}},
        KhalPath{"HomeVariable", "$HOME/vd/work", {u"/vd/work"_s}},
        KhalPath{"HomeVariableInBraces", "\"${HOME}/vd/*/\"", {u"/vd/home"_s, u"/vd/work"_s}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StoreDiscovery, KhalCalendarsAndHomeCalendarsAreFoundOnce)
{
    TempHome home;
    const QString h = home.path() + u"/home"_s;
    for (const QString& folder : {u"/.calendars/a"_s, u"/.calendars/b"_s, u"/khal/x/one"_s,
                                  u"/khal/y/two"_s, u"/contacts/people"_s, u"/Library/Calendars"_s})
        QDir().mkpath(h + folder);
    // Besides the two usable entries there is a birthdays calendar, a path that does not exist,
    // and a path outside the calendars section. None of these may be returned.
    writeFile(home.path() + u"/config/khal/config"_s,
              "[calendars]\n"
              "  [[a]]\n    path = ~/.calendars/a\n    type = calendar\n"
              "  [[found]]\n    path = \"~/khal/*/*\"  \n    type = discover\n"
              "  [[people]]\n    path = ~/contacts/people\n    type = birthdays\n"
              "  [[gone]]\n    path = ~/nowhere # a comment\n"
              "[locale]\n  path = ~/contacts\n");

    // .calendars/b is absent because khal's settings do not mention it. It is reached through its
    // parent folder in the search below.
    EXPECT_EQ(khalCalendarFolders(home.path() + u"/config/khal/config"_s, h),
              (QStringList{h + u"/.calendars/a"_s, h + u"/khal/x/one"_s, h + u"/khal/y/two"_s}));
    // A pipe in the settings' place is never read: nobody would ever write to it.
    const QString pipe = home.path() + u"/config/khal/pipe"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(khalCalendarFolders(pipe, h).isEmpty());
    const QList<StoreLocation> expected{{u"leopard"_s, h + u"/Library/Calendars"_s},
                                        {u"vdir"_s, h + u"/.calendars"_s},
                                        {u"vdir"_s, h + u"/khal/x"_s},
                                        {u"vdir"_s, h + u"/khal/y"_s}};
    const StoreLocation mac{u"leopard"_s, h + u"/Library/Calendars"_s};
    EXPECT_EQ(findExistingStores(mac, searchFor(h, home.path() + u"/config"_s, false)), expected);
    // The GNOME calendars come last, when their service answers.
    EXPECT_EQ(findExistingStores(mac, searchFor(h, home.path() + u"/config"_s, true)),
              (expected + QList<StoreLocation>{{u"gnome"_s, u"GNOME"_s}}));
}

// With no calendar service to answer, the GNOME calendars a configuration chose stay chosen, and
// its published copy is not replaced by one without them.
TEST_F(AssemblyTest, ChoicesOfAnUnansweringGnomeStoreAreKept)
{
    // No socket exists at this address, so connecting fails whether or not the machine has a
    // session bus of its own.
    home.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path().toUtf8() + "/no-bus");
    const QString vdir = home.path() + u"/vdir"_s;
    writeFile(vdir + u"/home/e1.ics"_s, kEventFile);
    store.chosenStores = {{u"vdir"_s, vdir}, {u"gnome"_s, u"GNOME"_s}};
    // "Family" is in no store that can be read here: it stands for a GNOME calendar chosen while
    // the service still answered.
    const DictPtr record = configure(kName, {{u"home"_s, kKeepAll}, {u"Family"_s, kKeepAll}});
    record->set(u"import"_s, true);
    // Not calendar text, so any rewriting of the file would show in the comparison.
    writeFile(outputPath(), "the last good copy");

    EXPECT_FALSE(assemble());
    EXPECT_EQ(output(), "the last good copy");
    ASSERT_EQ(store.storeProblems().size(), 1);
    EXPECT_TRUE(store.storeProblems().first().startsWith(u"GNOME calendars are not available: "_s));
    EXPECT_TRUE(store.g_iCalCalendarsDict->contains(u"home"_s));

    AutoPublisher autoPublisher(log, prefs, current, store, clock);
    // Called for what it might do to the record, not for its result: looking at the configuration
    // must not drop the calendar that is missing from the listing.
    autoPublisher.GetCalendarStatus(kName);
    EXPECT_EQ(Preferences::Keys(*record->dict(u"selectedCalendars"_s)),
              (QStringList{u"Family"_s, u"home"_s}));
}

// Display names of the GNOME calendar service as the list shows them.
TEST(GnomeTitles, ControlCharactersNeverReachTheList)
{
    // Tabs, line breaks and other control characters become spaces, and the ends are trimmed. Of
    // the escape sequence only the escape character goes, which leaves "[31m" as plain text, and a
    // name of nothing but such characters gives an empty title.
    const struct
    {
        QString name, title;
    } rows[] = {
        {u"Family"_s, u"Family"_s},
        {u"  Work\t(Office)\n"_s, u"Work (Office)"_s},
        {u"Bell\u0007Ring\u001b[31m"_s, u"Bell Ring [31m"_s},
        {u"\r\n\t"_s, QString()},
        {u"Caf\u00e9 \u2013 Z\u00fcrich"_s, u"Caf\u00e9 \u2013 Z\u00fcrich"_s},
    };
    for (const auto& row : rows)
        EXPECT_EQ(gnomeListTitle(row.name), row.title) << row.name.toStdString();
}

// Revisions name the moment of the change: the local calendars' and the cached accounts' forms.
TEST(GnomeTitles, RevisionsGiveTheTimeOfTheChange)
{
    // The same instant in Unix seconds is 1797228193, the number used in the third row: 20801 days
    // of 86400 seconds plus 21793 for 06:03:13.
    const QDateTime moment(QDate(2026, 12, 14), QTime(6, 3, 13), Qt::UTC);
    // The number in brackets does not affect the time, but it has to be there: the fourth-last and
    // later rows show that an empty text, a bare counter, a time without counter and a word give
    // no time instead of a wrong one.
    const struct
    {
        QByteArray revision;
        std::optional<QDateTime> time;
    } rows[] = {
        {"2026-12-14T06:03:13Z(3)", moment},
        {"2026-12-14T06:03:13.250000Z(12)", moment.addMSecs(250)},
        {"1797228193(7)", moment},
        {"", std::nullopt},
        {"(3)", std::nullopt},
        {"2026-12-14T06:03:13Z", std::nullopt},
        {"yesterday(1)", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(gnomeRevisionTime(row.revision), row.time) << row.revision.toStdString();
}

} // namespace
