/*
 * Prints one row for each configuration with its status and last publish time. runStatus calls
 * GetCurrentCalendarList before it asks the auto publisher for any status. The exit status is 0
 * whatever the rows say, so a script has to read the rows.
 */
#include "app/cli_command.h"

#include "prefs/preference_keys.h"
#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

int runStatus(Main& main, Console& io, const QStringList&)
{
    main.calendarStore().GetCurrentCalendarList();
    const DictPtr calendars = main.current().g_calendarsDict;
    for (const QString& name : Preferences::Keys(*calendars)) {
        const QString status = statusText(main.autoPublisher().GetCalendarStatus(name));
        const DictPtr record = calendars->dict(name);
        // Without a record the time is 0.0, the value toReal also gives when no time is stored.
        const double last = record ? record->value(PrefKey::kLastUpdate).toReal() : 0.0;
        io.printRow({name, status, dateText(last)});
    }
    return 0;
}

} // namespace

Command statusCommand()
{
    Command command{
        u"status"_s, u"status                   show which configurations need publishing"_s,
        u"Usage: dizerud [options] status\n\n"
        "Prints one row per configuration: its name, its status (\"Queued\", \"Done\",\n"
        "\"No server\", \"No calendar\") and its last publish as YYYY-MM-DD HH:MM:SS local\n"
        "time (empty when never), tab-separated. It never changes the preferences.\n"_s,
        noArguments, runStatus};
    command.onlyLooks = [](const QStringList&) { return true; };
    return command;
}

} // namespace cli
