/*
 * Sends one calendar file to one server by HTTP PUT and turns the outcome into an UploadResult.
 * UploadFile checks password, file and address first, asks the server once per folder whether it
 * is a CalDAV calendar, and only then sends the file on a new connection. The socket reports
 * through signals: the handlers of logSocketEvents keep the answer's body in m_answer and pass
 * headers to CheckHeaders, while waitForAnswer runs the event loop until an answer, a failure, a
 * cancel or the time limit. The socket is borrowed and may serve other servers, so its settings
 * are renewed for each upload.
 */
#include "publish/upload.h"

#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "http/failure_text.h"
#include "http/http_socket.h"
#include "http/multistatus.h"
#include "http/request_writer.h"
#include "http/tls_trust.h"
#include "http/url_helpers.h"
#include "plist/plist_value.h"
#include "prefs/preference_keys.h"

#include <QFile>

using namespace Qt::StringLiterals;

// Handlers live only as long as one upload, so a later request on the same socket does not
// report into this one's result.
class Uploader::ScopedConnections
{
public:
    // Filled through add() and emptied only by destruction, so the handlers go away on every
    // return path of UploadFile.
    ScopedConnections() = default;
    Q_DISABLE_COPY_MOVE(ScopedConnections)
    ~ScopedConnections()
    {
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            QObject::disconnect(connection);
    }
    void add(QMetaObject::Connection connection) { m_connections.append(connection); }

private:
    QList<QMetaObject::Connection> m_connections;
};

namespace {

// Goes by position, so a header sent twice shows up as two entries.
QString headerList(const HttpHeaders& headers)
{
    QString text = u"  headers.Count() = "_s + QString::number(headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        text += u"\n    "_s + QString::number(i) + u"= "_s + headers.at(i).first + u": "_s +
                headers.at(i).second;
    }
    return text;
}

} // namespace

Uploader::Uploader(MyHTTPSocket& socket, StatusLine& status, DiagnosticLog& log, TickClock& clock)
    : m_socket(socket), m_status(status), m_log(log), m_clock(clock)
{}

