#pragma once

#include "http/http_response_parser.h"

#include <QIODevice>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>

#include <memory>

// The program's client connection for hand-written HTTP/1.1 requests: it connects, sends the
// bytes it is given, and raises the events of the one response that comes back. https goes
// over TLS with the certificate chain and the host name verified; there is no way to switch
// verification off, only to trust more certificate authorities.
class MyHTTPSocket : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyHTTPSocket)

public:
    explicit MyHTTPSocket(QObject* parent = nullptr);
    ~MyHTTPSocket() override;

    // Certificate authorities trusted besides the system's and the environment's, for later
    // connections.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    // The one certificate the user trusts for the server of the next connections; null for none.
    void setTrustedCertificate(const QSslCertificate& certificate) { m_trusted = certificate; }
    // A complete response's body is also saved there, followed by DownloadComplete.
    void setDownloadFile(const QString& path) { m_layer.setDownloadFile(path); }
    // For requests written back to back: the events of each response follow those of the one
    // before, on the same connection (see HttpResponseLayer).
    void setPipelined(bool pipelined) { m_layer.setPipelined(pipelined); }
    // Bodies are read up to maxBytes only; see HttpResponseLayer::setBodyLimit.
    void setBodyLimit(qint64 maxBytes) { m_layer.setBodyLimit(maxBytes); }
    // While PageReceived is raised: the body was cut at the body limit.
    bool bodyWasCut() const { return m_layer.bodyWasCut(); }
    // A response whose body grows beyond this fails (BodyTooLarge) while it is read.
    void setMaxBodyBytes(qint64 bytes) { m_layer.setMaxBodyBytes(bytes); }

    // Drops any earlier connection and starts a new one. Asynchronous: bytes written before
    // the connection (and for TLS, the handshake) is up are sent once it is.
    void connectToServer(const QString& hostName, quint16 port, bool secure);
    void write(const QByteArray& bytes);
    // Sends exactly `length` bytes of `body` after everything written before, read in chunks as
    // the connection drains, so a large file is never held whole. A body that ends early, has
    // more than `length` bytes, or cannot be read fails the request (BodyChanged) before its last
    // byte goes out, so the server never takes a wrong body as complete.
    void writeBody(std::unique_ptr<QIODevice> body, qint64 length);
    // What has arrived and not yet reached the response handling; it stays there.
    QByteArray peekUnread() const;
    // Ends the connection at once; nothing more is raised for the current request.
    void disconnectFromServer();

    // The current request ended without a complete response (connection, TLS or framing);
    // errorCode() and errorString() say why.
    bool hasFailed() const { return m_layer.hasFailed(); }
    int errorCode() const { return m_layer.errorCode(); }
    QString errorString() const { return m_layer.errorString(); }
    // Why the server's certificate was refused, when it was.
    const QList<QSslError>& sslErrors() const { return m_sslErrors; }

signals:
    void Connected();
    void SendProgress(qint64 bytesSent, qint64 bytesLeft);
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes, const QByteArray& newData);
    void HeadersReceived(const HttpHeaders& headers, int httpStatus);
    void PageReceived(const QString& url, int httpStatus, const HttpHeaders& headers,
                      const QByteArray& content);
    void DownloadComplete(const QString& url, int httpStatus, const HttpHeaders& headers,
                          const QString& file);
    void Error(int code, const QString& description);
    void AuthenticationRequired(const HttpHeaders& headers);

private:
    // Turns the response layer's events into this object's signals.
    class Relay;
    // Sets the request's URL; nothing else does.
    friend class HttpExchange;

    // The URL of a request, passed back with PageReceived.
    QString URL;

    void onReady();
    void onBytesWritten(qint64 bytes);
    // Tops the connection's send buffer up from the body, up to about two chunks.
    void pumpBody();
    void failBody(const QString& description);
    qint64 unsentBytes() const;
    void onReadyRead();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onSslErrors(const QList<QSslError>& errors);

    void wire(QAbstractSocket* socket);

    // Two sockets because a plain QTcpSocket takes a large request without copying it, which a
    // QSslSocket in plain mode does not.
    QTcpSocket* m_plainSocket = nullptr;
    QSslSocket* m_tlsSocket = nullptr;
    QAbstractSocket* m_socket = nullptr; // the one in use
    std::unique_ptr<Relay> m_relay;
    HttpResponseLayer m_layer;
    QList<QSslCertificate> m_extraCaCertificates;
    QSslCertificate m_trusted;
    QList<QSslError> m_sslErrors;
    QList<QByteArray> m_pending;       // written before the connection was ready
    std::unique_ptr<QIODevice> m_body; // the rest of the request, read as it is sent
    qint64 m_bodyLeft = 0;             // bytes of the body not yet handed to the connection
    bool m_ready = false;              // connected, and for TLS encrypted
    bool m_active = false; // a request is under way; events of a dropped one are ignored
    qint64 m_toSend = 0;   // bytes of the request handed to the connection
    qint64 m_sent = 0;     // of those, bytes the connection reports written
};
