/*
 * Runs a fake desktop notification service on a private D-Bus bus. After start(), each Notify call
 * that arrives is appended to received, from which summaries() takes the texts.
 */
#include "support/fake_notification_service.h"

#include <QDBusConnection>
#include <QDBusError>

using namespace Qt::StringLiterals;

FakeNotificationService::~FakeNotificationService()
{
    // A connection's name outlives the bus otherwise, and the next service would get it back dead.
    QDBusConnection::disconnectFromBus(busAddress());
}

// On failure returns false with the reason in error, which must not be null.
bool FakeNotificationService::start(QString* error)
{
    if (const QString missing = PrivateSecretService::missingTools(); !missing.isEmpty()) {
        *error = u"not installed: "_s + missing;
        return false;
    }
    if (!m_bus.start(PrivateSecretService::Setup::NoService, error))
        return false;
    // The bus address doubles as the connection's name, which is how the destructor finds it
    // again.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress(), busAddress());
    // The object goes first, so a caller that sees the service name finds it ready.
    if (!bus.registerObject(u"/org/freedesktop/Notifications"_s, this,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(u"org.freedesktop.Notifications"_s)) {
        *error = u"cannot offer the service: "_s + bus.lastError().message();
        return false;
    }
    return true;
}

QString FakeNotificationService::busAddress() const
{
    return m_bus.environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s);
}

QStringList FakeNotificationService::summaries() const
{
    QStringList texts;
    for (const Notice& notice : received)
        texts << notice.summary;
    return texts;
}

uint FakeNotificationService::Notify(const QString&, uint replacesId, const QString&,
                                     const QString& summary, const QString& body,
                                     const QStringList&, const QVariantMap&, int)
{
    received.append({replacesId, summary, body});
    // The id is the count so far, so it starts at 1; 0 means "replaces nothing" in the protocol.
    return uint(received.size());
}
