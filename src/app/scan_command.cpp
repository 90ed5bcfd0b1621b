/*
 * Lists calendar files by running a ServerScan and printing its rows once it has ended. The same
 * parser serves checkScan, which keeps just the error, and runScan, which keeps just the filters
 * and so needs arguments that checkScan accepted. Files go to standard output and failures to
 * standard error, so the output can be read as a table.
 */
#include "app/cli_command.h"

#include "core/outside_text.h"
#include "prefs/preference_keys.h"
#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// The scan command's filters.
struct ScanArguments
{
    ScanFilters filters{ServerScan::kAllServers, ServerScan::kAllCalendars};
    QString error;
};

ScanArguments parseScanArguments(const QStringList& a)
{
    ScanArguments parsed;
    for (qsizetype i = 0; i < a.size() && parsed.error.isEmpty(); ++i) {
        const QString& x = a.at(i);
        // target points at the filter that the option fills. For --server Work --calendar Home, i
        // is 0 at the first option, the inner step takes Work at 1, and the loop goes on at 2 with
        // --calendar. The word after an option is taken as it is, even with a leading dash, and a
        // repeated option overwrites the earlier value.
        QString* target = x == u"--server"_s     ? &parsed.filters.server
                          : x == u"--calendar"_s ? &parsed.filters.calendar
                                                 : nullptr;
        if (!target)
            parsed.error = u"unexpected argument: "_s + x;
        else if (i + 1 < a.size())
            *target = a.at(++i);
        else
            parsed.error = x + u" needs a value"_s;
    }
    // The local folder goes by the name its rows show, too.
    if (parsed.filters.server.compare(ServerScan::kLocalFile, Qt::CaseInsensitive) == 0)
        parsed.filters.server = ServerScan::kLocalFiles;
    return parsed;
}

QString checkScan(const QStringList& a)
{
    return parseScanArguments(a).error;
}

int runScan(Main& main, Console& io, const QStringList& arguments)
{
    ScanFilters filters = parseScanArguments(arguments).filters;
    // The two special values are filters of their own, not names to look up among the servers.
    if (filters.server != ServerScan::kAllServers && filters.server != ServerScan::kLocalFiles) {
        if (!isServer(main, filters.server)) {
            io.err() << u"dizerud: no server named "_s << filters.server << Qt::endl;
            return 1;
        }
        // Replaces the typed name with its stored spelling, which may differ in letter case.
        filters.server = main.preferences()
                             .g_preferencesDict->dict(PrefKey::kServers)
                             ->storedKey(filters.server);
    }
    ServerScan scan(main.scanParts());
    const CancelOnStopSignal stop(io, [&scan] { scan.cancel(); });
    CliScanView view(io);
    scan.setView(&view);
    const ServerScan::Result result = scan.run(filters);
    // Progress has to be gone before the first row is printed, or the two could share a line.
    io.clearProgress();
    // The rows gathered are printed even when the result is not Done.
    for (const ScanRow& row : scan.rows()) {
        if (!row.failure.isEmpty()) {
            // Failure text can carry words from outside the program, so control characters are
            // escaped before they reach the terminal.
            io.err() << escapeControls(row.failure) << Qt::endl;
            continue;
        }
        io.printRow({row.server, row.calendar, row.source, row.status, dateText(row.date)});
    }
    return result == ServerScan::Result::Done ? 0 : 1;
}

} // namespace

Command scanCommand()
{
    return {u"scan"_s, u"scan                     list the calendar files on the servers"_s,
            u"Usage: dizerud [options] scan [--server NAME] [--calendar NAME]\n\n"
            "Lists the combined calendar files in the local folder and on every server (or\n"
            "only on the server NAME; \"Local File\" for the local folder alone), or only those\n"
            "of the configuration NAME. Prints one row per file: the server (\"Local File\" for\n"
            "the local folder), the calendar name, the program that published it, its status\n"
            "(\"Auto\", \"Manual - done\", \"Manual - stale\", \"Orphaned\", \"Unknown\") and\n"
            "its date as YYYY-MM-DD HH:MM:SS local time, tab-separated. A server that could not\n"
            "be listed gets a line on standard error saying why, and the others are still\n"
            "listed; listed files whose heads could not be read are counted in lines \"N files\n"
            "not read: REASON\" on standard error. Exits non-zero when any server could not be\n"
            "listed or not all its files read, or --server names no server.\n"_s,
            checkScan, runScan};
}

} // namespace cli
