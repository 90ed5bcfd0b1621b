/*
 * Plays an HTTP server on the loopback address whose answers can go wrong on purpose. Bytes gather
 * in one buffer per connection; once a request is whole it is noted and counted, then either held
 * or answered. The answer comes from the first canned entry for its method, else from the
 * plain-folder reply, else from the mode. Everything runs from socket signals and timers, so the
 * code under test must let the event loop run to get an answer. The answering code takes the
 * request from m_lastRequest, which must therefore be set first.
 */
#include "support/fault_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Length of a whole request at the start of bytes, or -1 while more is needed.
qsizetype completeRequestLength(const QByteArray& bytes)
{
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return -1;
    qint64 contentLength = 0;
    for (const QByteArray& line : bytes.left(headerEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            contentLength = trimmed.mid(15).trimmed().toLongLong();
    }
    // A request without Content-Length has no body. With the blank line found at offset 35 and a
    // length of 5, the request is whole at 35 + 4 + 5 = 44 bytes; further bytes belong to the next
    // one.
    const qsizetype total = headerEnd + 4 + contentLength;
    return bytes.size() >= total ? total : -1;
}

// Writes one piece and leaves the rest to a timer, so the event loop runs between pieces. The slow
// answer's 68 bytes go out as seven pieces of 9 and one of 5, with 40 ms before each later piece.
// The socket is the timer's context, so a deleted socket drops the pending piece, and a client
// that has left ends the sending.
void sendInPieces(QTcpSocket* socket, QByteArray rest, int pieceSize, int delayMs = 40)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(rest.left(pieceSize));
    rest.remove(0, pieceSize);
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(delayMs, socket, [socket, rest, pieceSize, delayMs] {
        sendInPieces(socket, rest, pieceSize, delayMs);
    });
}

} // namespace

std::optional<FaultServer::Mode> FaultServer::modeNamed(const QString& name)
{
    static const std::pair<QString, Mode> names[] = {
        {u"answer"_s, Mode::Answer},   {u"never_answer"_s, Mode::NeverAnswer},
        {u"slow"_s, Mode::Slow},       {u"malformed"_s, Mode::Malformed},
        {u"chunked"_s, Mode::Chunked}, {u"cut_mid_body"_s, Mode::CutMidBody},
        {u"endless"_s, Mode::Endless},
    };
    for (const auto& [text, mode] : names) {
        if (text == name)
            return mode;
    }
    return std::nullopt;
}

FaultServer::FaultServer(Mode mode, int status, QByteArray body)
    : m_mode(mode), m_status(status), m_body(std::move(body))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    // Port 0 lets the system pick a free port, so several servers can run at once; port() and
    // url() give the one chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString FaultServer::url(const QString& path) const
{
    return u"http://127.0.0.1:"_s + QString::number(port()) + path;
}

void FaultServer::accept()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        ++m_open;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            --m_open;
            // Deleted later because the socket is still emitting this signal; its entry in m_held
            // then becomes null.
            socket->deleteLater();
        });
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Requests sent back to back are answered in turn.
            for (qsizetype length = completeRequestLength(*buffer); length >= 0;
                 length = completeRequestLength(*buffer)) {
                m_lastRequest = buffer->left(length);
                buffer->remove(0, length);
                m_requestLines.append(m_lastRequest.left(m_lastRequest.indexOf("\r\n")));
                ++m_requests;
                const QByteArray method = m_lastRequest.left(m_lastRequest.indexOf(' '));
                ++m_requestsByMethod[method];
                // A held request is already recorded and counted, so a test can see it arrive
                // before it is answered.
                if (!m_heldMethod.isEmpty() && method == m_heldMethod) {
                    m_held.append({socket, m_lastRequest});
                    return;
                }
                if (!answer(socket))
                    return;
            }
        });
    }
}

void FaultServer::releaseHeld()
{
    m_heldMethod.clear();
    for (const auto& [socket, request] : std::exchange(m_held, {})) {
        if (!socket)
            continue;
        // answer() picks its reply from m_lastRequest, which by now may be another connection's
        // request.
        m_lastRequest = request;
        answer(socket);
    }
}

void FaultServer::answerMethod(const QByteArray& method, const QByteArray& response,
                               int pieceDelayMs)
{
    CannedAnswer canned;
    canned.response = response;
    canned.pieceDelayMs = pieceDelayMs;
    m_canned.append({method, canned});
}