UploadResult Uploader::UploadFile(const UploadRequest& request, PlistDict& serversDict)
{
    const QString& name = request.name;
    UploadResult result;
    // Every result leaves through here. A cancel sets outcome and text but does not replace what
    // the status line shows.
    const auto finish = [&](UploadResult::Outcome outcome, const QString& statusText) {
        result.outcome = outcome;
        result.statusText = statusText;
        if (outcome != UploadResult::Outcome::Cancelled)
            m_status.ShowStatus(statusText, name, true);
        return result;
    };
    const auto fail = [&](const RequestFailure& failure) {
        return finish(UploadResult::Outcome::Failure, failure.text(request.serverName));
    };

    // Checked before anything touches the network; the reason shown is the one the caller put into
    // the request.
    if (!request.password) {
        m_log.Log(u"*** no password for server "_s + request.serverName + u"; nothing sent"_s);
        return fail(request.noPassword);
    }

    m_status.ShowStatus(u"Writing file '"_s + name + u"' to '"_s + request.serverName + u"'"_s,
                        name, true);
    if (m_status.TestCancelButton(name))
        return finish(UploadResult::Outcome::Cancelled, u"Cancelled by user"_s);
    m_log.Log(u"3"_s);

    // Opened before the first connection, so an unreadable file costs no request.
    std::unique_ptr<QFile> content = openLocalCopy(request.filePath);
    if (!content) {
        // Sending nothing beats overwriting the published calendar with an empty one.
        return fail({u"cannot read file"_s,
                     u"the combined calendar could not be read back from "_s + request.filePath});
    }

    // The record may be missing; account and folder key are then empty, and whether to go on
    // depends on canConnect() below.
    const DictPtr record = serversDict.dict(request.serverName);
    const QString account = record ? record->value(PrefKey::kUserName).toString() : QString();
    const HostAndPath hostAndPath = GetHostAndPath(serversDict, request.serverName, account);
    // The name is one path segment, as the scan and the deletion address it.
    const QString requestPath = FileRequestPath(hostAndPath, name + u".ics"_s);
    m_log.Log(u"Host = "_s + hostAndPath.host + u"   safePath = ("_s + requestPath + u")"_s);
    if (!hostAndPath.canConnect()) {
        m_log.Log(u"  *** failure ***  the server's URL cannot be used"_s);
        return fail(badUrlFailure());
    }

    // Drops the body of an earlier upload, which the checks of a 207 must not read.
    m_answer.clear();
    // Declared after result, so it is destroyed first: the handlers hold a reference to result and
    // must be disconnected before it goes.
    ScopedConnections handlers;
    logSocketEvents(handlers, result, serversDict);
    // The header handlers use this name to tell CheckHeaders which server answered, so it must be
    // set before connecting.
    m_socket.Server = request.serverName;
    // Set for every upload, since the socket would otherwise keep the certificate of the server it
    // talked to before.
    m_socket.setTrustedCertificate(trustedCertificate(record.get()));
    m_socket.setMaxBodyBytes(kMaxAnswerBytes);
    const QByteArray authorization = BasicAuthorization(account, *request.password);

    // A CalDAV calendar takes no file of many events: it refuses it, or (on some servers, for a
    // calendar home) turns it into a new calendar. Asked once per folder, before the first PUT.
    const QString folderKey = record ? record->value(PrefKey::kUrl).toString() : QString();
    // Only a 207 that describes no calendar puts the folder on this list. After any other answer
    // the folder is asked about again at the next upload.
    if (!m_plainFolders.contains(folderKey)) {
        m_log.Log(u"PROPFIND (Depth 0) of the folder"_s);
        m_socket.connectToServer(hostAndPath.hostName, hostAndPath.port, hostAndPath.isSecure());
        m_socket.write(WriteRequestHead(
            "PROPFIND"_ba, FileRequestPath(hostAndPath, QString()),
            FolderProbeRequestHeaders(HostHeaderValue(hostAndPath), authorization)));
        // False means cancelled, and waitForAnswer has then closed the connection itself.
        if (!waitForAnswer(name))
            return finish(UploadResult::Outcome::Cancelled, u"Cancelled by user"_s);
        m_socket.disconnectFromServer();
        // A server that does not answer the question is not sent the file; the upload fails here
        // instead of waiting a second time.
        if (!m_socket.RcvComplete)
            return fail(unansweredFailure());
        if (m_socket.HttpStatus == 207) {
            if (describesCalendarCollection(m_answer)) {
                m_log.Log(u"  *** the folder is a calendar collection; nothing sent ***"_s);
                return fail(calendarFolderFailure());
            }
            m_plainFolders.insert(folderKey);
        }
        // Any other answer tells nothing about the folder; the PUT's answer will.
    }

    // The probe's connection was closed above, so the PUT needs one of its own. Content is moved
    // away by the call after this and is null from then on.
    m_socket.connectToServer(hostAndPath.hostName, hostAndPath.port, hostAndPath.isSecure());
    sendPut(hostAndPath, requestPath, authorization, std::move(content));

    if (!waitForAnswer(name))
        return finish(UploadResult::Outcome::Cancelled, u"Cancelled by user"_s);
    m_socket.disconnectFromServer();
    // Without a complete answer the HTTP status says nothing about this PUT, so it is read only in
    // here.
    if (m_socket.RcvComplete) {
        const int status = m_socket.HttpStatus;
        result.httpStatus = status;
        if (status == 207) {
            // The server may have refused the file inside a success (a UID already in use).
            const std::optional<int> inner = failedInnerStatus(m_answer);
            // Only an inner status of 0 passes. An empty optional also differs from 0, so it fails
            // too and is reported as 0; with 409 inside, the upload fails although the outer 207
            // lies in the success range.
            if (inner != 0) {
                m_log.Log(u"  *** failure inside 207 ***"_s);
                return fail(multiStatusFailure(inner.value_or(0), HttpRequestKind::Upload));
            }
        }
        // A 207 that passed the check above ends here as a success, like 201 or 204. A status
        // outside the range, such as 301 or 403, is a failure.
        if (status >= 200 && status <= 299) {
            m_log.Log(u"Success ("_s + QString::number(status) + u')');
            return finish(UploadResult::Outcome::Success, u"Success"_s);
        }
        m_log.Log(u"  *** failure ***"_s);
        return fail(statusFailure(status, HttpRequestKind::Upload));
    }
    return fail(unansweredFailure());
}

