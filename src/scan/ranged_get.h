#pragma once

#include "http/http_exchange.h"
#include "http/url_helpers.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <limits>

class TickClock;

// The scan's head reader: fetches the first bytes of files with Range requests through a
// pipelined HttpExchange, each answer awaited up to a deadline on the program's clock. The
// requests go back to back on one connection per server, kept open between files (several are on
// their way at once once the server has shown that it keeps connections); a connection the server
// ends is opened again for the files still unanswered. https is verified like every other request
// of the program, redirects are not followed (the credentials stay with the server they were
// meant for), and no body is read past kMaxBodyBytes: a server that ignores the range is cut off
// there.
class RangedGet
{
public:
    // Each file's answer, as one exchange gives it: body empty unless a 2xx answer came in time;
    // a file without an answer ends TimedOut or Failed, its failure saying why.
    using Result = HttpResult;

    static constexpr qint64 kMaxBodyBytes = 64 * 1024;
    // Requests on their way at once on a connection. Enough to keep a loopback server busy; few
    // enough that a server ending the connection early costs little to send again.
    static constexpr int kPipelineDepth = 16;
    // Files in a row that got no answer, each on a connection of its own, after which the server is
    // taken to be gone for the rest: a silent server costs two waits, not one per file.
    static constexpr int kGiveUpAfter = 2;

    explicit RangedGet(TickClock& clock) : m_clock(clock) {}
    Q_DISABLE_COPY_MOVE(RangedGet)

    // Fetches every url and hands each result to done in the order of urls, as soon as it and
    // those before it are in. Each answer may take waitTicks from the one before it (the first,
    // from the connection's start). authorization: the whole "Authorization" value, or empty to
    // send none. stop is asked between events; true abandons the requests still open, and done is
    // not called for them. Reaching endTick does the same, and no wait runs past it.
    void getAll(const QList<QUrl>& urls, const QByteArray& range, const QByteArray& authorization,
                qint64 waitTicks, const std::function<void(qsizetype, const Result&)>& done,
                const std::function<bool()>& stop = {},
                qint64 endTick = std::numeric_limits<qint64>::max());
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
    TickClock& m_clock;
    QList<QSslCertificate> m_extraCaCertificates;
    QSslCertificate m_trusted;
};
