#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

// A loopback HTTP server for what real servers will not do on demand. It reads each request
// whole (headers and Content-Length body) and then answers as its mode says; a PROPFIND of the
// folder alone ("Depth: 0") finds a plain collection unless answerMethod says otherwise. It runs on
// the test's own event loop, so it answers while the code under test waits in the event loop.
class FaultServer
{
public:
    enum class Mode
    {
        Answer,      // "answer": the given status and body (empty unless given), then close
        NeverAnswer, // "never_answer": reads the request and stays silent with the line open
        Slow,        // "slow": a 201 with a short body, dribbled out in small timed pieces
        Malformed,   // "malformed": a status line that is not one
        Chunked,     // "chunked": a 201 with a chunked body; the line stays open afterwards
        CutMidBody,  // "cut_mid_body": announces 100 bytes, sends a few, closes
        Endless,     // "endless": the given status and a body that never ends, sent as fast as read
    };

    static std::optional<Mode> modeNamed(const QString& name);
    // A 207 body with one response whose inner status line is "HTTP/1.1 " + innerStatus.
    static QByteArray multiStatus(const char* innerStatus);

    explicit FaultServer(Mode mode, int status = 201, QByteArray body = {});
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // Answers every request of this method with response (then closes) instead of as the mode
    // says; with pieceDelayMs, in pieces of a few bytes that far apart.
    void answerMethod(const QByteArray& method, const QByteArray& response, int pieceDelayMs = 0);
    // Answers every request of this method with respond(request) and keeps the connection open;
    // with closeAfter, closes it after that many answers, leaving the requests after them unread.
    void answerKeepingOpen(const QByteArray& method,
                           std::function<QByteArray(const QByteArray& request)> respond,
                           int closeAfter = 0);
    // Answers every request of this method with head and then piece over and over, for as long
    // as the client reads.
    void answerEndlessly(const QByteArray& method, const QByteArray& head, const QByteArray& piece);

    // Reads every request of this method whole but answers none until releaseHeld(): the test
    // acts while the client waits for its answer.
    void holdMethod(const QByteArray& method) { m_heldMethod = method; }
    // Answers the held requests as the server would have, and every later one at once.
    void releaseHeld();
    int heldRequests() const { return int(m_held.size()); }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = QStringLiteral("/dav/")) const;
    // The bytes of the last request read whole, exactly as received.
    QByteArray lastRequest() const { return m_lastRequest; }
    // The first line of every request read whole, in order: "GET /dav/a.ics HTTP/1.1".
    const QList<QByteArray>& requestLines() const { return m_requestLines; }
    int requests() const { return m_requests; }
    int requests(const QByteArray& method) const { return m_requestsByMethod.value(method); }
    // Connections accepted so far, and those the client has not closed yet.
    int connections() const { return m_connections; }
    int openConnections() const { return m_open; }

private:
    static void sendEndlessly(class QTcpSocket* socket, const QByteArray& head,
                              const QByteArray& piece);
    void accept();
    // False when the connection is closing and takes no more requests.
    bool answer(class QTcpSocket* socket);

    QTcpServer m_server;
    Mode m_mode;
    int m_status;
    QByteArray m_body;
    struct CannedAnswer
    {
        QByteArray response;
        int pieceDelayMs = 0;
        std::function<QByteArray(const QByteArray&)> respond; // kept open when set
        int closeAfter = 0;
        QByteArray endlessPiece; // when set, follows response for ever
    };
    QList<std::pair<QByteArray, CannedAnswer>> m_canned;
    QByteArray m_heldMethod;
    QList<std::pair<QPointer<class QTcpSocket>, QByteArray>> m_held; // with their requests
    QByteArray m_lastRequest;
    QList<QByteArray> m_requestLines;
    int m_requests = 0;
    QHash<QByteArray, int> m_requestsByMethod;
    int m_connections = 0;
    int m_open = 0;
};
