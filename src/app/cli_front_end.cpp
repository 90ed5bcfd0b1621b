/*
 * Runs the program from a command line without a window. parseCommandLine separates the general
 * options from the command and its arguments; runCommand then finds the command in a static table,
 * lets its check function test the arguments, builds Main and hands over to its run function. The
 * run functions here index their arguments without testing them again, so a check function must
 * refuse whatever its partner cannot take. Rows leave through cli::out() and messages through
 * cli::err(), both escaped on the way, and a progress line has to be cleared before a message is
 * written over it. The exit status is 0 for success, 1 for a command that failed and 2 for a
 * command line that was not accepted.
 */
#include "app/cli_front_end.h"

#include "app/cli_command.h"
#include "app/signal_watcher.h"
#include "core/alerts.h"
#include "core/outside_text.h"
#include "core/private_files.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "scan/server_scan.h"
#include "session/controller.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QStringDecoder>
#include <QTextStream>
#include <QTimer>

#include <functional>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the program prints, escaped on its way out: a name from outside, wherever a message put
// it, never reaches the terminal as a control character.
class EscapingOutput final : public QIODevice
{
public:
    // The device writes to a FILE it is given and differs per stream only in the control
    // characters it lets through, so the output can keep tabs as column marks while the error
    // stream escapes them.
    EscapingOutput(FILE* file, KeptCharacters kept) : m_file(file), m_kept(kept)
    {
        // A QTextStream can only write to an open device, so it is opened here. Unbuffered keeps
        // QIODevice from holding text back: what the stream flushes goes straight to writeData.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    // QIODevice leaves this pure virtual, so it needs a body; the device is opened for writing
    // only.
    qint64 readData(char*, qint64) override { return -1; }
    // Bytes come in as the stream flushed them, are decoded to text, escaped, and encoded as UTF-8
    // again. Decoding first matters because the escaping works on characters, not on single bytes.
    qint64 writeData(const char* data, qint64 size) override
    {
        // The decoder keeps a character cut in two by a flush until its second half comes.
        const QByteArray shown =
            escapeControls(m_decoder.decode(QByteArrayView(data, size)), m_kept).toUtf8();
        std::fwrite(shown.constData(), 1, static_cast<size_t>(shown.size()), m_file);
        // Flushing the C stream at each write keeps this text in order with what is written
        // straight to the same FILE, as eraseTerminalLine does.
        std::fflush(m_file);
        // Reports the bytes taken in, not the bytes written out: escaping can lengthen the text,
        // and the caller counts in its own bytes.
        return size;
    }

private:
    // Borrowed: the device does not close it, and standard output and error stay open for others.
    FILE* m_file;
    KeptCharacters m_kept;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

// The progress line's own control sequence: carriage return, then erase to the end of the line.
void eraseTerminalLine()
{
    // Text still waiting in the stream has to reach the terminal before the raw sequence below, or
    // it would appear after the erase instead of before it.
    cli::err() << Qt::flush;
    // Written past the stream on purpose: the escaping device would turn the carriage return and
    // the escape character into visible text.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
}

} // namespace

// Both objects are built at the first call and last until the program ends. The device comes first
// so that it is destroyed last: the stream writes out whatever it still holds in its destructor
// and needs the device for that.
QTextStream& cli::out()
{
    static EscapingOutput device(stdout, Kept::LineEnds | Kept::Tabs);
    static QTextStream s(&device);
    return s;
}

// Works as out() does, but tabs are escaped here too, since messages have no columns. Callers end
// a message with Qt::endl, which also flushes it.
QTextStream& cli::err()
{
    static EscapingOutput device(stderr, Kept::LineEnds);
    static QTextStream s(&device);
    return s;
}

// Fields are escaped before they are joined, so the tabs between them are the only ones that act
// as separators. An empty field keeps its place: {"Home", "Queued", ""} becomes "Home", tab,
// "Queued", tab, and a script still reads three columns.
void cli::printRow(const QStringList& fields)
{
    QStringList shown;
    shown.reserve(fields.size());
    for (const QString& field : fields)
        shown.append(escapeControls(field));
    // Qt::endl flushes, so each row is out before the next message on the error stream, and a
    // reader on a pipe gets rows as they are made.
    out() << shown.join(u'\t') << Qt::endl;
}

// Replaces the text shown before: the line is erased, the new text written without a line end, and
// the cursor left behind it. Whatever writes to the error stream next must call clear() first, or
// its text would continue this line.
void cli::ProgressLine::show(const QString& text)
{
    if (!m_terminal)
        return;
    eraseTerminalLine();
    // There is no line end to flush the stream, so the flush is explicit.
    err() << escapeControls(text) << Qt::flush;
    m_open = true;
}

// Does nothing unless show() has put text on the line. As show() does nothing when the error
// stream is no terminal, a log or pipe gets no control sequence from here either, and callers can
// clear before every message without asking.
void cli::ProgressLine::clear()
{
    if (!m_open)
        return;
    eraseTerminalLine();
    m_open = false;
}

cli::ProgressLine& cli::progressLine()
{
    // Whether the error stream is a terminal is asked once, at the first use, and holds for the
    // rest of the run.
    static ProgressLine line(::isatty(STDERR_FILENO) == 1);
    return line;
}

// Finds the spelling under which the configuration is stored. When there is no dictionary or no
// such key, the typed name comes back unchanged, so a caller still has to test that the
// configuration exists, and its message then shows what the user typed.
QString cli::storedConfigurationName(Main& main, const QString& typed)
{
    const DictPtr& all = main.current().g_calendarsDict;
    const QString stored = all ? all->storedKey(typed) : QString();
    return stored.isEmpty() ? typed : stored;
}

namespace {

using cli::Command;
using cli::err;
using cli::out;
using cli::printRow;
using cli::progressLine;
using cli::storedConfigurationName;

// Stored times keep milliseconds; print them without trailing zeros.
QString secondsText(double seconds)
{
    // Three decimals are always written, so there is a point at which the chopping of zeros ends:
    // 1200 becomes "1200.000", then "1200.", then "1200", and keeps its own zeros. 3.5 becomes
    // "3.500", then "3.5".
    QString text = QString::number(seconds, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Follows the convention of the check functions: an empty string accepts the arguments, and
// anything else is the message for the user.
QString noArguments(const QStringList& arguments)
{
    return arguments.isEmpty() ? QString() : u"unexpected argument: "_s + arguments.first();
}

// The option counts only when it stands alone; "--queued Home" is not a batch, and checkPublish
// refuses it.
bool isBatchOption(const QStringList& arguments)
{
    return arguments.size() == 1 &&
           (arguments.first() == u"--queued"_s || arguments.first() == u"--auto"_s);
}

// Each row is a label and a value. "calendar store" and "configuration" come once per entry, so a
// reader must be ready for a label that repeats or is absent.
int runInfo(Main& main, const QStringList&)
{
    printRow({u"layout"_s, main.g_sysVersion});
    printRow({u"member"_s, main.g_iToolsMember});
    printRow({u"preferences"_s, main.preferences().g_preferecesFile});
    printRow({u"program folder"_s, main.g_myLocalCalFolder});
    for (const StoreLocation& store : main.calendarStore().stores())
        printRow({u"calendar store"_s, store.path});
    for (const QString& name : Preferences::Keys(*main.current().g_calendarsDict))
        printRow({u"configuration"_s, name});
    return 0;
}

int runCalendars(Main& main, const QStringList&)
{
    const CalendarStore& store = main.calendarStore();
    const DictPtr& found = store.g_iCalCalendarsDict;
    // The dictionary of found calendars gives titles and times but not the store, so the store is
    // looked up by title from the second list. Both sides fold the title's case, so that a
    // difference in letter case does not lose the match.
    QHash<QString, QString> storeOf;
    for (const FoundCalendar& calendar : store.foundCalendars())
        storeOf.insert(calendar.title.toCaseFolded(), calendar.store);
    // One store named for the run needs no column of its own; scripts written for it read two.
    const bool withStore = !main.host().storeOverridden();
    for (const QString& title : Preferences::Keys(*found)) {
        QStringList row{title, secondsText(found->value(title).toReal())};
        if (withStore)
            row.append(storeOf.value(title.toCaseFolded()));
        printRow(row);
    }
    return 0;
}

// "add" is the case with branches: "add gnome" is complete with two arguments, "add vdir" is told
// that a path is missing, and "add foo /x" that the kind is unknown. value() gives an empty string
// for a missing argument, so a bare "store" falls through to the last message.
QString checkStore(const QStringList& a)
{
    const QString action = a.value(0);
    if (action == u"list"_s)
        return noArguments(a.mid(1));
    if (action == u"add"_s) {
        const std::optional<StoreKind> kind = storeKindFromName(a.value(1));
        // The GNOME calendars have no path to give.
        if (kind && !isOnDisk(*kind))
            return a.size() == 2 ? QString() : u"store add gnome takes no path"_s;
        if (a.size() != 3)
            return u"store add needs a kind (vdir, ics, gnome, leopard, tiger, panther) and a path"_s;
        return kind ? QString() : u"unknown store kind: "_s + a.at(1);
    }
    if (action == u"remove"_s)
        return a.size() == 2 ? QString() : u"store remove needs the store's path"_s;
    return u"store needs list, add or remove"_s;
}

int runStore(Main& main, const QStringList& arguments)
{
    StoreSettings& settings = main.storeSettings();
    const QString& action = arguments.first();
    if (action == u"list"_s) {
        // These are the stores in the settings, listed even when the run itself reads another one.
        // The note about that goes to the error stream, so the rows stay the same for a script.
        for (const StoreLocation& store : settings.configured())
            printRow({storeKindName(store.kind), store.path});
        if (main.host().storeOverridden())
            err() << u"dizerud: this run reads only "_s << main.calendarStore().g_theUsersCalFolder
                  << u" (--store or DIZERUD_STORE)"_s << Qt::endl;
        return 0;
    }
    if (action == u"add"_s) {
        // checkStore has let only known kinds through, so the optional holds a value here. For
        // gnome there is no third argument and value(2) passes an empty path.
        const QString problem =
            settings.add(*storeKindFromName(arguments.at(1)), arguments.value(2));
        if (!problem.isEmpty()) {
            err() << u"dizerud: "_s << problem << Qt::endl;
            return 1;
        }
        return 0;
    }
    const QString& path = arguments.at(1);
    // Tested before the question below, so that nobody is asked to confirm the removal of a store
    // that is not set.
    if (settings.indexOf(path) < 0) {
        err() << u"dizerud: no store at "_s << path << Qt::endl;
        return 1;
    }
    // Any answer but a confirmation leaves the settings as they are and ends with status 1. On the
    // command line the answer comes from CliPresenter::runAlert, and so from --yes.
    if (main.alerts().DisplayAlert(u"Stop reading the calendars at "_s + path + u"?"_s, QString(),
                                   u"Remove"_s) != Alerts::kConfirmed)
        return 1;
    return settings.remove(path) ? 0 : 1;
}

int runStatus(Main& main, const QStringList&)
{
    // Called before any status is asked for; runAssemble and runPublish keep the same order before
    // they use a configuration.
    main.calendarStore().GetCurrentCalendarList();
    const DictPtr calendars = main.current().g_calendarsDict;
    for (const QString& name : Preferences::Keys(*calendars)) {
        const QString status = statusText(main.autoPublisher().GetCalendarStatus(name));
        const DictPtr record = calendars->dict(name);
        // A configuration without a record counts as 0, and a time that is not above 0 prints as
        // an empty field, so that each row has its three columns.
        const double last = record ? record->value(PrefKey::kLastUpdate).toReal() : 0.0;
        const QString when = last > 0
                                 ? dateFromSecondsSince1904(last).toString(u"yyyy-MM-dd HH:mm:ss"_s)
                                 : QString();
        printRow({name, status, when});
    }
    return 0;
}

int runAssemble(Main& main, const QStringList& arguments)
{
    // The name is taken over in its stored spelling first, because it is used both for assembling
    // and for the path that is printed.
    const QString name = storedConfigurationName(main, arguments.first());
    CalendarAssembly& assembly = main.assembly();
    main.calendarStore().GetCurrentCalendarList();
    // On failure no path is printed, so a script that reads the output never picks up a file that
    // was not completely written.
    if (!assembly.assemble(name))
        return 1;
    printRow({assembly.outputPath(name)});
    return 0;
}

// A stop signal (Ctrl-C, SIGTERM) cancels what the command is doing instead of ending the
// process at once: the cancel ends the programs it started (a password command, the hook, the
// import) with everything they started, which an abrupt end would leave running.
class CancelOnStopSignal
{
public:
    explicit CancelOnStopSignal(const std::function<void()>& cancel)
    {
        // The callback is copied into the lambda, so the caller may pass a temporary. What the
        // callback refers to is not copied: declare this object after those things, so that it is
        // destroyed before them.
        QObject::connect(&m_watcher, &SignalWatcher::stopRequested, [cancel] {
            err() << u"Stopping"_s << Qt::endl;
            cancel();
        });
    }

private:
    // The connection belongs to this watcher and ends with it, so after the command's scope is
    // left no stop signal reaches the callback.
    SignalWatcher m_watcher;
};

int runPublish(Main& main, const QStringList& arguments)
{
    // Kept apart from g_cancelled because that flag is cleared again before each name. Without
    // this second flag, a stop during the first of three names would cancel only that one and the
    // other two would still be published.
    bool stopped = false;
    const CancelOnStopSignal stop([&main, &stopped] {
        stopped = true;
        main.statusLine().CancelButton_Action();
    });
    Publisher& publisher = main.publisher();
    if (isBatchOption(arguments)) {
        // Cleared before the batch starts, so that an earlier cancel does not end it at once. The
        // argument of PublishAll is true for --auto and false for --queued.
        main.statusLine().g_cancelled = false;
        return publisher.PublishAll(arguments.first() == u"--auto"_s) ? 0 : 1;
    }
    // One failure does not end the run; it only decides the exit status. With "publish Home Nope
    // Work" and no configuration Nope, Home and Work are both tried, Nope gets a message, and the
    // status is 1.
    bool all = true;
    for (const QString& typed : arguments) {
        // The names after a stop are not begun: each would clear the cancel again.
        if (stopped)
            return 1;
        const QString name = storedConfigurationName(main, typed);
        // Tested after the lookup, since storedConfigurationName hands an unknown name back as it
        // was typed.
        if (!main.current().g_calendarsDict->contains(name)) {
            err() << u"dizerud: no configuration named "_s << name << Qt::endl;
            all = false;
            continue;
        }
        main.calendarStore().GetCurrentCalendarList();
        main.statusLine().g_cancelled = false;
        if (!publisher.DoPublish(name))
            all = false;
    }
    return all ? 0 : 1;
}

// Tests run the loop faster; everything else keeps real time.
double clockSpeed()
{
    // A variable that is unset, not a number, zero or negative gives the speed 1, so callers can
    // divide by the result.
    bool ok = false;
    const double speed = qEnvironmentVariable("DIZERUD_CLOCK_SPEED").toDouble(&ok);
    return ok && speed > 0 ? speed : 1.0;
}

// One automatic pass, for timers and cron: what is queued is published, and the exit status
// says whether all of it was.
int runOnce(Main& main)
{
    // Every publish left of the pass sees the cancel at its first test and winds down cleanly.
    const CancelOnStopSignal stop([&main] { main.statusLine().CancelButton_Action(); });
    // Clears an earlier cancel, as a batch in runPublish does. The call is the same as for
    // "publish --auto"; the difference is that runLoop has claimed automatic publishing before it
    // comes here.
    main.statusLine().g_cancelled = false;
    return main.publisher().PublishAll(true) ? 0 : 1;
}

// Without --once this stays in an event loop: a timer calls the scheduler, the scheduler sets the
// timer's next period and starts the passes, and a stop signal ends the loop. A stop counts as a
// normal end, with status 0.
int runLoop(Main& main, const QStringList& arguments)
{
    // A timer's runs share no memory of a failure streak: one notification per run would be a
    // storm, and the exit status tells already.
    main.notices().setEnabled(!arguments.contains(u"--no-notify"_s) &&
                              !arguments.contains(u"--once"_s));
    // Claimed before anything is published, and for --once as well, so a pass from a timer is
    // refused while another process holds the claim. The refusal is a message and status 1.
    if (const QString problem = main.claimAutoPublishing(); !problem.isEmpty()) {
        err() << u"dizerud: "_s << problem << Qt::endl;
        return 1;
    }
    if (arguments.contains(u"--once"_s))
        return runOnce(main);
    IdleScheduler& scheduler = main.idleScheduler();
    const double speed = clockSpeed();
    QTimer timer;
    // Periods are divided by the clock speed: at speed 60, 1000 ms become 16 ms. The lower limit
    // of 1 matters because a QTimer with interval 0 fires whenever the event loop has nothing else
    // to do.
    const auto setPeriod = [&](int ms) { timer.setInterval(std::max(1, int(ms / speed))); };
    setPeriod(IdleScheduler::kStartPeriodMs);
    bool stopping = false;
    // The actions refer to the timer, the speed and other locals of this function, so they may be
    // called only while it runs, that is, during exec() below.
    scheduler.setActions({setPeriod, [] { return false; }, {}, [&] { main.autoPublishPass(); }});
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (stopping)
            return;
        // A stop signal can be handled while this call is still under way, which is why the flag
        // is tested again after it and not only before.
        scheduler.IdleTimer_Action();
        // A stop asked for during the pass ends the loop once the pass has wound down.
        if (stopping)
            QCoreApplication::quit();
    });
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::stopRequested, [&] {
        if (stopping)
            return;
        // Set first, so that a second signal does nothing and the timer starts no further pass.
        stopping = true;
        err() << u"Stopping"_s << Qt::endl;
        // During a publish the loop must not be left yet: the cancel lets the pass wind down, and
        // the timer's handler quits once it returns. With nothing under way there is no pass to
        // wait for, so the loop quits here.
        if (main.flags().g_updateInProgress)
            main.statusLine().CancelButton_Action();
        else
            QCoreApplication::quit();
    });
    err() << u"Publishing automatically; stop with Ctrl-C"_s << Qt::endl;
    timer.start();
    QCoreApplication::exec();
    return 0;
}

// runLoop asks only whether an option is present, so order and repetition do not matter and are
// let through.
QString checkRun(const QStringList& a)
{
    for (const QString& x : a) {
        if (x != u"--no-notify"_s && x != u"--once"_s)
            return u"unexpected argument: "_s + x;
    }
    return {};
}

// Exactly one name passes, which is what lets runAssemble take first() without a test.
QString checkAssemble(const QStringList& a)
{
    if (a.isEmpty())
        return u"assemble needs a configuration name"_s;
    return a.size() == 1 ? QString() : u"unexpected argument: "_s + a.at(1);
}

// Anything that starts with a dash counts as an option, and options pass only as a single --queued
// or --auto. "Home --auto" is refused as a whole, so nothing is published under a misread command
// line.
QString checkPublish(const QStringList& a)
{
    if (a.isEmpty())
        return u"publish needs configuration names, --queued or --auto"_s;
    const bool option =
        std::any_of(a.cbegin(), a.cend(), [](const QString& x) { return x.startsWith(u'-'); });
    return option && !isBatchOption(a) ? u"publish takes names, or --queued or --auto alone"_s
                                       : QString();
}

// The server command's own arguments: an action and what it takes.
struct ServerArguments
{
    QString action;
    QStringList names; // the URL to add, or the server and configuration names
    QString account;
    bool html = false;
    bool passwordStdin = false;
    QStringList passwordCommand; // the program and its arguments
    bool forgetPassword = false;
    // Empty when the arguments were accepted. Otherwise the other fields hold only what was read
    // before the mistake.
    QString error;
};

// Called twice for one command, by checkServer for the error and by runServer for the values. It
// depends on its arguments alone, so both calls see the same result. Only the first mistake is
// reported.
ServerArguments parseServerArguments(const QStringList& a)
{
    // Each action's positional arguments: the fewest and the most.
    struct Arity
    {
        // usage is the message for too few names; an action that needs none leaves it empty.
        QString action;
        int least, most;
        QString usage;
    };
    static const Arity arities[] = {
        {u"list"_s, 0, 0, QString()},
        {u"add"_s, 1, 1, u"server add needs a URL"_s},
        {u"remove"_s, 1, 1, u"server remove needs a name"_s},
        {u"password"_s, 1, 1, u"server password needs a name"_s},
        {u"trust"_s, 1, 1, u"server trust needs a name"_s},
        {u"rename"_s, 2, 2, u"server rename needs the name and the new name"_s},
        {u"enable"_s, 2, 2, u"server enable needs the server and the configuration"_s},
        {u"disable"_s, 2, 2, u"server disable needs the server and the configuration"_s},
        {u"addresses"_s, 1, 2, u"server addresses needs a name"_s},
    };
    ServerArguments parsed;
    if (a.isEmpty()) {
        parsed.error =
            u"server needs list, add, remove, password, trust, rename, enable, disable or "
            "addresses"_s;
        return parsed;
    }
    parsed.action = a.first();
    // The number of names depends on the action, so it has to be known before the rest is read.
    // Letter case counts: "List" is an unknown action.
    const Arity* arity = nullptr;
    for (const Arity& candidate : arities)
        if (candidate.action == parsed.action)
            arity = &candidate;
    if (!arity) {
        parsed.error = u"unknown server action: "_s + parsed.action;
        return parsed;
    }
    const bool adding = parsed.action == u"add"_s;
    const bool takesPassword = adding || parsed.action == u"password"_s;
    const QStringList rest = a.mid(1);
    // An option is recognised only for the actions that take it. With any other action it falls
    // through to the test for a leading dash, so "list --html" ends as an unexpected argument.
    for (qsizetype i = 0; i < rest.size() && parsed.error.isEmpty(); ++i) {
        const QString& x = rest.at(i);
        if (adding && x == u"--account"_s) {
            if (i + 1 < rest.size())
                parsed.account = rest.at(++i);
            else
                parsed.error = u"--account needs a value"_s;
        } else if (adding && x == u"--html"_s) {
            parsed.html = true;
        } else if (takesPassword && x == u"--password-stdin"_s) {
            parsed.passwordStdin = true;
        } else if (takesPassword && x == u"--password-command"_s) {
            // Everything that follows belongs to the command, dashes included: "--password-command
            // cat -n f" gives "cat", "-n", "f". The server's own options therefore have to come
            // before it.
            parsed.passwordCommand = rest.mid(i + 1);
            if (parsed.passwordCommand.isEmpty())
                parsed.error = u"--password-command needs the command and its arguments"_s;
            break;
        } else if (parsed.action == u"remove"_s && x == u"--forget-password"_s) {
            // Too many names are caught here, one at a time: for "rename A B C" two names are held
            // already when C arrives, and C is reported. Too few are caught after the loop, where
            // "rename A" has one of two.
            parsed.forgetPassword = true;
        } else if (x.startsWith(u'-') || parsed.names.size() >= arity->most) {
            parsed.error = u"unexpected argument: "_s + x;
        } else {
            parsed.names << x;
        }
    }
    if (parsed.error.isEmpty() && parsed.names.size() < arity->least)
        parsed.error = arity->usage;
    // A password is never an argument: process listings would show it.
    const bool fromCommand = !parsed.passwordCommand.isEmpty();
    if (parsed.error.isEmpty() && parsed.action == u"password"_s && !parsed.passwordStdin &&
        !fromCommand)
        parsed.error = u"server password reads the password from standard input: add "
                       "--password-stdin, or --password-command and a command that prints it"_s;
    if (parsed.error.isEmpty() && parsed.passwordStdin && fromCommand)
        parsed.error = u"--password-stdin and --password-command exclude each other"_s;
    return parsed;
}

QString checkServer(const QStringList& a)
{
    return parseServerArguments(a).error;
}

// The terminal's settings while a password is typed, for the interrupt handler to put back.
termios g_typedTerminal{};

// Runs as a signal handler and gets only the signal's number, which is why the saved settings are
// global. It calls only functions that POSIX allows in a handler.
void restoreEchoAndDie(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_typedTerminal);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, and the parent sees it as such and not as an ordinary exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A password typed at a terminal is not shown; echo comes back on every way out, Ctrl-C too.
class EchoOff
{
public:
    EchoOff()
    {
        // When the input is a pipe or a file there is no echo to turn off; the object stays
        // inactive and the destructor does nothing.
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_typedTerminal) != 0)
            return;
        termios quiet = g_typedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // The handlers go in before echo is switched off. In the other order, a Ctrl-C between the
        // two steps would leave the user's terminal without echo.
        struct sigaction restore = {};
        restore.sa_handler = restoreEchoAndDie;
        ::sigaction(SIGINT, &restore, &m_oldInt);
        ::sigaction(SIGTERM, &restore, &m_oldTerm);
        m_active = true;
        // TCSAFLUSH also drops what was typed but not yet read, so keys pressed before this point
        // do not become part of the password. If the call fails the line stays visible, and the
        // destructor then has neither settings nor a line end to put right.
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            m_echoed = true;
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        // Echo comes back before the old handlers do, the mirror of the constructor: as long as
        // echo is off, a signal still finds the handler that restores it.
        if (!m_echoed) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_typedTerminal);
            std::fputs("\n", stderr); // the typed line end was not echoed either
        }
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    // A copy would put the terminal and the handlers back a second time, at a moment of its own.
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false; // stdin is a terminal and the handlers are in place
    bool m_echoed = false; // echo could not be turned off
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// One line from standard input, so that the password never shows in a process listing.
QString passwordFromStdin()
{
    // Lives until the function returns, so echo is off for the whole read.
    const EchoOff quiet;
    QFile in;
    // Opening through an existing FILE leaves that FILE open when the QFile goes. A failure here
    // gives an empty string, the same as an empty line.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(in.readLine());
    // Takes off both "\n" and "\r\n". Spaces stay, as they may be part of the password.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// The order of the branches carries the checks: list and add come first because they need no
// existing server, then the server and any configuration are looked up, and the actions after that
// rely on both being there.
int runServer(Main& main, const QStringList& arguments)
{
    const ServerArguments a = parseServerArguments(arguments);
    ServerRegistry& registry = main.servers();
    // Null when the preferences hold no servers yet: list then prints nothing and succeeds, and an
    // action on a named server reports that there is none.
    const DictPtr servers = main.preferences().g_preferencesDict->dict(PrefKey::kServers);
    if (a.action == u"list"_s) {
        if (!servers)
            return 0;
        for (const QString& name : Preferences::Keys(*servers)) {
            const DictPtr record = servers->dict(name);
            if (!record)
                continue;
            printRow({name, record->value(PrefKey::kUrl).toString(),
                      record->value(PrefKey::kUserName).toString(),
                      record->value(PrefKey::kServerHeader).toString()});
        }
        return 0;
    }
    if (a.action == u"add"_s) {
        const QString url = a.names.constFirst();
        // Standard input is read only when asked for, so adding a server without a password never
        // waits for input.
        const QString password = a.passwordStdin ? passwordFromStdin() : QString();
        if (const QString problem = registry.valuesProblem(url, a.account, password);
            !problem.isEmpty()) {
            // The error stream lets line ends through, so a problem text of several lines is
            // joined into one line here.
            err() << u"dizerud: "_s << QString(problem).replace(u'\n', u' ') << Qt::endl;
            return 1;
        }
        // The values have passed valuesProblem before a record is built, so a bad URL or account
        // ends the command with nothing registered.
        ServerRecord server;
        server.url = url;
        server.account = a.account;
        server.doesHtml = a.html;
        server.passwordCommand = a.passwordCommand;
        const ServerChange added = registry.addServer(server, password);
        // Gives status 1 and no row when the server was not added, so a printed name stands for a
        // server that exists.
        if (!added)
            return 1;
        printRow({added.server});
        return 0;
    }

    const QString& target = a.names.constFirst();
    if (!servers || !servers->contains(target)) {
        err() << u"dizerud: no server named "_s << target << Qt::endl;
        return 1;
    }
    // The stored key keeps the name's letter case for messages and the configurations.
    const QString name = servers->storedKey(target);
    const bool namesConfiguration =
        a.action == u"enable"_s || a.action == u"disable"_s || a.action == u"addresses"_s;
    // value(1) is empty when addresses is given without a configuration; that skips the test below
    // and later selects the current configuration.
    const QString configuration = namesConfiguration ? a.names.value(1) : QString();
    const DictPtr calendars = main.current().g_calendarsDict;
    if (!configuration.isEmpty() && (!calendars || !calendars->contains(configuration))) {
        err() << u"dizerud: no configuration named "_s << configuration << Qt::endl;
        return 1;
    }

    if (a.action == u"enable"_s || a.action == u"disable"_s)
        return registry.setServerEnabled(configuration, name, a.action == u"enable"_s) ? 0 : 1;
    // Tested ahead of the plain password action, which reads standard input. parseServerArguments
    // accepts exactly one of the two sources, so the branch after this one can count on
    // --password-stdin.
    if (a.action == u"password"_s && !a.passwordCommand.isEmpty())
        return registry.setServerPasswordCommand(name, a.passwordCommand) ? 0 : 1;
    // The password is asked for only now, after the server's name was found, so nobody types one
    // for a server that does not exist.
    if (a.action == u"password"_s)
        return registry.setServerPassword(name, passwordFromStdin()) ? 0 : 1;
    if (a.action == u"trust"_s)
        return registry.trustCertificate(name) ? 0 : 1;
    if (a.action == u"addresses"_s) {
        const PublishedUrls::ServerInfo info = registry.serverInfo(
            name, configuration.isEmpty() ? main.current().g_currentCalendarName
                                          : calendars->storedKey(configuration));
        printRow({info.webAddress, info.subscriptionAddress});
        // Both fields are printed in any case; the status tells a script whether there is a
        // subscription address to use.
        return info.subscriptionAddress.isEmpty() ? 1 : 0;
    }
    // Only rename and remove get this far, which is why the message has just two endings.
    if (!ServerRegistry::editRemoveEnabled(name)) {
        err() << u"dizerud: the server "_s << name << u" cannot be "_s
              << (a.action == u"rename"_s ? u"renamed"_s : u"removed"_s) << Qt::endl;
        return 1;
    }
    if (a.action == u"rename"_s) {
        const QString shown = registry.renameServer(name, a.names.at(1));
        // An unchanged name counts as a refusal. Renaming a server to the very name it has
        // therefore ends with status 1 too.
        if (shown == name)
            return 1;
        printRow({shown});
        return 0;
    }
    // --yes confirms the removal; only its own option forgets the password.
    return registry.removeServer(name, a.forgetPassword ? ServerRegistry::StoredPassword::Forget
                                                        : ServerRegistry::StoredPassword::Keep)
               ? 0
               : 1;
}

// The scan's status line as lines on stderr.
class CliScanView final : public ServerScanView
{
public:
    // Takes away a progress line that is still open when the command returns, so that the shell's
    // prompt does not land behind it.
    ~CliScanView() override { progressLine().clear(); }

    void setStatusText(const QString& text) override
    {
        // An empty status would only print a blank line.
        if (text.isEmpty())
            return;
        progressLine().clear();
        err() << escapeControls(text) << Qt::endl;
    }
    void setFilesRead(const QString& server, qsizetype read, qsizetype total) override
    {
        // Rewritten in place for each report, for example: Reading 3 of 12 files on "Home".
        progressLine().show(u"Reading "_s + QString::number(read) + u" of "_s +
                            QString::number(total) + u" files on \""_s + server + u'"');
    }
};

// The scan command's filters.
struct ScanArguments
{
    // Starts with the values that stand for everything, so an option left out means no
    // restriction.
    ScanFilters filters{ServerScan::kAllServers, ServerScan::kAllCalendars};
    QString error;
};

ScanArguments parseScanArguments(const QStringList& a)
{
    ScanArguments parsed;
    for (qsizetype i = 0; i < a.size() && parsed.error.isEmpty(); ++i) {
        const QString& x = a.at(i);
        // Picks the field that the next argument goes into; null marks an argument that is no
        // known option. When an option is repeated, the last value wins.
        QString* target = x == u"--server"_s     ? &parsed.filters.server
                          : x == u"--calendar"_s ? &parsed.filters.calendar
                                                 : nullptr;
        if (!target)
            parsed.error = u"unexpected argument: "_s + x;
        else if (i + 1 < a.size())
            *target = a.at(++i);
        else
            parsed.error = x + u" needs a value"_s;
    }
    // The local folder goes by the name its rows show, too.
    if (parsed.filters.server.compare(ServerScan::kLocalFile, Qt::CaseInsensitive) == 0)
        parsed.filters.server = ServerScan::kLocalFiles;
    return parsed;
}

QString checkScan(const QStringList& a)
{
    return parseScanArguments(a).error;
}

// False also when there is no dictionary of servers. runScan relies on this: after a true result
// it uses the dictionary without testing it again.
bool isServer(Main& main, const QString& name)
{
    const DictPtr servers = main.preferences().g_preferencesDict->dict(PrefKey::kServers);
    return servers && servers->contains(name);
}

int runScan(Main& main, const QStringList& arguments)
{
    ScanFilters filters = parseScanArguments(arguments).filters;
    // The values for all servers and for the local folder are no entries in the preferences, so
    // they skip the lookup.
    if (filters.server != ServerScan::kAllServers && filters.server != ServerScan::kLocalFiles) {
        if (!isServer(main, filters.server)) {
            err() << u"dizerud: no server named "_s << filters.server << Qt::endl;
            return 1;
        }
        // From here on the filter carries the stored spelling, whatever letter case was typed.
        filters.server = main.preferences()
                             .g_preferencesDict->dict(PrefKey::kServers)
                             ->storedKey(filters.server);
    }
    ServerScan scan(main.scanParts());
    const CancelOnStopSignal stop([&scan] { scan.cancel(); });
    CliScanView view;
    scan.setView(&view);
    // The rows are read from the scan afterwards, and they are printed whatever the result: a scan
    // that was stopped or failed in part still shows what it found and ends with status 1.
    const ServerScan::Result result = scan.UpdateButton_Action(filters);
    progressLine().clear();
    for (const ScanRow& row : scan.rows()) {
        // A row with a failure describes what could not be read and not a file, so it goes to the
        // error stream and the output keeps only rows of five fields.
        if (!row.failure.isEmpty()) {
            err() << escapeControls(row.failure) << Qt::endl;
            continue;
        }
        const QString when =
            row.date > 0 ? dateFromSecondsSince1904(row.date).toString(u"yyyy-MM-dd HH:mm:ss"_s)
                         : QString();
        printRow({row.server, row.calendar, row.source, row.status, when});
    }
    return result == ServerScan::Result::Done ? 0 : 1;
}

// Options are refused first, so a mistyped one is named itself and not counted as a server or
// calendar name. Two names remain, which runDelete takes by position.
QString checkDelete(const QStringList& a)
{
    for (const QString& x : a) {
        if (x.startsWith(u'-'))
            return u"unexpected argument: "_s + x;
    }
    if (a.size() != 2)
        return u"delete needs a server name (or \"Local File\") and a calendar name"_s;
    return {};
}

int runDelete(Main& main, const QStringList& arguments)
{
    // Names ignore letter case, the local folder's too.
    const QString server = arguments.at(0).compare(ServerScan::kLocalFile, Qt::CaseInsensitive) == 0
                               ? ServerScan::kLocalFile
                               : arguments.at(0);
    const QString& calendar = arguments.at(1);
    // The local folder is no entry among the servers, so it is let past this test under its own
    // name.
    if (server != ServerScan::kLocalFile && !isServer(main, server)) {
        err() << u"dizerud: no server named "_s << server << Qt::endl;
        return 1;
    }
    ServerScan scan(main.scanParts());
    const CancelOnStopSignal stop([&scan] { scan.cancel(); });
    CliScanView view;
    scan.setView(&view);
    // Only Deleted gives status 0. Results without a case of their own end with status 1 and add
    // no message here.
    switch (scan.deleteCalendar(server, calendar)) {
    case ServerScan::DeleteResult::Deleted:
        return 0;
    case ServerScan::DeleteResult::NotFound:
        // This result has two meanings: in the local folder the file is not there, while for a
        // server the name given is not one a calendar can have.
        if (server == ServerScan::kLocalFile)
            err() << u"dizerud: no file "_s << calendar << u".ics in the local folder"_s
                  << Qt::endl;
        else
            err() << u"dizerud: not a calendar name: "_s << calendar << Qt::endl;
        return 1;
    case ServerScan::DeleteResult::NoHost:
        err() << u"dizerud: the URL of "_s << server << u" cannot be used"_s << Qt::endl;
        return 1;
    case ServerScan::DeleteResult::LocalFailed:
        err() << u"dizerud: the local file could not be deleted"_s << Qt::endl;
        return 1;
    default:
        return 1;
    }
}

// Each entry gives the command's name, its line in the general help, its full help, its check
// function and its run function. The order here is the order in the general help. The table is
// built once and never changes, so pointers into it stay valid for the whole run.
const QList<Command>& commands()
{
    static const QList<Command> table = {
        {u"info"_s, u"info                     show the layout, folders and configurations"_s,
         u"Usage: dizerud [options] info\n\n"
         "Runs the start-up without a window and prints, one tab-separated row each:\n"
         "layout, member, preferences, program folder, calendar store, and one\n"
         "configuration row per configuration name.\n"_s,
         noArguments, runInfo},
        {u"calendars"_s, u"calendars                list the calendars of every store"_s,
         u"Usage: dizerud [options] calendars\n\n"
         "Lists the calendars found in the calendar stores, sorted by title: the title, the\n"
         "last modification time in seconds since 1904-01-01 00:00 local time, and the\n"
         "store's path (left out when --store or DIZERUD_STORE names the one store),\n"
         "tab-separated. A title found in an earlier store already is listed\n"
         "as \"Title (store)\". Calendars titled like one of the configurations are left out.\n"
         "Stores that cannot be read are named on standard error.\n"_s,
         noArguments, runCalendars},
        {u"store"_s, u"store list|add|remove    show, add or remove calendar stores"_s,
         u"Usage: dizerud [options] store list\n"
         "       dizerud [options] store add vdir|ics|leopard|tiger|panther PATH\n"
         "       dizerud [options] store add gnome\n"
         "       dizerud [options] store remove PATH|gnome [--yes]\n\n"
         "list prints one row per store, in the order they are read: its kind and path.\n"
         "add adds the store at PATH: vdir, a folder of calendar folders (one .ics file per\n"
         "event, an optional \"displayname\"), as vdirsyncer and khal keep them; ics, a\n"
         "folder of .ics files or one .ics file, each a calendar; leopard, tiger, panther, the\n"
         "Mac layouts. gnome adds the calendars and task lists of GNOME and Evolution\n"
         "(evolution-data-server), listed under the path GNOME.\n"
         "remove asks for confirmation (--yes confirms).\n"
         "With no store set, the first start looks for the Mac store, khal's calendars,\n"
         "~/.calendars and the GNOME calendars. --store and DIZERUD_STORE read one store of\n"
         "the layout instead.\n"_s,
         checkStore, runStore},
        cli::configCommand(),
        {u"status"_s, u"status                   show which configurations need publishing"_s,
         u"Usage: dizerud [options] status\n\n"
         "Prints one row per configuration: its name, its status (\"Queued\", \"Done\",\n"
         "\"No server\", \"No calendar\") and its last publish as YYYY-MM-DD HH:MM:SS local\n"
         "time (empty when never), tab-separated. It never changes the preferences.\n"_s,
         noArguments, runStatus},
        {u"assemble"_s, u"assemble NAME            write the combined calendar of NAME"_s,
         u"Usage: dizerud [options] assemble NAME\n\n"
         "Writes the combined calendar of the configuration NAME into the program's folder\n"
         "without uploading it, and prints the file's path. Statuses go to standard error.\n"
         "Exits 0 only when the whole calendar was written.\n"_s,
         checkAssemble, runAssemble},
        {u"publish"_s,
         u"publish NAME...          publish now (--queued, --auto: the queued ones)"_s,
         u"Usage: dizerud [options] publish NAME...\n"
         "       dizerud [options] publish --queued\n"
         "       dizerud [options] publish --auto\n\n"
         "Publishes each configuration NAME now, as the Publish button does; or every queued\n"
         "configuration (--queued); or every queued configuration marked \"auto\" (--auto).\n"
         "Statuses go to standard error. Exits 0 only when every run published to every\n"
         "selected server.\n"_s,
         checkPublish, runPublish},
        {u"run"_s, u"run [--once]             publish automatically until stopped, or once"_s,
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
         checkRun, runLoop},
        {u"server"_s, u"server list|add|remove|...  show, add, change or remove servers"_s,
         u"Usage: dizerud [options] server list\n"
         "       dizerud [options] server add URL [--account NAME] [--html] [--password-stdin]\n"
         "       dizerud [options] server add URL --account NAME [--html] --password-command CMD "
         "[ARG...]\n"
         "       dizerud [options] server remove NAME [--yes] [--forget-password]\n"
         "       dizerud [options] server password NAME --password-stdin\n"
         "       dizerud [options] server password NAME --password-command CMD [ARG...]\n"
         "       dizerud [options] server trust NAME [--yes]\n"
         "       dizerud [options] server rename NAME NEWNAME\n"
         "       dizerud [options] server enable|disable NAME CONFIGURATION\n"
         "       dizerud [options] server addresses NAME [CONFIGURATION]\n\n"
         "list prints one row per server, sorted by name: its name, base URL, account and\n"
         "server software, tab-separated.\n"
         "add registers the server with base URL URL (\"http://\" or \"https://\", ending in\n"
         "\"/\"), the account NAME, and --html when the server shows calendars as web pages.\n"
         "The password is read as one line from standard input with --password-stdin, never\n"
         "from an argument, and goes to the keychain; a server without an account needs\n"
         "neither. When the keychain holds another password for the URL and account, --yes\n"
         "replaces it. Prints the name the server was given.\n"
         "remove asks for confirmation (--yes confirms) and refuses while a configuration\n"
         "publishes to the server; the keychain item stays unless --forget-password.\n"
         "password replaces the server's stored password with one line read from standard\n"
         "input.\n"
         "--password-command, for machines without a keychain, takes the rest of the command\n"
         "line as a command that prints the password on its first line of output, for example\n"
         "\"pass show dav/work\" or \"cat ~/.dav-password\"; it runs without a shell at each\n"
         "publish and scan, and fails it when it exits non-zero, prints nothing or takes longer\n"
         "than 30 seconds. The preferences keep the command, never the password; the keychain\n"
         "is not used. password --password-stdin goes back to the keychain.\n"
         "trust shows the certificate of an https server that no authority vouches for\n"
         "(subject, issuer, SHA-256 fingerprint) and, with --yes, trusts exactly that\n"
         "certificate for that server. Authorities in SSL_CERT_FILE and SSL_CERT_DIR are\n"
         "trusted like the system's.\n"
         "rename gives the server a new name in every configuration; the keychain item stays.\n"
         "enable and disable choose whether CONFIGURATION publishes to the server, and queue\n"
         "it for publishing.\n"
         "addresses prints the web address (empty when the server shows no web pages) and\n"
         "the subscription address of CONFIGURATION (the current one by default).\n"
         "Exits non-zero when refused or not confirmed, with nothing changed.\n"_s,
         checkServer, runServer},
        {u"scan"_s, u"scan                     list the calendar files on the servers"_s,
         u"Usage: dizerud [options] scan [--server NAME] [--calendar NAME]\n\n"
         "Lists the combined calendar files in the local folder and on every server (or\n"
         "only on the server NAME; \"Local File\" for the local folder alone), or only those\n"
         "of the configuration NAME. Prints one row per file: the server (\"Local File\" for\n"
         "the local folder), the calendar name, the program that published it, its status\n"
         "(\"Auto\", \"Manual - done\", \"Manual - stale\", \"Orphaned\", \"Unknown\") and\n"
         "its date as YYYY-MM-DD HH:MM:SS local time, tab-separated. A server that could not\n"
         "be listed gets a line on standard error saying why, and the others are still\n"
         "listed; listed files whose heads could not be read are counted in lines \"N files\n"
         "not read: REASON\" on standard error. Exits non-zero when any server could not be\n"
         "listed or not all its files read, or --server names no server.\n"_s,
         checkScan, runScan},
        {u"delete"_s, u"delete SERVER CALENDAR   delete a published calendar file"_s,
         u"Usage: dizerud [options] delete SERVER CALENDAR [--yes]\n\n"
         "Deletes the file CALENDAR.ics from the server SERVER (HTTP DELETE), or the local\n"
         "copy in the program's folder when SERVER is \"Local File\". Asks for confirmation\n"
         "(--yes confirms). Exits non-zero when not confirmed, when the server refused or did\n"
         "not answer, or when there is no such server or file.\n"_s,
         checkDelete, runDelete},
    };
    return table;
}

// Commands that only show something leave the preferences file alone, so they never undo what
// another process saves meanwhile.
bool onlyLooks(const CommandLine& cl, const Command& command)
{
    // These commands only show something whatever their arguments are. For store and server it
    // depends on the action, so "store list" leaves the preferences alone while "store add" must
    // be able to save.
    static const QStringList looking = {u"info"_s, u"calendars"_s, u"status"_s};
    const QString action = cl.arguments.value(0);
    // A command that is not named here answers through its own onlyLooks. A new command that only
    // shows something has to be covered in one of these places.
    return looking.contains(cl.command) || (cl.command == u"store"_s && action == u"list"_s) ||
           (cl.command == u"server"_s && (action == u"list"_s || action == u"addresses"_s)) ||
           command.onlyLooks(cl.arguments);
}

// Names match exactly, letter case included. Null means an unknown name or none at all, and the
// caller has to test for it.
const Command* findCommand(const QString& name)
{
    for (const Command& command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

} // namespace

QString usageText()
{
    QString text = u"Usage: dizerud [options] [command] [arguments]\n\n"
                   "Publishes combined calendars to WebDAV servers. Without a command, opens the "
                   "window.\n\n"
                   "Commands:\n"_s;
    // The synopsis lines are copied as they stand, so their columns are aligned by the spaces in
    // the table.
    for (const Command& command : commands())
        text += u"  "_s + command.synopsis + u"\n"_s;
    text += u"\nOptions:\n"
            "  --store DIR              the calendar store folder (DIZERUD_STORE)\n"
            "  --system-version HEX     the store layout by system version, e.g. 1048 "
            "(DIZERUD_SYSTEM_VERSION)\n"
            "  --member NAME            the .Mac member name (DIZERUD_MEMBER)\n"
            "  --yes                    answer every question with yes\n"
            "  --help                   show this help, or a command's help after the command\n"
            "  --version                show the version\n"_s;
    return text;
}

// General options are picked out wherever they stand, so "--yes server remove A" and "server
// remove A --yes" mean the same. Other dashed arguments are left for the command's check: "--foo
// info" reaches info with the argument --foo, which noArguments then refuses.
CommandLine parseCommandLine(const QStringList& args)
{
    CommandLine cl;
    // Starts at 1 because the first entry is the program's own name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the next argument as it is, even one that starts with a dash, and moves the loop's
        // index past it so that it is not read again as an option.
        auto value = [&](std::optional<QString>& target) {
            if (i + 1 >= args.size()) {
                cl.error = a + u" needs a value"_s;
                return;
            }
            target = args.at(++i);
        };
        if (a == u"--store"_s)
            value(cl.overrides.store);
        else if (a == u"--system-version"_s)
            value(cl.overrides.systemVersion);
        else if (a == u"--member"_s)
            value(cl.overrides.member);
        else if (a == u"--yes"_s)
            cl.yes = true;
        else if (a == u"--help"_s || a == u"-h"_s)
            cl.help = true;
        else if (a == u"--version"_s)
            cl.version = true;
        else if (a == u"--password-command"_s && !cl.command.isEmpty()) {
            // The rest is the command, options that look like ours included.
            cl.arguments += args.mid(i);
            // The option itself was copied along with the rest, because parseServerArguments looks
            // for it. A --yes or --help behind it now belongs to the password command and has no
            // effect here.
            break;
        } else if (cl.command.isEmpty() && !a.startsWith(u'-'))
            cl.command = a;
        else
            cl.arguments.append(a);
        if (!cl.error.isEmpty())
            break;
    }
    // An earlier error is kept and not replaced. An empty command is no error here, since the
    // program without one opens its window.
    if (cl.error.isEmpty() && !cl.command.isEmpty() && !findCommand(cl.command))
        cl.error = u"unknown command: "_s + cl.command;
    return cl;
}

// Gives each status a line of its own, after the progress line is out of the way. An empty text,
// which would blank a status line in a window, prints nothing.
void CliPresenter::showStatusText(const QString& text)
{
    if (text.isEmpty())
        return;
    progressLine().clear();
    err() << escapeControls(text) << Qt::endl;
}

void CliPresenter::showOtherStatus(const QString& name, const QString& text)
{
    if (text.isEmpty())
        return;
    progressLine().clear();
    err() << escapeControls(name) << u": "_s << escapeControls(text) << Qt::endl;
}

// Never waits for an answer, so it also works from a timer. A caption other than "Okay" marks a
// question: "Remove" with --yes adds " [Remove: yes]" and returns kConfirmed, and without --yes it
// adds the hint and returns kNotConfirmed. An "Okay" message gets no addition and returns
// kNotConfirmed even with --yes.
int CliPresenter::runAlert(const QString& message, const QString& message2, const QString& caption)
{
    progressLine().clear();
    err() << message;
    if (!message2.isEmpty())
        err() << u" "_s << message2;
    const bool question = caption.compare(u"Okay"_s, Qt::CaseInsensitive) != 0;
    if (question)
        err() << (m_yes ? u" ["_s + caption + u": yes]"_s
                        : u" [not confirmed; --yes to confirm]"_s);
    err() << Qt::endl;
    return question && m_yes ? Alerts::kConfirmed : Alerts::kNotConfirmed;
}

// Ends the process on the spot: _Exit runs no destructors and no exit handlers. Since nothing is
// written out on the way, the message is flushed by Qt::endl and the C streams by the call after
// it.
void CliPresenter::fatalQuit(const QString& message)
{
    err() << u"dizerud: "_s << message << Qt::endl;
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

// The early returns are in order of precedence: a mistake on the command line, then help, then the
// version, then the command's own arguments. Up to there nothing of Main exists, so a refused
// command line opens neither preferences nor calendar stores.
int runCommand(const CommandLine& cl)
{
    if (!cl.error.isEmpty()) {
        err() << u"dizerud: "_s << cl.error << Qt::endl << usageText();
        return 2;
    }
    const Command* command = findCommand(cl.command);
    // Comes before the check of the arguments, so that "delete --help" works without the names
    // that delete needs.
    if (cl.help) {
        // Not flushed here: the text stays in the static stream, which writes it out when it is
        // destroyed at the normal end of the program.
        out() << (command ? command->help : usageText());
        return 0;
    }
    if (cl.version) {
        out() << u"dizerud "_s << QStringLiteral(DIZERUD_SHORT_VERSION) << Qt::endl;
        return 0;
    }
    if (!command)
        return 2;
    if (const QString problem = command->checkArguments(cl.arguments); !problem.isEmpty()) {
        err() << u"dizerud: "_s << problem << Qt::endl;
        return 2;
    }

    const HostServices host = HostServices::fromEnvironment(cl.overrides);
    // Uses the same speed as the timer in runLoop, so the clock and the timer's periods are scaled
    // alike.
    SystemTickClock clock(clockSpeed());
    CliPresenter presenter(cl.yes);
    // The host, the clock and the presenter are declared before Main, so they are destroyed after
    // it.
    Main main(host, clock, presenter);
    // Set before Event_Open, so that the start-up already runs under it.
    main.preferences().setReadOnly(onlyLooks(cl, *command));
    main.Event_Open();
    return command->run(main, cl.arguments);
}
