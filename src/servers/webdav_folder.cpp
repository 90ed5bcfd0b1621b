/*
 * Publishes a configuration's calendar file into a server's folder by PUT, lists the files there
 * by PROPFIND, deletes one by DELETE and works out the addresses under which a file can be
 * fetched. The requests share the one socket in DestinationIo, so the server's accepted
 * certificate is set on it before an exchange opens. An upload first checks the password, the
 * local file and the URL, then probes the folder, and sends the file last. Folders found to be
 * plain are remembered in m_plainFolders and not probed again. Listing and deletion go through the
 * common exchange() step, while the upload drives HttpExchange itself because its body is streamed
 * from a file.
 */
#include "servers/webdav_folder.h"

#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "http/failure_text.h"
#include "http/http_exchange.h"
#include "http/http_socket.h"
#include "http/multistatus.h"
#include "http/request_writer.h"
#include "http/tls_trust.h"
#include "http/url_helpers.h"
#include "plist/plist_value.h"
#include "prefs/preference_keys.h"
#include "servers/published_urls.h"
#include "servers/server_record.h"

#include <QFile>

using namespace Qt::StringLiterals;

// Handlers live only as long as one upload, so a later request on the same socket does not
// report into this one's result.
class WebDavFolder::ScopedConnections
{
public:
    // Has to be spelled out: the deleted copy constructor declared by the next line would
    // otherwise suppress the implicit default one.
    ScopedConnections() = default;
    Q_DISABLE_COPY_MOVE(ScopedConnections)
    ~ScopedConnections()
    {
        // Disconnecting by stored handle removes just the handlers added here; other listeners on
        // the same socket keep theirs.
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            QObject::disconnect(connection);
    }
    void add(QMetaObject::Connection connection) { m_connections.append(connection); }

private:
    // Handles in the order they were added. The lambdas behind them hold references to the
    // upload's result, the log and the servers dictionary, so this object must go before those do.
    QList<QMetaObject::Connection> m_connections;
};

