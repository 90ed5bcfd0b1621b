#pragma once

#include "app/cli_console.h"
#include "app/signal_watcher.h"
#include "scan/server_scan.h"

#include <QString>
#include <QStringList>

#include <functional>

class Main;

// What the commands of the command line share. Each command lives in its own file and answers
// its exit status; a command runs once the start-up has.
namespace cli {

// One command of the command line: what it takes, its help, and what it does once the start-up
// has run. checkArguments answers an error text, or nothing when the arguments will do.
struct Command
{
    QString name;
    QString synopsis; // its line in the overview
    QString help;
    std::function<QString(const QStringList&)> checkArguments;
    std::function<int(Main&, Console&, const QStringList&)> run;
    // Whether these arguments only show something: the preferences file is then left alone, so
    // that the command never undoes what another process saves meanwhile.
    std::function<bool(const QStringList&)> onlyLooks = [](const QStringList&) { return false; };
};

// The commands, in the order the overview lists them.
Command infoCommand();
Command calendarsCommand();
Command storeCommand();
Command configCommand();
Command statusCommand();
Command assembleCommand();
Command publishCommand();
Command runLoopCommand();
Command serverCommand();
Command scanCommand();
Command deleteCommand();

// A configuration typed in any letter case is the stored one: its spelling names the file, so
// "fam" never publishes a "fam.ics" beside "Fam.ics". An unknown name stays as typed.
QString storedConfigurationName(Main& main, const QString& typed);
bool isServer(Main& main, const QString& name);
// checkArguments of a command that takes none.
QString noArguments(const QStringList& arguments);
// A stored time (seconds since 1904) as YYYY-MM-DD HH:MM:SS local time; empty for never.
QString dateText(double seconds);
// Tests run the clock faster; everything else keeps real time.
double clockSpeed();

// A stop signal (Ctrl-C, SIGTERM) cancels what the command is doing instead of ending the
// process at once: the cancel ends the programs it started (a password command, the hook, the
// import) with everything they started, which an abrupt end would leave running.
class CancelOnStopSignal
{
public:
    CancelOnStopSignal(Console& io, const std::function<void()>& cancel);

private:
    SignalWatcher m_watcher;
};

// The scan's status line as lines on the error stream.
class CliScanView final : public ServerScanView
{
public:
    explicit CliScanView(Console& io) : m_io(io) {}
    ~CliScanView() override { m_io.clearProgress(); }
    Q_DISABLE_COPY_MOVE(CliScanView)

    void setStatusText(const QString& text) override;
    void setFilesRead(const QString& server, qsizetype read, qsizetype total) override;

private:
    Console& m_io;
};

} // namespace cli
