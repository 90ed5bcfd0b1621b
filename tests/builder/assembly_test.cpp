#include "builder/calendar_assembly.h"
#include "builder/gmt_offset.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "plist/xml_dictionary.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <functional>
#include <map>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Option bits: 1 prefix, 2 keep subjects, 4 keep notes, 8 keep to-dos.
constexpr int kKeepAll = 2 | 4 | 8;

const QString kName = u"Combined"_s;

// One event as the calendar program stores it, in a calendar of its own.
const QByteArray kEventFile = "BEGIN:VCALENDAR\r\n"
                              "VERSION:2.0\r\n"
                              "PRODID:-//Test//EN\r\n"
                              "BEGIN:VEVENT\r\n"
                              "UID:e1\r\n"
                              "SUMMARY:Lunch\r\n"
                              "DTSTART:20080101T120000\r\n"
                              "END:VEVENT\r\n"
                              "END:VCALENDAR\r\n";
const QByteArray kEventFiltered = "VERSION:2.0\n"
                                  "BEGIN:VEVENT\n"
                                  "UID:e1-icp\n"
                                  "SUMMARY:Lunch\n"
                                  "DTSTART:20080101T120000\n"
                                  "END:VEVENT\n";

class AssemblyTest : public ::testing::Test
{
public:
    AssemblyTest()
    {
        log.g_debugFlag = true;
        QDir().mkpath(home.configDir());
        QDir().mkpath(programFolder);
        prefs.g_preferecesFile = home.prefsFile();
        prefs.g_preferencesDict->set(u"calendars"_s, calendars);
        prefs.g_preferencesDict->set(u"calPrefixes"_s, prefixes);
        current.g_calendarsDict = calendars;
        current.g_currentCalendarName = kName;
        store.g_theUsersCalFolder = home.storeDir();
        store.g_sysVersion = u"Tiger"_s;
    }

    DictPtr configure(const QString& name, const std::map<QString, int>& selection,
                      bool today = false)
    {
        DictPtr record = PlistDict::create();
        record->set(u"today"_s, today);
        DictPtr selected = PlistDict::create();
        for (const auto& [title, bits] : selection)
            selected->set(title, std::int32_t(bits));
        record->set(u"selectedCalendars"_s, selected);
        calendars->set(name, record);
        return record;
    }

    // A calendar in the store of the current layout; per-event layouts get one file per entry.
    void addCalendar(const QString& title, const QList<QByteArray>& files)
    {
        const QString storeDir = home.storeDir() + u'/';
        const QString folder = storeDir + title.toLower() + u".calendar/"_s;
        if (layout() == u"Panther"_s) {
            writeFile(storeDir + title + u".ics"_s, files.value(0));
        } else if (layout() == u"Tiger"_s) {
            writeFile(folder + u"corestorage.ics"_s, files.value(0));
        } else {
            QDir().mkpath(folder + u"Events"_s);
            for (qsizetype i = 0; i < files.size(); ++i)
                writeFile(folder + u"Events/e%1.ics"_s.arg(i), files.at(i));
        }
        if (layout() != u"Panther"_s)
            writeFile(folder + u"Info.plist"_s,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                      "<dict><key>Title</key><string>" +
                          title.toUtf8() + "</string></dict>\n</plist>\n");
    }

    QString layout() const { return store.g_sysVersion; }

    // The calendar list as a publish run finds it, then the run.
    bool assemble(const QString& name = kName)
    {
        store.GetCurrentCalendarList();
        return assembly.assemble(name);
    }

