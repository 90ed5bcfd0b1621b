/*
 * Publishes named configurations one after another, or hands the queued ones to PublishAll in a
 * single call. checkPublish keeps the two forms apart, so runPublish can tell them by
 * isBatchOption alone. A stop signal sets a local flag and cancels through the status line; the
 * flag is needed because g_cancelled is reset before each publish.
 */
#include "app/cli_command.h"

#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

bool isBatchOption(const QStringList& arguments)
{
    return arguments.size() == 1 &&
           (arguments.first() == u"--queued"_s || arguments.first() == u"--auto"_s);
}

// publish --queued Work is refused: it holds a dash argument, but two arguments are no batch
// option.
QString checkPublish(const QStringList& a)
{
    if (a.isEmpty())
        return u"publish needs configuration names, --queued or --auto"_s;
    const bool option =
        std::any_of(a.cbegin(), a.cend(), [](const QString& x) { return x.startsWith(u'-'); });
    return option && !isBatchOption(a) ? u"publish takes names, or --queued or --auto alone"_s
                                       : QString();
}

int runPublish(Main& main, Console& io, const QStringList& arguments)
{
    bool stopped = false;
    const CancelOnStopSignal stop(io, [&main, &stopped] {
        stopped = true;
        main.statusLine().cancel();
    });
    Publisher& publisher = main.publisher();
    if (isBatchOption(arguments)) {
        main.statusLine().g_cancelled = false;
        return publisher.PublishAll(arguments.first() == u"--auto"_s) ? 0 : 1;
    }
    // One failure does not end the loop. For publish A Typo B with Typo unknown, A and B are still
    // published and the status is 1.
    bool all = true;
    for (const QString& typed : arguments) {
        // The names after a stop are not begun: each would clear the cancel again.
        if (stopped)
            return 1;
        const QString name = storedConfigurationName(main, typed);
        if (!main.current().g_calendarsDict->contains(name)) {
            io.err() << u"dizerud: no configuration named "_s << name << Qt::endl;
            all = false;
            continue;
        }
        main.calendarStore().GetCurrentCalendarList();
        // Clears a cancel left from before, which would otherwise end this publish at its first
        // test.
        main.statusLine().g_cancelled = false;
        if (!publisher.DoPublish(name))
            all = false;
    }
    return all ? 0 : 1;
}

} // namespace

Command publishCommand()
{
    return {u"publish"_s,
            u"publish NAME...          publish now (--queued, --auto: the queued ones)"_s,
            u"Usage: dizerud [options] publish NAME...\n"
            "       dizerud [options] publish --queued\n"
            "       dizerud [options] publish --auto\n\n"
            "Publishes each configuration NAME now, as the Publish button does; or every queued\n"
            "configuration (--queued); or every queued configuration marked \"auto\" (--auto).\n"
            "Statuses go to standard error. Exits 0 only when every run published to every\n"
            "selected server.\n"_s,
            checkPublish, runPublish};
}

} // namespace cli
