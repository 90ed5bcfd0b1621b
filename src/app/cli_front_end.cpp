#include "app/cli_front_end.h"

#include "app/cli_command.h"
#include "core/alerts.h"
#include "core/outside_text.h"
#include "core/tick_clock.h"
#include "session/controller.h"

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

using cli::Command;

const QList<Command>& commands()
{
    static const QList<Command> table = {
        cli::infoCommand(),   cli::calendarsCommand(), cli::storeCommand(),   cli::configCommand(),
        cli::statusCommand(), cli::assembleCommand(),  cli::publishCommand(), cli::runLoopCommand(),
        cli::serverCommand(), cli::scanCommand(),      cli::deleteCommand(),
    };
    return table;
}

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

CommandLine parseCommandLine(const QStringList& args)
{
    CommandLine cl;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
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
            break;
        } else if (cl.command.isEmpty() && !a.startsWith(u'-'))
            cl.command = a;
        else
            cl.arguments.append(a);
        if (!cl.error.isEmpty())
            break;
    }
    if (cl.error.isEmpty() && !cl.command.isEmpty() && !findCommand(cl.command))
        cl.error = u"unknown command: "_s + cl.command;
    return cl;
}

void CliPresenter::showStatusText(const QString& text)
{
    if (text.isEmpty())
        return;
    m_io.clearProgress();
    m_io.err() << escapeControls(text) << Qt::endl;
}

void CliPresenter::showOtherStatus(const QString& name, const QString& text)
{
    if (text.isEmpty())
        return;
    m_io.clearProgress();
    m_io.err() << escapeControls(name) << u": "_s << escapeControls(text) << Qt::endl;
}

int CliPresenter::runAlert(const QString& message, const QString& message2, const QString& caption)
{
    m_io.clearProgress();
    m_io.err() << message;
    if (!message2.isEmpty())
        m_io.err() << u" "_s << message2;
    const bool question = caption.compare(u"Okay"_s, Qt::CaseInsensitive) != 0;
    if (question)
        m_io.err() << (m_yes ? u" ["_s + caption + u": yes]"_s
                             : u" [not confirmed; --yes to confirm]"_s);
    m_io.err() << Qt::endl;
    return question && m_yes ? Alerts::kConfirmed : Alerts::kNotConfirmed;
}

void CliPresenter::fatalQuit(const QString& message)
{
    m_io.err() << u"dizerud: "_s << message << Qt::endl;
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

int runCommand(const CommandLine& cl, cli::Console& io)
{
    if (!cl.error.isEmpty()) {
        io.err() << u"dizerud: "_s << cl.error << Qt::endl << usageText();
        return 2;
    }
    const Command* command = findCommand(cl.command);
    if (cl.help) {
        io.out() << (command ? command->help : usageText());
        return 0;
    }
    if (cl.version) {
        io.out() << u"dizerud "_s << QStringLiteral(DIZERUD_SHORT_VERSION) << Qt::endl;
        return 0;
    }
    if (!command)
        return 2;
    if (const QString problem = command->checkArguments(cl.arguments); !problem.isEmpty()) {
        io.err() << u"dizerud: "_s << problem << Qt::endl;
        return 2;
    }

    const HostServices host = HostServices::fromEnvironment(cl.overrides);
    SystemTickClock clock(cli::clockSpeed());
    CliPresenter presenter(io, cl.yes);
    Main main(host, clock, presenter);
    main.preferences().setReadOnly(command->onlyLooks(cl.arguments));
    main.Event_Open();
    return command->run(main, io, cl.arguments);
}
