#pragma once

#include "core/tick_clock.h"
#include "plist/plist_value.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A server's password from a program the user chose (a password manager's "show" command, or
// `cat` of a private file), for machines without a secret service.
struct PasswordCommandResult
{
    std::optional<QString> password;
    // Why there is none. It names the program only: its arguments may say more than the user
    // wants in a log or a status line.
    QString problem;
};

namespace PasswordCommand {

inline constexpr std::chrono::milliseconds kDeadline{30000};

// Runs argv as it is, never through a shell, with an empty standard input and its error output
// passed on to ours. The password is the first line it prints. A failed start, a non-zero exit,
// an empty first line or no exit by the deadline or a stop request (the program is killed then)
// give none. The wait runs the event loop, as the keychain's does.
PasswordCommandResult run(const QStringList& argv, std::chrono::milliseconds deadline = kDeadline,
                          const StopRequested& stopRequested = {});

// The command stored in a server record; empty when the server's password is in the keychain.
QStringList of(const PlistDict& record);
// An empty argv removes the command.
void store(PlistDict& record, const QStringList& argv);

} // namespace PasswordCommand
