#pragma once

#include "support/private_secret_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service on a session bus of its own, as far as the program uses it:
// it keeps what it is sent.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    FakeNotificationService() = default;
    ~FakeNotificationService() override;
    Q_DISABLE_COPY_MOVE(FakeNotificationService)

    struct Notice
    {
        uint replaces;
        QString summary, body;
    };

    // Starts the bus and takes the service's name on it; false with the reason in error.
    bool start(QString* error);
    QString busAddress() const;
    QStringList summaries() const;

    QList<Notice> received;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);

private:
    PrivateSecretService m_bus;
};
