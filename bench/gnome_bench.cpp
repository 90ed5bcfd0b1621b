// What reading a calendar from the GNOME calendar service costs against reading the same events
// from a vdir: a private evolution-data-server serves a local calendar of N events, a vdir holds
// the same events one file each, and both are read through the readers the assembly uses.
//
//   dizerud_gnome_bench [events=10000] [runs=3]
#include "sources/calendar_reader.h"
#include "sources/gnome_calendars.h"
#include "sources/item_folder.h"
#include "support/private_eds.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIODevice>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The same text goes into the service's calendar and into the vdir, so both readers have the same
// events to deliver.
QByteArray event(int n)
{
    const QByteArray id = QByteArray::number(n);
    return "BEGIN:VEVENT\r\nUID:bench-" + id +
           "\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:20270101T090000Z\r\nDURATION:PT1H\r\n"
           "SUMMARY:Weekly meeting " +
           id +
           "\r\nDESCRIPTION:Discuss the figures of the quarter with the team\r\n"
           "END:VEVENT\r\n";
}

// Every byte of every item, as the line rules would take them.
qint64 readAll(CalendarReader& reader, qint64* items)
{
    qint64 bytes = 0;
    // An item larger than 64 KiB is taken in several reads, so its size does not matter.
    char buffer[64 * 1024];
    while (QIODevice* item = reader.next()) {
        // The count is added to and not reset here, so the caller passes in a counter set to zero.
        ++*items;
        // Both the end of the item (0) and a read error (-1) end the loop and move on to the next
        // item.
        for (qint64 got; (got = item->read(buffer, sizeof buffer)) > 0;)
            bytes += got;
    }
    return bytes;
}

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int events = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!PrivateEds::missing().isEmpty())
        die(u"not installed: "_s + PrivateEds::missing());

    PrivateEds eds;
    // The calendar is declared and its file written before the services start, so they find the
    // events in place when they come up.
    eds.declareLocal(u"bench"_s, "Bench");
    QTemporaryDir vdir;
    QByteArray all = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    QList<QByteArray> names;
    for (int n = 0; n < events; ++n) {
        all += event(n);
        // The reader later gets this list of names, so the vdir times do not include listing the
        // folder.
        names.append("e" + QByteArray::number(n) + ".ics");
        writeFile(vdir.path() + u'/' + QString::fromLatin1(names.last()),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n" + event(n) +
                      "END:VCALENDAR\r\n");
    }
    writeFile(eds.calendarFile(u"bench"_s), all + "END:VCALENDAR\r\n");
    QString error;
    if (!eds.start(&error))
        die(error);
    // Set before GnomeCalendars is created, so that its connection goes to the private session bus
    // and not to the user's own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", eds.address().toUtf8());

    // Problems with an item are printed and the run goes on; both readers share this handler.
    const auto problem = [](const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    };
    GnomeCalendars gnome;
    QElapsedTimer timer;
    timer.start();
    // Listing is timed by itself because it includes the services' start. The rounds below then
    // measure services that are already running.
    if (!gnome.list())
        die(gnome.errorString());
    std::printf("%d events; listing with the services' start: %lld ms\n", events, timer.elapsed());
    for (int run = 1; run <= runs; ++run) {
        qint64 items = 0;
        timer.restart();
        // Opening the calendar counts as part of the read, just as constructing the folder reader
        // does for the vdir.
        const qint64 bytes = readAll(*gnome.open(u"bench"_s, u"Bench"_s, problem), &items);
        const qint64 gnomeMs = timer.elapsed();
        qint64 files = 0;
        timer.restart();
        CalendarItems folder(vdir.path(), names, problem);
        const qint64 vdirBytes = readAll(folder, &files);
        // The item counts stand beside the times so that a reader that delivered fewer events does
        // not pass for a faster one.
        std::printf("run %d: GNOME %lld items, %lld bytes, %lld ms; vdir %lld items, %lld bytes, "
                    "%lld ms\n",
                    run, items, bytes, gnomeMs, files, vdirBytes, timer.elapsed());
    }
    return 0;
}
