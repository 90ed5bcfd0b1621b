/*
 * Checks how chosen source calendars are filtered and merged into one published file, and that a
 * run that fails leaves the file published before as it was. Output, statuses and folder contents
 * are mostly compared whole, so an extra line, message or leftover file fails a test. The layout
 * tests repeat for each store layout. The failure table feeds two tests: one runs as a publish run
 * does and looks at what the user sees, the other calls the assembly directly and looks at the
 * reason it returns. Expected headers carry the fixture's starting time, so a test that runs twice
 * must mind the clock.
 */
#include "assembly_fixture.h"
#include "plist/xml_dictionary.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <functional>
#include <map>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

class AssemblyLayoutTest : public AssemblyTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // Runs after the constructor of AssemblyTest and so replaces the Tiger set there.
    AssemblyLayoutTest() { store.g_sysVersion = QString::fromLatin1(GetParam()); }
};

TEST_P(AssemblyLayoutTest, WritesHeaderTodayAndSourceLines)
{
    configure(kName, {{u"Work"_s, kKeepAll}}, true);
    addCalendar(u"Work"_s, {kEventFile});

    ASSERT_TRUE(assemble());

    // The TODAY UID is pinned: were it to change with a new version, subscribers would see the
    // day marked twice.
    const QByteArray stamp = startedAt.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1();
    // The day is a literal because the manual clock starts on 13 December 2026. DTEND is
    // exclusive, so an event lasting that one day ends on the 14th. The TODAY event stands before
    // the events of the sources.
    EXPECT_EQ(output().toStdString(), QByteArray(header() +
                                                 "BEGIN:VEVENT\n"
                                                 "UID:2EB52A66-DEA3-587B-B76A-DA5CB6C5C1BA\n"
                                                 "DTSTAMP:" +
                                                 stamp +
                                                 "\n"
                                                 "SEQUENCE:0\n"
                                                 "SUMMARY:TODAY\n"
                                                 "DTSTART;VALUE=DATE:20261213\n"
                                                 "DTEND;VALUE=DATE:20261214\n"
                                                 "TRANSP:TRANSPARENT\n"
                                                 "END:VEVENT\n" +
                                                 kEventFiltered + "END:VCALENDAR\n")
                                          .toStdString());
    // TODAY is written without a status of its own; only source calendars are announced.
    EXPECT_EQ(presenter.statuses, QStringList{u"Processing 'Work'"_s});
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_EQ(folderItems(), QStringList{kName + u".ics"_s});
    EXPECT_TRUE(logLines().contains(u"adding TODAY"_s));
}

