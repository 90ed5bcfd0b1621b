#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// Tells the desktop's notification service when automatic publishing to a server starts failing
// and when the server takes a file again: one notice per server per failure streak, so a server
// that is down for a day does not fill the screen. Nobody watches a window that publishes by
// itself, nor a service. Without a session bus or a notification service it says so once on
// standard error and otherwise keeps quiet: a missing desktop must never disturb publishing.
class DesktopNotices
{
public:
    DesktopNotices() = default;
    Q_DISABLE_COPY_MOVE(DesktopNotices)

    // Off until a front end that publishes unattended (the window, `run`) turns it on.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // The session bus unless told otherwise; it is reached only once there is something to tell.
    void setBus(const QDBusConnection& bus) { m_bus = bus; }

    // An automatic publish to server failed for reason; the first failure of a streak is told.
    void serverFailed(const QString& server, const QString& reason);
    // server took a file: a streak that was told ends with a notice that replaces the first.
    void serverAccepted(const QString& server);

private:
    void notify(const QString& server, const QString& summary, const QString& body);
    void sayUnavailable(const QString& why);

    std::optional<QDBusConnection> m_bus;
    QObject m_replies;            // owns the calls in flight; gone with this object
    QSet<QString> m_failing;      // servers whose failure streak was told
    QHash<QString, uint> m_shown; // the notice on screen for a server, by the service's id
    bool m_enabled = false;
    bool m_saidUnavailable = false;
};
