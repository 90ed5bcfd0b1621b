/*
 * Turns the ways a request can go wrong into a short code and a sentence of advice, which
 * RequestFailure::text joins with the server's name. HTTP statuses go through statusFailure, where
 * the kind of request picks the wording; the inner status of a 207 takes the same path. Connection
 * errors go through socketFailure, which looks for a certificate problem on the socket before it
 * falls back to the error code alone. The remaining functions build fixed answers for failures
 * found by the caller. Nothing here keeps state between calls.
 */
#include "http/failure_text.h"

#include "http/http_response_parser.h"
#include "http/http_socket.h"

#include <QCryptographicHash>
#include <QSslCertificate>

using namespace Qt::StringLiterals;

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

// The folder part of a refusal reads differently for each kind of request.
QString permissionAdvice(HttpRequestKind kind)
{
    // There is no default label, so a compiler can point out a kind that was added to the enum but
    // not here. A value outside the enum gets empty advice.
    switch (kind) {
    case HttpRequestKind::Upload:
        return u"no permission to write into the server's folder: ask its administrator, or use "
               "a folder the account may write to"_s;
    case HttpRequestKind::Listing:
    case HttpRequestKind::Read:
        return u"no permission to read the server's folder: ask its administrator, or check the "
               "URL"_s;
    case HttpRequestKind::Delete:
        return u"no permission to delete the file: ask the server's administrator"_s;
    }
    return {};
}

QString missingAdvice(HttpRequestKind kind)
{
    // Delete and Read address one file, so a missing target means that file is gone. Upload and
    // Listing depend on the folder, so for them the folder is what is missing.
    if (kind == HttpRequestKind::Delete || kind == HttpRequestKind::Read)
        return u"the file is no longer on the server: scan again"_s;
    return u"the folder in the server's URL does not exist: create it on the server, or correct "
           "the URL with Edit on the Servers tab"_s;
}

} // namespace

QString RequestFailure::text(const QString& server) const
{
    return u"Failure ("_s + code + u") on \""_s + server + u"\": "_s + advice;
}

RequestFailure statusFailure(int httpStatus, HttpRequestKind kind)
{
    const QString code = number(httpStatus);
    // Statuses with advice of their own come first and the ranges below take the rest: 507 is
    // explained as a full server, while 503 falls through to the general server error.
    switch (httpStatus) {
    case 401:
        return {code, u"wrong account name or password: check them with Edit on the Servers tab"_s};
    case 403:
        return {code, permissionAdvice(kind)};
    case 404:
    // WebDAV servers answer a PUT whose parent folder is missing with 409, so it shares the advice
    // of 404.
    case 409:
        return {code, missingAdvice(kind)};
    case 405:
        return {code, u"the server does not allow this there (method not allowed): the folder "
                      "may be read-only, or the URL may not name a WebDAV folder"_s};
    case 412:
        return {code, u"the server refused the file (precondition failed): another program may "
                      "have changed it, or an event's UID is already used elsewhere on the "
                      "server"_s};
    case 413:
        return {code, u"the file is larger than the server accepts: ask its administrator"_s};
    case 423:
        return {code, u"the file is locked on the server: try again later"_s};
    case 507:
        return {code, u"the server is full: free some space on it"_s};
    default:
        break;
    }
    // This has to stand before the test for 500 and above, which would otherwise take the status
    // and lose the hint about the folder.
    if (httpStatus == 500 && kind == HttpRequestKind::Upload) {
        // Some servers answer a PUT into a missing folder with 500.
        return {code, u"server error: check that the folder in the server's URL exists; "
                      "otherwise try again later or ask the server's administrator"_s};
    }
    if (httpStatus >= 500)
        return {code, u"server error: try again later, or ask the server's administrator"_s};
    if (httpStatus >= 300 && httpStatus < 400) {
        return {code, u"the server sends requests to another address: put the new address into "
                      "the server's URL"_s};
    }
    // What is left is mostly the 4xx codes without a case above, such as 400.
    return {code, u"the server refused the request"_s};
}

RequestFailure multiStatusFailure(int innerStatus, HttpRequestKind kind)
{
    // Passed on to statusFailure, a 0 would be shown as the code "0"; the outer 207 is the only
    // status there is to show.
    if (innerStatus == 0)
        return {u"207"_s, u"the server's answer does not say whether it took the request"_s};
    return statusFailure(innerStatus, kind);
}

RequestFailure socketFailure(const MyHTTPSocket& socket)
{
    // This case needs the socket itself, because the fingerprint is made from the certificate
    // attached to its TLS errors. The overload that takes only a code cannot give it.
    if (socket.errorCode() == QAbstractSocket::SslHandshakeFailedError) {
        for (const QSslError& error : socket.sslErrors()) {
            // The first error that carries a certificate decides the text. When none does, the
            // loop ends and the general handshake advice is used.
            if (error.certificate().isNull())
                continue;
            return {u"certificate not verified"_s,
                    u"the server's certificate is not trusted ("_s + error.errorString() +
                        u"; SHA-256 "_s + certificateFingerprint(error.certificate()) +
                        u"): if it is yours, trust it with Edit on the Servers tab, or name its "
                        "authority in SSL_CERT_FILE"_s};
        }
    }
    return socketFailure(socket.errorCode(), socket.errorString());
}