// Call it only when RcvComplete is false. Both callers have disconnected by then, so it relies on
// hasFailed() and the error text outlasting the disconnect. A socket that did not fail can only
// have run out of time, since a cancel returns earlier.
RequestFailure Uploader::unansweredFailure()
{
    if (m_socket.hasFailed()) {
        m_log.Log(u"  *** failure ***  "_s + m_socket.errorString());
        return socketFailure(m_socket);
    }
    m_log.Log(u"  *** timeout ***"_s);
    return timeoutFailure(kWaitTicks / TickClock::kTicksPerSecond);
}

// Returns null when the file cannot be opened, with the system's reason in the log only; the
// caller words the message for the user.
std::unique_ptr<QFile> Uploader::openLocalCopy(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the socket reads its chunks straight into the arrays it sends.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_log.Log(u"*** cannot read "_s + path + u": "_s + file->errorString());
        return nullptr;
    }
    m_log.Log(u"inStreamB.Length = "_s + QString::number(file->size()));
    return file;
}

// The handlers keep references to result and serversDict, so both must outlive the handlers
// object. They serve the probe and the PUT alike.
void Uploader::logSocketEvents(ScopedConnections& handlers, UploadResult& result,
                               PlistDict& serversDict)
{
    // Every answer's headers may name the server's software, which the server record keeps.
    handlers.add(QObject::connect(&m_socket, &MyHTTPSocket::Connected, &m_socket,
                                  [this] { m_log.Log(u"MySocket.Connected() event"_s); }));
    handlers.add(QObject::connect(
        &m_socket, &MyHTTPSocket::SendProgress, &m_socket, [this](qint64 bytesSent, qint64) {
            m_log.Log(u"MySocket.SendProgress() event   bytesSent="_s + QString::number(bytesSent));
        }));
    handlers.add(QObject::connect(&m_socket, &MyHTTPSocket::ReceiveProgress, &m_socket,
                                  [this](qint64 bytesReceived, qint64, const QByteArray&) {
                                      m_log.Log(
                                          u"MySocket.ReceiveProgress() event   bytesReceived="_s +
                                          QString::number(bytesReceived));
                                  }));
    handlers.add(QObject::connect(
        &m_socket, &MyHTTPSocket::HeadersReceived, &m_socket, [&](const HttpHeaders& headers, int) {
            m_log.Log(u"MySocket.HeadersReceived() event"_s);
            // Gathered with |= because several answers and events report here: a later one that
            // changes nothing must not erase an earlier change, or the caller would not save it.
            result.serverHeaderChanged |=
                CheckHeaders(&headers, m_socket.Server, serversDict, m_log);
        }));
    handlers.add(
        QObject::connect(&m_socket, &MyHTTPSocket::PageReceived, &m_socket,
                         [&](const QString& url, int httpStatus, const HttpHeaders& headers,
                             const QByteArray& page) {
                             // Logs the first 300 characters. Cutting to 1200 bytes first saves
                             // decoding a large page, and is enough because a UTF-16 unit takes at
                             // most 3 bytes of UTF-8; a character split at byte 1200 lies beyond
                             // the part shown.
                             m_log.Log(u"MySocket.PageReceived() event  URL=["_s + url + u'\n' +
                                       QString::fromUtf8(page.left(1200)).left(300) + u']');
                             m_log.Log(u"  httpStatus = "_s + QString::number(httpStatus));
                             // The whole body is kept, as UploadFile searches it after a 207 to
                             // the probe or to the PUT.
                             m_answer = page;
                             result.serverHeaderChanged |=
                                 CheckHeaders(&headers, m_socket.Server, serversDict, m_log);
                         }));
    handlers.add(QObject::connect(
        &m_socket, &MyHTTPSocket::DownloadComplete, &m_socket,
        [this](const QString& url, int httpStatus, const HttpHeaders&, const QString&) {
            m_log.Log(u"MySocket.DownloadComplete() event  URL="_s + url);
            m_log.Log(u"  httpStatus = "_s + QString::number(httpStatus));
        }));
    handlers.add(QObject::connect(
        &m_socket, &MyHTTPSocket::Error, &m_socket, [this](int code, const QString& description) {
            m_log.Log(u"MySocket.Error() event  code="_s + QString::number(code) + u"  ("_s +
                      description + u')');
        }));
    handlers.add(QObject::connect(&m_socket, &MyHTTPSocket::AuthenticationRequired, &m_socket,
                                  [this](const HttpHeaders& headers) {
                                      // Declined: the request is not repeated.
                                      m_log.Log(u"*** MySocket.AutthenticationRequired() event"_s);
                                      m_log.Log(headerList(headers));
                                  }));
}

