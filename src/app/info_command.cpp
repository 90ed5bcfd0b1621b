/*
 * Prints what the start-up found as rows of a label and one value. runInfo reads the state of a
 * Main that is already set up, and infoCommand pairs it with noArguments as the check.
 */
#include "app/cli_command.h"

#include "prefs/preferences.h"
#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

int runInfo(Main& main, Console& io, const QStringList&)
{
    io.printRow({u"layout"_s, main.state().g_sysVersion});
    io.printRow({u"member"_s, main.state().g_iToolsMember});
    io.printRow({u"preferences"_s, main.preferences().g_preferecesFile});
    io.printRow({u"program folder"_s, main.state().g_myLocalCalFolder});
    // The label repeats for every store, and below for every configuration, so a reader of the
    // output must expect several rows, or none, with the same label.
    for (const StoreLocation& store : main.calendarStore().stores())
        io.printRow({u"calendar store"_s, store.path});
    for (const QString& name : Preferences::Keys(*main.current().g_calendarsDict))
        io.printRow({u"configuration"_s, name});
    return 0;
}

} // namespace

Command infoCommand()
{
    Command command{u"info"_s,
                    u"info                     show the layout, folders and configurations"_s,
                    u"Usage: dizerud [options] info\n\n"
                    "Runs the start-up without a window and prints, one tab-separated row each:\n"
                    "layout, member, preferences, program folder, calendar store, and one\n"
                    "configuration row per configuration name.\n"_s,
                    noArguments, runInfo};
    // The answer does not depend on the arguments: each run just reads.
    command.onlyLooks = [](const QStringList&) { return true; };
    return command;
}

} // namespace cli
