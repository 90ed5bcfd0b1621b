/*
 * Puts an object on a private bus under the secret service's name that can take D-Bus calls and
 * leave them open. start() brings up the bus, connects to it and registers this object for the
 * whole path tree. Incoming calls then reach handleMessage(), which either sends the value made by
 * answer() or counts the call as unanswered.
 */
#include "support/silent_secret_service.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kCollection = u"/org/freedesktop/secrets/collection/login"_s;

// What the service's answer to message would be while it still answers, or nothing.
std::optional<QVariant> answer(const QDBusMessage& message)
{
    const QString member = message.member();
    if (member == u"ReadAlias"_s)
        return QVariant::fromValue(QDBusObjectPath(kCollection));
    if (member != u"GetAll"_s)
        return std::nullopt;
    const QString interface = message.arguments().value(0).toString();
    if (interface == u"org.freedesktop.Secret.Service"_s)
        return QVariantMap{{u"Collections"_s, QVariant::fromValue(QList<QDBusObjectPath>{
                                                  QDBusObjectPath(kCollection)})}};
    if (interface == u"org.freedesktop.Secret.Collection"_s)
        return QVariantMap{{u"Items"_s, QVariant::fromValue(QList<QDBusObjectPath>{})},
                           {u"Label"_s, u"Login"_s},
                           {u"Locked"_s, false},
                           {u"Created"_s, QVariant::fromValue(quint64(0))},
                           {u"Modified"_s, QVariant::fromValue(quint64(0))}};
    // A GetAll for another interface, such as that of a single item, has no prepared answer and so
    // is left open too.
    return std::nullopt;
}

} // namespace

SilentSecretService::~SilentSecretService()
{
    // The body runs before m_bus is destroyed, so the address can still be read and the bus is
    // still there to disconnect from.
    QDBusConnection::disconnectFromBus(busAddress());
}

bool SilentSecretService::start(QString* error)
{
    if (!m_bus.start(PrivateSecretService::Setup::NoService, error))
        return false;
    // The address serves as the connection's name as well, which is how the destructor finds this
    // connection again.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress(), busAddress());
    // The object is registered before the name is taken, so a caller that sees the name already
    // finds something behind it.
    if (!bus.registerVirtualObject(u"/"_s, this, QDBusConnection::SubPath) ||
        !bus.registerService(u"org.freedesktop.secrets"_s)) {
        *error = u"cannot offer the service: "_s + bus.lastError().message();
        return false;
    }
    return true;
}

QString SilentSecretService::busAddress() const
{
    return m_bus.environment().value(u"DBUS_SESSION_BUS_ADDRESS"_s);
}

QString SilentSecretService::introspect(const QString&) const
{
    return {};
}

bool SilentSecretService::handleMessage(const QDBusMessage& message,
                                        const QDBusConnection& connection)
{
    if (m_silence == Silence::OnItems) {
        if (const std::optional<QVariant> reply = answer(message)) {
            connection.send(message.createReply(*reply));
            return true;
        }
    }
    // Taken, and never answered.
    ++m_unanswered;
    // True tells Qt that the message was handled. With false Qt would send an error reply, and the
    // caller would stop waiting at once.
    return true;
}
