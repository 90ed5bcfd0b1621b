#include "http/http_socket.h"

#include "http/tls_trust.h"

#include <QSslConfiguration>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Large enough that a loopback transfer is not dominated by event-loop passes, small enough that
// the memory held is the same for any file size.
constexpr qint64 kBodyChunkBytes = 512 * 1024;

// Reads up to n bytes, going on after a short read until the device has no more; none when
// reading fails.
std::optional<QByteArray> readUpTo(QIODevice& device, qint64 n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    qint64 got = 0;
    while (got < n) {
        const qint64 r = device.read(bytes.data() + got, n - got);
        if (r < 0)
            return std::nullopt;
        if (r == 0)
            break;
        got += r;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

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
    // A TLS socket reports plain bytes as written once they are encrypted; the encrypted ones
    // leaving tell when there is room for more of the body.
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        connect(tls, &QSslSocket::encryptedBytesWritten, this, [this, current](qint64) {
            if (current())
                pumpBody();
        });
    }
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
    m_body.reset();
    m_bodyLeft = 0;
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

void MyHTTPSocket::writeBody(std::unique_ptr<QIODevice> body, qint64 length)
{
    if (!body || length <= 0)
        return;
    m_body = std::move(body);
    m_bodyLeft = length;
    m_toSend += length;
    if (m_ready)
        pumpBody();
}

qint64 MyHTTPSocket::unsentBytes() const
{
    qint64 bytes = m_socket->bytesToWrite();
    if (m_socket == m_tlsSocket)
        bytes += m_tlsSocket->encryptedBytesToWrite();
    return bytes;
}

void MyHTTPSocket::pumpBody()
{
    // Not before the head: the TLS handshake's own records raise encryptedBytesWritten too.
    if (!m_ready)
        return;
    while (m_active && m_body && unsentBytes() < kBodyChunkBytes) {
        // The last piece is read with one byte more than is due: getting it means the file grew.
        const bool last = m_bodyLeft <= kBodyChunkBytes;
        const std::optional<QByteArray> chunk =
            readUpTo(*m_body, last ? m_bodyLeft + 1 : kBodyChunkBytes);
        if (!chunk) {
            failBody(u"The file could not be read while it was being sent: "_s +
                     m_body->errorString());
            return;
        }
        if (chunk->size() > m_bodyLeft) {
            failBody(u"The file grew while it was being sent"_s);
            return;
        }
        if (chunk->size() < (last ? m_bodyLeft : kBodyChunkBytes)) {
            failBody(u"The file shrank while it was being sent"_s);
            return;
        }
        m_bodyLeft -= chunk->size();
        if (m_bodyLeft == 0)
            m_body.reset();
        m_socket->write(*chunk);
    }
}

void MyHTTPSocket::failBody(const QString& description)
{
    // Dropped before the body is complete: the server sees a cut request and keeps its file.
    m_layer.connectionFailed(HttpErrorCode::BodyChanged, description);
    disconnectFromServer();
}

QByteArray MyHTTPSocket::peekUnread() const
{
    return m_socket->peek(m_socket->bytesAvailable());
}

void MyHTTPSocket::disconnectFromServer()
{
    m_active = false;
    m_pending.clear();
    m_body.reset();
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
    pumpBody();
}

void MyHTTPSocket::onBytesWritten(qint64 bytes)
{
    if (!m_active)
        return;
    m_sent += bytes;
    m_layer.bytesSent(m_sent, std::max<qint64>(0, m_toSend - m_sent));
    pumpBody();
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
