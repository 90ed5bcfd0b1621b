#include "scan/ranged_get.h"

#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "http/request_writer.h"

#include <QAbstractSocket>

#include <algorithm>
#include <deque>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Where a request goes; files of one server share a connection.
struct Origin
{
    HostAndPath server;
    QByteArray hostHeader;

    explicit Origin(const QUrl& url)
    {
        server.scheme = url.scheme();
        server.host = url.authority(QUrl::FullyEncoded);
        server.hostName = url.host(QUrl::FullyEncoded);
        server.port = static_cast<quint16>(url.port(server.isSecure() ? 443 : 80));
        hostHeader = hostHeaderValue(server);
    }
    bool operator==(const Origin& other) const
    {
        return server.hostName == other.server.hostName && server.port == other.server.port &&
               server.isSecure() == other.server.isSecure();
    }
};

bool hasHeader(const HttpHeaders& headers, const QString& name)
{
    return std::any_of(headers.cbegin(), headers.cend(), [&name](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Whether nothing more can come on the connection after this answer: the server said it closes,
// or the body ran to the close.
bool endsConnection(int httpStatus, const HttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        if (name.compare(u"Connection"_s, Qt::CaseInsensitive) == 0 &&
            value.contains(u"close"_s, Qt::CaseInsensitive))
            return true;
    }
    if (httpStatus == 204 || httpStatus == 304)
        return false;
    return !hasHeader(headers, u"Content-Length"_s) && !hasHeader(headers, u"Transfer-Encoding"_s);
}

// What the current connection brought so far.
struct Connection
{
    std::deque<RangedGet::Result> answers; // in the order of the requests, not yet handed out
    int answered = 0;
    bool over = false; // nothing more will come on it
    int errorCode = 0; // why it ended, when it failed
};

} // namespace

void RangedGet::getAll(const QList<QUrl>& urls, const QByteArray& range,
                       const QByteArray& authorization, qint64 waitTicks,
                       const std::function<void(qsizetype, const Result&)>& done,
                       const std::function<bool()>& stop, qint64 endTick)
{
    // A socket of this call alone: nothing of an earlier call's connection can report into it.
    MyHTTPSocket socket;
    socket.setExtraCaCertificates(m_extraCaCertificates);
    socket.setTrustedCertificate(m_trusted);
    socket.setPipelined(true);
    socket.setBodyLimit(kMaxBodyBytes);
    Connection connection;
    QObject::connect(
        &socket, &MyHTTPSocket::PageReceived, &socket,
        [&](const QString&, int httpStatus, const HttpHeaders& headers, const QByteArray& content) {
            if (connection.over)
                return;
            Result result;
            result.ending = HttpResult::Ending::Answered;
            result.httpStatus = httpStatus;
            result.body = content;
            result.headers = headers;
            // An error page is no file head, however much it says.
            if (httpStatus < 200 || httpStatus > 299)
                result.body.clear();
            connection.answers.push_back(std::move(result));
            ++connection.answered;
            // The rest of a cut body would be taken for the next answer.
            connection.over = socket.bodyWasCut() || endsConnection(httpStatus, headers);
        });
    QObject::connect(&socket, &MyHTTPSocket::Error, &socket, [&](int code, const QString&) {
        if (connection.over)
            return;
        connection.over = true;
        connection.errorCode = code;
    });

    const qsizetype n = urls.size();
    qsizetype next = 0; // the first url not yet handed out
    qsizetype sent = 0; // urls [next, sent) are written on the current connection
    bool live = false;
    std::optional<Origin> origin;
    int window = 1;
    int maxWindow = kPipelineDepth;
    int failures = 0; // files in a row without an answer
    qint64 deadline = 0;
    bool lookedAgain = false; // the events that came by the deadline were all seen
    const auto fail = [&](int errorCode) {
        Result failed;
        failed.errorCode = errorCode;
        if (errorCode == QAbstractSocket::SocketTimeoutError) {
            failed.ending = HttpResult::Ending::TimedOut;
            failed.failure = timeoutFailure(waitTicks / TickClock::kTicksPerSecond);
        } else {
            // A connection ended without a word has no status to tell of either.
            failed.ending = HttpResult::Ending::Failed;
            failed.failure = errorCode != 0 ? socketFailure(errorCode, QString())
                                            : statusFailure(0, HttpRequestKind::Read);
        }
        done(next++, failed);
    };

    while (next < n) {
        if (stop && stop())
            return; // the socket ends the connection as it goes
        // Answers already in count, however late it is; nothing more is asked for after the end.
        const bool late = m_clock.ticks() >= endTick;
        if (late && connection.answers.empty())
            return;
        if (!live) {
            origin.emplace(urls.at(next));
            connection = {};
            socket.connectToServer(origin->server.hostName, origin->server.port,
                                   origin->server.isSecure());
            live = true;
            sent = next;
            // One request until the server shows it keeps the connection: one that closes after
            // every answer would otherwise be sent the same requests again and again.
            window = 1;
            deadline = m_clock.ticks() + waitTicks;
            lookedAgain = false;
        }
        QByteArray requests;
        while (!late && !connection.over && sent < n && sent - next < window &&
               Origin(urls.at(sent)) == *origin) {
            const QUrl& url = urls.at(sent++);
            QString target = url.path(QUrl::FullyEncoded);
            if (url.hasQuery())
                target += u'?' + url.query(QUrl::FullyEncoded);
            requests +=
                writeRequestHead("GET"_ba, target,
                                 rangedGetRequestHeaders(origin->hostHeader, authorization, range));
        }
        socket.write(requests);
        if (sent == next) {
            // Nothing is open on this connection and nothing more can go on it: the server ended
            // it, or the next file is on another server.
            socket.disconnectFromServer();
            live = false;
            continue;
        }

        if (!connection.answers.empty()) {
            const Result result = std::move(connection.answers.front());
            connection.answers.pop_front();
            if (!connection.over)
                window = maxWindow;
            failures = 0;
            deadline = m_clock.ticks() + waitTicks;
            lookedAgain = false;
            done(next++, result);
            continue;
        }
        if (!connection.over && m_clock.ticks() < deadline) {
            m_clock.waitForEvents(std::min(deadline, endTick));
            continue;
        }
        if (!connection.over && !lookedAgain) {
            // A process kept waiting for its turn on a busy machine may find its deadline passed
            // with the answer already at the socket: it gets one look at what has come first.
            lookedAgain = true;
            m_clock.processEvents();
            continue;
        }

        // The connection ended, or the next answer is late: the requests still open on it are
        // lost, and those after the next one are sent again on a new connection.
        socket.disconnectFromServer();
        live = false;
        if (connection.over && connection.answered > 0) {
            // A server that ends the connection after a single answer does not keep connections.
            if (connection.answered == 1)
                maxWindow = 1;
            continue;
        }
        const int errorCode =
            connection.over ? connection.errorCode : int(QAbstractSocket::SocketTimeoutError);
        fail(errorCode);
        if (++failures < kGiveUpAfter)
            continue;
        while (next < n && !(stop && stop()))
            fail(errorCode);
        return;
    }
}

RangedGet::Result RangedGet::get(const QUrl& url, const QByteArray& range,
                                 const QByteArray& authorization, qint64 waitTicks,
                                 const std::function<bool()>& stop)
{
    Result result;
    result.errorCode = QAbstractSocket::SocketTimeoutError;
    result.failure = timeoutFailure(waitTicks / TickClock::kTicksPerSecond);
    getAll(
        {url}, range, authorization, waitTicks,
        [&result](qsizetype, const Result& got) { result = got; }, stop);
    return result;
}
