#include "app/cli_front_end.h"

#include "core/controller.h"
#include "core/tick_clock.h"

#include <QTextStream>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

const QStringList kCommands = {u"info"_s, u"calendars"_s, u"assemble"_s, u"publish"_s};

// Stored times keep milliseconds; print them without trailing zeros.
QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString commandHelp(const QString& command)
{
    if (command == u"info"_s)
        return u"Usage: dizerud [options] info\n\n"
               "Runs the start-up without a window and prints, one tab-separated row each:\n"
               "layout, member, preferences, program folder, calendar store, and one\n"
               "configuration row per configuration name.\n"_s;
    if (command == u"calendars"_s)
        return u"Usage: dizerud [options] calendars\n\n"
               "Lists the calendars found in the calendar store, sorted by title: the title, a "
               "tab,\n"
               "and the last modification time in seconds since 1904-01-01 00:00 local time.\n"
               "Calendars titled like one of the configurations are left out.\n"_s;
    if (command == u"assemble"_s)
        return u"Usage: dizerud [options] assemble NAME\n\n"
               "Writes the combined calendar of the configuration NAME into the program's folder\n"
               "without uploading it, and prints the file's path. Statuses go to standard error.\n"
               "Exits 0 only when the whole calendar was written.\n"_s;
    if (command == u"publish"_s)
        return u"Usage: dizerud [options] publish NAME...\n"
               "       dizerud [options] publish --queued\n"
               "       dizerud [options] publish --auto\n\n"
               "Publishes each configuration NAME now, as the Publish button does; or every "
               "queued\n"
               "configuration (--queued); or every queued configuration marked \"auto\" (--auto).\n"
               "Statuses go to standard error. Exits 0 only when every run published to every\n"
               "selected server.\n"_s;
    return usageText();
}

} // namespace

QString usageText()
{
    return u"Usage: dizerud [options] [command] [arguments]\n"
           "\n"
           "Publishes combined calendars to WebDAV servers. Without a command, opens the window.\n"
           "\n"
           "Commands:\n"
           "  info                     show the layout, folders and configurations\n"
           "  calendars                list the calendars of the calendar store\n"
           "  assemble NAME            write the combined calendar of configuration NAME\n"
           "  publish NAME...          publish configurations (--queued, --auto: the queued ones)\n"
           "\n"
           "Options:\n"
           "  --store DIR              the calendar store folder (DIZERUD_STORE)\n"
           "  --system-version HEX     the store layout by system version, e.g. 1048 "
           "(DIZERUD_SYSTEM_VERSION)\n"
           "  --member NAME            the .Mac member name (DIZERUD_MEMBER)\n"
           "  --yes                    answer every question with yes\n"
           "  --help                   show this help, or a command's help after the command\n"
           "  --version                show the version\n"_s;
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
        else if (cl.command.isEmpty() && !a.startsWith(u'-'))
            cl.command = a;
        else
            cl.arguments.append(a);
        if (!cl.error.isEmpty())
            break;
    }
    if (cl.error.isEmpty() && !cl.command.isEmpty() && !kCommands.contains(cl.command))
        cl.error = u"unknown command: "_s + cl.command;
    return cl;
}

void CliPresenter::showStatusText(const QString& text)
{
    if (!text.isEmpty())
        err() << text << Qt::endl;
}

void CliPresenter::showOtherStatus(const QString& name, const QString& text)
{
    if (!text.isEmpty())
        err() << name << u": "_s << text << Qt::endl;
}

int CliPresenter::runAlert(const QString& message, const QString& message2, const QString& caption)
{
    err() << message;
    if (!message2.isEmpty())
        err() << u" "_s << message2;
    const bool question = caption.compare(u"Okay"_s, Qt::CaseInsensitive) != 0;
    if (question)
        err() << (m_yes ? u" ["_s + caption + u": yes]"_s
                        : u" [not confirmed; --yes to confirm]"_s);
    err() << Qt::endl;
    return question && m_yes ? 1 : 0;
}

