/*
 * Runs lighttpd through a shell script, with a second port for https when TLS was asked for.
 * start() picks new ports on each of up to three attempts and hands them both to the script and to
 * startServerProcess(), whose result decides between returning and trying again.
 */
#include "support/webdav/lighttpd_server.h"
#include "support/webdav/loopback.h"

using namespace Qt::StringLiterals;

bool LighttpdServer::isInstalled()
{
    return !findServerProgram(u"lighttpd"_s).isEmpty();
}

LighttpdServer::LighttpdServer(QString user, QString password, bool tls)
    : m_user(std::move(user)), m_password(std::move(password)), m_tls(tls)
{}

LighttpdServer::~LighttpdServer()
{
    stopServerProcess(m_process);
}

bool LighttpdServer::start(QString* error)
{
    const QString script =
        QStringLiteral(DIZERUD_SOURCE_DIR) + u"/tests/support/webdav/start-lighttpd.sh"_s;
    QString lighttpdDir = findServerProgram(u"lighttpd"_s);
    lighttpdDir.truncate(lighttpdDir.lastIndexOf(u'/'));
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        // Port 0 stands for no TLS; the wait for the server skips it.
        m_tlsPort = m_tls ? freeLoopbackPort() : 0;
        QStringList arguments{script, m_dir.path(), QString::number(m_port)};
        // The script gets the TLS port as a further argument only when there is one.
        if (m_tls)
            arguments << QString::number(m_tlsPort);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DAV_USER"_s, m_user);
        environment.insert(u"DAV_PASS"_s, m_password);
        environment.insert(u"PATH"_s, environment.value(u"PATH"_s) + u':' + lighttpdDir);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // With TLS both ports must accept connections before this counts as started, so a test may
        // use either url() form straight away.
        if (const std::optional<bool> started = startServerProcess(
                m_process, u"lighttpd"_s, u"/bin/sh"_s, arguments, {m_port, m_tlsPort}, error))
            return *started;
    }
    return false;
}

QString LighttpdServer::url(const QString& path, bool tls) const
{
    // The https form needs a server constructed with tls, as m_tlsPort stays 0 otherwise. Both
    // forms need start() first, which chooses the ports.
    return (tls ? u"https://127.0.0.1:"_s + QString::number(m_tlsPort)
                : u"http://127.0.0.1:"_s + QString::number(m_port)) +
           path;
}