namespace {

// Lists the headers by index in the order received, so a name sent twice shows up as two entries.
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

// Sends the finished calendar file as "<name>.ics" and reports the ending both in the result and,
// unless cancelled, in the status line. Checks that need no network come first, so a missing
// password, an unreadable file or an unusable URL ends the upload before any request. The user can
// cancel before the file is opened, during the folder probe and during the PUT. serversDict is not
// const because answer headers may update the server's record on the way.
UploadResult WebDavFolder::UploadFile(DestinationIo& io, const UploadRequest& request,
                                      PlistDict& serversDict)
{
    StatusLine& status = *io.status;
    DiagnosticLog& log = io.log;
    const QString& name = request.name;
    UploadResult result;
    // Each way out of the upload goes through here, so outcome and text are set together. It
    // returns a copy of result, which by then also carries the HTTP status and header flag
    // collected so far.
    const auto finish = [&](UploadResult::Outcome outcome, const QString& statusText) {
        result.outcome = outcome;
        result.statusText = statusText;
        if (outcome != UploadResult::Outcome::Cancelled)
            status.ShowStatus(statusText, name, true);
        return result;
    };
    const auto fail = [&](const RequestFailure& failure) {
        return finish(UploadResult::Outcome::Failure, failure.text(request.serverName));
    };
    const auto cancelled = [&] {
        return finish(UploadResult::Outcome::Cancelled, u"Cancelled by user"_s);
    };

    // Tests whether a password is present, not whether it has characters: an empty one passes and
    // is sent. The reason it is absent was worked out by the caller and arrives as
    // request.noPassword.
    if (!request.password) {
        log.Log(u"*** no password for server "_s + request.serverName + u"; nothing sent"_s);
        return fail(request.noPassword);
    }

    status.ShowStatus(u"Writing file '"_s + name + u"' to '"_s + request.serverName + u"'"_s, name,
                      true);
    if (status.TestCancelButton(name))
        return cancelled();
    log.Log(u"3"_s);

    // Opened before the server is contacted. The handle is kept until sendPut takes it over, so
    // the file checked here is the very one that is sent.
    std::unique_ptr<QFile> content = openLocalCopy(io, request.filePath);
    if (!content) {
        // Sending nothing beats overwriting the published calendar with an empty one.
        return fail({u"cannot read file"_s,
                     u"the combined calendar could not be read back from "_s + request.filePath});
    }

    // The record may be gone from the dictionary; the account is then empty, and canConnect below
    // decides whether the address found is usable.
    const DictPtr record = serversDict.dict(request.serverName);
    const QString account = record ? record->value(PrefKey::kUserName).toString() : QString();
    const HostAndPath hostAndPath = GetHostAndPath(serversDict, request.serverName, account);
    // The name is one path segment, as the scan and the deletion address it.
    const QString requestPath = fileRequestPath(hostAndPath, name + u".ics"_s);
    log.Log(u"Host = "_s + hostAndPath.host + u"   safePath = ("_s + requestPath + u")"_s);
    if (!hostAndPath.canConnect()) {
        log.Log(u"  *** failure ***  the server's URL cannot be used"_s);
        return fail(badUrlFailure());
    }

    // Declared after result and connected before the probe: the PROPFIND's events are logged too,
    // its headers count towards result.serverHeaderChanged, and on return the handlers are cut
    // before result is destroyed.
    ScopedConnections handlers;
    logSocketEvents(io, handlers, result, request.serverName, serversDict);
    // Set for each upload: the socket serves every server in turn.
    io.socket.setTrustedCertificate(trustedCertificate(record.get()));
    // Set before the probe, so it bounds the answer to the PROPFIND as well as the one to the PUT.
    io.socket.setMaxBodyBytes(kMaxAnswerBytes);
    const QByteArray authorization = basicAuthorization(account, *request.password);
    const auto stop = [&] { return status.TestCancelButton(name); };

    // Must come before the PUT, since a calendar collection may be changed by the mere attempt. It
    // gets the same stop test, so Cancel works during the probe too.
    if (const std::optional<RequestFailure> unsuitable =
            unsuitableTarget(io, serversDict, request.serverName, authorization, stop)) {
        // A stopped probe comes back as a failure like the others. The cancel flag tells it apart,
        // so it ends as Cancelled and no failure is shown in the status line.
        if (status.g_cancelled)
            return cancelled();
        return fail(*unsuitable);
    }

    HttpExchange exchange(io.socket, io.clock);
    exchange.open(hostAndPath);
    sendPut(io, exchange, hostAndPath, requestPath, authorization, std::move(content));
    // The PUT gets a full kWaitTicks of its own, whatever the probe before it took.
    const HttpResult answer = exchange.wait(kWaitTicks, stop);
    log.Log(u"  DoEvents() count = "_s + QString::number(answer.passes));
    // Tested before answered(), because unansweredFailure would log a stopped exchange as a
    // timeout.
    if (answer.ending == HttpResult::Ending::Stopped)
        return cancelled();
    if (!answer.answered())
        return fail(unansweredFailure(io, answer));
    const int httpStatus = answer.httpStatus;
    result.httpStatus = httpStatus;
    // Must precede the 2xx test below, which 207 would pass. An inner result of 0 means no failed
    // part and falls through to success; an inner 409 fails with 409; no value at all also differs
    // from 0, so it fails and is reported with 0.
    if (httpStatus == 207) {
        // The server may have refused the file inside a success (a UID already in use).
        const std::optional<int> inner = failedInnerStatus(answer.body);
        if (inner != 0) {
            log.Log(u"  *** failure inside 207 ***"_s);
            return fail(multiStatusFailure(inner.value_or(0), HttpRequestKind::Upload));
        }
    }
    // Any 2xx counts, so 201 for a new file and 204 for a replaced one both succeed. A redirect
    // such as 301 is not followed here and ends as a failure.
    if (httpStatus >= 200 && httpStatus <= 299) {
        log.Log(u"Success ("_s + QString::number(httpStatus) + u')');
        return finish(UploadResult::Outcome::Success, u"Success"_s);
    }
    log.Log(u"  *** failure ***"_s);
    return fail(statusFailure(httpStatus, HttpRequestKind::Upload));
}

// Asks the folder about itself and answers a failure when the PUT must not be sent, nothing when
// it may go ahead. Silence from the server, a cancel and a calendar collection all stop the
// upload; an HTTP refusal does not.
std::optional<RequestFailure>
WebDavFolder::unsuitableTarget(DestinationIo& io, PlistDict& serversDict, const QString& serverName,
                               const QByteArray& authorization, const std::function<bool()>& stop)
{
    // A CalDAV calendar takes no file of many events: it refuses it, or (on some servers, for a
    // calendar home) turns it into a new calendar. Asked once per folder, before the first PUT.
    const DictPtr record = serversDict.dict(serverName);
    // The key is the record's URL, not the server's name: a renamed server keeps its result, while
    // a changed URL is probed afresh.
    const QString folderKey = record ? record->value(PrefKey::kUrl).toString() : QString();
    if (m_plainFolders.contains(folderKey))
        return std::nullopt;
    const QString account = record ? record->value(PrefKey::kUserName).toString() : QString();
    const HostAndPath hostAndPath = GetHostAndPath(serversDict, serverName, account);
    io.socket.setTrustedCertificate(trustedCertificate(record.get()));
    io.log.Log(u"PROPFIND (Depth 0) of the folder"_s);
    HttpExchange exchange(io.socket, io.clock);
    const HttpResult probe = exchange.run(
        hostAndPath,
        writeRequestHead("PROPFIND"_ba, fileRequestPath(hostAndPath, QString()),
                         folderProbeRequestHeaders(hostHeaderValue(hostAndPath), authorization)),
        kWaitTicks, stop);
    io.log.Log(u"  DoEvents() count = "_s + QString::number(probe.passes));
    if (probe.ending == HttpResult::Ending::Stopped)
        return RequestFailure{u"cancelled"_s, u"Cancelled by user"_s};
    if (!probe.answered())
        return unansweredFailure(io, probe);
    // Only a 207 that describes no calendar is remembered. After a 404, say, the PUT still goes
    // out and the next upload probes again. A calendar folder is not remembered either, so it is
    // asked about at each attempt and is accepted once it has become a plain folder.
    if (probe.httpStatus == 207) {
        if (describesCalendarCollection(probe.body)) {
            io.log.Log(u"  *** the folder is a calendar collection; nothing sent ***"_s);
            return calendarFolderFailure();
        }
        m_plainFolders.insert(folderKey);
    }
    // Any other answer tells nothing about the folder; the PUT's answer will.
    return std::nullopt;
}

// Logs why no answer came and passes on the failure the exchange prepared. Whatever is not Failed
// is logged as a timeout, so callers must have dealt with Stopped first.
RequestFailure WebDavFolder::unansweredFailure(DestinationIo& io, const HttpResult& result)
{
    if (result.ending == HttpResult::Ending::Failed)
        io.log.Log(u"  *** failure ***  "_s + result.errorString);
    else
        io.log.Log(u"  *** timeout ***"_s);
    return result.failure;
}

// Opens the combined calendar for sending and hands ownership to the caller. Null means it could
// not be opened, with the reason in the log; an existing file of zero length is not an error here.
std::unique_ptr<QFile> WebDavFolder::openLocalCopy(DestinationIo& io, const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the socket reads its chunks straight into the arrays it sends.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        io.log.Log(u"*** cannot read "_s + path + u": "_s + file->errorString());
        return nullptr;
    }
    io.log.Log(u"inStreamB.Length = "_s + QString::number(file->size()));
    return file;
}