TEST_P(AssemblyLayoutTest, CalendarsFollowInTitleOrderAndOrphansAreRemovedForGood)
{
    // By character code these titles run Beta, Gone, alpha, so alpha before Beta in the output
    // cannot come from the order of the map. Only alpha has bit 1, which makes its prefix apply.
    configure(kName, {{u"Beta"_s, kKeepAll}, {u"Gone"_s, kKeepAll}, {u"alpha"_s, 1 | kKeepAll}});
    prefixes->set(u"alpha"_s, u"\u00c4: "_s);
    // Neither source has an END:VCALENDAR; the single one in the output is written by the
    // assembly.
    addCalendar(u"Beta"_s, {"BEGIN:VCALENDAR\nBEGIN:VTODO\nX-B:1\nEND:VTODO\n"});
    addCalendar(u"alpha"_s, {"BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\n"});

    // Missed by one reading of the store: nothing is published without it, and it stays chosen.
    ASSERT_FALSE(assemble());
    EXPECT_TRUE(presenter.statuses.contains(
        u"Could not read 'Gone': not found; it is looked for once more before it is dropped"_s));
    EXPECT_TRUE(
        current.g_calendarsDict->dict(kName)->dict(u"selectedCalendars"_s)->contains(u"Gone"_s));
    // The run stops before anything is published, even though Beta and alpha could be read.
    EXPECT_FALSE(QFile::exists(outputPath()));
    // The checks below are about the second run only. The clock is then set as far before the
    // start as the first run moved it past: 3 seconds late becomes 3 seconds early. The header
    // matches only if the second run uses up that time before stamping it.
    presenter.statuses.clear();
    // The header below is stamped with the moment the test started.
    clock.setNow(startedAt.addMSecs(-startedAt.msecsTo(clock.now())));

    // Missed by the next one too: gone for good.
    ASSERT_TRUE(assemble());

    EXPECT_EQ(output().toStdString(),
              QByteArray(header() +
                         "BEGIN:VEVENT\nSUMMARY:\xc3\x84: x\nEND:VEVENT\nBEGIN:VTODO\nX-B:1\n"
                         "END:VTODO\nEND:VCALENDAR\n")
                  .toStdString());
    // Title order ignores letter case.
    EXPECT_EQ(presenter.statuses, (QStringList{u"Processing 'alpha'"_s, u"Processing 'Beta'"_s}));
    EXPECT_TRUE(logLines().contains(u"orphaned calendar, removing (Gone)"_s));
    // The removal has to reach the preferences file, or the orphan would be back at the next
    // start. keys() lists Beta before alpha, which is the dictionary's order and not the title
    // order above.
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    EXPECT_EQ(saved.dict(u"calendars"_s)->dict(kName)->dict(u"selectedCalendars"_s)->keys(),
              (QStringList{u"Beta"_s, u"alpha"_s}));
}

// The layout name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, AssemblyLayoutTest,
                         ::testing::Values("Leopard", "Tiger", "Panther"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(AssemblyTest, EventFilesMergeIntoOneCalendar)
{
    // Only this kind of layout stores one file per event; under the default Tiger the second and
    // third entries would not be written.
    store.g_sysVersion = u"Leopard"_s;
    configure(kName, {{u"Work"_s, kKeepAll}});
    // The empty file sits in the middle to show that it is skipped and logged without ending the
    // merge.
    addCalendar(u"Work"_s, {kEventFile, "", kEventFile});

    ASSERT_TRUE(assemble());

    // Both copies have the same UID and both stay: events are not compared with each other.
    EXPECT_EQ(
        output().toStdString(),
        QByteArray(header() + kEventFiltered + kEventFiltered + "END:VCALENDAR\n").toStdString());
    EXPECT_TRUE(logLines().contains(u"****the Event is empty"_s));
}

// Subscribers read one calendar: its name, zone and method are the configuration's, whatever the
// sources say, and a zone the sources share is defined once.
TEST_F(AssemblyTest, SourcesBringTheirComponentsOnly)
{
    // Auto is on, hence the refresh of PT1H in the expected header.
    configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}}, false, true);
    // The line " notes" continues X-WR-CALDESC. Dropping the property without its continuation
    // would leave a stray line in the output.
    const QByteArray source = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Other//EN\n"
                              "METHOD:REQUEST\nX-WR-CALNAME;VALUE=TEXT:Work\n"
                              "X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris\nX-WR-CALDESC:Private\n"
                              " notes\nBEGIN:VTIMEZONE\nTZID:Europe/Paris\nEND:VTIMEZONE\n"
                              "BEGIN:VEVENT\nUID:a\nEND:VEVENT\nEND:VCALENDAR\n";
    addCalendar(u"A"_s, {source});
    addCalendar(u"B"_s, {source});

    ASSERT_TRUE(assemble());

    // The shared zone appears once, while the event appears once for each source although the UIDs
    // are equal.
    EXPECT_EQ(output().toStdString(),
              QByteArray(header(kName, "PT1H") +
                         "BEGIN:VTIMEZONE\nTZID:Europe/Paris\nEND:VTIMEZONE\n"
                         "BEGIN:VEVENT\nUID:a-icp\nEND:VEVENT\n"
                         "BEGIN:VEVENT\nUID:a-icp\nEND:VEVENT\nEND:VCALENDAR\n")
                  .toStdString());
}