void FaultServer::answerKeepingOpen(const QByteArray& method,
                                    std::function<QByteArray(const QByteArray& request)> respond,
                                    int closeAfter)
{
    CannedAnswer canned;
    canned.respond = std::move(respond);
    canned.closeAfter = closeAfter;
    m_canned.append({method, canned});
}

void FaultServer::answerEndlessly(const QByteArray& method, const QByteArray& head,
                                  const QByteArray& piece)
{
    CannedAnswer canned;
    canned.response = head;
    canned.endlessPiece = piece;
    m_canned.append({method, canned});
}

void FaultServer::sendEndlessly(QTcpSocket* socket, const QByteArray& head, const QByteArray& piece)
{
    socket->write(head);
    // Topped up as the client reads, so the server holds little however long it goes on.
    const auto topUp = [socket, piece] {
        // Stops at 256 KiB waiting to be sent, about four pieces of 64 KiB, and resumes at the
        // next bytesWritten. The piece must not be empty, or the loop would never reach that
        // limit.
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 256 * 1024)
            socket->write(piece);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

bool FaultServer::answer(QTcpSocket* socket)
{
    const QByteArray method = m_lastRequest.left(m_lastRequest.indexOf(' '));
    for (const auto& [cannedMethod, canned] : std::as_const(m_canned)) {
        if (cannedMethod != method)
            continue;
        if (canned.respond) {
            socket->write(canned.respond(m_lastRequest));
            // The count is kept on the socket, so each connection has its own. With closeAfter 2
            // the first answer leaves the line open and the second closes it; 0 never matches,
            // since the count starts at 1.
            const int answered = socket->property("answered").toInt() + 1;
            socket->setProperty("answered", answered);
            if (answered != canned.closeAfter)
                return true;
            socket->disconnectFromHost();
            return false;
        }
        if (!canned.endlessPiece.isEmpty()) {
            sendEndlessly(socket, canned.response, canned.endlessPiece);
            return false;
        }
        if (canned.pieceDelayMs > 0) {
            sendInPieces(socket, canned.response, 9, canned.pieceDelayMs);
        } else {
            socket->write(canned.response);
            // The socket closes only after the bytes written so far have gone out.
            socket->disconnectFromHost();
        }
        return false;
    }
    // The folder itself is a plain one: the faults are the uploads' and the listings'.
    if (method == "PROPFIND" && m_lastRequest.contains("\r\nDepth: 0\r\n")) {
        const QByteArray body =
            "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
            "<D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype>"
            "<D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK"
            "</D:status></D:propstat></D:response></D:multistatus>";
        socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
        return false;
    }
    const QByteArray status = QByteArray::number(m_status);
    switch (m_mode) {
    case Mode::Answer:
        socket->write("HTTP/1.1 " + status + " Fault\r\nServer: FaultServer\r\nContent-Length: " +
                      QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        socket->disconnectFromHost();
        return false;
    case Mode::NeverAnswer:
        // True lets the connection go on reading, so later requests on it are still counted.
        return true;
    case Mode::Slow:
        sendInPieces(
            socket,
            "HTTP/1.1 201 Created\r\nServer: FaultServer\r\nContent-Length: 4\r\n\r\nslow"_ba, 9);
        return false;
    case Mode::Malformed:
        socket->write("HTTP/1.1 two hundred OK\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return false;
    case Mode::Chunked:
        // The line stays open: the end of the body must be found from the chunks alone.
        socket->write("HTTP/1.1 " + status +
                      " Created\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nsome\r\n5\r\nthing\r\n0\r\n\r\n");
        return true;
    case Mode::Endless:
        // Ends with the connection, so no length is given.
        sendEndlessly(socket, "HTTP/1.1 " + status + " Fault\r\nServer: FaultServer\r\n\r\n",
                      QByteArray(64 * 1024, 'x'));
        return false;
    case Mode::CutMidBody:
        // Seven of the 100 announced bytes are sent, so the close leaves the client 93 short.
        socket->write("HTTP/1.1 " + status + " Created\r\nContent-Length: 100\r\n\r\npartial");
        socket->disconnectFromHost();
        return false;
    }
    return false;
}

// Builds the body alone; the 207 status line and the headers must come from whatever sends it.
QByteArray FaultServer::multiStatus(const char* innerStatus)
{
    return QByteArray("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                      "<D:href>/dav/cal/Home.ics</D:href><D:status>HTTP/1.1 ") +
           innerStatus + "</D:status></D:response></D:multistatus>";
}
