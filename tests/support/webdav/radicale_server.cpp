/*
 * Runs Radicale on a configuration and a storage folder inside the temporary folder. start()
 * writes the configuration anew for each attempt, because the port is part of it, and
 * startServerProcess() decides whether another attempt follows. addCalendar() works on the storage
 * directly, without a request to the server.
 */
#include "support/webdav/radicale_server.h"
#include "support/webdav/loopback.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

bool RadicaleServer::isInstalled()
{
    return !findServerProgram(u"radicale"_s).isEmpty();
}

RadicaleServer::RadicaleServer() = default;

RadicaleServer::~RadicaleServer()
{
    stopServerProcess(m_process);
}

bool RadicaleServer::start(QString* error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        QFile config(m_dir.path() + u"/config"_s);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = config.errorString();
            // No retry here: a new port would not help a file that cannot be opened.
            return false;
        }
        config.write("[server]\nhosts = 127.0.0.1:" + QByteArray::number(m_port) +
                     "\n[auth]\ntype = none\n[rights]\ntype = owner_only\n[storage]\n"
                     "filesystem_folder = " +
                     QFile::encodeName(m_dir.path()) + "/storage\n");
        // Closing flushes the buffered text, so the server finds the complete configuration when
        // it starts.
        config.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Keeps the server's output out of this process's memory; the same file is passed below as
        // the log to quote if the server ends early.
        m_process.setStandardOutputFile(m_dir.path() + u"/radicale.log"_s);
        if (const std::optional<bool> started =
                startServerProcess(m_process, u"radicale"_s, findServerProgram(u"radicale"_s),
                                   {u"--config"_s, config.fileName()}, {m_port}, error,
                                   m_dir.path() + u"/radicale.log"_s))
            return *started;
    }
    return false;
}

void RadicaleServer::addCalendar(const QString& account, const QString& name)
{
    // Account "anna" and name "work" give storage/collection-root/anna/work below the temporary
    // folder.
    const QString folder = principalFolder(account) + u'/' + name;
    QDir().mkpath(folder);
    // Radicale reads a collection's properties from this file; the tag is what makes the folder a
    // calendar rather than a plain collection.
    QFile props(folder + u"/.Radicale.props"_s);
    if (props.open(QIODevice::WriteOnly))
        props.write(R"({"tag": "VCALENDAR"})");
}

QString RadicaleServer::principalFolder(const QString& account) const
{
    return m_dir.path() + u"/storage/collection-root/"_s + account;
}

QString RadicaleServer::url(const QString& path) const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port) + path;
}
