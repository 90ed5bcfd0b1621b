/*
 * Takes a configuration from its assembled calendar file to the selected servers, then runs the
 * import command and the pubDone hook. PublishButton_Action and PublishAll both go through
 * DoPublish, which sets the run state and saves the preferences around PublishOne, where the work
 * happens. Two memories shape a repeated run: m_accepted, by configuration, holds the servers that
 * already took the same calendar, and m_backOff, by server, holds when an automatic pass may try
 * again. Neither is written to the preferences, so a restart forgets both.
 */
#include "publish/publish_run.h"

#include "builder/calendar_assembly.h"
#include "configs/auto_publish.h"
#include "core/alerts.h"
#include "core/bounded_command.h"
#include "core/current_configuration.h"
#include "core/desktop_notices.h"
#include "core/diagnostic_log.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "servers/account_passwords.h"
#include "servers/server_record.h"
#include "sources/calendar_store.h"
#include "update/update_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// A hook or an import that hangs must not hold the program forever.
constexpr qint64 kCommandLimitTicks = 120 * TickClock::kTicksPerSecond;

// What a calendar says, without what changes at every run (the publish date, the TODAY event's
// stamp): two runs over unchanged sources give the same key.
QByteArray calendarKey(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty key, the same value PublishOne uses for a key not worked
    // out yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // The DTSTAMP of every event is left out, not only that of the TODAY event, so a calendar
        // that differs in nothing else counts as the same one.
        if (!line.startsWith("X-VT-PUBDATE") && !line.startsWith("DTSTAMP:"))
            hash.addData(line);
    }
    return hash.result();
}

// A server record of a kind this version does not know takes nothing.
UploadResult unknownKind(StatusLine& status, const UploadRequest& request, const PlistDict& record)
{
    UploadResult result;
    result.statusText =
        unknownKindFailure(ServerRecord::read(record).kind).text(request.serverName);
    status.ShowStatus(result.statusText, request.name, true);
    return result;
}

QString longDateTime(const QDateTime& when)
{
    const QLocale locale;
    return locale.toString(when.date(), QLocale::LongFormat) + u"  "_s +
           locale.toString(when.time(), QLocale::LongFormat);
}

} // namespace

// Apart from the import command, Parts holds references, so the objects behind them must outlive
// the Publisher.
Publisher::Publisher(const Parts& parts) : m_parts(parts) {}

// The map owns the destination and callers only borrow the pointer. Servers of one kind share one
// object. For an unknown kind the entry stays null, so makeDestination is asked again next time.
Destination* Publisher::destinationFor(const PlistDict& serverRecord)
{
    const QString kind = ServerRecord::read(serverRecord).kind;
    std::unique_ptr<Destination>& destination = m_destinations[kind];
    if (!destination)
        destination = makeDestination(kind);
    return destination.get();
}

// Failures of manual runs count too, although only an automatic pass heeds the wait.
void Publisher::noteFailure(const QString& server)
{
    BackOff& backOff = m_backOff[server];
    // The cap keeps the shift below at 15 or less, so it cannot overflow. At 60 ticks a second the
    // first failure gives 3600 ticks (1 minute) and the third 14400 (4 minutes); the seventh would
    // give 64 minutes and is cut to 60.
    backOff.failures = std::min(backOff.failures + 1, 16);
    const qint64 wait = std::min<qint64>(kMaxBackOffTicks, qint64(60 * TickClock::kTicksPerSecond)
                                                               << (backOff.failures - 1));
    backOff.nextTryTick = m_parts.clock.ticks() + wait;
}

std::optional<QDateTime> Publisher::backedOffUntil(const QString& server) const
{
    const auto found = m_backOff.constFind(server);
    if (found == m_backOff.cend())
        return std::nullopt;
    const qint64 left = found->nextTryTick - m_parts.clock.ticks();
    if (left <= 0)
        return std::nullopt;
    // The extra second makes up for the division's rounding down, so the time told is not before
    // the server may be tried: 90 ticks left gives 2 seconds.
    return m_parts.clock.now().addSecs(left / TickClock::kTicksPerSecond + 1);
}

