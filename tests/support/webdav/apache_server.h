#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real Apache httpd with WebDAV and Basic authentication on a free loopback port, for the
// lifetime of the object. The collection /dav/cal/ is writable, /dav/ro/ read-only.
// Run as root, the server works as www-data and start() hands the whole temporary folder to
// that user: put anything the server should find under documentRoot() before start(), since
// a folder made by root afterwards would not be writable for the server.
class ApacheServer
{
public:
    // Whether the apache2 program is installed; tests skip without it.
    static bool isInstalled();

    ApacheServer(QString user, QString password);
    ~ApacheServer();
    ApacheServer(const ApacheServer&) = delete;
    ApacheServer& operator=(const ApacheServer&) = delete;

    // Starts the server and waits until it accepts connections; false with a reason if not.
    bool start(QString* error);

    quint16 port() const { return m_port; }
    // The folder served as "/": a file uploaded to /dav/cal/x.ics is documentRoot()/dav/cal/x.ics.
    QString documentRoot() const { return m_dir.path() + QStringLiteral("/root"); }
    // "http://127.0.0.1:PORT" + path.
    QString url(const QString& path) const;

private:
    QString m_user;
    QString m_password;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