// Takes over the open file and passes it on to the socket. It only starts the request; the caller
// must then wait for the answer.
void Uploader::sendPut(const HostAndPath& hostAndPath, const QString& requestPath,
                       const QByteArray& authorization, std::unique_ptr<QFile> content)
{
    m_log.Log(u"write"_s);
    // The length is fixed here; the socket fails the upload if the file no longer has it.
    const qint64 length = content->size();
    const QByteArray head =
        WriteRequestHead("PUT"_ba, requestPath,
                         PutRequestHeaders(HostHeaderValue(hostAndPath), authorization, length));
    m_log.Log(u"Content-Length: "_s + QString::number(length));
    m_socket.write(head);
    // The head goes out first, as it announces the length. The file now belongs to the socket,
    // which reads it while the event loop runs, so size() had to be asked before the move.
    m_socket.writeBody(std::move(content), length);
    m_log.Log(u"ReadAll: ("_s + QString::fromLatin1(m_socket.ReadAll()) + u')');
}

// False means only that the user cancelled. True covers an answer, a socket failure and the time
// limit alike, so callers must look at RcvComplete next.
bool Uploader::waitForAnswer(const QString& name)
{
    // Fixed once for the whole exchange: progress in sending or receiving does not extend it.
    const qint64 deadline = m_clock.ticks() + kWaitTicks;
    // The probe leaves this true; without the reset the wait for the PUT would end at once and
    // take the probe's status for its own.
    m_socket.RcvComplete = false;
    int passes = 0;
    // Blocks in the event loop between passes: a silent server costs no CPU while we wait.
    while (!m_socket.RcvComplete && !m_socket.hasFailed() && m_clock.ticks() < deadline) {
        if (m_status.TestCancelButton(name)) {
            m_socket.disconnectFromServer();
            m_log.Log(u"  DoEvents() count = "_s + QString::number(passes));
            return false;
        }
        ++passes;
        // Looked at again because the state may have changed during the cancel check; waiting then
        // could last until the deadline with nothing left to come.
        if (m_socket.RcvComplete || m_socket.hasFailed())
            break;
        // Returns at the deadline at the latest, and the loop condition then ends the wait.
        m_clock.waitForEvents(deadline);
    }
    m_log.Log(u"  DoEvents() count = "_s + QString::number(passes));
    return true;
}
