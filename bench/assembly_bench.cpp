// What a publish costs in the assembly alone, against the plain tools that copy or filter the same
// bytes: a huge single-file calendar with notes removed and prefixes on, and a per-event calendar
// of many small files, discovery included, read as the Mac layout and as a vdir. Inputs are
// generated in a temporary folder.
//
//   dizerud_assembly_bench [megabytes=200] [event files=20000] [runs=3]
#include "builder/calendar_assembly.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "prefs/preferences.h"
#include "quiet_presenter.h"
#include "sources/calendar_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The title goes in without XML escaping, so it must not hold characters such as & or <. Both
// stores below pass "Work", the title their configurations select by.
QByteArray infoPlist(const QByteArray& title)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
           "<dict><key>Title</key><string>" +
           title + "</string></dict>\n</plist>\n";
}

// The number goes into both the UID and the summary, so events written with different numbers stay
// distinct. The description is folded over two lines, the second starting with a blank, so whoever
// drops the notes has to drop the continuation line as well. The text ends in a line break, so
// events can be joined as they are.
QByteArray event(qint64 n)
{
    const QByteArray id = QByteArray::number(n);
    return "BEGIN:VEVENT\r\n"
           "UID:5A1C03F2-" +
           id +
           "\r\n"
           "DTSTART;TZID=Europe/Paris:20080101T090000\r\n"
           "SUMMARY:Weekly meeting " +
           id +
           "\r\n"
           "DESCRIPTION:Discuss the figures of the quarter with the team and\r\n"
           "  prepare the slides\r\n"
           "END:VEVENT\r\n";
}

// A short write ends the run with status 1, since times taken over a truncated input would mean
// nothing.
void writeOrDie(QFile& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Streams the calendar out in pieces, so the generator leaves the peak memory to the assembly.
qint64 writeSingleFileCalendar(const QString& path, qint64 megabytes)
{
    // Section 0 to -2 is all of the path before its last slash:
    // ".../work.calendar/corestorage.ics" gives ".../work.calendar". The folder has to exist
    // before the file can be opened.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
        std::exit(1);
    }
    writeOrDie(file, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Work\r\n"
                     "X-WR-TIMEZONE:Europe/Paris\r\nCALSCALE:GREGORIAN\r\n"_ba);
    // Megabytes are decimal here, as in the report: 200 gives a target of 200,000,000 bytes.
    const qint64 target = megabytes * 1000 * 1000;
    qint64 events = 0;
    // The header already in the file counts towards the target.
    qint64 written = file.size();
    QByteArray chunk;
    // The reserve of 5 MiB lies above the 4 MiB at which a piece is written out. A piece passes
    // that mark by less than one event, so the first one fills up without moving in memory.
    chunk.reserve(5 << 20);
    // Bytes still waiting in the chunk count too, so the events pass the target by less than one
    // event. A target of 0 adds no event and leaves a calendar of header and footer.
    while (written + chunk.size() < target) {
        chunk += event(events++);
        if (chunk.size() > (4 << 20)) {
            writeOrDie(file, chunk);
            written += chunk.size();
            chunk.clear();
        }
    }
    // Writes the rest that stayed below 4 MiB, which may be empty, together with the line that
    // closes the calendar.
    writeOrDie(file, chunk + "END:VCALENDAR\r\n"_ba);
    return events;
}

// Each event file carries the definition of the zone its times are in, as the calendar program
// writes it.
const QByteArray kParisZone = "BEGIN:VTIMEZONE\r\n"
                              "TZID:Europe/Paris\r\n"
                              "BEGIN:DAYLIGHT\r\n"
                              "TZOFFSETFROM:+0100\r\n"
                              "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                              "DTSTART:19810329T020000\r\n"
                              "TZNAME:CEST\r\n"
                              "TZOFFSETTO:+0200\r\n"
                              "END:DAYLIGHT\r\n"
                              "BEGIN:STANDARD\r\n"
                              "TZOFFSETFROM:+0200\r\n"
                              "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                              "DTSTART:19961027T030000\r\n"
                              "TZNAME:CET\r\n"
                              "TZOFFSETTO:+0100\r\n"
                              "END:STANDARD\r\n"
                              "END:VTIMEZONE\r\n";

