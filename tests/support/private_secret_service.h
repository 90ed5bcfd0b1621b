#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A throwaway secret service for one test: a session bus of its own, without service activation
// so that nothing starts on demand and nothing can prompt; a gnome-keyring-daemon on it when the
// setup asks for one; and a home of its own for the keyring files. A program started with
// environment() never reaches the user's keyring.
class PrivateSecretService
{
public:
    enum class Setup
    {
        NoSessionBus,     // no bus at all
        NoService,        // a bus on which nothing provides the secret service
        NoDefaultKeyring, // the service runs, but no keyring was ever created
        UnlockedKeyring,  // the service with an unlocked default keyring ("login")
    };

    PrivateSecretService() = default;
    ~PrivateSecretService();
    Q_DISABLE_COPY_MOVE(PrivateSecretService)

    // Empty when dbus-daemon and gnome-keyring-daemon are installed, else the missing programs.
    static QString missingTools();

    // Starts what setup needs and waits until it answers; false with the reason in error.
    bool start(Setup setup, QString* error);

    // HOME and the XDG folders inside the private home, the private bus or none, no display and
    // no desktop, so the keychain library picks the secret service.
    QProcessEnvironment environment() const;
    QString path() const { return m_dir.path(); }

private:
    bool startBus(QString* error);
    bool startKeyring(bool unlocked, QString* error);
    // Asks the bus until query's reply contains expected, for a few seconds at most.
    bool waitFor(const QStringList& query, const QString& expected) const;
    static void stop(QProcess& process);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};