// The TODAY event of one feed is the same event every day, and another feed's is another event.
TEST_F(AssemblyTest, TodayEventIsOnePerConfiguration)
{
    // With MultilineOption ^ and $ match at every line. The first match is the UID of TODAY,
    // because that event comes before those of the sources.
    static const QRegularExpression uidLine(u"^UID:(.*)$"_s, QRegularExpression::MultilineOption);
    // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and does not compile in a
    // lambda that returns one.
    const auto todayUid = [this](const QString& name) {
        EXPECT_TRUE(assemble(name));
        return uidLine.match(QString::fromUtf8(output(name))).captured(1);
    };
    configure(kName, {{u"Work"_s, kKeepAll}}, true);
    configure(u"Other"_s, {{u"Work"_s, kKeepAll}}, true);
    addCalendar(u"Work"_s, {kEventFile});

    const QString first = todayUid(kName);
    // Another day and another year: the dates of the event must move while its UID stays.
    clock.setNow(QDateTime(QDate(2027, 3, 1), QTime(8, 0), Qt::LocalTime));
    EXPECT_EQ(todayUid(kName), first);
    EXPECT_TRUE(output().contains("DTSTART;VALUE=DATE:20270301\nDTEND;VALUE=DATE:20270302\n"));
    EXPECT_NE(todayUid(u"Other"_s), first);
    // Without a UID line both captures would be empty and the equality above would hold for
    // nothing.
    EXPECT_FALSE(first.isEmpty());
}

// The name is the user's own text; the characters that separate values are escaped in it.
TEST_F(AssemblyTest, NameAndZoneAreTextValues)
{
    // The comma, the semicolon and the backslash each get a backslash in front, so "work; "
    // becomes "work\; " and "\x" becomes "\\x". The name is also the file name, so it must not
    // hold a slash.
    const QString name = u"Home, work; \u00c4\\x"_s;
    // The colon stays as it is: iCalendar text does not escape it.
    zone = u"GMT+5:30"_s;
    configure(name, {{u"Work"_s, kKeepAll}});
    addCalendar(u"Work"_s, {kEventFile});

    ASSERT_TRUE(assemble(name));

    EXPECT_TRUE(output(name).contains("\nX-WR-CALNAME;VALUE=TEXT:Home\\, work\\; \xc3\x84\\\\x\n"
                                      "X-WR-TIMEZONE;VALUE=TEXT:GMT+5:30\n"))
        << output(name).toStdString();
}

// However a source opens, its first event goes through the same privacy options as the rest.
TEST_F(AssemblyTest, SourceWithoutCalendarBeginKeepsItsNotesPrivate)
{
    // Subjects and to-dos are kept, but bit 4 is left out, so notes must go.
    configure(kName, {{u"Work"_s, 2 | 8}});
    // A byte order mark and a blank line come before the event, and the description runs on in a
    // line that starts with a tab. Both description lines have to disappear.
    addCalendar(u"Work"_s, {"\xef\xbb\xbf\r\nBEGIN:VEVENT\r\nUID:e1\r\nDESCRIPTION:secret\r\n"
                            "\tfolded\r\nEND:VEVENT\r\n"});

    ASSERT_TRUE(assemble());

    EXPECT_EQ(output().toStdString(),
              QByteArray(header() + "BEGIN:VEVENT\nUID:e1-icp\nEND:VEVENT\nEND:VCALENDAR\n")
                  .toStdString());
    const QStringList logged = logLines();
    EXPECT_TRUE(logged.contains(u"**** missing 'BEGIN:VCALENDAR' got (BEGIN:VEVENT)"_s));
    // Five lines run from BEGIN:VEVENT to END:VEVENT, the continuation included. The opening line
    // is therefore handled as content, unlike a BEGIN:VCALENDAR, which is not counted.
    EXPECT_TRUE(logged.contains(u"loop count: 5"_s));
}

