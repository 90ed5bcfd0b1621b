#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

struct HostAndPath;

// Request header fields in the order they are written: (name, value).
using RequestHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of an "Authorization" header for Basic authentication: "Basic " and the Base64 of
// account ":" password in UTF-8, on one line however long. It is a secret like the password.
QByteArray basicAuthorization(const QString& account, const QString& password);

// The "Host" header's value: the host name to connect to (IPv6 literals in brackets), with
// ":port" only when the URL names a port.
//   "dav.example.org" -> "dav.example.org"    "H:8443" -> "h:8443"    "[::1]:81" -> "[::1]:81"
QByteArray hostHeaderValue(const HostAndPath& hostAndPath);

// method SP target SP "HTTP/1.1" CRLF, each header as "name: value" CRLF, then an empty line.
// The target must already be percent-encoded.
QByteArray writeRequestHead(const QByteArray& method, const QString& target,
                            const RequestHeaders& headers);

// The headers of an upload, in the order servers have always seen them from this program.
RequestHeaders putRequestHeaders(const QByteArray& host, const QByteArray& authorization,
                                 qint64 contentLength);

// The headers of the server scan's listing (PROPFIND with "Depth: 1") and of its deletion.
// An empty authorization leaves the header out: nothing to send when no password was found.
RequestHeaders propfindRequestHeaders(const QByteArray& host, const QByteArray& authorization);
// PROPFIND of the upload's folder alone ("Depth: 0"): what kind of collection it is.
RequestHeaders folderProbeRequestHeaders(const QByteArray& host, const QByteArray& authorization);
RequestHeaders deleteRequestHeaders(const QByteArray& host, const QByteArray& authorization);

// The headers of a GET for the first bytes of a file (range: "bytes=0-N"), on a connection kept
// open for the next one. The bytes are asked for as stored: a compressed range could not be read.
RequestHeaders rangedGetRequestHeaders(const QByteArray& host, const QByteArray& authorization,
                                       const QByteArray& range);

// "Dizerud " and the short version, as sent in "User-Agent".
QByteArray userAgent();