bool Publisher::PublishOne(const QString& name)
{
    DiagnosticLog& log = m_parts.log;
    StatusLine& status = m_parts.statusLine;
    Preferences& prefs = m_parts.prefs;
    m_lastFailures.clear();

    // A failed assembly ends the run before any server is contacted. It is shown here, so
    // m_lastFailures stays empty and the button adds no second alert.
    if (const AssemblyResult assembled = m_parts.assembly.assemble(name); !assembled) {
        showAssemblyFailure(assembled, name, status, m_parts.alerts);
        return false;
    }
    const QString file = m_parts.assembly.outputPath(name);

    const DictPtr record = m_parts.current.g_calendarsDict->dict(name);
    const DictPtr servers = prefs.g_preferencesDict->dict(PrefKey::kServers);
    const DictPtr selected = record ? record->dict(PrefKey::kSelectedServers) : nullptr;
    // Servers that took this very calendar in an earlier, partly failed run are not sent it again.
    QByteArray key;
    QSet<QString> accepted;
    // Reading the file for its key is needed here only when an earlier run left an entry. If A
    // took the calendar and B failed, the entry holds A: with the same key only B is sent the
    // file, with another key accepted stays empty and both are.
    if (const auto earlier = m_accepted.constFind(name); earlier != m_accepted.cend()) {
        key = calendarKey(file);
        if (earlier->calendarKey == key)
            accepted = earlier->servers;
    }
    const bool automatic = m_parts.flags.g_doingAuto;
    QStringList later; // servers left alone for now, with when they are tried again
    bool anyUploaded = false;
    // Keys returns a list of its own, so removing a server from the selection inside the loop does
    // not disturb the walk. With nothing selected the loop does nothing and the run can still end
    // as done.
    for (const QString& server : selected ? Preferences::Keys(*selected) : QStringList()) {
        const DictPtr serverRecord = servers ? servers->dict(server) : nullptr;
        // A selected server without a record is dropped from the configuration and that is saved
        // at once; it does not count as a failure.
        if (!serverRecord) {
            log.Log(u"invlaid server, removing ("_s + server + u")"_s);
            selected->remove(server);
            prefs.SyncPreferences();
        } else if (accepted.contains(server)) {
            log.Log(u"PublishOne: "_s + server + u" already has this calendar"_s);
        } else if (const std::optional<QDateTime> until =
                       automatic ? backedOffUntil(server) : std::nullopt) {
            log.Log(u"PublishOne: "_s + server + u" keeps failing; left alone"_s);
            // Being left alone still keeps the run from succeeding: a non-empty list takes the
            // failure path at the end.
            later.append(u'"' + server + u"\" is tried again at "_s +
                         QLocale().toString(until->time(), QLocale::ShortFormat));
        } else {
            log.Log(u"PublishOne: server = "_s + server);
            const PasswordLookup password = m_parts.passwords.serverPassword(
                *serverRecord, [&status] { return status.g_cancelled; });
            // A stop while the keychain was asked is no failure of the server's.
            if (!password.found() && status.TestCancelButton(name))
                return false;
            // A missing password does not skip the server: the request carries the reason along,
            // so the destination can report it like any other failure.
            const UploadRequest request{name, file, server,
                                        password.found() ? std::optional<QString>(password.password)
                                                         : std::nullopt,
                                        password.failure()};
            DestinationIo io{MySocket, log, m_parts.clock, &status};
            Destination* destination = destinationFor(*serverRecord);
            const UploadResult result = destination ? destination->UploadFile(io, request, *servers)
                                                    : unknownKind(status, request, *serverRecord);
            // Saved before the cancel check, so what an answer told about the server is kept even
            // when the upload was stopped.
            if (result.serverHeaderChanged)
                prefs.SyncPreferences();
            if (result.cancelled())
                return false;
            if (!result.succeeded()) {
                m_lastFailures.append(result.statusText);
                noteFailure(server);
                // Only an automatic pass raises a notice for a failure; a run started by the
                // button shows an alert instead.
                if (automatic)
                    m_parts.notices.serverFailed(server, result.statusText);
            } else {
                anyUploaded = true;
                accepted.insert(server);
                // One success clears the count, so the next failure starts again at a wait of 1
                // minute.
                m_backOff.remove(server);
                m_parts.notices.serverAccepted(server);
            }
        }
        if (status.TestCancelButton(name))
            return false;
    }

    if (anyUploaded)
        m_parts.updateCheck.CheckForUpdate();

    // Import and hook also run when some server did not take the file; only a cancel or a failed
    // assembly returns before this point.
    if (record && record->value(PrefKey::kImport).toBool()) {
        status.ShowStatus(u"Importing to iCal"_s, name, true);
        ImportToiCal(name);
    }
    // A cancel flagged during the import skips the hook, but the run's result is still settled
    // below.
    if (!status.g_cancelled)
        runHook(name);

    if (!m_lastFailures.isEmpty() || !later.isEmpty()) {
        // Still empty when no earlier entry called for the key.
        if (key.isEmpty())
            key = calendarKey(file);
        m_accepted.insert(name, {key, accepted});
        // The status names every server that did not take the file, and stays as the
        // configuration's status.
        status.ShowStatus(u"Not published: "_s + (m_lastFailures + later).join(u"; "_s), name,
                          false);
        // Added only now, because the status text above joins both lists and would otherwise name
        // these servers twice.
        m_lastFailures += later;
        return false;
    }
    // After a complete run the next one offers the file to all selected servers again, even if the
    // calendar is unchanged.
    m_accepted.remove(name);
    status.ShowStatus(u"Done"_s, name, false);
    return true;
}

