/*
 * Builds HTTP/1.1 request heads as bytes, without opening a connection or keeping any state. The
 * functions that return RequestHeaders fix which fields a request carries and in what order, and
 * writeRequestHead writes them in that order below the request line. Host and authorization values
 * come in ready-made, in the form hostHeaderValue and basicAuthorization give them.
 */
#include "http/request_writer.h"

#include "http/url_helpers.h"

#include <QUrl>

using namespace Qt::StringLiterals;

QByteArray basicAuthorization(const QString& account, const QString& password)
{
    return "Basic "_ba + (account + u':' + password).toUtf8().toBase64();
}

QByteArray hostHeaderValue(const HostAndPath& hostAndPath)
{
    // Parsed only to learn whether the authority names a port; the text of the value comes from
    // hostName and port.
    QUrl url;
    url.setScheme(hostAndPath.scheme.isEmpty() ? u"http"_s : hostAndPath.scheme);
    url.setAuthority(hostAndPath.host, QUrl::StrictMode);
    QByteArray value = hostAndPath.hostName.toLatin1();
    if (value.contains(':'))
        value = '[' + value + ']';
    // port() is -1 when the URL names none. QUrl keeps a port that equals the scheme's default, so
    // "h:443" under https still gives "h:443".
    if (url.isValid() && url.port() != -1)
        value += ':' + QByteArray::number(hostAndPath.port);
    return value;
}

QByteArray writeRequestHead(const QByteArray& method, const QString& target,
                            const RequestHeaders& headers)
{
    // toLatin1 turns a character outside Latin-1 into "?", which would start a query; this is why
    // the target must be encoded beforehand.
    QByteArray head = method + ' ' + target.toLatin1() + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

RequestHeaders putRequestHeaders(const QByteArray& host, const QByteArray& authorization,
                                 qint64 contentLength)
{
    // "*;q=0" refuses every coding but identity. Authorization is written here even when it is
    // empty, unlike in the functions below.
    return {
        {"Host"_ba, host},
        {"Authorization"_ba, authorization},
        {"Accept-Encoding"_ba, "identity;q=1.0, *;q=0"_ba},
        {"Connection"_ba, "close"_ba},
        {"Content-Type"_ba, "text/plain"_ba},
        {"User-Agent"_ba, userAgent()},
        {"Content-Length"_ba, QByteArray::number(contentLength)},
    };
}

namespace {

// An empty depth leaves the "Depth" field out, as the DELETE does.
RequestHeaders scanRequestHeaders(const QByteArray& host, const QByteArray& authorization,
                                  const QByteArray& depth = {})
{
    RequestHeaders headers{{"Host"_ba, host}};
    if (!authorization.isEmpty())
        headers.append({"Authorization"_ba, authorization});
    headers.append({"Connection"_ba, "close"_ba});
    if (!depth.isEmpty())
        headers.append({"Depth"_ba, depth});
    headers.append({"User-Agent"_ba, userAgent()});
    return headers;
}

} // namespace

RequestHeaders propfindRequestHeaders(const QByteArray& host, const QByteArray& authorization)
{
    return scanRequestHeaders(host, authorization, "1"_ba);
}

RequestHeaders folderProbeRequestHeaders(const QByteArray& host, const QByteArray& authorization)
{
    return scanRequestHeaders(host, authorization, "0"_ba);
}

RequestHeaders deleteRequestHeaders(const QByteArray& host, const QByteArray& authorization)
{
    return scanRequestHeaders(host, authorization);
}

RequestHeaders rangedGetRequestHeaders(const QByteArray& host, const QByteArray& authorization,
                                       const QByteArray& range)
{
    // There is no "Connection" field here: HTTP/1.1 keeps a connection open unless told otherwise.
    RequestHeaders headers{{"Host"_ba, host}, {"Range"_ba, range}};
    if (!authorization.isEmpty())
        headers.append({"Authorization"_ba, authorization});
    headers.append({"Accept-Encoding"_ba, "identity"_ba});
    headers.append({"User-Agent"_ba, userAgent()});
    return headers;
}

QByteArray userAgent()
{
    return "Dizerud "_ba + DIZERUD_SHORT_VERSION;
}
