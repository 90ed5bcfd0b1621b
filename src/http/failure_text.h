#pragma once

#include <QString>

class MyHTTPSocket;
class QSslCertificate;

// What a request asked of the server, so that a refusal can be explained in its terms.
enum class HttpRequestKind
{
    Upload,  // PUT of a combined calendar
    Listing, // PROPFIND of the server's folder
    Read,    // GET of the head of a file
    Delete
};

// Why one request failed, in words a user can act on.
struct RequestFailure
{
    QString code;   // what the parentheses show: "401", "timeout", "connection refused"
    QString advice; // what it means and what to do, as one sentence without its final stop

    // "Failure (401) on "Work": wrong account name or password: check them with Edit on the
    // Servers tab"
    QString text(const QString& server) const;
};

// A complete answer whose status is not a success.
RequestFailure statusFailure(int httpStatus, HttpRequestKind kind);
// A 207 answer to a PUT or DELETE whose inner status tells of a refusal; none readable when
// innerStatus is 0.
RequestFailure multiStatusFailure(int innerStatus, HttpRequestKind kind);
// A request that ended without a complete answer (connection, TLS, framing).
RequestFailure socketFailure(const MyHTTPSocket& socket);
// The same from the socket's error code alone (a QAbstractSocket::SocketError or an
// HttpErrorCode) and its description, when the socket is gone.
RequestFailure socketFailure(int errorCode, const QString& description);
// An answer far larger, or far more deeply nested, than any the request should get.
RequestFailure tooLargeFailure();
// No answer within the wait.
RequestFailure timeoutFailure(qint64 seconds);
// The answers to many requests together took longer than the time given to the whole server.
RequestFailure serverTimeFailure(qint64 seconds);
// A listing answered with success whose body is no WebDAV listing (problem says why).
RequestFailure unreadableListingFailure(const QString& problem);
// The account's password could not be had; nothing was sent.
RequestFailure passwordFailure();
// The server's password command gave no password (problem says why); nothing was sent.
RequestFailure passwordCommandFailure(const QString& problem);
// The server's URL cannot be used; nothing was sent.
RequestFailure badUrlFailure();
// The folder is a CalDAV calendar (or calendar home); nothing was sent.
RequestFailure calendarFolderFailure();

// "AB:CD:…", the SHA-256 digest of the certificate as certificate tools print it.
QString certificateFingerprint(const QSslCertificate& certificate);
