#pragma once

#include "core/tick_clock.h"

#include <QString>
#include <QStringList>

// A helper program run to completion while the event loop goes on (the window stays alive, a
// Cancel click or a stop signal is seen), within a time limit. A program stopped for either
// reason is killed with everything it started.
struct CommandOutcome
{
    enum Kind
    {
        Finished,
        FailedToStart,
        TimedOut,
        Stopped
    };
    Kind kind = Finished;
    int exitCode = 0;
    QString output; // at most kMaxOutputBytes of what it printed (see Output)

    bool succeeded() const { return kind == Finished && exitCode == 0; }
    // What the log records: the output, or why there is none.
    QString describe() const;
};

constexpr qint64 kMaxOutputBytes = 64 * 1024;

// What output keeps: both channels merged (for the log), or standard output alone with the
// error output passed on to ours (a secret on standard output must not mix with messages).
enum class Output
{
    Merged,
    StandardOnly
};

CommandOutcome runBoundedCommand(TickClock& clock, const QString& program,
                                 const QStringList& arguments, qint64 limitTicks,
                                 const StopRequested& stopRequested = {},
                                 Output keep = Output::Merged);
