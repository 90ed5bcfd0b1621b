/*
 * Sends failure and recovery notices over D-Bus without waiting for the answers. m_failing decides
 * whether a result is news. m_shown keeps the id the service gave a server's last notice, and the
 * next call hands it back so that the new notice replaces the old one. That id arrives later,
 * through the event loop.
 */
#include "core/desktop_notices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
// Kept as uchar because the urgency hint travels as a D-Bus byte.
constexpr uchar kNormalUrgency = 1;
constexpr int kServerDefaultTimeout = -1;

} // namespace

void DesktopNotices::serverFailed(const QString& server, const QString& reason)
{
    // While notices are off nothing is recorded, so a streak already under way is told at its
    // first failure after they are turned on.
    if (!m_enabled || m_failing.contains(server))
        return;
    m_failing.insert(server);
    notify(server, u"Dizerud cannot publish to \""_s + server + u"\""_s,
           reason + u"\nIt tries again by itself."_s);
}

void DesktopNotices::serverAccepted(const QString& server)
{
    // remove() answers false for a server without a told failure, so ordinary successes stay
    // silent.
    if (!m_enabled || !m_failing.remove(server))
        return;
    notify(server, u"Dizerud publishes to \""_s + server + u"\" again"_s, QString());
}

void DesktopNotices::notify(const QString& server, const QString& summary, const QString& body)
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected()) {
        sayUnavailable(u"no session bus"_s);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, u"Notify"_s);
    const QVariantMap hints = {{u"desktop-entry"_s, u"dizerud"_s},
                               {u"urgency"_s, QVariant::fromValue(kNormalUrgency)}};
    // Notify takes its arguments by position. For a server without an earlier notice value() gives
    // 0, which asks for a new one.
    call << u"Dizerud"_s << m_shown.value(server) << u"dizerud"_s << summary << body
         << QStringList() << hints << kServerDefaultTimeout;
    // Never wait for the desktop: a slow notification service must not hold up a publish run.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), &m_replies);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_replies,
                     [this, server](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<uint> reply = *finished;
                         if (reply.isError())
                             sayUnavailable(reply.error().message());
                         else
                             m_shown.insert(server, reply.value());
                         finished->deleteLater();
                     });
}

void DesktopNotices::sayUnavailable(const QString& why)
{
    if (m_saidUnavailable)
        return;
    m_saidUnavailable = true;
    std::fprintf(stderr, "dizerud: no desktop notifications (%s)\n", qPrintable(why));
}
