/*
 * Runs apache2 through a shell script for as long as the object lives. start() passes the
 * credentials in the environment and the folder and port as arguments, then leaves launching and
 * waiting to startServerProcess(). A value from there ends the loop, while none leads to another
 * round with a new port, up to three in all.
 */
#include "support/webdav/apache_server.h"
#include "support/webdav/loopback.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

bool ApacheServer::isInstalled()
{
    return !findServerProgram(u"apache2"_s).isEmpty();
}

ApacheServer::ApacheServer(QString user, QString password)
    : m_user(std::move(user)), m_password(std::move(password))
{
    // Made now rather than by the start script, so that a test can fill them before start().
    for (const char* folder : {"/dav/cal", "/dav/ro"})
        QDir().mkpath(documentRoot() + QLatin1StringView(folder));
}

ApacheServer::~ApacheServer()
{
    // Done before the members are destroyed, so the server is stopped before m_dir removes the
    // folder it works in.
    stopServerProcess(m_process);
}

bool ApacheServer::start(QString* error)
{
    const QString script =
        QStringLiteral(DIZERUD_SOURCE_DIR) + u"/tests/support/webdav/start-apache.sh"_s;
    QString apacheDir = findServerProgram(u"apache2"_s);
    // Cuts the program's name off, so "/usr/sbin/apache2" leaves "/usr/sbin".
    apacheDir.truncate(apacheDir.lastIndexOf(u'/'));
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DAV_USER"_s, m_user);
        environment.insert(u"DAV_PASS"_s, m_password);
        // Appended, so that the script finds apache2 even when PATH lacks its folder, while the
        // existing entries keep their precedence.
        environment.insert(u"PATH"_s, environment.value(u"PATH"_s) + u':' + apacheDir);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Apache reports most start failures only in its own log.
        if (const std::optional<bool> started =
                startServerProcess(m_process, u"apache2"_s, u"/bin/sh"_s,
                                   {script, m_dir.path(), QString::number(m_port)}, {m_port}, error,
                                   m_dir.path() + u"/error.log"_s))
            return *started;
    }
    // *error still holds the reason from the last attempt.
    return false;
}

QString ApacheServer::url(const QString& path) const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port) + path;
}