// Connects the log to the socket's events for one upload. The lambdas keep references to result,
// serversDict and the log, but their own copy of serverName; the caller must therefore destroy
// handlers before the referenced objects.
void WebDavFolder::logSocketEvents(DestinationIo& io, ScopedConnections& handlers,
                                   UploadResult& result, const QString& serverName,
                                   PlistDict& serversDict)
{
    MyHTTPSocket& socket = io.socket;
    DiagnosticLog& log = io.log;
    // Every answer's headers may name the server's software, which the server record keeps.
    handlers.add(QObject::connect(&socket, &MyHTTPSocket::Connected, &socket,
                                  [&log] { log.Log(u"MySocket.Connected() event"_s); }));
    handlers.add(QObject::connect(
        &socket, &MyHTTPSocket::SendProgress, &socket, [&log](qint64 bytesSent, qint64) {
            log.Log(u"MySocket.SendProgress() event   bytesSent="_s + QString::number(bytesSent));
        }));
    handlers.add(QObject::connect(&socket, &MyHTTPSocket::ReceiveProgress, &socket,
                                  [&log](qint64 bytesReceived, qint64, const QByteArray&) {
                                      log.Log(
                                          u"MySocket.ReceiveProgress() event   bytesReceived="_s +
                                          QString::number(bytesReceived));
                                  }));
    handlers.add(QObject::connect(
        &socket, &MyHTTPSocket::HeadersReceived, &socket,
        [&result, &serversDict, &log, serverName](const HttpHeaders& headers, int) {
            log.Log(u"MySocket.HeadersReceived() event"_s);
            // The flag is gathered with |=, so a later answer with unchanged headers cannot clear
            // what an earlier one set. CheckHeaders runs even when the flag is already true,
            // because |= does not short-circuit.
            result.serverHeaderChanged |= CheckHeaders(&headers, serverName, serversDict, log);
        }));
    handlers.add(QObject::connect(
        &socket, &MyHTTPSocket::PageReceived, &socket,
        [&result, &serversDict, &log, serverName](const QString& url, int httpStatus,
                                                  const HttpHeaders& headers,
                                                  const QByteArray& page) {
            // Cuts bytes before decoding, so a large page is not converted whole for a short
            // excerpt. A UTF-16 unit needs at most 3 bytes of UTF-8, so 1200 bytes hold at least
            // about 400 units; a character split at the byte cut therefore falls beyond the 300
            // that are logged.
            log.Log(u"MySocket.PageReceived() event  URL=["_s + url + u'\n' +
                    QString::fromUtf8(page.left(1200)).left(300) + u']');
            log.Log(u"  httpStatus = "_s + QString::number(httpStatus));
            result.serverHeaderChanged |= CheckHeaders(&headers, serverName, serversDict, log);
        }));
    handlers.add(QObject::connect(
        &socket, &MyHTTPSocket::DownloadComplete, &socket,
        [&log](const QString& url, int httpStatus, const HttpHeaders&, const QString&) {
            log.Log(u"MySocket.DownloadComplete() event  URL="_s + url);
            log.Log(u"  httpStatus = "_s + QString::number(httpStatus));
        }));
    handlers.add(QObject::connect(
        &socket, &MyHTTPSocket::Error, &socket, [&log](int code, const QString& description) {
            log.Log(u"MySocket.Error() event  code="_s + QString::number(code) + u"  ("_s +
                    description + u')');
        }));
    handlers.add(QObject::connect(&socket, &MyHTTPSocket::AuthenticationRequired, &socket,
                                  [&log](const HttpHeaders& headers) {
                                      // Declined: the request is not repeated.
                                      log.Log(u"*** MySocket.AutthenticationRequired() event"_s);
                                      log.Log(headerList(headers));
                                  }));
}

