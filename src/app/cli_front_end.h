#pragma once

#include "app/cli_console.h"
#include "core/host_services.h"
#include "core/status_presenter.h"

#include <QStringList>

#include <optional>

// What main() needs to know before it builds an application object.
struct CommandLine
{
    HostOverrides overrides;
    bool yes = false;      // answer every question "yes"
    bool help = false;     // --help, alone or after a command
    bool version = false;  // --version
    QString command;       // empty: open the window
    QStringList arguments; // after the command
    QString error;         // a usage error to report
};

CommandLine parseCommandLine(const QStringList& args);

// The front end without a window: statuses and messages as lines on stderr, results as
// tab-separated rows on stdout.
class CliPresenter final : public StatusPresenter
{
public:
    CliPresenter(cli::Console& io, bool yes) : m_io(io), m_yes(yes) {}

    void showStatusText(const QString& text) override;
    bool holdsStatus() const override { return false; }
    void showOtherStatus(const QString& name, const QString& text) override;
    int runAlert(const QString& message, const QString& message2, const QString& caption) override;
    bool hasVisibleWindow() const override { return true; }
    [[noreturn]] void fatalQuit(const QString& message) override;

private:
    cli::Console& m_io;
    bool m_yes = false;
};

// Runs a command of the command line with its input and output on io, and returns the exit
// status.
int runCommand(const CommandLine& cl, cli::Console& io);
QString usageText();
