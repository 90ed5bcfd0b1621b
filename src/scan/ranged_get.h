#pragma once

#include "publish/url_helpers.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>

#include <functional>

class TickClock;

// The scan's plain GET client: fetches the first bytes of a file with a Range request and waits
// for them with the event loop running, up to a deadline on the program's clock. Connections to
// a server stay open between files. https is verified like every other request of the program,
// redirects are not followed (the credentials stay with the server they were meant for), and a
// server that ignores the range is cut off after a short body rather than read whole.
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

    explicit RangedGet(TickClock& clock);
    Q_DISABLE_COPY_MOVE(RangedGet)

    // authorization: the whole "Authorization" value, or empty to send none. stop is asked
    // between events; true ends the wait as a time-out does.
    Result get(const QUrl& url, const QByteArray& range, const QByteArray& authorization,
               qint64 waitTicks, const std::function<bool()>& stop = {});

    // Certificate authorities trusted besides the system's.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates)
    {
        m_extraCaCertificates = certificates;
    }

private:
    TickClock& m_clock;
    QNetworkAccessManager m_manager;
    QList<QSslCertificate> m_extraCaCertificates;
};