// Sends the request head and then the file on an exchange the caller has already opened. It takes
// ownership of content and passes it to the exchange; waiting for the answer stays with the
// caller.
void WebDavFolder::sendPut(DestinationIo& io, HttpExchange& exchange,
                           const HostAndPath& hostAndPath, const QString& requestPath,
                           const QByteArray& authorization, std::unique_ptr<QFile> content)
{
    io.log.Log(u"write"_s);
    // The length is fixed here; the socket fails the upload if the file no longer has it.
    const qint64 length = content->size();
    const QByteArray head =
        writeRequestHead("PUT"_ba, requestPath,
                         putRequestHeaders(hostHeaderValue(hostAndPath), authorization, length));
    io.log.Log(u"Content-Length: "_s + QString::number(length));
    // The head goes first, and its Content-Length is the same number given to sendBody. Were the
    // two to differ, the server would misjudge where the body ends.
    exchange.send(head);
    exchange.sendBody(std::move(content), length);
    io.log.Log(u"ReadAll: ("_s + QString::fromLatin1(exchange.pending()) + u')');
}

// One request and its answer, as used by list and remove. The caller sets the trusted certificate
// beforehand and initialises serverHeaderChanged, which is only ever raised here. Headers are
// examined just when an answer came; a failed, stopped or timed-out exchange leaves the flag and
// the server's record as they were.
HttpResult WebDavFolder::exchange(DestinationIo& io, PlistDict& serversDict,
                                  const QString& serverName, const HostAndPath& server,
                                  const QString& url, const QByteArray& request, qint64 waitTicks,
                                  const std::function<bool()>& stop, bool& serverHeaderChanged)
{
    HttpExchange exchange(io.socket, io.clock);
    exchange.open(server, url);
    exchange.send(request);
    const HttpResult result = exchange.wait(waitTicks, stop);
    io.log.Log(u"  DoEvents() count = "_s + QString::number(result.passes));
    if (result.answered())
        serverHeaderChanged |= CheckHeaders(&result.headers, serverName, serversDict, io.log);
    return result;
}

