#include "scan/ranged_get.h"

#include "core/tick_clock.h"
#include "http/request_writer.h"
#include "http/tls_trust.h"

#include <QNetworkReply>
#include <QSslConfiguration>

#include <deque>

using namespace Qt::StringLiterals;

// One request under way. The reply is deleted with it on every way out: a reply left behind
// would report into a later request.
struct RangedGet::Request
{
    std::unique_ptr<QNetworkReply> reply;
    qint64 deadline = 0;
    QByteArray body;
    bool cut = false; // the server sent more than a head; the rest was refused
};

RangedGet::RangedGet(TickClock& clock) : m_clock(clock)
{
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

std::unique_ptr<RangedGet::Request> RangedGet::start(const QUrl& url, const QByteArray& range,
                                                     const QByteArray& authorization,
                                                     qint64 waitTicks)
{
    QNetworkRequest request(url);
    request.setRawHeader("Range"_ba, range);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization"_ba, authorization);
    request.setRawHeader("User-Agent"_ba, UserAgent());
    // A compressed range cannot be decompressed; ask for the bytes as they are.
    request.setRawHeader("Accept-Encoding"_ba, "identity"_ba);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (url.scheme() == u"https"_s)
        request.setSslConfiguration(verifyingConfiguration(m_extraCaCertificates));

    auto pending = std::make_unique<Request>();
    pending->deadline = m_clock.ticks() + waitTicks;
    pending->reply.reset(m_manager.get(request));
    Request* raw = pending.get();
    QObject::connect(
        raw->reply.get(), &QNetworkReply::sslErrors, raw->reply.get(), [raw, trusted = m_trusted] {
            if (isTrustedPeer(raw->reply->sslConfiguration().peerCertificate(), trusted))
                raw->reply->ignoreSslErrors();
        });
    QObject::connect(raw->reply.get(), &QNetworkReply::readyRead, raw->reply.get(), [raw] {
        if (raw->cut)
            return;
        raw->body += raw->reply->readAll();
        if (raw->body.size() >= kMaxBodyBytes) {
            raw->cut = true;
            raw->reply->abort();
        }
    });
    return pending;
}

RangedGet::Result RangedGet::finish(Request& request)
{
    QNetworkReply& reply = *request.reply;
    Result result;
    if (!reply.isFinished()) {
        reply.abort();
        result.errorCode = QNetworkReply::OperationCanceledError;
        return result;
    }
    result.body = request.body;
    if (!request.cut)
        result.body += reply.readAll();
    result.httpStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const QNetworkReply::RawHeaderPair& header : reply.rawHeaderPairs())
        result.headers.append(
            {QString::fromLatin1(header.first), QString::fromLatin1(header.second)});
    result.errorCode = request.cut ? QNetworkReply::NoError : reply.error();
    // An error page is no file head, however much it says.
    if (result.errorCode != QNetworkReply::NoError || result.httpStatus < 200 ||
        result.httpStatus > 299)
        result.body.clear();
    return result;
}

void RangedGet::getAll(const QList<QUrl>& urls, const QByteArray& range,
                       const QByteArray& authorization, qint64 waitTicks,
                       const std::function<void(qsizetype, const Result&)>& done,
                       const std::function<bool()>& stop)
{
    std::deque<std::unique_ptr<Request>> running; // in the order of urls
    qsizetype next = 0;
    qsizetype delivered = 0;
    while (delivered < urls.size()) {
        while (next < urls.size() && running.size() < static_cast<size_t>(kParallel))
            running.push_back(start(urls.at(next++), range, authorization, waitTicks));
        Request& first = *running.front();
        while (!first.reply->isFinished() && m_clock.ticks() < first.deadline) {
            if (stop && stop())
                return; // the deque's replies go with it
            m_clock.waitForEvents(first.deadline);
        }
        const Result result = finish(first);
        running.pop_front();
        done(delivered++, result);
        if (stop && stop())
            return;
    }
}

RangedGet::Result RangedGet::get(const QUrl& url, const QByteArray& range,
                                 const QByteArray& authorization, qint64 waitTicks,
                                 const std::function<bool()>& stop)
{
    Result result;
    result.errorCode = QNetworkReply::OperationCanceledError;
    getAll(
        {url}, range, authorization, waitTicks,
        [&result](qsizetype, const Result& got) { result = got; }, stop);
    return result;
}
