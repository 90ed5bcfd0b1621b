/*
 * Builds a private desktop session in stages: folders, then a session bus, then a
 * gnome-keyring-daemon on it, stopping at the stage the chosen Setup names. environment() is
 * rebuilt at each launch, so the bus starts with no session address and the keyring with the new
 * one. Their output goes to log files in the private folder, quoted in the error when the bus
 * gives no address or the service does not come up. Readiness is found by asking through dbus-send
 * until the expected reply comes.
 */
#include "support/private_secret_service.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStartMs = 10000;

QStringList folders(const QString& root)
{
    // The positions are fixed: environment() reads home, data, config, cache and run as 0 to 4.
    return {root + u"/home"_s, root + u"/data"_s, root + u"/config"_s, root + u"/cache"_s,
            root + u"/run"_s};
}

} // namespace

PrivateSecretService::~PrivateSecretService()
{
    // The keyring goes first, while the bus it is connected to still runs.
    stop(m_keyring);
    stop(m_bus);
}

QString PrivateSecretService::missingTools()
{
    QStringList missing;
    for (const QString& tool : {u"dbus-daemon"_s, u"dbus-send"_s, u"gnome-keyring-daemon"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    return missing.join(u", "_s);
}

bool PrivateSecretService::start(Setup setup, QString* error)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    for (const QString& folder : folders(path()))
        QDir().mkpath(folder);
    QFile::setPermissions(path() + u"/run"_s,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folders exist even without a bus, since environment() points to them in every setup.
    if (setup == Setup::NoSessionBus)
        return true;
    if (!startBus(error))
        return false;
    if (setup == Setup::NoService)
        return true;
    return startKeyring(setup == Setup::UnlockedKeyring, error);
}

QProcessEnvironment PrivateSecretService::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These would lead a child to the user's own bus, keyring, agent or desktop. The session
    // address is put back below only once a private bus has given one.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
          "DBUS_STARTER_BUS_TYPE", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "XDG_CURRENT_DESKTOP",
          "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"})
        env.remove(QString::fromLatin1(name));
    const QStringList dirs = folders(path());
    env.insert(u"HOME"_s, dirs.at(0));
    env.insert(u"XDG_DATA_HOME"_s, dirs.at(1));
    env.insert(u"XDG_CONFIG_HOME"_s, dirs.at(2));
    env.insert(u"XDG_CACHE_HOME"_s, dirs.at(3));
    env.insert(u"XDG_RUNTIME_DIR"_s, dirs.at(4));
    if (!m_address.isEmpty())
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    return env;
}

bool PrivateSecretService::startBus(QString* error)
{
    // No <servicedir>: a missing service stays missing instead of being started half-configured.
    const QString config = path() + u"/bus.conf"_s;
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:dir=" +
                          path().toUtf8() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    m_bus.setProcessEnvironment(environment());
    m_bus.setStandardErrorFile(path() + u"/bus.log"_s);
    m_bus.start(u"dbus-daemon"_s,
                {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    // Waits for the whole address line; a daemon that exits or stays silent ends the loop and
    // leaves the address empty.
    while (!m_bus.canReadLine() && m_bus.waitForReadyRead(kStartMs)) {
    }
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *error = u"dbus-daemon gave no address: "_s +
                 QString::fromUtf8(readFile(path() + u"/bus.log"_s));
        return false;
    }
    return true;
}

bool PrivateSecretService::startKeyring(bool unlocked, QString* error)
{
    // --foreground keeps the daemon a child of this process, so stop() can end it.
    QStringList args{u"--foreground"_s, u"--components=secrets"_s};
    if (unlocked)
        args << u"--unlock"_s; // reads the new keyring's password from standard input
    m_keyring.setProcessEnvironment(environment());
    m_keyring.setStandardOutputFile(path() + u"/keyring.log"_s);
    // Append, because standard output goes to the same file and its text would otherwise be lost.
    m_keyring.setStandardErrorFile(path() + u"/keyring.log"_s, QIODevice::Append);
    m_keyring.start(u"gnome-keyring-daemon"_s, args);
    if (!m_keyring.waitForStarted(kStartMs)) {
        *error = u"gnome-keyring-daemon did not start: "_s + m_keyring.errorString();
        return false;
    }
    if (unlocked) {
        m_keyring.write("test");
        m_keyring.waitForBytesWritten(kStartMs); // nothing else runs this process's event loop
    }
    // End of input marks the end of the password, which is sent without a newline. The locked
    // setup sends nothing.
    m_keyring.closeWriteChannel();

    // Until the daemon owns its name a call would reach no one; until the default alias is set
    // the new keyring is not there yet.
    const bool ready =
        waitFor({u"--dest=org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                 u"org.freedesktop.DBus.NameHasOwner"_s, u"string:org.freedesktop.secrets"_s},
                u"boolean true"_s) &&
        (!unlocked || waitFor({u"--dest=org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                               u"org.freedesktop.Secret.Service.ReadAlias"_s, u"string:default"_s},
                              u"/collection/"_s));
    // The locked setup counts as ready once the name is owned; only the unlocked one also waits
    // for the default alias.
    if (!ready) {
        *error = u"the secret service did not come up: "_s +
                 QString::fromUtf8(readFile(path() + u"/keyring.log"_s));
        return false;
    }
    return true;
}

bool PrivateSecretService::waitFor(const QStringList& query, const QString& expected) const
{
    // At 50 ms apart this makes 200 attempts, so at least ten seconds of pauses before giving up.
    // An error reply goes to standard error, so it counts as not yet ready.
    for (int attempt = 0; attempt < kStartMs / 50; ++attempt) {
        QProcess send;
        send.start(u"dbus-send"_s,
                   QStringList{u"--bus="_s + m_address, u"--print-reply"_s} + query);
        send.waitForFinished(kStartMs);
        if (QString::fromUtf8(send.readAllStandardOutput()).contains(expected))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void PrivateSecretService::stop(QProcess& process)
{
    // A process that was never started is skipped, so the destructor suits every setup.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStartMs)) {
        process.kill();
        process.waitForFinished(kStartMs);
    }
}