// Lays out one complete calendar per event. The zone definition is repeated in each file, so the
// assembly meets it as many times as there are files; the report later counts how many are left in
// the output.
void writeEventFiles(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        // The number is padded to six digits, so 42 becomes 000042.ics and the names sort in the
        // order they were written.
        QFile file(folder + u"/%1.ics"_s.arg(i, 6, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            std::exit(1);
        writeOrDie(file, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n"_ba +
                             kParisZone + event(i) + "END:VCALENDAR\r\n"_ba);
    }
}

// Returns wall-clock seconds, which include starting the shell and the tool. The wait has no time
// limit, because a large copy may take longer than the 30 seconds Qt waits by default.
double shellSeconds(const QString& command)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    // The command is passed as one argument after -c, so the shell itself handles the
    // redirections, the && and the *.ics pattern.
    shell.start(u"/bin/sh"_s, {u"-c"_s, command});
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Wall-clock time of a piece of work run in this process. The work returns nothing through here;
// the callers' lambdas hand their result out through a captured reference.
template <typename Work> double seconds(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// User plus system time of this process since its start, over all its threads. A single reading
// says little, so the caller subtracts two. The shell commands are child processes and do not
// count under RUSAGE_SELF.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is a high-water mark that never
// falls, so a later reading includes whatever an earlier step needed.
long peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Single quotes keep blanks and dollar signs in a path literal for the shell. The path itself must
// not contain a single quote, which would end the quoting early.
QString quoted(const QString& path)
{
    return u"'"_s + path + u"'"_s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An argument left out takes its default, while text that is not a number becomes 0.
    const qint64 megabytes = args.value(1, u"200"_s).toLongLong();
    const int eventFiles = args.value(2, u"20000"_s).toInt();
    // At least one round has to run, or the minima below would keep their starting value of 1e9
    // seconds.
    const int runs = std::max(1, args.value(3, u"3"_s).toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.path();

    // These objects take one another in their constructors, so the order matters: the clock and
    // presenter come first, the assembly last. Destruction runs the other way round, so the
    // assembly goes before the objects it was given.
    SystemTickClock clock;
    QuietPresenter presenter;
    DiagnosticLog log(root + u"/Dizerud_logfile"_s, clock, u"bench"_s);
    CurrentConfiguration current;
    StatusLine statusLine(clock, log, presenter, current);
    HostingDefaults hosting;
    Preferences prefs(log, presenter, hosting);
    prefs.g_preferecesFile = root + u"/prefs.plist"_s;
    CalendarStore store(log, &current);
    const QString programFolder = root + u"/out"_s;
    QDir().mkpath(programFolder);
    CalendarAssembly assembly(log, statusLine, prefs, current, store, clock, programFolder);

    const DictPtr calendars = PlistDict::create();
    const DictPtr prefixes = PlistDict::create();
    // The key is the calendar title, the same "Work" that Info.plist and the configuration use.
    prefixes->set(u"Work"_s, u"Work: "_s);
    prefs.g_preferencesDict->set(u"calendars"_s, calendars);
    prefs.g_preferencesDict->set(u"calPrefixes"_s, prefixes);
    // The dictionary is still empty here; configure() adds its records to it afterwards.
    current.g_calendarsDict = calendars;
    // Registers a configuration that selects a single calendar. The title is the key of the
    // selection, so it must match the name under which discovery finds the calendar, and the name
    // is what assemble() is later called with.
    const auto configure = [&](const QString& name, const QString& title, int bits) {
        const DictPtr record = PlistDict::create();
        const DictPtr selected = PlistDict::create();
        selected->set(title, std::int32_t(bits));
        record->set(u"selectedCalendars"_s, selected);
        record->set(u"today"_s, true);
        calendars->set(name, record);
    };

    // A single-file calendar: prefix on, subjects and to-dos kept, notes removed.
    const QString tigerStore = root + u"/tiger"_s;
    const QString tigerSource = tigerStore + u"/work.calendar/corestorage.ics"_s;
    const qint64 events = writeSingleFileCalendar(tigerSource, megabytes);
    {
        // The block closes the file, and so flushes its buffer, before discovery reads the store.
        QFile info(tigerStore + u"/work.calendar/Info.plist"_s);
        if (!info.open(QIODevice::WriteOnly))
            return 1;
        writeOrDie(info, infoPlist("Work"));
    }
    // The bits add up to 11. The per-event configurations below use 14, which has 4 in place of 1.
    configure(u"Tiger"_s, u"Work"_s, 1 | 2 | 8);
    store.g_sysVersion = u"Tiger"_s;
    store.g_theUsersCalFolder = tigerStore;
    // Discovery runs once, outside the timed rounds, so this part measures the assembly alone. The
    // per-event part times both together.
    store.GetCurrentCalendarList();

    const QString copy = root + u"/copy.ics"_s;
    // The assembly goes first in a round, so without this it alone would pay for reading the
    // source from disk.
    shellSeconds(u"cat "_s + quoted(tigerSource) + u" > /dev/null"_s); // into the page cache
    // Taken after the input was generated and discovered, so it shows how much of the final peak
    // was there before the first assembly.
    const long peakBefore = peakMegabytes();
    // Rounds alternate between the contenders, so a busy moment of the machine hits all alike.
    bool ok = true;
    // The minima start above any real time, so the first round replaces them. The best round is
    // kept because other load on the machine can only add time.
    double assembled = 1e9;
    double assembledCpu = 1e9;
    double cat = 1e9;
    double catSynced = 1e9;
    double grep = 1e9;
    const QString catCommand = u"cat "_s + quoted(tigerSource) + u" > "_s + quoted(copy);
    for (int i = 0; i < runs; ++i) {
        const double cpuBefore = cpuSeconds();
        // The call stands before "&& ok", so a failure in one round does not keep later rounds
        // from running, and is still remembered.
        assembled = std::min(assembled, seconds([&] { ok = assembly.assemble(u"Tiger"_s) && ok; }));
        // This minimum is kept apart from the wall-clock one, so the two may come from different
        // rounds.
        assembledCpu = std::min(assembledCpu, cpuSeconds() - cpuBefore);
        cat = std::min(cat, shellSeconds(catCommand));
        // Syncing the copy makes cat wait for the disk too, which is the fairer comparison with an
        // assembly that flushes its output.
        catSynced = std::min(catSynced, shellSeconds(catCommand + u" && sync "_s + quoted(copy)));
        // A plain line filter stands in for removing the notes. Its time is what counts; the
        // output is overwritten in the next round and not compared.
        grep = std::min(grep, shellSeconds(u"grep -v '^DESCRIPTION' "_s + quoted(tigerSource) +
                                           u" > "_s + quoted(copy)));
    }
    const long peakAfter = peakMegabytes();
    const qint64 outSize = QFileInfo(assembly.outputPath(u"Tiger"_s)).size();
    std::printf("single file: %lld MB source, %lld events, %lld MB out%s\n",
                QFileInfo(tigerSource).size() / 1000000, events, outSize / 1000000,
                ok ? "" : "  (ASSEMBLY FAILED)");
    std::printf("  assembly %.3f s   cat %.3f s   grep -v %.3f s   (best of %d)\n", assembled, cat,
                grep, runs);
    std::printf("  ratio to cat %.2f   ratio to grep %.2f   assembly CPU %.3f s\n", assembled / cat,
                assembled / grep, assembledCpu);
    // The assembly flushes its file to disk before it replaces the old one; cat does not.
    std::printf("  cat + sync of the copy %.3f s   ratio %.2f\n", catSynced, assembled / catSynced);
    std::printf("  peak memory %ld MB (%ld MB before the assembly)\n", peakAfter, peakBefore);
    // The large inputs are done with, so their disk space is given back before the many small
    // files are written.
    QFile::remove(tigerSource);
    QFile::remove(copy);

    // A per-event calendar: discovery touches every file, then each file is read.
    const QString leopardStore = root + u"/leopard"_s;
    const QString eventsFolder = leopardStore + u"/home.calendar/Events"_s;
    writeEventFiles(eventsFolder, eventFiles);
    {
        QFile info(leopardStore + u"/home.calendar/Info.plist"_s);
        if (!info.open(QIODevice::WriteOnly))
            return 1;
        writeOrDie(info, infoPlist("Work"));
    }
    // In this layout the calendar goes by the title from Info.plist, while the vdir reading below
    // goes by the folder's name.
    configure(u"Leopard"_s, u"Work"_s, 2 | 4 | 8);
    // The same folder read as a vdir calendar: the vdir's root is the folder holding "Events".
    configure(u"Vdir"_s, u"Events"_s, 2 | 4 | 8);
    store.g_sysVersion = u"Leopard"_s;
    // Short names in the folder itself: 20 000 long paths would pass the argument-list limit.
    const QString catEventsCommand =
        u"cd "_s + quoted(eventsFolder) + u" && cat -- *.ics > "_s + quoted(copy);
    shellSeconds(catEventsCommand); // into the page cache
    // Pairs a configuration with the store it is read from. The name must be one given to
    // configure(), as it selects what is assembled and also labels the report.
    struct Contender
    {
        const char* name;
        QList<StoreLocation> stores;
    };
    const Contender contenders[] = {
        {"Leopard", {{u"leopard"_s, leopardStore}}},
        {"Vdir", {{u"vdir"_s, leopardStore + u"/home.calendar"_s}}},
    };
    for (const Contender& contender : contenders) {
        ok = true;
        double perEvent = 1e9;
        double catEvents = 1e9;
        // Both contenders read the same event files. The vdir root lies one level deeper than the
        // Leopard store, at the calendar folder itself.
        store.chosenStores = contender.stores;
        for (int i = 0; i < runs; ++i) {
            // A folder changed just now is always looked into: every round reads every item.
            ::utime(QFile::encodeName(eventsFolder).constData(), nullptr);
            // Discovery is inside the measured work because looking through many files is part of
            // the price of this layout.
            perEvent =
                std::min(perEvent, seconds([&] {
                             store.GetCurrentCalendarList();
                             ok = assembly.assemble(QString::fromLatin1(contender.name)) && ok;
                         }));
            catEvents = std::min(catEvents, shellSeconds(catEventsCommand));
        }
        // Reads the published file back after the timing is over. If it cannot be opened, the text
        // stays empty and the report shows 0 bytes and 0 zone definitions.
        QFile published(assembly.outputPath(QString::fromLatin1(contender.name)));
        const QByteArray text =
            published.open(QIODevice::ReadOnly) ? published.readAll() : QByteArray();
        std::printf("per-event (%s): %d files%s\n", contender.name, eventFiles,
                    ok ? "" : "  (ASSEMBLY FAILED)");
        // The input holds one zone definition per file, so comparing this count with the number of
        // files shows how far repeated definitions were merged.
        std::printf("  %lld bytes out, %lld zone definitions\n", qint64(text.size()),
                    qint64(text.count("BEGIN:VTIMEZONE")));
        std::printf("  discovery + assembly %.3f s   cat %.3f s   ratio %.2f   (best of %d)\n",
                    perEvent, catEvents, perEvent / catEvents, runs);
        // The mark covers the whole process, the single-file part and the output just read back
        // included, so it is an upper bound for this contender.
        std::printf("  peak memory %ld MB\n", peakMegabytes());
    }
    return ok ? 0 : 1;
}