    QString outputPath(const QString& name = kName) const
    {
        return programFolder + u'/' + name + u".ics"_s;
    }
    QByteArray output(const QString& name = kName) const { return readFile(outputPath(name)); }
    QStringList folderItems() const
    {
        return QDir(programFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList logLines() const
    {
        return QString::fromUtf8(readFile(logPath)).split(u'\n', Qt::SkipEmptyParts);
    }

    // The header every file of this program starts with, at the manual clock's fixed moment.
    QByteArray header(const QString& name = kName) const
    {
        const QDateTime& now = startedAt;
        const qint64 published =
            QDate(1904, 1, 1).daysTo(now.date()) * 86400 + now.time().msecsSinceStartOfDay() / 1000;
        QByteArray text = "BEGIN:VCALENDAR\n";
        if (layout() == u"Panther"_s) {
            text += "X-WR-TIMEZONE;VALUE=TEXT:US/Central\n";
        } else {
            text += "X-WR-CALNAME;VALUE=TEXT:" + name.toUtf8() + "\nMETHOD:PUBLISH\n";
            if (layout() == u"Leopard"_s)
                text += gmtOffsetText(now).toUtf8() + '\n';
        }
        return text + "X-VT-PUBDATE;VALUE=TEXT:" + QByteArray::number(published) +
               "\nPRODID:-//Zozuror\\, LLC//Dizerud " DIZERUD_SHORT_VERSION "//EN\n";
    }

    TempHome home;
    QString logPath = home.path() + u"/Dizerud_logfile"_s;
    QString programFolder = home.dataDir();
    ManualTickClock clock;
    // Status holds move the clock on; the header is written before any of them.
    const QDateTime startedAt = clock.now();
    FakePresenter presenter;
    DiagnosticLog log{logPath, clock, u"2.0"_s};
    RunFlags flags;
    CurrentConfiguration current;
    StatusLine statusLine{clock, log, presenter, current};
    Alerts alerts{presenter, flags};
    HostingDefaults hosting;
    Preferences prefs{log, presenter, hosting};
    CalendarStore store{log, &current};
    DictPtr calendars = PlistDict::create();
    DictPtr prefixes = PlistDict::create();
    CalendarAssembly assembly{log, statusLine, alerts, prefs, current, store, clock, programFolder};
};

class AssemblyLayoutTest : public AssemblyTest, public ::testing::WithParamInterface<const char*>
{
protected:
    AssemblyLayoutTest() { store.g_sysVersion = QString::fromLatin1(GetParam()); }
};

TEST_P(AssemblyLayoutTest, WritesHeaderTodayAndSourceLines)
{
    configure(kName, {{u"Work"_s, kKeepAll}}, true);
    addCalendar(u"Work"_s, {kEventFile});

    ASSERT_TRUE(assemble());

    EXPECT_EQ(output().toStdString(), QByteArray(header() +
                                                 "BEGIN:VEVENT\n"
                                                 "SEQUENCE:0\n"
                                                 "DTSTAMP:20020918T194311Z\n"
                                                 "SUMMARY:TODAY\n"
                                                 "UID:D972A7D0-CB3E-11D6-B61F-0003931CAE04\n"
                                                 "DTSTART;VALUE=DATE:20261213T000000\n"
                                                 "DTEND;VALUE=DATE:20261213T240000\n"
                                                 "END:VEVENT\n" +
                                                 kEventFiltered + "END:VCALENDAR\n")
                                          .toStdString());
    EXPECT_EQ(presenter.statuses, QStringList{u"Processing 'Work'"_s});
    EXPECT_TRUE(presenter.alerts.isEmpty());
    EXPECT_EQ(folderItems(), QStringList{kName + u".ics"_s});
    EXPECT_TRUE(logLines().contains(u"adding TODAY"_s));
}

TEST_P(AssemblyLayoutTest, CalendarsFollowInTitleOrderAndOrphansAreRemovedForGood)
{
    configure(kName, {{u"Beta"_s, kKeepAll}, {u"Gone"_s, kKeepAll}, {u"alpha"_s, 1 | kKeepAll}});
    prefixes->set(u"alpha"_s, u"\u00c4: "_s);
    addCalendar(u"Beta"_s, {"BEGIN:VCALENDAR\nX-B:1\n"});
    addCalendar(u"alpha"_s, {"BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\n"});

    ASSERT_TRUE(assemble());

    EXPECT_EQ(output().toStdString(),
              QByteArray(header() +
                         "BEGIN:VEVENT\nSUMMARY:\xc3\x84: x\nEND:VEVENT\nX-B:1\nEND:VCALENDAR\n")
                  .toStdString());
    // Title order ignores letter case.
    EXPECT_EQ(presenter.statuses, (QStringList{u"Processing 'alpha'"_s, u"Processing 'Beta'"_s}));
    EXPECT_TRUE(logLines().contains(u"orphaned calendar, removing (Gone)"_s));
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::LoadXMLFile(saved, home.prefsFile()));
    EXPECT_EQ(saved.dict(u"calendars"_s)->dict(kName)->dict(u"selectedCalendars"_s)->keys(),
              (QStringList{u"Beta"_s, u"alpha"_s}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, AssemblyLayoutTest,
                         ::testing::Values("Leopard", "Tiger", "Panther"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(AssemblyTest, EventFilesMergeIntoOneCalendar)
{
    store.g_sysVersion = u"Leopard"_s;
    configure(kName, {{u"Work"_s, kKeepAll}});
    addCalendar(u"Work"_s, {kEventFile, "", kEventFile});

    ASSERT_TRUE(assemble());

    QByteArray event = kEventFiltered;
    event.remove(0, qsizetype(sizeof("VERSION:2.0\n") - 1));
    EXPECT_EQ(output().toStdString(),
              QByteArray(header() + kEventFiltered + event + "END:VCALENDAR\n").toStdString());
    EXPECT_TRUE(logLines().contains(u"****the Event is empty"_s));
}

TEST_F(AssemblyTest, TwoCalendarsWithTheSameZoneKeepOneZoneLine)
{
    configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
    const QByteArray source = "BEGIN:VCALENDAR\nX-WR-CALNAME;VALUE=TEXT:Work\n"
                              "X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris\nEND:VCALENDAR\n";
    addCalendar(u"A"_s, {source});
    addCalendar(u"B"_s, {source});

    ASSERT_TRUE(assemble());

    EXPECT_EQ(output().toStdString(),
              QByteArray(header() + "ORIG-CALNAME;VALUE=TEXT:Work\n"
                                    "X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris\n"
                                    "ORIG-CALNAME;VALUE=TEXT:Work\n"
                                    "ORIG-TIMEZONE;VALUE=TEXT:Europe/Paris\n"
                                    "END:VCALENDAR\n")
                  .toStdString());
}

// However a source opens, its first event goes through the same privacy options as the rest.
TEST_F(AssemblyTest, SourceWithoutCalendarBeginKeepsItsNotesPrivate)
{
    configure(kName, {{u"Work"_s, 2 | 8}});
    addCalendar(u"Work"_s, {"\xef\xbb\xbf\r\nBEGIN:VEVENT\r\nUID:e1\r\nDESCRIPTION:secret\r\n"
                            "\tfolded\r\nEND:VEVENT\r\n"});

    ASSERT_TRUE(assemble());

    EXPECT_EQ(output().toStdString(),
              QByteArray(header() + "BEGIN:VEVENT\nUID:e1-icp\nEND:VEVENT\nEND:VCALENDAR\n")
                  .toStdString());
    const QStringList logged = logLines();
    EXPECT_TRUE(logged.contains(u"**** missing 'BEGIN:VCALENDAR' got (BEGIN:VEVENT)"_s));
    EXPECT_TRUE(logged.contains(u"loop count: 5"_s));
}

struct FailureCase
{
    const char* name;
    std::function<void(AssemblyTest&)> arrange;
    QString configuration;
    QStringList statuses;
    QString alert;
    QString logLine;
};

class AssemblyFailureTest : public AssemblyTest, public ::testing::WithParamInterface<FailureCase>
{};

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

    for (const bool hadPrevious : {true, false}) {
        SCOPED_TRACE(hadPrevious);
        presenter.statuses.clear();
        presenter.alerts.clear();
        QFile::remove(outputPath(name));
        if (hadPrevious)
            writeFile(outputPath(name), "BEGIN:VCALENDAR\nprevious\nEND:VCALENDAR\n");

        EXPECT_FALSE(assembly.assemble(name));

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
            ASSERT_EQ(presenter.alerts.size(), 1);
            EXPECT_EQ(presenter.alerts.first().message, c.alert);
            EXPECT_EQ(presenter.alerts.first().caption, u"Okay"_s);
        }
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(logLines().contains(c.logLine)) << logLines().join(u'\n').toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AssemblyFailureTest,
    ::testing::Values(
        FailureCase{"UnknownConfiguration",
                    [](AssemblyTest&) {},
                    u"Nope"_s,
                    {u"Calendar name error 'Nope'"_s},
                    u"Calendar name error'Nope'"_s,
                    u"***insane cal 'Nope'"_s},
        FailureCase{"SourceVanishedAfterDiscovery",
                    [](AssemblyTest& fixture) {
                        fixture.configure(kName, {{u"Work"_s, kKeepAll}});
                        // Listed by an earlier scan, deleted since.
                        fixture.store.g_iCalCalendarsDict->set(u"Work"_s, 1.0);
                    },
                    {},
                    {u"Processing 'Work'"_s, u"Could not read 'Work'"_s},
                    u"Dizerud could not read calendar file 'Work'"_s,
                    u"***Could not read 'Work'"_s},
        FailureCase{"CancelledByTheUser",
                    [](AssemblyTest& fixture) {
                        fixture.configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
                        fixture.addCalendar(u"A"_s, {kEventFile});
                        fixture.addCalendar(u"B"_s, {kEventFile});
                        fixture.store.GetCurrentCalendarList();
                        fixture.statusLine.CancelButton_Action();
                    },
                    {},
                    {u"Processing 'A'"_s, u"Cancelled by user"_s},
                    {},
                    {}},
        FailureCase{"NothingSelected",
                    [](AssemblyTest& fixture) { fixture.configure(kName, {}); },
                    {},
                    {},
                    {},
                    {}},
        FailureCase{"LastSourceHasNoLines",
                    [](AssemblyTest& fixture) {
                        fixture.configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
                        fixture.addCalendar(u"A"_s, {kEventFile});
                        fixture.addCalendar(u"B"_s, {"BEGIN:VCALENDAR\r\n"});
                        fixture.store.GetCurrentCalendarList();
                    },
                    {},
                    {u"Processing 'A'"_s, u"Processing 'B'"_s},
                    {},
                    u"loop count: 0"_s},
        FailureCase{"LastSourceIsEmpty",
                    [](AssemblyTest& fixture) {
                        fixture.configure(kName, {{u"A"_s, kKeepAll}});
                        fixture.addCalendar(u"A"_s, {""});
                        fixture.store.GetCurrentCalendarList();
                    },
                    {},
                    {u"Processing 'A'"_s},
                    {},
                    u"****theCalName is empty"_s}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AssemblyTest, CancelClickDuringTheRunStopsAfterTheCurrentCalendar)
{
    configure(kName, {{u"A"_s, kKeepAll}, {u"B"_s, kKeepAll}});
    addCalendar(u"A"_s, {kEventFile});
    addCalendar(u"B"_s, {kEventFile});
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { statusLine.CancelButton_Action(); },
        Qt::QueuedConnection);

    EXPECT_FALSE(assemble());
    EXPECT_EQ(presenter.statuses, (QStringList{u"Processing 'A'"_s, u"Cancelled by user"_s}));
    EXPECT_TRUE(folderItems().isEmpty());
}

TEST_F(AssemblyTest, UnwritableFolderIsReported)
{
    configure(kName, {{u"A"_s, kKeepAll}});
    addCalendar(u"A"_s, {kEventFile});
    programFolder = home.path() + u"/missing/folder"_s;

    EXPECT_FALSE(assemble());
    EXPECT_EQ(presenter.statuses, QStringList{u"Could not write 'Combined.ics'"_s});
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().message,
              u"Dizerud could not write calendar file 'Combined.ics'"_s);
}

TEST_F(AssemblyTest, FailedWriteKeepsThePreviousCalendar)
{
    configure(kName, {{u"A"_s, kKeepAll}});
    addCalendar(u"A"_s, {"BEGIN:VCALENDAR\n" + QByteArray(200, 'x').append('\n').repeated(500)});
    writeFile(outputPath(), "previous");

    // A file size limit makes the write fail part-way, as a full disk does, even for root.
    struct rlimit old
    {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tight = old;
    tight.rlim_cur = 16 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    const bool assembled = assemble();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(assembled);
    EXPECT_EQ(output(), "previous");
    EXPECT_EQ(folderItems(), QStringList{kName + u".ics"_s});
    EXPECT_EQ(presenter.statuses,
              (QStringList{u"Processing 'A'"_s, u"Could not write 'Combined.ics'"_s}));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.first().message,
              u"Dizerud could not write calendar file 'Combined.ics'"_s);
}

// A reader that knows nothing of this program must find every event and to-do the options keep.
TEST_F(AssemblyTest, IndependentReaderCountsTheKeptComponents)
{
    QString python;
    for (const QString& candidate : {u"python3"_s, u"/usr/bin/python3"_s}) {
        // A python3 of its own earlier in PATH may lack the system's modules.
        const QString found = QStandardPaths::findExecutable(candidate);
        if (found.isEmpty())
            continue;
        QProcess probe;
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(found, {u"-c"_s, u"import icalendar"_s});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            python = found;
            break;
        }
    }
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with the icalendar module is not installed";

    QByteArray homeCal = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Home\r\n";
    QByteArray work = homeCal;
    for (int i = 0; i < 5; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray event = "BEGIN:VEVENT\r\nUID:e" + n +
                                 "\r\nDTSTART;TZID=Europe/Paris:20080101T0900" + n +
                                 "0\r\nSUMMARY:Meeting " + n +
                                 "\r\nDESCRIPTION:a long note that is folded \r\n over two lines"
                                 "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder"
                                 "\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
        const QByteArray todo =
            "BEGIN:VTODO\r\nUID:t" + n + "\r\nSUMMARY:Task " + n + "\r\nEND:VTODO\r\n";
        homeCal += event + todo;
        if (i < 3)
            work += event + todo;
    }
    homeCal += "END:VCALENDAR\r\n";
    work += "END:VCALENDAR\r\n";
    configure(kName, {{u"Home"_s, 1 | kKeepAll}, {u"Work"_s, 1}}, true);
    prefixes->set(u"Work"_s, u"Work: "_s);
    addCalendar(u"Home"_s, {homeCal});
    addCalendar(u"Work"_s, {work});
    ASSERT_TRUE(assemble());

    QProcess reader;
    reader.start(python, {u"-c"_s,
                          u"import sys, icalendar\n"
                          "cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
                          "print(len(cal.walk('VEVENT')), len(cal.walk('VTODO')))\n"_s,
                          outputPath()});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // TODAY, five events of Home, three of Work; the to-dos of Home only.
    EXPECT_EQ(reader.readAllStandardOutput().trimmed().toStdString(), "9 5");
}

} // namespace
