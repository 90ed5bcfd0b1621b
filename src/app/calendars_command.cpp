/*
 * Prints one row for each calendar found, joining two views of the store: the dictionary gives
 * titles and times, the list of found calendars gives the store paths. The two are matched by
 * case-folded title.
 */
#include "app/cli_command.h"

#include "session/controller.h"
#include <QHash>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// Stored times keep milliseconds; print them without trailing zeros.
QString secondsText(double seconds)
{
    // Three decimals are always written, so the zeros are cut only as far as the point and never
    // from the whole number: 3600 goes from "3600.000" over "3600." to "3600", and 12.5 becomes
    // "12.5".
    QString text = QString::number(seconds, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

int runCalendars(Main& main, Console& io, const QStringList&)
{
    const CalendarStore& store = main.calendarStore();
    const DictPtr& found = store.g_iCalCalendarsDict;
    QHash<QString, QString> storeOf;
    for (const FoundCalendar& calendar : store.foundCalendars())
        storeOf.insert(calendar.title.toCaseFolded(), calendar.store);
    // One store named for the run needs no column of its own; scripts written for it read two.
    const bool withStore = !main.host().storeOverridden();
    for (const QString& title : Preferences::Keys(*found)) {
        QStringList row{title, secondsText(found->value(title).toReal())};
        if (withStore)
            row.append(storeOf.value(title.toCaseFolded()));
        // A title without a known store still gets its third field, empty, so all rows of one run
        // have the same number of columns.
        io.printRow(row);
    }
    return 0;
}

} // namespace

Command calendarsCommand()
{
    Command command{
        u"calendars"_s, u"calendars                list the calendars of every store"_s,
        u"Usage: dizerud [options] calendars\n\n"
        "Lists the calendars found in the calendar stores, sorted by title: the title, the\n"
        "last modification time in seconds since 1904-01-01 00:00 local time, and the\n"
        "store's path (left out when --store or DIZERUD_STORE names the one store),\n"
        "tab-separated. A title found in an earlier store already is listed\n"
        "as \"Title (store)\". Calendars titled like one of the configurations are left out.\n"
        "Stores that cannot be read are named on standard error.\n"_s,
        noArguments, runCalendars};
    // Listing changes nothing, whatever the arguments, so the preferences file is left alone; the
    // default answer would be false.
    command.onlyLooks = [](const QStringList&) { return true; };
    return command;
}

} // namespace cli
