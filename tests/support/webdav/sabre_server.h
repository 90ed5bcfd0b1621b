#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real SabreDAV file server (PHP's built-in web server running sabre-server.php) with Basic
// authentication on a free loopback port, for the lifetime of the object. It serves the folder
// documentRoot()/dav as /dav/; the collection /dav/cal/ exists from the start. Its replies use
// the lower-case "d:" prefix and come without Content-Length, ending at the close.
class SabreServer
{
public:
    // Whether php and the SabreDAV library are installed; tests skip without them.
    static bool isInstalled();

    SabreServer(QString user, QString password);
    ~SabreServer();
    SabreServer(const SabreServer&) = delete;
    SabreServer& operator=(const SabreServer&) = delete;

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
