/*
 * Lists, adds and removes the places that calendars are read from. checkStore settles the number
 * of arguments for each action and, for add, for the kind of store, so runStore can index them
 * directly. Changes go through StoreSettings, and the usage text is put together from the known
 * kind names.
 */
#include "app/cli_command.h"

#include "session/controller.h"
#include "sources/store_kind.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

QString checkStore(const QStringList& a)
{
    const QString action = a.value(0);
    if (action == u"list"_s)
        return noArguments(a.mid(1));
    if (action == u"add"_s) {
        // kind may be null. A kind that takes no path is settled first, since it wants two words
        // where the others want three. With an unknown kind, store add foo fails on the count,
        // while store add foo /x reaches the last line and is told that foo is unknown.
        const StoreKind* kind = storeKind(a.value(1));
        // The GNOME calendars have no path to give.
        if (kind && !kind->takesPath())
            return a.size() == 2 ? QString() : u"store add "_s + kind->name() + u" takes no path"_s;
        if (a.size() != 3)
            return u"store add needs a kind ("_s + storeKindNames().join(u", "_s) +
                   u") and a path"_s;
        return kind ? QString() : u"unknown store kind: "_s + a.at(1);
    }
    if (action == u"remove"_s)
        return a.size() == 2 ? QString() : u"store remove needs the store's path"_s;
    return u"store needs list, add or remove"_s;
}

// One usage line for each kind of store that takes no path.
QString storeAddWithoutPathUsage()
{
    QString lines;
    for (const QString& name : storeKindNames(false))
        lines += u"       dizerud [options] store add "_s + name + u'\n';
    return lines;
}

int runStore(Main& main, Console& io, const QStringList& arguments)
{
    StoreSettings& settings = main.storeSettings();
    const QString& action = arguments.first();
    if (action == u"list"_s) {
        for (const StoreLocation& store : settings.configured())
            io.printRow({store.kind, store.path});
        // The rows show the configured stores, which an override leaves unread in this run. The
        // note goes to standard error to keep the output to rows.
        if (main.host().storeOverridden())
            io.err() << u"dizerud: this run reads only "_s
                     << main.calendarStore().g_theUsersCalFolder << u" (--store or DIZERUD_STORE)"_s
                     << Qt::endl;
        return 0;
    }
    if (action == u"add"_s) {
        // A kind without a path has no third argument, so value passes an empty string where at
        // would run past the end.
        const QString problem = settings.add(arguments.at(1), arguments.value(2));
        if (!problem.isEmpty()) {
            io.err() << u"dizerud: "_s << problem << Qt::endl;
            return 1;
        }
        return 0;
    }
    const QString& path = arguments.at(1);
    // Looked up before the question, so that nobody is asked to confirm removing a store that is
    // not there.
    if (settings.indexOf(path) < 0) {
        io.err() << u"dizerud: no store at "_s << path << Qt::endl;
        return 1;
    }
    // Any answer but a confirmation keeps the store and gives status 1.
    if (main.alerts().DisplayAlert(u"Stop reading the calendars at "_s + path + u"?"_s, QString(),
                                   u"Remove"_s) != Alerts::kConfirmed)
        return 1;
    return settings.remove(path) ? 0 : 1;
}

} // namespace

Command storeCommand()
{
    Command command{
        u"store"_s, u"store list|add|remove    show, add or remove calendar stores"_s,
        u"Usage: dizerud [options] store list\n"
        "       dizerud [options] store add "_s +
            storeKindNames(true).join(u'|') + u" PATH\n"_s + storeAddWithoutPathUsage() +
            u"       dizerud [options] store remove PATH|"_s + storeKindNames(false).join(u'|') +
            u" [--yes]\n\n"
            "list prints one row per store, in the order they are read: its kind and path.\n"_s +
            storeAddHelp() +
            u"\n"
            "remove asks for confirmation (--yes confirms).\n"
            "With no store set, the first start looks for the Mac store, khal's calendars,\n"
            "~/.calendars and the GNOME calendars. --store and DIZERUD_STORE read one store of\n"
            "the layout instead.\n"_s,
        checkStore, runStore};
    // add and remove change the settings; list just reads them.
    command.onlyLooks = [](const QStringList& a) { return a.value(0) == u"list"_s; };
    return command;
}

} // namespace cli
