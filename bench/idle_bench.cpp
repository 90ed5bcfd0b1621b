// What an automatic pass costs when nothing changed: many auto configurations over a store of many
// event files, each pass deciding for every configuration whether it is queued, as the idle timer
// does, and publishing nothing. CPU time per pass, split into the store's change detection and the
// configurations' checks.
//
//   dizerud_idle_bench [configurations=50] [event files=20000] [calendars=20] [passes=20]
#include "configs/auto_publish.h"
#include "core/current_configuration.h"
#include "core/host_services.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "publish/publish_run.h"
#include "quiet_presenter.h"
#include "session/controller.h"
#include "sources/calendar_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// User plus system time of this process. CPU time suits an idle pass better than wall time, since
// waiting costs the machine nothing.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The difference of two readings, so the work must run in this process; time spent in child
// processes would not show.
template <typename Work> double cpuMsOf(Work work)
{
    const double before = cpuMs();
    work();
    return cpuMs() - before;
}

// Takes the list by value and sorts its own copy. With an even count it returns the upper of the
// two middle values: of 20 passes, the eleventh smallest. The list must not be empty, which the
// minimum of one pass ensures.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The file is closed on return, so its contents are on the file system before anything looks at
// the store.
void writeOrDie(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int configurations = args.value(1, u"50"_s).toInt();
    const int items = args.value(2, u"20000"_s).toInt();
    // The number of calendars divides the event and configuration numbers below, so it must not be
    // 0.
    const int calendars = std::max(1, args.value(3, u"20"_s).toInt());
    const int passes = std::max(1, args.value(4, u"20"_s).toInt());

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QString store = home.path() + u"/store"_s;
    // The environment has to be in place before HostServices reads it further down; it keeps the
    // run inside the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toUtf8());
    qputenv("DIZERUD_STORE", store.toUtf8());

    // Calendars of the store's own layout, their event files shared out evenly.
    for (int c = 0; c < calendars; ++c) {
        const QString folder = store + u"/c%1.calendar"_s.arg(c);
        QDir().mkpath(folder + u"/Events"_s);
        // The titles "Cal 0", "Cal 1" and so on are the keys by which the configurations select
        // their calendars.
        writeOrDie(folder + u"/Info.plist"_s,
                   "<plist version=\"1.0\"><dict><key>Title</key><string>Cal " +
                       QByteArray::number(c) + "</string></dict></plist>");
    }
    for (int i = 0; i < items; ++i) {
        const QByteArray id = QByteArray::number(i);
        // Event i goes to calendar i modulo the number of calendars: with 20 of them event 27
        // lands in c7, and 20,000 events give 1,000 to each. Event 0 is in c0, which the check at
        // the end relies on.
        writeOrDie(store + u"/c%1.calendar/Events/%2.ics"_s.arg(i % calendars).arg(i),
                   "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + id + "\r\nSUMMARY:Event " + id +
                       "\r\nDTSTART:20261214T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }

    const HostServices host = HostServices::fromEnvironment();
    SystemTickClock clock;
    QuietPresenter presenter;
    Main main(host, clock, presenter);
    main.Event_Open();
    main.calendarStore().GetCurrentCalendarList();

    // Every configuration automatic, published just now, with a server and three calendars.
    const DictPtr server = PlistDict::create();
    server->set(u"URL"_s, u"http://127.0.0.1:9/dav/"_s);
    server->set(u"userName"_s, QString());
    main.preferences().g_preferencesDict->dict(PrefKey::kServers)->set(u"Bench"_s, server);
    // The stamp lies 60 seconds ahead, so the event files written a moment ago count as older than
    // the last publish and leave the configurations unqueued.
    const double now = secondsSince1904(clock.now()) + 60;
    main.current().g_calendarsDict->clear(); // the first start's sample configuration
    for (int k = 0; k < configurations; ++k) {
        const DictPtr record = PlistDict::create();
        // Runs before the entries are set, because the lines below write straight into the
        // record's calendar and server selections without creating them.
        main.preferences().CheckSanityCalendar(*record, false);
        record->set(PrefKey::kAuto, true);
        record->set(PrefKey::kLastUpdate, now);
        // Spreads the selections over the store: with 20 calendars configuration 0 takes 0, 7 and
        // 13, and configuration 15 takes 15, 2 and 8. With few calendars the numbers can coincide,
        // and the configuration then selects fewer than three.
        for (const int c : {k % calendars, (k + 7) % calendars, (k + 13) % calendars})
            record->dict(PrefKey::kSelectedCalendars)->set(u"Cal %1"_s.arg(c), std::int32_t(2));
        record->dict(PrefKey::kSelectedServers)->set(u"Bench"_s, std::int32_t(1));
        main.current().g_calendarsDict->set(u"Auto %1"_s.arg(k), record);
    }
    main.preferences().SyncPreferences();

    const QStringList names = Preferences::Keys(*main.current().g_calendarsDict);
    // Guards the measurement: a single queued configuration would make the passes below try to
    // publish, and their time would no longer be that of an idle pass.
    for (const QString& name : names) {
        if (main.autoPublisher().GetCalendarStatus(name) != CalendarStatus::Done) {
            std::fprintf(stderr, "%s is queued; the pass would publish\n", qPrintable(name));
            return 1;
        }
    }

    QList<double> pass;
    QList<double> detection;
    QList<double> checks;
    for (int p = 0; p < passes; ++p) {
        // The whole pass is measured first, then its two parts in separate calls of their own. The
        // parts are therefore an indication and need not add up to the whole.
        pass << cpuMsOf([&] { main.publisher().PublishAll(true); });
        detection << cpuMsOf([&] { main.calendarStore().GetCurrentCalendarList(); });
        checks << cpuMsOf([&] {
            for (const QString& name : names)
                (void)main.autoPublisher().GetCalendarStatus(name);
        });
    }
    // The cheap answer must still be right: an event edited in place queues its configurations.
    {
        QFile edited(store + u"/c0.calendar/Events/0.ics"_s);
        if (!edited.open(QIODevice::Append) || edited.write("X-EDITED:1\r\n") < 0)
            return 1;
        // Closing writes out the appended bytes, which sets the modification time. The time wanted
        // is set afterwards through a second opening, or this write would replace it.
        edited.close();
        if (!edited.open(QIODevice::ReadWrite) ||
            !edited.setFileTime(QDateTime::currentDateTime().addSecs(120),
                                QFileDevice::FileModificationTime))
            return 1;
    }
    // The store has to look at its files again before the status is asked for, so that the edit is
    // known to it.
    main.calendarStore().GetCurrentCalendarList();
    // Configuration 0 selects calendar 0 whatever the number of calendars, and that is where the
    // edited file lies.
    const bool seen = main.autoPublisher().GetCalendarStatus(u"Auto 0"_s) == CalendarStatus::Queued;
    std::printf("idle pass: %d auto configurations, %d event files in %d calendars\n",
                int(names.size()), items, calendars);
    std::printf("  CPU per pass %.2f ms (median of %d)\n", median(pass), passes);
    std::printf("    change detection %.2f ms   configuration checks %.2f ms\n", median(detection),
                median(checks));
    std::printf("  an event edited in place queues its configuration: %s\n", seen ? "yes" : "NO");
    return seen ? 0 : 1;
}
