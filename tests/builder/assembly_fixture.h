/*
 * Gives the assembly tests a real CalendarAssembly with real preferences, store, status line and
 * log, placed in a temporary home with a fake presenter and a clock moved by hand. A test
 * describes a configuration with configure(), puts sources into the store with addCalendar(), runs
 * assemble() and compares the file written with header() plus the filtered events. The same
 * calendars dictionary is handed to the preferences and to the current configuration.
 * store.g_sysVersion selects the store layout and must be set before addCalendar(), which places
 * its files by it.
 */
#pragma once

#include "builder/calendar_assembly.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "plist/plist_value.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

// Option bits: 1 prefix, 2 keep subjects, 4 keep notes, 8 keep to-dos.
inline constexpr int kKeepAll = 2 | 4 | 8;

// Also the base name of the published file, Combined.ics.
inline const QString kName = u"Combined"_s;

// One event as the calendar program stores it, in a calendar of its own.
inline const QByteArray kEventFile = "BEGIN:VCALENDAR\r\n"
                                     "VERSION:2.0\r\n"
                                     "PRODID:-//Test//EN\r\n"
                                     "BEGIN:VEVENT\r\n"
                                     "UID:e1\r\n"
                                     "SUMMARY:Lunch\r\n"
                                     "DTSTART:20080101T120000\r\n"
                                     "END:VEVENT\r\n"
                                     "END:VCALENDAR\r\n";
// What is left of kEventFile under kKeepAll: the calendar lines around the event are gone, CRLF
// has become LF, and UID e1 has become e1-icp.
inline const QByteArray kEventFiltered = "BEGIN:VEVENT\n"
                                         "UID:e1-icp\n"
                                         "SUMMARY:Lunch\n"
                                         "DTSTART:20080101T120000\n"
                                         "END:VEVENT\n";

// The members are public because the lambdas in the failure table arrange their cases through a
// reference to the fixture.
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
        // A default only; a test that needs another layout overwrites it before adding calendars.
        store.g_sysVersion = u"Tiger"_s;
    }

    // Calling this again with the same name replaces the record, which is how a test narrows its
    // selection. Titles are not checked against the store, so a calendar that does not exist can
    // be selected.
    DictPtr configure(const QString& name, const std::map<QString, int>& selection,
                      bool today = false, bool automatic = false)
    {
        DictPtr record = PlistDict::create();
        record->set(u"today"_s, today);
        record->set(u"auto"_s, automatic);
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
            // Layouts other than Panther and Tiger come here and get e0.ics, e1.ics and so on. The
            // two branches above store the first entry alone, so a test with several entries needs
            // this one.
            QDir().mkpath(folder + u"Events"_s);
            for (qsizetype i = 0; i < files.size(); ++i)
                writeFile(folder + u"Events/e%1.ics"_s.arg(i), files.at(i));
        }
        // The folder name is in lower case, so the title as written, Beta for beta.calendar, has
        // to come from Info.plist. A Panther file carries it in its own name.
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
        // Each call is a new reading of the store, so two calls in a row count a missing calendar
        // as missed twice.
        store.GetCurrentCalendarList();
        return assembleAndShow(name);
    }
    // The run on the calendar list as it stands, its failure shown as a publish run shows it.
    bool assembleAndShow(const QString& name)
    {
        const AssemblyResult result = assembly.assemble(name);
        // Called after a success too, where it must add nothing: tests compare the whole list of
        // statuses.
        showAssemblyFailure(result, name, statusLine, alerts);
        return result.succeeded();
    }

    QString outputPath(const QString& name = kName) const
    {
        return programFolder + u'/' + name + u".ics"_s;
    }
    QByteArray output(const QString& name = kName) const { return readFile(outputPath(name)); }
    QStringList folderItems() const
    {
        // Hidden entries are listed as well, so a temporary file with a leading dot left behind by
        // a failed write is noticed.
        return QDir(programFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList logLines() const
    {
        return QString::fromUtf8(readFile(logPath)).split(u'\n', Qt::SkipEmptyParts);
    }

    // The header every file of this program starts with, at the manual clock's fixed moment.
    QByteArray header(const QString& name = kName, const char* refresh = "P1D") const
    {
        const QDateTime& now = startedAt;
        // Seconds since the start of 1904 in local time, with every day counted as 86400 seconds:
        // 2 January 1904 at 01:00 gives 86400 + 3600 = 90000.
        const qint64 published =
            QDate(1904, 1, 1).daysTo(now.date()) * 86400 + now.time().msecsSinceStartOfDay() / 1000;
        // The name goes in unescaped, so this suits only names without commas, semicolons or
        // backslashes. A configuration with auto on needs refresh PT1H.
        return "BEGIN:VCALENDAR\n"
               "VERSION:2.0\n"
               "PRODID:-//Zozuror\\, LLC//Dizerud " DIZERUD_SHORT_VERSION "//EN\n"
               "X-VT-PUBDATE;VALUE=TEXT:" +
               QByteArray::number(published) +
               "\nMETHOD:PUBLISH\n"
               "CALSCALE:GREGORIAN\n"
               "X-WR-CALNAME;VALUE=TEXT:" +
               name.toUtf8() + "\nX-WR-TIMEZONE;VALUE=TEXT:" + zone.toUtf8() +
               "\nREFRESH-INTERVAL;VALUE=DURATION:" + refresh + "\nX-PUBLISHED-TTL:" + refresh +
               '\n';
    }

    // Members are built in the order of declaration, and those below take paths and references
    // from those above, so home stays first and assembly last.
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
    // The system's zone differs from machine to machine; the header names the one given here.
    QString zone = u"Europe/Berlin"_s;
    // Reads zone at the time of the call, so a test can still change it after the fixture is
    // built.
    CalendarAssembly::ZoneName zoneName = [this](const QDateTime&) { return zone; };
    // A test may point programFolder elsewhere later and the assembly follows, so it must keep a
    // reference to it, not a copy.
    CalendarAssembly assembly{log,   statusLine, prefs,         current,
                              store, clock,      programFolder, zoneName};
};
