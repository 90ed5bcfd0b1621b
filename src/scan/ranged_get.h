#pragma once

#include "http/url_helpers.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>

class TickClock;

// The scan's plain GET client: fetches the first bytes of files with Range requests and waits
// for them with the event loop running, each up to a deadline on the program's clock. A few
// requests run at once on connections that stay open between files, the way a browser would. https
// is verified like every other request of the program, redirects are not followed (the credentials
// stay with the server they were meant for), and a server that ignores the range is cut off after a
// short body rather than read whole.
class RangedGet
{
public:
    struct Result
    {
        QByteArray body; // empty unless a 2xx answer came in time
        int httpStatus = 0;
        int errorCode = 0; // QNetworkReply::NetworkError; OperationCanceledError for a time-out
        HttpHeaders headers;
    };

    static constexpr qint64 kMaxBodyBytes = 64 * 1024;
    // Requests under way at once; as many as the network layer opens connections to one host.
    static constexpr int kParallel = 6;

    explicit RangedGet(TickClock& clock);
    Q_DISABLE_COPY_MOVE(RangedGet)

    // Fetches every url and hands each result to done in the order of urls, as soon as it and
    // those before it are in. Each request may take waitTicks from its start. authorization:
    // the whole "Authorization" value, or empty to send none. stop is asked between events;
    // true abandons the requests still open, and done is not called for them.
    void getAll(const QList<QUrl>& urls, const QByteArray& range, const QByteArray& authorization,
                qint64 waitTicks, const std::function<void(qsizetype, const Result&)>& done,
                const std::function<bool()>& stop = {});
    // One file, the same way.
    Result get(const QUrl& url, const QByteArray& range, const QByteArray& authorization,
               qint64 waitTicks, const std::function<bool()>& stop = {});

    // Certificate authorities trusted besides the system's.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates)
    {
        m_extraCaCertificates = certificates;
    }
    // The one certificate the user trusts for the server of the next requests; null for none.
    void setTrustedCertificate(const QSslCertificate& certificate) { m_trusted = certificate; }

private:
    struct Request;

    std::unique_ptr<Request> start(const QUrl& url, const QByteArray& range,
                                   const QByteArray& authorization, qint64 waitTicks);
    static Result finish(Request& request);

    TickClock& m_clock;
    QNetworkAccessManager m_manager;
    QList<QSslCertificate> m_extraCaCertificates;
    QSslCertificate m_trusted;
};