// Finds the calendar files in the server's folder. The ending tells how far the result can be
// relied on: Listed comes from the server's own listing, Guessed is one possible file per
// configuration name and may include files that do not exist, NotListed carries a failure, and
// Stopped means the user cancelled.
PublishedListing WebDavFolder::list(DestinationIo& io, PlistDict& serversDict,
                                    const QString& serverName, const QByteArray& authorization,
                                    const QStringList& configurationNames, qint64 waitTicks,
                                    const std::function<bool()>& stop)
{
    DiagnosticLog& log = io.log;
    PublishedListing listing;
    // Works on the shared listing rather than a new one, so a header change noticed in a refusing
    // answer still reaches the caller.
    const auto notListed = [&listing](const RequestFailure& failure) {
        listing.ending = PublishedListing::Ending::NotListed;
        listing.failure = failure;
        return listing;
    };
    const DictPtr record = serversDict.dict(serverName);
    const QString account = record ? record->value(PrefKey::kUserName).toString() : QString();
    const QString url = record ? record->value(PrefKey::kUrl).toString() : QString();
    const HostAndPath folder = GetHostAndPath(serversDict, serverName, account);
    if (!folder.canConnect())
        return notListed(badUrlFailure());

    io.socket.setTrustedCertificate(trustedCertificate(record.get()));
    log.Log(u"write"_s);
    log.Log(u"path =("_s + folder.path + u')');
    const QString target = ConvertToSafe(folder.path);
    const QByteArray request = writeRequestHead(
        "PROPFIND"_ba, target, propfindRequestHeaders(hostHeaderValue(folder), authorization));
    log.Log(u"  PROPFIND "_s + target + u" HTTP/1.1"_s);
    log.Log(u"  Host: "_s + folder.host);

    const HttpResult reply = exchange(io, serversDict, serverName, folder, url, request, waitTicks,
                                      stop, listing.serverHeaderChanged);
    if (!reply.answered()) {
        // A stop is no failure: it returns with no failure text, so callers must look at the
        // ending first.
        if (reply.ending == HttpResult::Ending::Stopped) {
            listing.ending = PublishedListing::Ending::Stopped;
            return listing;
        }
        if (reply.ending == HttpResult::Ending::Failed)
            log.Log(u"  *** failure ***  "_s + reply.errorString);
        return notListed(reply.failure);
    }

    // A server that does not list folders (no PROPFIND) may still hold the files; any other
    // refusal means the folder cannot be read, which an empty list would hide.
    const bool refusedListing = reply.httpStatus == 405 || reply.httpStatus == 501;
    // A 403 or 404 ends here as NotListed. A 405 or 501 goes on, and without a listing in its body
    // leads to the guessed names below.
    if (!(reply.httpStatus >= 200 && reply.httpStatus <= 299) && !refusedListing)
        return notListed(statusFailure(reply.httpStatus, HttpRequestKind::Listing));
    // An answer too complex to read is refused whatever its status was, since a partly read
    // listing would look like a folder with fewer files.
    const Multistatus multistatus = readMultistatus(reply.body);
    if (multistatus.kind == Multistatus::Kind::TooComplex)
        return notListed(tooLargeFailure());
    // A server that took the listing but answered with something else cannot be trusted to
    // hold no files; only one that refused it, or said nothing, is asked for each name.
    if (multistatus.kind == Multistatus::Kind::NoListing && !refusedListing &&
        !multistatus.problem.isEmpty())
        return notListed(unreadableListingFailure(multistatus.problem));

    QList<ListedFile> files;
    // With NoListing, two cases remain for the other branch: the server refused the method with
    // 405 or 501, or it answered 2xx and the reader reported no problem.
    if (multistatus.kind == Multistatus::Kind::Listing) {
        listing.ending = PublishedListing::Ending::Listed;
        log.Log(u"  got XML response"_s);
        log.Log(u"UBound(reponses)="_s + QString::number(multistatus.entries.size()));
        // Splits the entries into calendar files of this folder and addresses outside it. The
        // latter are only logged and never enter the listing, so a caller working from it cannot
        // delete them.
        ListingFiles listed = calendarFilesOfListing(multistatus.entries, folder);
        for (const QString& href : std::as_const(listed.outside))
            log.Log(u"*** outside the server's folder, left alone: "_s + escapeControls(href));
        files = std::move(listed.files);
    } else {
        // The server did not list its folder: every configuration may have a file there.
        listing.ending = PublishedListing::Ending::Guessed;
        log.Log(u"sDict.Value( \"URL\" ) = "_s + url);
        files = candidateFiles(configurationNames, folder);
        for (const ListedFile& file : std::as_const(files))
            log.Log(u"appending: "_s + escapeControls(file.calendarName));
    }
    for (ListedFile& file : files) {
        // Computed in its own statement because the next one moves file away: inside the braces
        // the move would come first, leaving requestPath empty or unspecified.
        const QUrl address = fileUrl(folder, file.requestPath);
        listing.files.append({std::move(file), address});
    }
    return listing;
}

