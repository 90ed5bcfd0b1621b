#include "scan/ranged_get.h"

#include "core/tick_clock.h"
#include "publish/request_writer.h"

#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>

using namespace Qt::StringLiterals;

RangedGet::RangedGet(TickClock& clock) : m_clock(clock)
{
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RangedGet::Result RangedGet::get(const QUrl& url, const QByteArray& range,
                                 const QByteArray& authorization, qint64 waitTicks,
                                 const std::function<bool()>& stop)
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
    if (!m_extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_extraCaCertificates);
        request.setSslConfiguration(ssl);
    }

    // Deleted at once on every way out: a reply left behind would report into the next GET.
    const std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
    Result result;
    bool cut = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        result.body += reply->readAll();
        if (result.body.size() >= kMaxBodyBytes && !cut) {
            cut = true;
            reply->abort();
        }
    });

    const qint64 deadline = m_clock.ticks() + waitTicks;
    while (!reply->isFinished() && m_clock.ticks() < deadline && !(stop && stop())) {
        m_clock.waitForEvents(deadline);
    }
    if (!reply->isFinished()) {
        reply->abort();
        result.body.clear();
        result.errorCode = QNetworkReply::OperationCanceledError;
        return result;
    }
    if (!cut)
        result.body += reply->readAll();

    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs())
        result.headers.append(
            {QString::fromLatin1(header.first), QString::fromLatin1(header.second)});
    result.errorCode = cut ? QNetworkReply::NoError : reply->error();
    // An error page is no file head, however much it says.
    if (result.errorCode != QNetworkReply::NoError || result.httpStatus < 200 ||
        result.httpStatus > 299)
        result.body.clear();
    return result;
}
