#pragma once

#include "core/tick_clock.h"

#include <QString>

// What the desktop secret service can offer, asked before any item is touched. The keychain
// library reports a missing service, a missing keyring and a locked keyring alike as plain
// errors, and reading from a locked keyring may raise an unlock prompt that a run from the
// command line would wait on forever; the service's own view of its default collection tells
// these cases apart without prompting.
enum class SecretServiceState
{
    Usable,           // the default collection exists and is unlocked
    NoService,        // no session bus, or nothing on it provides (or can start) the service
    NoDefaultKeyring, // the service runs but has no default collection
    Locked,           // the default collection is locked
    Failed,           // the service answered the question with some other error
};

// Never prompts and never unlocks anything. detail, when given, receives the service's error text.
// With stopRequested the questions are asked on a thread of their own while the event loop turns,
// and a stop request withdraws them at once (Failed); a service that hangs would otherwise hold
// the program for the bus's time-out, twice.
SecretServiceState probeSecretService(QString* detail = nullptr,
                                      const StopRequested& stopRequested = {});