bool Publisher::DoPublish(const QString& name)
{
    RunFlags& flags = m_parts.flags;
    flags.g_updateInProgress = true;
    // Taken before the run, so the recorded last update is when publishing began, not when the
    // last server answered.
    const QDateTime start = m_parts.clock.now();
    m_parts.presenter.setBusy(true);

    const bool published = PublishOne(name);
    // Looked up only after the run; if the configuration is gone by then, nothing is recorded or
    // saved.
    if (const DictPtr record = m_parts.current.g_calendarsDict->dict(name)) {
        if (published) {
            record->set(PrefKey::kLastUpdate, secondsSince1904(start));
            record->set(PrefKey::kDirty, false);
            if (name.compare(m_parts.current.g_currentCalendarName, Qt::CaseInsensitive) == 0)
                m_parts.presenter.setLastUpdateText(longDateTime(start));
        }
        // The run's last status is kept whether or not it succeeded.
        m_parts.prefs.SyncPreferences();
    }

    m_parts.presenter.setBusy(false);
    flags.g_updateInProgress = false;
    return published;
}

bool Publisher::PublishAll(bool autoOnly)
{
    m_parts.log.Log(u"Publish All"_s);
    m_parts.store.GetCurrentCalendarList();
    RunFlags& flags = m_parts.flags;
    // Waiting for an upload runs the event loop, so a pass can be asked for while a run is under
    // way. It then starts nothing and answers false.
    if (flags.g_updateInProgress)
        return false;
    bool allPublished = true;
    const DictPtr calendars = m_parts.current.g_calendarsDict;
    // One configuration's failure does not stop the others. If none is queued, the answer is true.
    for (const QString& name : Preferences::Keys(*calendars)) {
        const DictPtr record = calendars->dict(name);
        if (!record || (autoOnly && !record->value(PrefKey::kAuto).toBool()))
            continue;
        if (m_parts.autoPublisher.GetCalendarStatus(name) == CalendarStatus::Queued) {
            // PublishOne reads this flag to decide whether to respect the back-off, so it must be
            // set before the run and cleared after it.
            flags.g_doingAuto = autoOnly;
            if (!DoPublish(name))
                allPublished = false;
            flags.g_doingAuto = false;
        }
    }
    return allPublished;
}

