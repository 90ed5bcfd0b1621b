/*
 * Defines the assemble command, which refreshes the calendar list, builds one configuration's
 * combined calendar and prints where it lies. runAssemble takes the first argument unchecked, so
 * checkAssemble must have passed the arguments before.
 */
#include "app/cli_command.h"

#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// An empty answer means the arguments will do; of several extra ones only the first is named.
QString checkAssemble(const QStringList& a)
{
    if (a.isEmpty())
        return u"assemble needs a configuration name"_s;
    return a.size() == 1 ? QString() : u"unexpected argument: "_s + a.at(1);
}

int runAssemble(Main& main, Console& io, const QStringList& arguments)
{
    const QString name = storedConfigurationName(main, arguments.first());
    CalendarAssembly& assembly = main.assembly();
    main.calendarStore().GetCurrentCalendarList();
    // On failure no path is printed, so a script reading standard output never gets the path of a
    // failed assembly.
    if (const AssemblyResult assembled = assembly.assemble(name); !assembled) {
        showAssemblyFailure(assembled, name, main.statusLine(), main.alerts());
        return 1;
    }
    io.printRow({assembly.outputPath(name)});
    return 0;
}

} // namespace

Command assembleCommand()
{
    return {u"assemble"_s, u"assemble NAME            write the combined calendar of NAME"_s,
            u"Usage: dizerud [options] assemble NAME\n\n"
            "Writes the combined calendar of the configuration NAME into the program's folder\n"
            "without uploading it, and prints the file's path. Statuses go to standard error.\n"
            "Exits 0 only when the whole calendar was written.\n"_s,
            checkAssemble, runAssemble};
}

} // namespace cli
