/*
 * Gets a server's password by running a stored argument list and reading its output. The list is
 * kept in the server record as a plist list, which of and store convert from and to a QStringList.
 * run judges first how the process ended and only then what it printed, so output counts only
 * after exit status 0.
 */
#include "servers/password_command.h"

#include "core/bounded_command.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace PasswordCommand {

PasswordCommandResult run(const QStringList& argv, std::chrono::milliseconds deadline,
                          const StopRequested& stopRequested)
{
    // value(0) gives an empty string for an empty list, so this may stand before the check.
    const QString shown = u"the password command \""_s + QFileInfo(argv.value(0)).fileName() + u'"';
    if (argv.isEmpty() || argv.first().isEmpty())
        return {std::nullopt, u"the password command is empty"_s};
    SystemTickClock clock;
    const CommandOutcome outcome =
        runBoundedCommand(clock, argv.first(), argv.mid(1), TickClock::ticksIn(deadline),
                          stopRequested, Output::StandardOnly);
    switch (outcome.kind) {
    case CommandOutcome::FailedToStart:
        return {std::nullopt, shown + u" could not be started"_s};
    case CommandOutcome::Stopped:
        return {std::nullopt, shown + u" was stopped"_s};
    case CommandOutcome::TimedOut:
        // A command waiting for a passphrase nobody will type must not hold the publish forever.
        return {std::nullopt, shown + u" gave no answer within "_s +
                                  QString::number(deadline.count() / 1000.0) + u" seconds"_s};
    case CommandOutcome::Finished:
        break;
    }
    // Tested before the non-zero case, which would also match a negative code and show it as an
    // exit status.
    if (outcome.exitCode < 0)
        return {std::nullopt, shown + u" crashed"_s};
    if (outcome.exitCode != 0)
        return {std::nullopt,
                shown + u" exited with status "_s + QString::number(outcome.exitCode)};
    QString line = outcome.output;
    // "abc\r\nuser: x" is cut to "abc\r" here and to "abc" below; other blanks stay part of the
    // password.
    if (const qsizetype end = line.indexOf(u'\n'); end >= 0)
        line.truncate(end);
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (line.isEmpty())
        return {std::nullopt, shown + u" printed no password"_s};
    return {line, {}};
}

QStringList of(const PlistDict& record)
{
    QStringList argv;
    if (const ListPtr stored = record.list(PrefKey::kPasswordCommand)) {
        for (int i = 0; i < stored->size(); ++i)
            argv.append(stored->at(i).toString());
    }
    return argv;
}

void store(PlistDict& record, const QStringList& argv)
{
    // With the key gone, of returns an empty list again.
    if (argv.isEmpty()) {
        record.remove(PrefKey::kPasswordCommand);
        return;
    }
    const ListPtr stored = PlistList::create();
    for (const QString& arg : argv)
        stored->append(arg);
    record.set(PrefKey::kPasswordCommand, stored);
}

} // namespace PasswordCommand
