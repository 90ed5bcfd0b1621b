/*
 * Helpers the commands share: looking up names, reading a time or the clock speed, and turning
 * stop signals and scan progress into output on the error stream.
 */
#include "app/cli_command.h"

#include "core/outside_text.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

QString storedConfigurationName(Main& main, const QString& typed)
{
    const DictPtr& all = main.current().g_calendarsDict;
    const QString stored = all ? all->storedKey(typed) : QString();
    return stored.isEmpty() ? typed : stored;
}

// Without a servers dictionary no name is a server.
bool isServer(Main& main, const QString& name)
{
    const DictPtr servers = main.preferences().g_preferencesDict->dict(PrefKey::kServers);
    return servers && servers->contains(name);
}

QString noArguments(const QStringList& arguments)
{
    return arguments.isEmpty() ? QString() : u"unexpected argument: "_s + arguments.first();
}

QString dateText(double seconds)
{
    return seconds > 0 ? dateFromSecondsSince1904(seconds).toString(u"yyyy-MM-dd HH:mm:ss"_s)
                       : QString();
}

// Unset, unreadable, zero or negative values all fall back to real time, so the result is always
// above 0.
double clockSpeed()
{
    bool ok = false;
    const double speed = qEnvironmentVariable("DIZERUD_CLOCK_SPEED").toDouble(&ok);
    return ok && speed > 0 ? speed : 1.0;
}

// The handler keeps a copy of cancel but only a reference to io, so the console must outlive this
// object.
CancelOnStopSignal::CancelOnStopSignal(Console& io, const std::function<void()>& cancel)
{
    QObject::connect(&m_watcher, &SignalWatcher::stopRequested, [&io, cancel] {
        io.err() << u"Stopping"_s << Qt::endl;
        cancel();
    });
}

// An empty text prints nothing and leaves an open progress line standing. Otherwise that line is
// erased first, or the status would be appended to it.
void CliScanView::setStatusText(const QString& text)
{
    if (text.isEmpty())
        return;
    m_io.clearProgress();
    m_io.err() << escapeControls(text) << Qt::endl;
}

void CliScanView::setFilesRead(const QString& server, qsizetype read, qsizetype total)
{
    m_io.showProgress(u"Reading "_s + QString::number(read) + u" of "_s + QString::number(total) +
                      u" files on \""_s + server + u'"');
}

} // namespace cli
