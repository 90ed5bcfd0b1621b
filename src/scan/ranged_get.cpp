#include "scan/ranged_get.h"

#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "http/request_writer.h"

#include <QAbstractSocket>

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
    socket.setBodyLimit(kMaxBodyBytes);
    HttpExchange exchange(socket, m_clock, HttpExchange::Mode::Pipelined);

    const qsizetype n = urls.size();
    qsizetype next = 0; // the first url not yet handed out
    qsizetype sent = 0; // urls [next, sent) are written on the current connection
    bool live = false;
    std::optional<Origin> origin;
    int window = 1;
    int maxWindow = kPipelineDepth;
    int failures = 0; // files in a row without an answer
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
            return; // the exchange ends the connection as it goes
        // Answers already in count, however late it is; nothing more is asked for after the end.
        const bool late = m_clock.ticks() >= endTick;
        if (!live) {
            if (late)
                return;
            origin.emplace(urls.at(next));
            exchange.open(origin->server);
            live = true;
            sent = next;
            // One request until the server shows it keeps the connection: one that closes after
            // every answer would otherwise be sent the same requests again and again.
            window = 1;
        }
        QByteArray requests;
        while (!late && !exchange.connectionOver() && sent < n && sent - next < window &&
               Origin(urls.at(sent)) == *origin) {
            const QUrl& url = urls.at(sent++);
            QString target = url.path(QUrl::FullyEncoded);
            if (url.hasQuery())
                target += u'?' + url.query(QUrl::FullyEncoded);
            requests +=
                writeRequestHead("GET"_ba, target,
                                 rangedGetRequestHeaders(origin->hostHeader, authorization, range));
        }
        exchange.send(requests);
        if (sent == next) {
            // Nothing is open on this connection and nothing more can go on it: the server ended
            // it, or the next file is on another server.
            exchange.close();
            live = false;
            continue;
        }

        Result got = exchange.next(waitTicks, stop, endTick);
        // A stop that came with the answer still wins, as does the end for a file not answered.
        if ((stop && stop()) || got.ending == HttpResult::Ending::Stopped)
            return;
        if (got.answered()) {
            if (!exchange.connectionOver())
                window = maxWindow;
            failures = 0;
            // An error page is no file head, however much it says.
            if (!got.succeeded())
                got.body.clear();
            done(next++, got);
            continue;
        }
        if (m_clock.ticks() >= endTick)
            return;

        // The connection ended, or the next answer is late: the requests still open on it are
        // lost, and those after the next one are sent again on a new connection.
        exchange.close();
        live = false;
        const bool ended = got.ending == HttpResult::Ending::Failed;
        if (ended && exchange.answersOnConnection() > 0) {
            // A server that ends the connection after a single answer does not keep connections.
            if (exchange.answersOnConnection() == 1)
                maxWindow = 1;
            continue;
        }
        const int errorCode = ended ? got.errorCode : int(QAbstractSocket::SocketTimeoutError);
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
