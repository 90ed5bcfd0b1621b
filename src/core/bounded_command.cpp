/*
 * Runs a helper program without blocking the event loop and sums up its end as a CommandOutcome.
 * Output gathers in a local buffer through the ready-read signal while waitUntil looks for the
 * process's end, a stop request or the deadline. After a forced stop the process is waited for
 * before the rest of its output is taken.
 */
#include "core/bounded_command.h"

#include "core/tick_clock.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString CommandOutcome::describe() const
{
    switch (kind) {
    case FailedToStart:
        return u"could not start: "_s + output;
    case TimedOut:
        return u"stopped after its time limit: "_s + output;
    case Stopped:
        return u"stopped by Cancel: "_s + output;
    case Finished:
        break;
    }
    return exitCode == 0 ? output : u"exit code "_s + QString::number(exitCode) + u": "_s + output;
}

CommandOutcome runBoundedCommand(TickClock& clock, const QString& program,
                                 const QStringList& arguments, qint64 limitTicks,
                                 const StopRequested& stopRequested, Output keep)
{
    QProcess process;
    process.setProcessChannelMode(keep == Output::Merged ? QProcess::MergedChannels
                                                         : QProcess::ForwardedErrorChannel);
    // A helper that asks for input reads end of file at once instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so that stopping it also stops whatever it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QByteArray output;
    // Read as it comes: a chatty program neither fills the pipe nor our memory.
    const auto takeOutput = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        // Past the limit a chunk is still read, then dropped: with 65,000 bytes held, only 536
        // more are kept.
        output += chunk.left(std::max<qint64>(0, kMaxOutputBytes - output.size()));
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, takeOutput);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {CommandOutcome::FailedToStart, -1, process.errorString()};

    const WaitOutcome waited = waitUntil(
        clock, clock.ticks() + limitTicks,
        [&process] { return process.state() == QProcess::NotRunning; }, stopRequested);
    CommandOutcome::Kind kind = CommandOutcome::Finished;
    if (waited != WaitOutcome::Done) {
        kind = waited == WaitOutcome::Stopped ? CommandOutcome::Stopped : CommandOutcome::TimedOut;
        ::kill(-pid_t(process.processId()), SIGKILL);
        // The kill only sends the signal; the process must have ended before its last output is
        // collected.
        process.waitForFinished();
    }
    takeOutput();
    // A crash leaves no usable exit code: kind stays Finished, but -1 makes succeeded() false.
    const bool exited =
        kind == CommandOutcome::Finished && process.exitStatus() == QProcess::NormalExit;
    return {kind, exited ? process.exitCode() : -1, QString::fromLocal8Bit(output)};
}
