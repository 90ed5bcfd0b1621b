/*
 * Starts the program either as a console command or as a window, depending on the parsed command
 * line. Parsing comes before any application object exists, because its result decides which kind
 * is built.
 */
#include "app/cli_front_end.h"
#include "core/private_files.h"
#include "core/tick_clock.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv)
{
    protectProcessMemory();
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine cl = parseCommandLine(args);

    QCoreApplication::setApplicationName(QStringLiteral("dizerud"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DIZERUD_SHORT_VERSION));

    // An error or stray arguments also take the console path, which needs no display.
    if (!cl.command.isEmpty() || cl.help || cl.version || !cl.error.isEmpty() ||
        !cl.arguments.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runCommand(cl, cli::Console::standard());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Dizerud"));
    // host and clock are declared before window and so outlive it.
    const HostServices host = HostServices::fromEnvironment(cl.overrides);
    SystemTickClock clock;
    MainWindow window(host, clock);
    window.start();
    return QApplication::exec();
}
