/*
 * Deletes one published calendar file, on a server or in the local folder. deleteCommand hands out
 * a check and a run function, and runDelete relies on checkDelete having accepted the arguments,
 * because it reads two of them without testing the count. The deletion itself belongs to
 * ServerScan, whose result is turned into a message and an exit status here.
 */
#include "app/cli_command.h"

#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// Returns the complaint, or an empty string when the arguments are acceptable. The dash test comes
// first, so delete --x is told about --x and not about the count.
QString checkDelete(const QStringList& a)
{
    for (const QString& x : a) {
        if (x.startsWith(u'-'))
            return u"unexpected argument: "_s + x;
    }
    if (a.size() != 2)
        return u"delete needs a server name (or \"Local File\") and a calendar name"_s;
    return {};
}

int runDelete(Main& main, Console& io, const QStringList& arguments)
{
    // Names ignore letter case, the local folder's too.
    const QString server = arguments.at(0).compare(ServerScan::kLocalFile, Qt::CaseInsensitive) == 0
                               ? ServerScan::kLocalFile
                               : arguments.at(0);
    const QString& calendar = arguments.at(1);
    // The local folder is no registered server, so it has to skip this lookup.
    if (server != ServerScan::kLocalFile && !isServer(main, server)) {
        io.err() << u"dizerud: no server named "_s << server << Qt::endl;
        return 1;
    }
    ServerScan scan(main.scanParts());
    // Declared after scan, which its callback refers to, so it is destroyed first and cannot call
    // into a dead scan.
    const CancelOnStopSignal stop(io, [&scan] { scan.cancel(); });
    CliScanView view(io);
    scan.setView(&view);
    switch (scan.deleteCalendar(server, calendar)) {
    case ServerScan::DeleteResult::Deleted:
        return 0;
    case ServerScan::DeleteResult::NotFound:
        if (server == ServerScan::kLocalFile)
            io.err() << u"dizerud: no file "_s << calendar << u".ics in the local folder"_s
                     << Qt::endl;
        else
            io.err() << u"dizerud: not a calendar name: "_s << calendar << Qt::endl;
        return 1;
    case ServerScan::DeleteResult::NoHost:
        io.err() << u"dizerud: the URL of "_s << server << u" cannot be used"_s << Qt::endl;
        return 1;
    case ServerScan::DeleteResult::LocalFailed:
        io.err() << u"dizerud: the local file could not be deleted"_s << Qt::endl;
        return 1;
    // The remaining results end with status 1 and no message from here.
    default:
        return 1;
    }
}

} // namespace

Command deleteCommand()
{
    return {u"delete"_s, u"delete SERVER CALENDAR   delete a published calendar file"_s,
            u"Usage: dizerud [options] delete SERVER CALENDAR [--yes]\n\n"
            "Deletes the file CALENDAR.ics from the server SERVER (HTTP DELETE), or the local\n"
            "copy in the program's folder when SERVER is \"Local File\". Asks for confirmation\n"
            "(--yes confirms). Exits non-zero when not confirmed, when the server refused or did\n"
            "not answer, or when there is no such server or file.\n"_s,
            checkDelete, runDelete};
}

} // namespace cli