// One way for a run to fail: arrange sets it up on the fixture, and the other fields say what must
// be seen and returned.
struct FailureCase
{
    const char* name;
    std::function<void(AssemblyTest&)> arrange;
    // Left empty, the case runs on kName.
    QString configuration;
    // The whole list in order, progress first; a reason returned as statusText must be the last
    // entry.
    QStringList statuses;
    // Empty means that no alert may be shown, not that the alert goes unchecked.
    QString alert;
    // Empty means that the log is not checked.
    QString logLine;
    AssemblyResult::Outcome outcome;
};

class AssemblyFailureTest : public AssemblyTest, public ::testing::WithParamInterface<FailureCase>
{};

// GoogleTest finds this by the type of its argument, so it stays in the namespace of FailureCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// Whatever stops a run, the calendar published last stays on disk whole, and no half-written
// file is left beside it.
TEST_P(AssemblyFailureTest, KeepsThePreviousCalendar)
{
    const FailureCase& c = GetParam();
    const QString name = c.configuration.isEmpty() ? kName : c.configuration;
    current.g_currentCalendarName = name;
    c.arrange(*this);

    // arrange has run once for both passes, so what it set up must outlast a run. A cancel stays
    // in force, and a source missed by the last reading is not dropped in the second pass, because
    // the store is not read again in between.
    for (const bool hadPrevious : {true, false}) {
        SCOPED_TRACE(hadPrevious);
        presenter.statuses.clear();
        presenter.alerts.clear();
        // Clears away the file that the first pass leaves in place.
        QFile::remove(outputPath(name));
        if (hadPrevious)
            writeFile(outputPath(name), "BEGIN:VCALENDAR\nprevious\nEND:VCALENDAR\n");

        EXPECT_FALSE(assembleAndShow(name));

        if (hadPrevious) {
            EXPECT_EQ(output(name), "BEGIN:VCALENDAR\nprevious\nEND:VCALENDAR\n");
            EXPECT_EQ(folderItems(), QStringList{name + u".ics"_s});
        } else {
            EXPECT_TRUE(folderItems().isEmpty());
        }
        EXPECT_EQ(presenter.statuses, c.statuses);
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(presenter.alerts.isEmpty());
        } else {
            // Must stop the test on a wrong count, as first() may not be called on an empty list.
            ASSERT_EQ(presenter.alerts.size(), 1);
            EXPECT_EQ(presenter.alerts.first().message, c.alert);
            EXPECT_EQ(presenter.alerts.first().caption, u"Okay"_s);
        }
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logLines().contains(c.logLine)) << logLines().join(u'\n').toStdString();
        }
    }
}