void Publisher::PublishButton_Action(bool commandKey)
{
    DiagnosticLog& log = m_parts.log;
    StatusLine& status = m_parts.statusLine;
    if (commandKey) {
        // The flag is switched on before its message and off after it, so both messages are shown
        // while logging is on.
        if (!log.g_debugFlag) {
            log.g_debugFlag = true;
            status.ShowStatus(u"Debug on"_s, QString(), false);
        } else {
            status.ShowStatus(u"Debug off"_s, QString(), false);
            log.g_debugFlag = false;
        }
        return;
    }
    if (m_parts.flags.g_updateInProgress)
        return;
    log.Log(u"--- START OF INTERESTING STUFF ---"_s);
    m_parts.store.GetCurrentCalendarList();
    m_parts.presenter.setCancelEnabled(true);
    // A cancel left from an earlier run would otherwise reach this one: the password lookup and
    // the hook step read this flag.
    status.g_cancelled = false;
    // A copy, so the alert names the configuration that was published even if the current one
    // changes during the run.
    const QString name = m_parts.current.g_currentCalendarName;
    const bool published = DoPublish(name);
    m_parts.presenter.setCancelEnabled(false);
    // The status line is overwritten by the next message; a failure the user asked for stays
    // on screen until read.
    if (!published && !m_lastFailures.isEmpty()) {
        m_parts.alerts.DisplayAlert(u"\""_s + name + u"\" was not published."_s,
                                    m_lastFailures.join(u"\n\n"_s), u"Okay"_s);
    }
    log.Log(u"--- END OF INTERESTING STUFF ---"_s);
}

// Only {file} decides whether the file is appended: "tool {name}" for Work becomes "tool Work"
// followed by the path, while "tool {file}" gets the path in place and nothing more.
QStringList Publisher::importArguments(const QStringList& command, const QString& name,
                                       const QString& file)
{
    QStringList arguments;
    bool namedFile = false;
    for (QString argument : command) {
        if (argument.contains(u"{file}"_s))
            namedFile = true;
        argument.replace(u"{name}"_s, name);
        argument.replace(u"{file}"_s, file);
        arguments.append(argument);
    }
    if (!namedFile)
        arguments.append(file);
    return arguments;
}

void Publisher::ImportToiCal(const QString& name)
{
    if (m_parts.importCommand.isEmpty()) {
        m_parts.statusLine.ShowStatus(u"No import command set (DIZERUD_IMPORT_COMMAND)"_s, name,
                                      true);
        return;
    }
    QStringList arguments =
        importArguments(m_parts.importCommand, name, m_parts.assembly.outputPath(name));
    // The first word is the program; the check above guarantees that there is one. The outcome is
    // only logged and does not affect the publish.
    const QString program = arguments.takeFirst();
    m_parts.log.Log(u"import: "_s + runHelper(name, program, arguments));
}

// Waits for the helper to end, at most 120 seconds, and returns a description of the outcome for
// the log.
QString Publisher::runHelper(const QString& name, const QString& program,
                             const QStringList& arguments)
{
    // The files are on the servers already: a Cancel (or a stop signal) here ends the helper,
    // not the publish.
    return runBoundedCommand(m_parts.clock, program, arguments, kCommandLimitTicks,
                             [&] { return m_parts.statusLine.TestCancelButton(name); })
        .describe();
}

void Publisher::runHook(const QString& name)
{
    // The first of the two names that exists settles the matter: if pubDone.app is a folder or not
    // executable, nothing runs and pubDone is not tried. The hook gets the configuration's name as
    // its only argument.
    for (const QString& hook : {u"pubDone.app"_s, u"pubDone"_s}) {
        const QFileInfo item(m_parts.programFolder + u"/"_s + hook);
        if (item.exists()) {
            if (item.isFile() && item.isExecutable())
                m_parts.log.Log(u"pubDone: "_s + runHelper(name, item.absoluteFilePath(), {name}));
            return;
        }
    }
}
