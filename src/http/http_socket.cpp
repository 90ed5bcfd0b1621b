#include "http/http_socket.h"

#include "http/tls_trust.h"

#include <QSslConfiguration>

using namespace Qt::StringLiterals;

class MyHTTPSocket::Relay final : public HttpEvents
{
public:
    explicit Relay(MyHTTPSocket& socket) : m_s(socket) {}

    void Connected() override { emit m_s.Connected(); }
    void SendProgress(qint64 bytesSent, qint64 bytesLeft) override
    {
        emit m_s.SendProgress(bytesSent, bytesLeft);
    }
    void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes,
                         const QByteArray& newData) override
    {
        emit m_s.ReceiveProgress(bytesReceived, totalBytes, newData);
    }
    void HeadersReceived(const HttpHeaders& headers, int httpStatus) override
    {
        emit m_s.HeadersReceived(headers, httpStatus);
    }
    void PageReceived(int httpStatus, const HttpHeaders& headers,
                      const QByteArray& content) override
    {
        emit m_s.PageReceived(m_s.URL, httpStatus, headers, content);
        // Set after the handlers, which may still look at the previous status.
        m_s.HttpStatus = httpStatus;
        m_s.RcvComplete = true;
    }
    void DownloadComplete(int httpStatus, const HttpHeaders& headers, const QString& file) override
    {
        emit m_s.DownloadComplete(m_s.URL, httpStatus, headers, file);
    }
    void Error(int code, const QString& description) override { emit m_s.Error(code, description); }
    void AuthenticationRequired(const HttpHeaders& headers) override
    {
        emit m_s.AuthenticationRequired(headers);
    }

private:
    MyHTTPSocket& m_s;
};

MyHTTPSocket::MyHTTPSocket(QObject* parent)
    : QObject(parent), m_plainSocket(new QTcpSocket(this)), m_tlsSocket(new QSslSocket(this)),
      m_socket(m_plainSocket), m_relay(std::make_unique<Relay>(*this)), m_layer(*m_relay)
{
    wire(m_plainSocket);
    wire(m_tlsSocket);
    connect(m_plainSocket, &QTcpSocket::connected, this, &MyHTTPSocket::onReady);
    connect(m_tlsSocket, &QSslSocket::encrypted, this, &MyHTTPSocket::onReady);
    connect(m_tlsSocket, &QSslSocket::sslErrors, this, &MyHTTPSocket::onSslErrors);
}

void MyHTTPSocket::wire(QAbstractSocket* socket)
{
    // Events of the socket not in use are stale: they belong to a dropped request.
    const auto current = [this, socket] { return m_active && socket == m_socket; };
    connect(socket, &QAbstractSocket::bytesWritten, this, [this, current](qint64 bytes) {
        if (current())
            onBytesWritten(bytes);
    });
    connect(socket, &QAbstractSocket::readyRead, this, [this, current] {
        if (current())
            onReadyRead();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, current](QAbstractSocket::SocketError error) {
                if (current())
                    onErrorOccurred(error);
            });
    connect(socket, &QAbstractSocket::disconnected, this, [this, current] {
        if (current())
            onDisconnected();
    });
}

MyHTTPSocket::~MyHTTPSocket()
{
    m_active = false;
    m_plainSocket->abort();
    m_tlsSocket->abort();
}

void MyHTTPSocket::setExtraCaCertificates(const QList<QSslCertificate>& certificates)
{
    m_extraCaCertificates = certificates;
}

void MyHTTPSocket::connectToServer(const QString& hostName, quint16 port, bool secure)
{
    m_active = false;
    m_plainSocket->abort();
    m_tlsSocket->abort();
    m_layer.reset();
    m_sslErrors.clear();
    m_pending.clear();
    m_ready = false;
    m_toSend = 0;
    m_sent = 0;
    m_socket = secure ? static_cast<QAbstractSocket*>(m_tlsSocket) : m_plainSocket;
    m_active = true;

    if (!secure) {
        m_plainSocket->connectToHost(hostName, port);
        return;
    }
    m_tlsSocket->setSslConfiguration(verifyingConfiguration(m_extraCaCertificates));
    // The name given here is the one the certificate must carry.
    m_tlsSocket->connectToHostEncrypted(hostName, port);
}

void MyHTTPSocket::write(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    m_toSend += bytes.size();
    // Handed over as the same shared array: a large calendar is not copied on its way out.
    if (m_ready)
        m_socket->write(bytes);
    else
        m_pending.append(bytes);
}

QByteArray MyHTTPSocket::ReadAll() const
{
    return m_socket->peek(m_socket->bytesAvailable());
}

void MyHTTPSocket::disconnectFromServer()
{
    m_active = false;
    m_pending.clear();
    m_socket->abort();
}

void MyHTTPSocket::onReady()
{
    if (!m_active)
        return;
    m_ready = true;
    m_layer.connectionUp();
    const QList<QByteArray> pending = std::exchange(m_pending, {});
    for (const QByteArray& bytes : pending) {
        if (m_active)
            m_socket->write(bytes);
    }
}

void MyHTTPSocket::onBytesWritten(qint64 bytes)
{
    if (!m_active)
        return;
    m_sent += bytes;
    m_layer.bytesSent(m_sent, std::max<qint64>(0, m_toSend - m_sent));
}

void MyHTTPSocket::onReadyRead()
{
    if (!m_active)
        return;
    m_layer.bytesReceived(m_socket->readAll());
    // A response beyond the caps or out of shape: stop reading rather than hold more of it.
    if (m_active && m_layer.hasFailed())
        disconnectFromServer();
}

void MyHTTPSocket::onErrorOccurred(QAbstractSocket::SocketError error)
{
    if (!m_active)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    QString description = m_socket->errorString();
    if (error == QAbstractSocket::SslHandshakeFailedError && !m_sslErrors.isEmpty())
        description = m_sslErrors.first().errorString();
    m_layer.connectionFailed(static_cast<int>(error), description);
    disconnectFromServer();
}

void MyHTTPSocket::onDisconnected()
{
    if (!m_active)
        return;
    // What came in just before the close belongs to the response.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
    if (m_active)
        m_layer.connectionClosed();
}

void MyHTTPSocket::onSslErrors(const QList<QSslError>& errors)
{
    // Ignored only for the very certificate the user trusted for this server; otherwise the
    // handshake fails and errorOccurred follows.
    if (isTrustedPeer(m_tlsSocket->peerCertificate(), m_trusted)) {
        m_tlsSocket->ignoreSslErrors();
        return;
    }
    m_sslErrors = errors;
}