// The assembly answers why it failed and leaves telling the user to its caller: it shows no
// alert, and the status line shows only its progress, which the reason then follows.
TEST_P(AssemblyFailureTest, AnswersItsReason)
{
    const FailureCase& c = GetParam();
    const QString name = c.configuration.isEmpty() ? kName : c.configuration;
    current.g_currentCalendarName = name;
    c.arrange(*this);

    const AssemblyResult result = assembly.assemble(name);

    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.alertText, c.alert);
    EXPECT_TRUE(presenter.alerts.isEmpty());
    // For SourceVanishedAfterDiscovery the list is "Processing 'Work'" and "Could not read
    // 'Work'". The second is the returned statusText and is taken off, so the presenter may have
    // seen only the first.
    QStringList progress = c.statuses;
    if (!result.statusText.isEmpty()) {
        // takeLast() needs an entry to take.
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.takeLast(), result.statusText);
    }
    EXPECT_EQ(presenter.statuses, progress);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AssemblyFailureTest,
    ::testing::Values(FailureCase{"UnknownConfiguration",
                                  [](AssemblyTest&) {},
                                  u"Nope"_s,
                                  {u"Calendar name error 'Nope'"_s},
                                  u"Calendar name error 'Nope'"_s,
                                  u"***insane cal 'Nope'"_s,
                                  AssemblyResult::Outcome::UnknownConfiguration},
                      FailureCase{"SourceVanishedAfterDiscovery",
                                  [](AssemblyTest& fixture) {
                                      fixture.configure(kName, {{u"Work"_s, kKeepAll}});
                                      // Listed by an earlier scan, deleted since.
                                      fixture.store.g_iCalCalendarsDict->set(u"Work"_s, 1.0);
                                  },
                                  {},
                                  {u"Processing 'Work'"_s, u"Could not read 'Work'"_s},
                                  u"Dizerud could not read calendar file 'Work'"_s,
                                  u"***Could not read 'Work'"_s,
                                  AssemblyResult::Outcome::CouldNotRead},
                      FailureCase{"SourceMissedByTheLastReading",
                                  [](AssemblyTest& fixture) {
                                      // Work is neither in the store nor in its list, unlike the
                                      // case before, where the list still names it. This gives a
                                      // status but no alert.
                                      fixture.configure(kName, {{u"Work"_s, kKeepAll}});
                                  },
                                  {},
                                  {u"Could not read 'Work': not found; it is looked for once more "
                                   "before it is dropped"_s},
                                  {},
                                  u"Could not read 'Work': not found; it is looked for once more "
                                  "before it is dropped"_s,
                                  AssemblyResult::Outcome::OutOfReach},
                      FailureCase{
                          "CancelledByTheUser",
                          [](AssemblyTest& fixture) {
                              fixture.configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
                              fixture.addCalendar(u"A"_s, {kEventFile});
                              fixture.addCalendar(u"B"_s, {kEventFile});
                              // Needed here because assembleAndShow() works on the list as it
                              // stands.
                              fixture.store.GetCurrentCalendarList();
                              // Although it comes before the run, the cancel takes effect after A
                              // has been announced: the expected statuses name A and not B.
                              fixture.statusLine.CancelButton_Action();
                          },
                          {},
                          {u"Processing 'A'"_s, u"Cancelled by user"_s},
                          {},
                          {},
                          AssemblyResult::Outcome::Cancelled},
                      FailureCase{"NothingSelected",
                                  [](AssemblyTest& fixture) { fixture.configure(kName, {}); },
                                  {},
                                  {},
                                  {},
                                  {},
                                  AssemblyResult::Outcome::NothingSelected}),
    [](const auto& row) { return std::string(row.param.name); });

// An empty calendar, or one whose file holds no line but its first, is just empty: the run goes
// on and publishes the rest. (Such a calendar last in line used to fail the whole run without a
// word, and the idle timer retried it every pass.)
TEST_F(AssemblyTest, EmptySourcesArePublishedAsEmpty)
{
    // The first file has no line after its opening one, so no line is counted; the second has no
    // bytes at all. Each leaves a different line in the log.
    const struct
    {
        QByteArray lastFile;
        QString logLine;
    } cases[] = {{"BEGIN:VCALENDAR\r\n", u"loop count: 0"_s}, {"", u"****theCalName is empty"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastFile.toStdString());
        configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
        addCalendar(u"A"_s, {kEventFile});
        // B sorts after A, which puts the empty calendar at the end of the run.
        addCalendar(u"B"_s, {c.lastFile});
        store.GetCurrentCalendarList();
        ASSERT_TRUE(assemble()) << logLines().join(u'\n').toStdString();
        EXPECT_TRUE(logLines().contains(c.logLine));
        const QByteArray text = output();
        EXPECT_EQ(text.count("BEGIN:VEVENT"), 1);
        EXPECT_TRUE(text.endsWith("END:VCALENDAR\n"));
    }
    // An empty calendar on its own still gives a file with a header, whereas a configuration with
    // nothing selected fails.
    configure(kName, {{u"B"_s, kKeepAll}});
    ASSERT_TRUE(assemble());
    EXPECT_EQ(output().count("BEGIN:VEVENT"), 0);
    EXPECT_TRUE(output().contains("X-WR-CALNAME"));
}

