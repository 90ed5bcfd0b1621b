#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real lighttpd with WebDAV and Basic authentication on free loopback ports, for the lifetime
// of the object. The collection /dav/cal/ is writable, /dav/ro/ read-only. With TLS the server
// certificate (for 127.0.0.1 only) is signed by a throw-away CA in caCertificatePath(), which
// only a test that asks for it trusts.
class LighttpdServer
{
public:
    // Whether the lighttpd program is installed; tests skip without it.
    static bool isInstalled();

    LighttpdServer(QString user, QString password, bool tls = false);
    ~LighttpdServer();
    LighttpdServer(const LighttpdServer&) = delete;
    LighttpdServer& operator=(const LighttpdServer&) = delete;

    // Starts the server and waits until it accepts connections; false with a reason if not.
    bool start(QString* error);

    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    // The folder served as "/": a file uploaded to /dav/cal/x.ics is documentRoot()/dav/cal/x.ics.
    QString documentRoot() const { return m_dir.path() + QStringLiteral("/root"); }
    QString caCertificatePath() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    // The server's own certificate, as a user would trust it alone.
    QString certificatePath() const { return m_dir.path() + QStringLiteral("/cert.pem"); }
    // "http://127.0.0.1:PORT" + path, or the https form on the TLS port.
    QString url(const QString& path, bool tls = false) const;

private:
    QString m_user;
    QString m_password;
    bool m_tls = false;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
};