RequestFailure socketFailure(int errorCode, const QString& description)
{
    // Socket errors and HttpErrorCode values share this one switch, so their numbers must stay
    // distinct: two equal case labels would not compile.
    switch (errorCode) {
    case QAbstractSocket::SslHandshakeFailedError:
        return {u"TLS handshake failed"_s,
                u"no secure connection could be made: check the URL's port, and that the server "
                "speaks https there"_s};
    case QAbstractSocket::ConnectionRefusedError:
        return {u"connection refused"_s, u"nothing answers at that address and port: check that "
                                         "the server is running and the URL's port is right"_s};
    case QAbstractSocket::HostNotFoundError:
        return {u"host not found"_s,
                u"the server's name is not known: check the URL and the network connection"_s};
    case QAbstractSocket::NetworkError:
        return {u"network error"_s, u"the network is not reachable: check the connection"_s};
    case HttpErrorCode::MalformedResponse:
        return {u"malformed response"_s, u"the answer is not HTTP: check that the URL names a "
                                         "WebDAV server (http or https as it expects)"_s};
    case HttpErrorCode::HeadersTooLarge:
    // Both limits give the same text, shared with callers that find an answer too large by
    // themselves.
    case HttpErrorCode::BodyTooLarge:
        return tooLargeFailure();
    case HttpErrorCode::IncompleteResponse:
    case HttpErrorCode::NoResponse:
        // Both codes get the same advice; only the short code tells whether some of an answer had
        // arrived.
        return {errorCode == HttpErrorCode::NoResponse ? u"no response"_s
                                                       : u"incomplete response"_s,
                u"the server closed the connection before it answered: try again later, or ask "
                "its administrator"_s};
    case HttpErrorCode::BodyChanged:
        return {u"file changed while sending"_s,
                u"the combined calendar changed while it was being sent, so the upload was cut "
                "short: publish again"_s};
    default:
        // The socket's own description is shown only for codes without a text above, and a fixed
        // sentence stands in when it is empty, so the advice is not left blank.
        return {u"network error"_s,
                description.isEmpty() ? u"the connection failed: try again later"_s : description};
    }
}

RequestFailure tooLargeFailure()
{
    return {u"response too large"_s,
            u"the server's answer is far larger than any it should give: check the URL"_s};
}

RequestFailure timeoutFailure(qint64 seconds)
{
    return {u"timeout"_s, u"no answer within "_s + number(seconds) +
                              u" seconds: check that the server is running and reachable"_s};
}

RequestFailure serverTimeFailure(qint64 seconds)
{
    return {u"timeout"_s, u"its answers took longer than "_s + number(seconds) +
                              u" seconds in all: try again when the server is less busy"_s};
}

RequestFailure unreadableListingFailure(const QString& problem)
{
    // The problem lands inside parentheses in mid-sentence, so it should be a phrase without a
    // final stop.
    return {u"unreadable listing"_s,
            u"the server's answer to the listing is no WebDAV listing ("_s + problem +
                u"): check that the URL names a WebDAV folder"_s};
}

RequestFailure passwordFailure()
{
    return {u"no password"_s, u"the password could not be had from the keychain: unlock the "
                              "keychain, or enter the password again with Edit on the Servers "
                              "tab"_s};
}

RequestFailure passwordCommandFailure(const QString& problem)
{
    // Here the problem opens the sentence and a colon follows it, so it too should come without a
    // final stop.
    return {u"no password"_s, problem + u": correct the command with \"dizerud server password "
                                        "SERVER --password-command COMMAND...\""_s};
}

RequestFailure badUrlFailure()
{
    return {u"bad URL"_s, u"the server's URL cannot be used: correct it with Edit on the Servers "
                          "tab"_s};
}

RequestFailure calendarFolderFailure()
{
    return {u"calendar folder"_s,
            u"the URL names a CalDAV calendar, not a plain WebDAV folder; Dizerud publishes one "
            "file into a WebDAV folder: use the server's file (WebDAV) address with Edit on the "
            "Servers tab"_s};
}

QString certificateFingerprint(const QSslCertificate& certificate)
{
    // SHA-256 gives 32 bytes, so there are 64 hex digits, and the loop below turns them into 32
    // pairs with 31 colons, 95 characters in all.
    const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
    QString text;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        // The text is empty only before the first pair, which keeps a colon from leading the
        // result.
        if (!text.isEmpty())
            text += u':';
        text += QString::fromLatin1(hex.mid(i, 2));
    }
    return text;
}