TEST_F(AssemblyTest, CancelClickDuringTheRunStopsAfterTheCurrentCalendar)
{
    configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
    addCalendar(u"A"_s, {kEventFile});
    addCalendar(u"B"_s, {kEventFile});
    // Queued, not called: the cancel arrives only when the run lets Qt handle events, so the test
    // also shows that it does so between calendars.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { statusLine.CancelButton_Action(); },
        Qt::QueuedConnection);

    EXPECT_FALSE(assemble());
    EXPECT_EQ(presenter.statuses, (QStringList{u"Processing 'A'"_s, u"Cancelled by user"_s}));
    // A had been processed by then, yet neither a published nor a partial file may remain.
    EXPECT_TRUE(folderItems().isEmpty());
}

TEST_F(AssemblyTest, UnwritableFolderIsReported)
{
    configure(kName, {{u"A"_s, kKeepAll}});
    addCalendar(u"A"_s, {kEventFile});
    // This folder is never made, and the assembly must not make it either.
    programFolder = home.path() + u"/missing/folder"_s;

    EXPECT_FALSE(assemble());
    // No "Processing 'A'" comes first: the run fails on the output file before it turns to a
    // source.
    EXPECT_EQ(presenter.statuses, QStringList{u"Could not write 'Combined.ics'"_s});
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().message,
              u"Dizerud could not write calendar file 'Combined.ics'"_s);
}

TEST_F(AssemblyTest, UnwritableFolderAnswersWhyAndShowsNothing)
{
    configure(kName, {{u"A"_s, kKeepAll}});
    addCalendar(u"A"_s, {kEventFile});
    programFolder = home.path() + u"/missing/folder"_s;
    // A direct call to the assembly skips the reading of the store that the fixture's assemble()
    // does first.
    store.GetCurrentCalendarList();

    const AssemblyResult result = assembly.assemble(kName);

    EXPECT_EQ(result.outcome, AssemblyResult::Outcome::CouldNotWrite);
    EXPECT_EQ(result.statusText, u"Could not write 'Combined.ics'"_s);
    EXPECT_EQ(result.alertText, u"Dizerud could not write calendar file 'Combined.ics'"_s);
    EXPECT_TRUE(presenter.statuses.isEmpty());
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

TEST_F(AssemblyTest, FailedWriteKeepsThePreviousCalendar)
{
    configure(kName, {{u"A"_s, kKeepAll}});
    // Each line has 4 + 200 + 1 = 205 bytes, so 500 of them make 102500 bytes, far above the limit
    // of 16384 set below.
    addCalendar(u"A"_s, {"BEGIN:VCALENDAR\nBEGIN:VEVENT\n" +
                         QByteArray("X-A:" + QByteArray(200, 'x') + '\n').repeated(500)});
    writeFile(outputPath(), "previous");

    // A file size limit makes the write fail part-way, as a full disk does, even for root.
    struct rlimit old
    {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tight = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    tight.rlim_cur = 16 * 1024;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead, so this has to come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    const bool assembled = assemble();
    // The limit holds for the whole process, so it is lifted before the checks read or report
    // anything.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(assembled);
    EXPECT_EQ(output(), "previous");
    EXPECT_EQ(folderItems(), QStringList{kName + u".ics"_s});
    // Here the output could be opened, so A is announced before the write fails, unlike with a
    // missing folder.
    EXPECT_EQ(presenter.statuses,
              (QStringList{u"Processing 'A'"_s, u"Could not write 'Combined.ics'"_s}));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().message,
              u"Dizerud could not write calendar file 'Combined.ics'"_s);
}

} // namespace