void CliPresenter::fatalQuit(const QString& message)
{
    err() << u"dizerud: "_s << message << Qt::endl;
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

int runCommand(const CommandLine& cl)
{
    if (!cl.error.isEmpty()) {
        err() << u"dizerud: "_s << cl.error << Qt::endl << usageText();
        return 2;
    }
    if (cl.help) {
        out() << commandHelp(cl.command);
        return 0;
    }
    if (cl.version) {
        out() << u"dizerud "_s << QStringLiteral(DIZERUD_SHORT_VERSION) << Qt::endl;
        return 0;
    }
    const bool publishing = cl.command == u"publish"_s;
    const qsizetype wanted = cl.command == u"assemble"_s ? 1 : 0;
    const bool batch =
        publishing && cl.arguments.size() == 1 &&
        (cl.arguments.first() == u"--queued"_s || cl.arguments.first() == u"--auto"_s);
    if (publishing && !batch &&
        std::any_of(cl.arguments.cbegin(), cl.arguments.cend(),
                    [](const QString& a) { return a.startsWith(u'-'); })) {
        err() << u"dizerud: publish takes names, or --queued or --auto alone"_s << Qt::endl;
        return 2;
    }
    if (publishing ? cl.arguments.isEmpty() : cl.arguments.size() != wanted) {
        if (cl.arguments.size() > wanted)
            err() << u"dizerud: unexpected argument: "_s << cl.arguments.at(wanted) << Qt::endl;
        else
            err() << u"dizerud: "_s << cl.command << u" needs a configuration name"_s << Qt::endl;
        return 2;
    }

    const HostServices host = HostServices::fromEnvironment(cl.overrides);
    SystemTickClock clock;
    CliPresenter presenter(cl.yes);
    Main main(host, clock, presenter);
    main.Event_Open();

    if (cl.command == u"info"_s) {
        out() << u"layout\t"_s << main.g_sysVersion << Qt::endl;
        out() << u"member\t"_s << main.g_iToolsMember << Qt::endl;
        out() << u"preferences\t"_s << main.preferences().g_preferecesFile << Qt::endl;
        out() << u"program folder\t"_s << main.g_myLocalCalFolder << Qt::endl;
        out() << u"calendar store\t"_s << main.calendarStore().g_theUsersCalFolder << Qt::endl;
        for (const QString& name : Preferences::Keys(*main.current().g_calendarsDict))
            out() << u"configuration\t"_s << name << Qt::endl;
        return 0;
    }
    if (cl.command == u"calendars"_s) {
        const DictPtr& found = main.calendarStore().g_iCalCalendarsDict;
        for (const QString& title : Preferences::Keys(*found))
            out() << title << u'\t' << secondsText(found->value(title).toReal()) << Qt::endl;
        return 0;
    }
    if (publishing) {
        Publisher& publisher = main.publisher();
        if (batch) {
            main.statusLine().g_cancelled = false;
            return publisher.PublishAll(cl.arguments.first() == u"--auto"_s) ? 0 : 1;
        }
        bool all = true;
        for (const QString& name : cl.arguments) {
            if (!main.current().g_calendarsDict->contains(name)) {
                err() << u"dizerud: no configuration named "_s << name << Qt::endl;
                all = false;
                continue;
            }
            main.calendarStore().GetCurrentCalendarList();
            main.statusLine().g_cancelled = false;
            if (!publisher.DoPublish(name))
                all = false;
        }
        return all ? 0 : 1;
    }
    if (cl.command == u"assemble"_s) {
        const QString& name = cl.arguments.first();
        CalendarAssembly& assembly = main.assembly();
        main.calendarStore().GetCurrentCalendarList();
        if (!assembly.assemble(name))
            return 1;
        out() << assembly.outputPath(name) << Qt::endl;
        return 0;
    }
    return 2;
}