// Works out where a configuration's file would be without asking the server, so a value here does
// not mean the file exists. The result has the same form as an entry of list and can be given to
// remove.
std::optional<PublishedFile> WebDavFolder::fileOf(const PlistDict& serversDict,
                                                  const QString& serverName,
                                                  const QString& configuration) const
{
    const DictPtr record = serversDict.dict(serverName);
    const HostAndPath folder = GetHostAndPath(
        serversDict, serverName, record ? record->value(PrefKey::kUserName).toString() : QString());
    const QString fileName = configuration + u".ics"_s;
    PublishedFile published;
    // The folder path is joined without a separator: "/cal/" and the configuration "Work" give
    // "/cal/Work.ics". The request path is built separately by fileRequestPath, the same call the
    // upload uses, so both address the same file.
    published.file = {configuration, folder.path + fileName, fileRequestPath(folder, fileName), 0};
    published.url = fileUrl(folder, published.file.requestPath);
    return published;
}

// Deletes one file found by list or built by fileOf. Host, account and certificate come from the
// server's current record, but the path is the one stored in file, so both must belong to the same
// server. The result separates a refusal by the server from a failed connection, a timeout and a
// cancel.
RemovalResult WebDavFolder::remove(DestinationIo& io, PlistDict& serversDict,
                                   const QString& serverName, const PublishedFile& file,
                                   const QByteArray& authorization, qint64 waitTicks,
                                   const std::function<bool()>& stop)
{
    DiagnosticLog& log = io.log;
    const DictPtr record = serversDict.dict(serverName);
    const HostAndPath folder = GetHostAndPath(
        serversDict, serverName, record ? record->value(PrefKey::kUserName).toString() : QString());
    io.socket.setTrustedCertificate(trustedCertificate(record.get()));
    log.Log(u"write"_s);
    log.Log(u"path =("_s + folder.path + u')');
    const QString& target = file.file.requestPath;
    const QByteArray request = writeRequestHead(
        "DELETE"_ba, target, deleteRequestHeaders(hostHeaderValue(folder), authorization));
    log.Log(u"  DELETE "_s + escapeControls(target) + u" HTTP/1.1"_s);
    log.Log(u"  Host: "_s + folder.host);

    // The deletion's answer is logged, not kept as the server's software.
    bool unused = false;
    const HttpResult answer =
        exchange(io, serversDict, QString(), folder, file.url.toString(QUrl::FullyEncoded), request,
                 waitTicks, stop, unused);
    const int status = answer.httpStatus;
    // A 207 may hold the refusal of the one file it was about.
    const std::optional<int> inner =
        status == 207 ? failedInnerStatus(answer.body) : std::optional<int>(0);
    RemovalResult result;
    if (answer.answered() && status >= 200 && status <= 299 && inner == 0) {
        log.Log(u"  success"_s);
        result.ending = RemovalResult::Ending::Removed;
    } else if (answer.answered()) {
        log.Log(u"  *** failure ***"_s);
        result.ending = RemovalResult::Ending::Refused;
        result.failure = status == 207
                             ? multiStatusFailure(inner.value_or(0), HttpRequestKind::Delete)
                             : statusFailure(status, HttpRequestKind::Delete);
    } else if (answer.ending == HttpResult::Ending::Failed) {
        log.Log(u"  *** failure ***  "_s + answer.errorString);
        result.ending = RemovalResult::Ending::Failed;
        result.failure = answer.failure;
    } else if (answer.ending == HttpResult::Ending::Stopped) {
        // The failure stays at its default, as the user ended the request and there is nothing to
        // explain.
        log.Log(u"  cancelled"_s);
        result.ending = RemovalResult::Ending::Stopped;
    } else {
        log.Log(u"  *** timeout ***"_s);
        result.ending = RemovalResult::Ending::TimedOut;
        result.failure = answer.failure;
    }
    return result;
}

// Builds the addresses for people and calendar programs from the record alone, without a request.
// The web page address is empty when the record's doesHtml is off; the subscription address is
// given either way.
PublishedAddresses WebDavFolder::addresses(const ServerRecord& record,
                                           const QString& configuration) const
{
    // The configuration name goes in as it is: it is also the file's name on the server.
    const QString base = record.url + configuration;
    return {record.doesHtml ? base : QString(), PublishedUrls::subscriptionAddress(base)};
}
