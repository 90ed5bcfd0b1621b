/*
 * Runs PHP's built-in web server with a router script that serves the temporary folder through
 * SabreDAV. Each of up to three attempts in start() takes a new port, passes folder and
 * credentials in the environment, and lets startServerProcess() tell whether to return or go on.
 */
#include "support/webdav/sabre_server.h"
#include "support/webdav/loopback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

bool SabreServer::isInstalled()
{
    // Both parts are needed: the interpreter on PATH, and the library at this fixed path.
    return !QStandardPaths::findExecutable(u"php"_s).isEmpty() &&
           QFileInfo::exists(u"/usr/share/php/Sabre/autoload.php"_s);
}

SabreServer::SabreServer(QString user, QString password)
    : m_user(std::move(user)), m_password(std::move(password))
{
    // Made at construction, so a test can put files into the collection before start().
    QDir().mkpath(documentRoot() + u"/dav/cal"_s);
}

SabreServer::~SabreServer()
{
    stopServerProcess(m_process);
}

bool SabreServer::start(QString* error)
{
    const QString router =
        QStringLiteral(DIZERUD_SOURCE_DIR) + u"/tests/support/webdav/sabre-server.php"_s;
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DAV_DIR"_s, m_dir.path());
        environment.insert(u"DAV_USER"_s, m_user);
        environment.insert(u"DAV_PASS"_s, m_password);
        m_process.setProcessEnvironment(environment);
        // One line per request: into a file, not into this process's memory.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Opened for truncation by default, so after a failure the log holds the output of the
        // latest attempt alone.
        m_process.setStandardOutputFile(m_dir.path() + u"/php.log"_s);
        // The last argument makes PHP pass requests to the router script.
        if (const std::optional<bool> started =
                startServerProcess(m_process, u"php"_s, u"php"_s,
                                   {u"-S"_s, u"127.0.0.1:"_s + QString::number(m_port), router},
                                   {m_port}, error, m_dir.path() + u"/php.log"_s))
            return *started;
    }
    return false;
}

QString SabreServer::url(const QString& path) const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port) + path;
}
