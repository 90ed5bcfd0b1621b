#pragma once

#include "support/private_secret_service.h"

#include <QDBusVirtualObject>
#include <QString>

#include <atomic>

// A secret service on a session bus of its own that stops answering, as a hung keyring daemon
// does: the caller's question stays open until its own time-out.
class SilentSecretService : public QDBusVirtualObject
{
public:
    enum class Silence
    {
        FromTheStart, // not even whether a keyring exists is answered
        OnItems,      // an unlocked default keyring is reported, but no item is ever given
    };

    explicit SilentSecretService(Silence silence) : m_silence(silence) {}
    ~SilentSecretService() override;
    Q_DISABLE_COPY_MOVE(SilentSecretService)

    // Starts the bus and takes the service's name on it; false with the reason in error.
    bool start(QString* error);
    QString busAddress() const;
    // How many questions were left unanswered so far.
    int unanswered() const { return m_unanswered; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    Silence m_silence;
    std::atomic<int> m_unanswered = 0;
    PrivateSecretService m_bus;
};
