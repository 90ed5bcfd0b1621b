#include "app/cli_command.h"

#include "app/signal_watcher.h"
#include "session/controller.h"
#include <QCoreApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// One automatic pass, for timers and cron: what is queued is published, and the exit status
// says whether all of it was.
int runOnce(Main& main, Console& io)
{
    // Every publish left of the pass sees the cancel at its first test and winds down cleanly.
    const CancelOnStopSignal stop(io, [&main] { main.statusLine().cancel(); });
    main.statusLine().g_cancelled = false;
    return main.publisher().PublishAll(true) ? 0 : 1;
}

int runLoop(Main& main, Console& io, const QStringList& arguments)
{
    // A timer's runs share no memory of a failure streak: one notification per run would be a
    // storm, and the exit status tells already.
    main.notices().setEnabled(!arguments.contains(u"--no-notify"_s) &&
                              !arguments.contains(u"--once"_s));
    if (const QString problem = main.claimAutoPublishing(); !problem.isEmpty()) {
        io.err() << u"dizerud: "_s << problem << Qt::endl;
        return 1;
    }
    if (arguments.contains(u"--once"_s))
        return runOnce(main, io);
    IdleScheduler& scheduler = main.idleScheduler();
    const double speed = clockSpeed();
    QTimer timer;
    const auto setPeriod = [&](int ms) { timer.setInterval(std::max(1, int(ms / speed))); };
    setPeriod(IdleScheduler::kStartPeriodMs);
    bool stopping = false;
    scheduler.setActions({setPeriod, [] { return false; }, {}, [&] { main.autoPublishPass(); }});
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (stopping)
            return;
        scheduler.tick();
        // A stop asked for during the pass ends the loop once the pass has wound down.
        if (stopping)
            QCoreApplication::quit();
    });
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::stopRequested, [&] {
        if (stopping)
            return;
        stopping = true;
        io.err() << u"Stopping"_s << Qt::endl;
        if (main.flags().g_updateInProgress)
            main.statusLine().cancel();
        else
            QCoreApplication::quit();
    });
    io.err() << u"Publishing automatically; stop with Ctrl-C"_s << Qt::endl;
    timer.start();
    QCoreApplication::exec();
    return 0;
}

QString checkRun(const QStringList& a)
{
    for (const QString& x : a) {
        if (x != u"--no-notify"_s && x != u"--once"_s)
            return u"unexpected argument: "_s + x;
    }
    return {};
}

} // namespace

Command runLoopCommand()
{
    return {u"run"_s, u"run [--once]             publish automatically until stopped, or once"_s,
            u"Usage: dizerud [options] run [--once] [--no-notify]\n\n"
            "Runs automatic publishing without a window: after a start-up delay of a minute,\n"
            "and then every 55 seconds, every configuration marked \"auto\" whose status is\n"
            "\"Queued\" is published. SIGINT or SIGTERM (Ctrl-C) stops it; a publish in progress\n"
            "is cancelled cleanly first, and the preferences stay whole. Only one process\n"
            "publishes automatically at a time: while a window or another run does, run\n"
            "refuses and names that process.\n"
            "Statuses go to standard error. When a server starts failing, and when it takes\n"
            "the file again, a desktop notification says so, once per server and streak;\n"
            "--no-notify turns them off.\n"
            "--once publishes every queued configuration marked \"auto\" at once and exits, for\n"
            "a timer or cron job; it exits non-zero when any of them was not published, and\n"
            "sends no notifications (the exit status tells).\n"_s,
            checkRun, runLoop};
}

} // namespace cli
