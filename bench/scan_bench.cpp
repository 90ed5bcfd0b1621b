// What a server scan costs: a lighttpd folder of 500 published calendars on loopback, listed and
// each head read, against the same 500 ranged GETs made by one curl process (which keeps its
// connection open between them) in the same run.
//
//   dizerud_scan_bench [files=500] [runs=5]
#include "core/host_services.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "quiet_presenter.h"
#include "scan/server_scan.h"
#include "servers/account_passwords.h"
#include "session/controller.h"
#include "support/webdav/lighttpd_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The server, the program's account and curl all take their login from these two constants, so
// they cannot drift apart.
const QString kUser = u"joe"_s;
const QString kPassword = u"secret"_s;

// A combined calendar of about 2 KB, as the program writes it.
QByteArray calendarFile(int i)
{
    // The header lines come to about 160 bytes, so they lie well within the first 301 bytes that
    // curl asks for. The doubled backslash puts a single one in the file, where iCalendar text
    // escapes a comma.
    QByteArray text = "BEGIN:VCALENDAR\r\nX-WR-CALNAME;VALUE=TEXT:Cal_" + QByteArray::number(i) +
                      "\r\nMETHOD:PUBLISH\r\nX-VT-GMTOFFSET:0\r\nX-VT-PUBDATE;VALUE=TEXT:"
                      "3900000000\r\nPRODID:-//Zozuror\\, LLC//Dizerud 2.0//EN\r\n";
    for (int e = 0; e < 20; ++e)
        text += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(e) +
                "\r\nSUMMARY:Meeting\r\nDTSTART:20261213T120000\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// Sorts its own copy and returns the element at half the size: of five runs the third smallest,
// and for an even count the upper of the two middle ones.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 500;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    // Checked before anything is set up, as the comparison needs both programs.
    if (!LighttpdServer::isInstalled() || curl.isEmpty()) {
        std::fprintf(stderr, "needs lighttpd and curl\n");
        return 1;
    }

    LighttpdServer server(kUser, kPassword);
    const QString folder = server.documentRoot() + u"/dav/cal"_s;
    QDir().mkpath(folder);
    QStringList names;
    for (int i = 0; i < files; ++i) {
        // Padded to three digits: 7 gives Cal_007.ics, and numbers from 1000 on simply grow
        // longer. The same names later make up curl's list of URLs.
        names << u"Cal_%1.ics"_s.arg(i, 3, 10, QLatin1Char('0'));
        QFile file(folder + u'/' + names.last());
        if (!file.open(QIODevice::WriteOnly) || file.write(calendarFile(i)) < 0)
            return 1;
    }
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "lighttpd: %s\n", qPrintable(error));
        return 1;
    }
    const QString url = server.url(u"/dav/cal/"_s);

    // A private home for the program.
    QTemporaryDir home;
    // These must be set before HostServices reads the environment below.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    qputenv("DIZERUD_STORE", (home.path() + u"/store"_s).toUtf8());
    QDir().mkpath(home.path() + u"/store"_s);
    const HostServices host = HostServices::fromEnvironment();
    SystemTickClock clock;
    QuietPresenter presenter;
    Main main(host, clock, presenter);
    main.Event_Open();
    const DictPtr record = PlistDict::create();
    record->set(u"URL"_s, url);
    record->set(u"userName"_s, kUser);
    // "Bench" is the name by which the scans below choose this server.
    main.preferences().g_preferencesDict->dict(u"servers"_s)->set(u"Bench"_s, record);
    // The key is built from the same URL and user as the server's record, so the two must stay
    // alike for the scan to find the password without asking.
    main.state().g_passwordsDict->set(AccountPasswords::cacheKey(url, kUser), kPassword);

    // One curl for all files, as a configuration file, not a command line of 500 URLs.
    const QString config = home.path() + u"/curl.conf"_s;
    {
        // The block closes the file, so its contents are written out before curl is started.
        QFile out(config);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        // Both ends of a byte range count, so 0-300 asks for 301 bytes. These options stand once
        // at the top and hold for all the URLs that follow.
        out.write("silent\nshow-error\nrange = \"0-300\"\nuser = \"" +
                  (kUser + u':' + kPassword).toUtf8() + "\"\n");
        for (const QString& name : std::as_const(names))
            out.write("url = \"" + (url + name).toUtf8() + "\"\noutput = \"/dev/null\"\n");
    }

    QList<double> scanMs;
    QList<double> curlMs;
    ServerScan scan(main.scanParts());
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const ServerScan::Result result =
            scan.UpdateButton_Action({u"Bench"_s, u"All Calendars"_s});
        scanMs << static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // A scan that lists fewer files than were written would look faster than it is, so the row
        // count has to match before the time is used.
        if (result != ServerScan::Result::Done || scan.rows().size() != files) {
            std::fprintf(stderr, "scan failed: %d rows, %s\n", int(scan.rows().size()),
                         qPrintable(scan.statusText()));
            return 1;
        }

        timer.restart();
        QProcess process;
        process.start(curl, {u"--config"_s, config});
        // The limit is two minutes. Starting the process is part of curl's time.
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        curlMs << static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // The listing alone: a calendar filter that no file passes, so no head is read.
    QList<double> listMs;
    // Timed in rounds of its own after the comparison, so these scans do not come between the scan
    // and the curl run they are set against.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        scan.UpdateButton_Action({u"Bench"_s, u"no such calendar"_s});
        listMs << static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // The ratio is taken between the two medians and not round by round; above 1 the scan is
    // slower than curl.
    const double ours = median(scanMs);
    const double theirs = median(curlMs);
    std::printf("scan of %d files on lighttpd: %.1f ms (median of %d)\n", files, ours, runs);
    std::printf("  of which the listing alone: %.1f ms\n", median(listMs));
    std::printf("curl, %d ranged GETs in one process: %.1f ms\n", files, theirs);
    std::printf("ratio scan / curl: %.2f\n", ours / theirs);
    return 0;
}
