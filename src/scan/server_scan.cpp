/*
 * Lists the calendar files found in the local folder and on the servers, and deletes a chosen one.
 * run reads the local folder first, then calls listServer for one server after another; that gets
 * the file list through the server's Destination, fetches the heads with MyHTTPGet and has
 * readHead add the rows. Deletions by row or by name meet in deleteRow, which asks the user and
 * then removes the local file or calls deleteOnServer. m_busy keeps scans and deletions from
 * overlapping; m_cancelled, cleared when either starts, is polled during the waits.
 */
#include "scan/server_scan.h"

#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "core/tick_clock.h"
#include "http/failure_text.h"
#include "http/multistatus.h"
#include "http/request_writer.h"
#include "http/server_listing.h"
#include "http/tls_trust.h"
#include "http/url_helpers.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "servers/account_passwords.h"
#include "servers/destination.h"
#include "servers/server_record.h"
#include "sources/calendar_store.h"
#include "sources/folder_listing.h"

#include <QAbstractSocket>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Enough of a file for eleven lines of its head.
const QByteArray kHeadRange = "bytes=0-300"_ba;

// Cuts the bytes first so that a large page is not decoded whole. A UTF-16 unit takes at most
// three bytes of UTF-8, so 1200 bytes of valid text give at least 400 units, and a character split
// at the cut falls outside the 300 that are kept.
QString pageLogText(const QString& socketName, const QString& url, const QByteArray& content)
{
    return socketName + u".PageReceived() event  URL=["_s + url + u'\n' +
           QString::fromUtf8(content.left(1200)).left(300) + u']';
}

} // namespace

// MyHTTPGet is not wired: it makes a socket of its own for each getAll call, so readHead writes
// the matching log lines itself.
ServerScan::ServerScan(const Parts& parts) : MyHTTPGet(parts.clock), m_parts(parts)
{
    wireSocket(MyUpdateSocket, u"MyUpdateSocket"_s);
    wireSocket(MyHTTPDelete, u"MyHTTPDelete"_s);
}

// The handlers write to the log and do nothing else; the exchanges do not depend on them. They
// hold the log by reference, so it must outlive the sockets, and the name by value, because the
// parameter is gone when an event arrives. With the socket as context object, the connections end
// with it.
void ServerScan::wireSocket(MyHTTPSocket& socket, const QString& name)
{
    DiagnosticLog& log = m_parts.log;
    QObject::connect(&socket, &MyHTTPSocket::Connected, &socket,
                     [&log, name] { log.Log(u" "_s + name + u" connected"_s); });
    QObject::connect(&socket, &MyHTTPSocket::HeadersReceived, &socket,
                     [&log, name](const HttpHeaders&, int httpStatus) {
                         log.Log(name + u".HeadersReceived() event"_s);
                         log.Log(u"  httpStatus = "_s + QString::number(httpStatus));
                     });
    QObject::connect(&socket, &MyHTTPSocket::PageReceived, &socket,
                     [&log, name](const QString& url, int httpStatus, const HttpHeaders&,
                                  const QByteArray& content) {
                         log.Log(pageLogText(name, url, content));
                         log.Log(u"  httpStatus = "_s + QString::number(httpStatus));
                     });
    QObject::connect(&socket, &MyHTTPSocket::Error, &socket,
                     [&log, name](int code, const QString& description) {
                         log.Log(name + u".Error() event  code="_s + QString::number(code) +
                                 u"  ("_s + description + u')');
                     });
    QObject::connect(&socket, &MyHTTPSocket::AuthenticationRequired, &socket,
                     [&log, name](const HttpHeaders&) {
                         // Declined: the request is not repeated.
                         log.Log(u"*** "_s + name + u".AuthenticationRequired() event"_s);
                     });
}

// The listing, the deletion and the head reader connect separately, so a certificate missing from
// one of them would make just that step fail on https.
void ServerScan::setExtraCaCertificates(const QList<QSslCertificate>& certificates)
{
    MyUpdateSocket.setExtraCaCertificates(certificates);
    MyHTTPDelete.setExtraCaCertificates(certificates);
    MyHTTPGet.setExtraCaCertificates(certificates);
}

// The result can be null, for a record whose kind has no destination. listServer reports that as
// an unknown kind; the deletion methods answer NotFound.
std::unique_ptr<Destination> ServerScan::destinationOf(const PlistDict& record)
{
    return makeDestination(ServerRecord::read(record).kind);
}

// Looked up at each use rather than kept, so that every step works with the dictionary as it
// stands at that moment.
DictPtr ServerScan::servers() const
{
    return m_parts.prefs.g_preferencesDict->dict(PrefKey::kServers);
}

// The text is stored before it is shown, so it is kept even when no view is attached.
void ServerScan::setStatusText(const QString& text)
{
    m_statusText = text;
    if (m_view)
        m_view->setStatusText(text);
}

void ServerScan::setProgress(int value)
{
    m_progress = value;
    if (m_view)
        m_view->setProgress(value, m_progressMax);
}

void ServerScan::addRow(ScanRow row)
{
    // run clears the rows but not this counter, so an id that a window still holds from an earlier
    // scan does not match a row of the new one.
    row.id = m_nextId++;
    m_rows.append(row);
    if (m_view)
        m_view->addRow(m_rows.last());
}

// Has three results: none, with failure saying why; an empty value for a record without an
// account; or the complete Basic value. A lookup stopped by the user also ends as none, so callers
// look at m_cancelled before they show the failure.
std::optional<QByteArray> ServerScan::authorizationFor(const PlistDict& record,
                                                       RequestFailure& failure)
{
    const QString account = record.value(PrefKey::kUserName).toString();
    const PasswordLookup lookup =
        m_parts.passwords.serverPassword(record, [this] { return m_cancelled; });
    if (!lookup.found()) {
        failure = lookup.failure();
        return std::nullopt;
    }
    // An open server gets no credentials.
    return account.isEmpty() ? QByteArray() : basicAuthorization(account, lookup.password);
}

ServerScan::Result ServerScan::run(const ScanFilters& filters)
{
    // Events are delivered during the waits, so a second request can come in while the first is
    // still running. It is turned away before it can clear the rows or reset m_cancelled.
    if (m_busy) {
        m_parts.log.Log(u"scan asked for while another operation waits; ignored"_s);
        return Result::Busy;
    }
    m_busy = true;
    m_cancelled = false;
    // The returns below go through this, since one that skipped it would leave m_busy set and
    // block later scans and deletions.
    const auto done = [this](Result result) {
        m_busy = false;
        return result;
    };

    // Comes before any file is classified, because ParseCalendar compares publish dates with the
    // store's g_iCalCalendarsDict.
    m_parts.store.GetCurrentCalendarList();
    m_rows.clear();
    if (m_view)
        m_view->clearRows();

    const bool local = filters.server == kAllServers || filters.server == kLocalFiles;
    // Counts the finished parts of the scan, ten progress steps for each. The local folder, when
    // it is scanned, is the first part.
    int block = 0;
    if (local) {
        scanLocalFolder(filters.calendar);
        block = 1;
    }
    if (m_view)
        m_view->setUpdateDefault(false);

    const DictPtr all = servers();
    // "Local Files" names no server, so nothing is contacted for it.
    const QStringList names = filters.server == kAllServers
                                  ? (all ? Preferences::Keys(*all) : QStringList())
                                  : QStringList{filters.server};
    // Three servers and the local folder give a maximum of 40.
    m_progressMax = 10 * (static_cast<int>(names.size()) + (local ? 1 : 0));
    // Sends the value again unchanged, so that the view learns the new maximum.
    setProgress(m_progress);

    // One server that fails or stays silent does not keep the others from being listed.
    QStringList notListed;
    QStringList partlyRead;
    for (const QString& name : names) {
        if (m_cancelled)
            break;
        // names was taken before the loop, and events run while a server is being read. A server
        // that has since been removed is passed over without a row, as is a filter that names no
        // server.
        const DictPtr now = servers();
        if (!now || !now->dict(name))
            continue;
        setStatusText(u"Scanning: "_s + name);
        setProgress(block * 10);
        m_parts.clock.processEvents();
        switch (listServer(name, filters.calendar, block)) {
        case ServerOutcome::Read:
            break;
        case ServerOutcome::NotListed:
            notListed.append(name);
            break;
        case ServerOutcome::PartlyRead:
            partlyRead.append(name);
            break;
        }
        ++block;
    }
    // Servers passed over did not advance block, so the bar is brought to its end here.
    setProgress(m_progressMax);
    // Cancelling takes precedence over servers that failed; the rows found so far stay in the
    // list.
    if (m_cancelled) {
        setStatusText(u"Scan cancelled"_s);
        return done(Result::Cancelled);
    }
    if (!notListed.isEmpty() || !partlyRead.isEmpty()) {
        // The status line is narrow; each server's rows say why.
        QStringList parts;
        if (!notListed.isEmpty())
            parts << u"Not listed: "_s + notListed.join(u", "_s);
        // The second part starts in lower case when it follows the first: "Not listed: A; not all
        // files read: B, C".
        if (!partlyRead.isEmpty())
            parts << (parts.isEmpty() ? u"Not all files read: "_s : u"not all files read: "_s) +
                         partlyRead.join(u", "_s);
        setStatusText(parts.join(u"; "_s));
        return done(Result::ServersFailed);
    }
    setStatusText(QString());
    return done(Result::Done);
}

// Adds a row for each calendar file in the folder that passes the filter. Folders named like a
// calendar and files that are no calendar get none.
void ServerScan::scanLocalFolder(const QString& calendarFilter)
{
    const QString& folder = m_parts.localFolder;
    for (const QString& item : folderItemsInListingOrder(folder)) {
        m_parts.log.Log(u"theFileName = "_s + escapeControls(item));
        if (!item.endsWith(u".ics"_s, Qt::CaseInsensitive))
            continue;
        // Drops the four characters of ".ics", in whatever case they were written.
        const QString name = item.chopped(4);
        if (calendarFilter != kAllCalendars &&
            name.compare(calendarFilter, Qt::CaseInsensitive) != 0)
            continue;
        const QString path = folder + u'/' + item;
        const QFileInfo info(path);
        if (info.isDir())
            continue;
        const std::optional<QString> head = readLocalHead(path);
        if (!head) {
            // One unreadable file must not end the scan of the others.
            m_parts.log.Log(u"*** cannot read "_s + escapeControls(path));
            continue;
        }
        // Serves as the date unless the head carries a publish date of its own.
        const double date = secondsSince1904(info.lastModified());
        if (std::optional<ScanRow> row = ParseCalendar(*head, kLocalFile, name, date, path,
                                                       m_parts.current.g_calendarsDict.get(),
                                                       *m_parts.store.g_iCalCalendarsDict)) {
            row->target = path;
            addRow(*row);
        }
    }
}

// The row stands for the server and not for a file: it has no target, and its failure text makes
// DeleteCalButton_Action refuse it.
void ServerScan::addFailureRow(const QString& server, const RequestFailure& failure)
{
    m_parts.log.Log(u"*** "_s + escapeControls(failure.text(server)));
    ScanRow row;
    row.server = server;
    row.status = u"Not listed"_s;
    row.failure = failure.text(server);
    addRow(row);
}

// One row stands for count files that share a reason, for example "3 files not read: " followed by
// that reason.
void ServerScan::addUnreadRow(const QString& server, qsizetype count, const RequestFailure& failure)
{
    ScanRow row;
    row.server = server;
    row.status = u"Not read"_s;
    row.failure = QString::number(count) +
                  (count == 1 ? u" file not read: "_s : u" files not read: "_s) +
                  failure.text(server);
    m_parts.log.Log(u"*** "_s + row.failure);
    addRow(row);
}

// Gives the reason a head counts as unread, or none when there is nothing to report.
std::optional<RequestFailure> ServerScan::unreadHead(const RangedGet::Result& got, bool listed)
{
    if (!got.answered())
        return got.failure;
    if (got.httpStatus >= 200 && got.httpStatus <= 299)
        return std::nullopt;
    // Without a listing the file's existence was not certain, so 404 or 410 just means that it is
    // not there. For a listed file the same answer is reported as a failure.
    if (!listed && (got.httpStatus == 404 || got.httpStatus == 410))
        return std::nullopt;
    return statusFailure(got.httpStatus, HttpRequestKind::Read);
}

// Works through one server: address, credentials, destination, listing, then heads. Problems
// before the heads end in a single failure row and NotListed; heads that could not be read make it
// PartlyRead.
ServerScan::ServerOutcome ServerScan::listServer(const QString& name, const QString& calendarFilter,
                                                 int block)
{
    const DictPtr all = servers();
    const DictPtr record = all->dict(name);
    const QString account = record->value(PrefKey::kUserName).toString();
    const HostAndPath folder = GetHostAndPath(*all, name, account);
    // Checked before the password is looked up, so that an unusable address does not cause a
    // password request.
    if (!folder.canConnect()) {
        addFailureRow(name, badUrlFailure());
        return ServerOutcome::NotListed;
    }

    m_parts.log.Log(u"connect to ("_s + folder.host + u") for ("_s + account + u')');
    RequestFailure noPassword;
    const std::optional<QByteArray> authorization = authorizationFor(*record, noPassword);
    if (!authorization) {
        // A scan cancelled while the keychain was asked says so once, as a whole.
        if (!m_cancelled)
            addFailureRow(name, noPassword);
        return ServerOutcome::NotListed;
    }
    const std::unique_ptr<Destination> destination = destinationOf(*record);
    if (!destination) {
        addFailureRow(name, unknownKindFailure(ServerRecord::read(*record).kind));
        return ServerOutcome::NotListed;
    }
    // MyHTTPGet serves the servers in turn and hands this certificate to its socket when getAll
    // starts. It must therefore be replaced before that call, with null too, or the previous
    // server's certificate would still be accepted.
    MyHTTPGet.setTrustedCertificate(trustedCertificate(record.get()));
    // One deadline covers the listing and the heads: if the server has 600 ticks and the listing
    // takes 200, the heads have 400 left. It starts after the password lookup, so time spent there
    // is not charged to the server.
    const qint64 deadline = m_parts.clock.ticks() + m_serverWaitTicks;
    // The listing may not wait longer than the server's whole time.
    const qint64 listWait = std::min(kListWaitTicks, m_serverWaitTicks);
    const DictPtr calendars = m_parts.current.g_calendarsDict;
    DestinationIo io{MyUpdateSocket, m_parts.log, m_parts.clock};
    // The heads are read after the listing's connection is closed; however long they take,
    // the listing itself came in time.
    const PublishedListing listing = destination->list(
        io, *all, name, *authorization, calendars ? Preferences::Keys(*calendars) : QStringList(),
        listWait, [this] { return m_cancelled; });
    if (listing.serverHeaderChanged)
        m_parts.prefs.SyncPreferences();
    switch (listing.ending) {
    case PublishedListing::Ending::Stopped:
        // Not a claim that the files were read: run finds m_cancelled set after its loop and
        // reports the scan as cancelled.
        return ServerOutcome::Read;
    case PublishedListing::Ending::NotListed:
        addFailureRow(name, listing.failure);
        return ServerOutcome::NotListed;
    case PublishedListing::Ending::Listed:
    case PublishedListing::Ending::Guessed:
        break;
    }
    const bool wasListed = listing.ending == PublishedListing::Ending::Listed;
    const QList<PublishedFile>& files = listing.files;

    // The listing's order and progress; only the files that pass the filter are fetched.
    const int start = block * 10;
    const qsizetype n = files.size();
    // Maps the position in urls back to the position in files; the two lists must grow together.
    // With files A, B, C and a filter for C, wanted is {2}, so the answer with k = 0 belongs to
    // files.at(2).
    QList<qsizetype> wanted;
    QList<QUrl> urls;
    for (qsizetype i = 0; i < n; ++i) {
        const ListedFile& file = files.at(i).file;
        m_parts.log.Log(u"theCalPath "_s + escapeControls(file.filePath));
        // A missing date is just logged; the file is still fetched, and its head may supply one.
        if (file.date <= 0)
            m_parts.log.Log(escapeControls(file.calendarName) + u"   (no date)"_s);
        if (calendarFilter != kAllCalendars &&
            file.calendarName.compare(calendarFilter, Qt::CaseInsensitive) != 0)
            continue;
        wanted.append(i);
        urls.append(files.at(i).url);
    }
    // Why heads were not read, each with how many, in the order first met: no file is left out
    // without a word.
    QList<std::pair<RequestFailure, qsizetype>> unread;
    // Reasons with the same code and advice are merged: three files refused alike and one timeout
    // become two entries, with counts 3 and 1.
    const auto countUnread = [&unread](const RequestFailure& why, qsizetype count) {
        const auto same = std::find_if(unread.begin(), unread.end(), [&why](const auto& entry) {
            return entry.first.code == why.code && entry.first.advice == why.advice;
        });
        if (same != unread.end())
            same->second += count;
        else
            unread.append({why, count});
    };
    // Counts the files getAll reported on, failed ones included. What is missing from urls.size()
    // afterwards was not reached.
    qsizetype read = 0;
    MyHTTPGet.getAll(
        urls, kHeadRange, *authorization, kGetWaitTicks,
        [&](qsizetype k, const RangedGet::Result& got) {
            const qsizetype i = wanted.at(k);
            ++read;
            if (m_view)
                m_view->setFilesRead(name, read, urls.size());
            // Uses the position in the whole listing, not among the fetched files: in block 2, the
            // file at index 3 of 4 gives 20 + int(7.5) = 27. n is at least 1 here, since an answer
            // belongs to a listed file.
            setProgress(start +
                        static_cast<int>(10.0 / static_cast<double>(n) * static_cast<double>(i)));
            // For an error answer getAll has emptied the body, so readHead logs it but adds no
            // row; unreadHead then accounts for the file.
            readHead(name, files.at(i).file, urls.at(k), got);
            if (const std::optional<RequestFailure> why = unreadHead(got, wasListed))
                countUnread(*why, 1);
        },
        [this] { return m_cancelled; }, deadline);
    // Must come before the count of late files, or a cancelled scan would report the files it had
    // not reached as out of time.
    if (m_cancelled)
        return ServerOutcome::Read;
    // The heads stop at the server's end; only the files they did not reach count as late.
    if (read < urls.size())
        countUnread(serverTimeFailure(m_serverWaitTicks / TickClock::kTicksPerSecond),
                    urls.size() - read);
    for (const auto& [why, count] : std::as_const(unread))
        addUnreadRow(name, count, why);
    return unread.isEmpty() ? ServerOutcome::Read : ServerOutcome::PartlyRead;
}

// Logs one answer and adds its row if the body is a calendar.
void ServerScan::readHead(const QString& serverName, const ListedFile& file, const QUrl& url,
                          const RangedGet::Result& got)
{
    const QString location = url.toString(QUrl::FullyEncoded);
    m_parts.log.Log(u"GET: "_s + location);
    m_parts.log.Log(u"MyHTTPGet.PageReceived() event  URL=["_s + location + u'\n' +
                    QString::fromUtf8(got.body.left(1200)).left(300) + u']');
    m_parts.log.Log(u"  httpStatus = "_s + QString::number(got.httpStatus));
    if (const DictPtr all = servers())
        (void)CheckHeaders(&got.headers, QString(), *all, m_parts.log);
    m_parts.log.Log(u"  Len = "_s + QString::number(got.body.size()));
    m_parts.log.Log(u"  ErrorCode = "_s + QString::number(got.errorCode));

    // A server that honours the range sends at most 301 bytes. If they hold fewer than seven
    // lines, the file is still listed, but without source, status or date.
    if (std::optional<ScanRow> row = ParseCalendar(
            QString::fromUtf8(got.body), serverName, file.calendarName, file.date, location,
            m_parts.current.g_calendarsDict.get(), *m_parts.store.g_iCalCalendarsDict)) {
        // A later deletion sends this path, so it is taken from the listing and not rebuilt from
        // the name.
        row->target = file.requestPath;
        addRow(*row);
    }
}

ServerScan::DeleteResult ServerScan::DeleteCalButton_Action(int rowId)
{
    for (const ScanRow& row : std::as_const(m_rows)) {
        // Passes a copy, because deleteRow removes the entry from m_rows and still needs the row's
        // id afterwards. Rows that carry a failure name no file and are not found here.
        if (row.id == rowId && row.failure.isEmpty())
            return deleteRow(ScanRow(row));
    }
    return DeleteResult::NotFound;
}

// Deletes by name without a scan: it builds the row a scan would have given and goes through the
// same question. The row keeps id 0, which stands for no entry of the list.
ServerScan::DeleteResult ServerScan::deleteCalendar(const QString& serverName,
                                                    const QString& calendarName)
{
    // A name is one file of the folder, never a path to somewhere else.
    if (calendarName.isEmpty() || calendarName.contains(u'/'))
        return DeleteResult::NotFound;
    const QString fileName = calendarName + u".ics"_s;
    ScanRow row;
    row.server = serverName;
    row.calendar = calendarName;
    if (serverName == kLocalFile) {
        const QString& folder = m_parts.localFolder;
        row.target = folder + u'/' + fileName;
        // The exact spelling is preferred; the search through the folder runs just when no such
        // file exists.
        if (!QFileInfo::exists(row.target)) {
            // The scan lists "x.ICS" as x too.
            row.target.clear();
            for (const QString& item : folderItemsInListingOrder(folder)) {
                if (item.compare(fileName, Qt::CaseInsensitive) == 0) {
                    row.target = folder + u'/' + item;
                    break;
                }
            }
            if (row.target.isEmpty())
                return DeleteResult::NotFound;
        }
        row.location = row.target;
    } else {
        const DictPtr all = servers();
        const DictPtr record = all ? all->dict(serverName) : nullptr;
        if (!record)
            return DeleteResult::NotFound;
        row.server = all->storedKey(serverName);
        const std::unique_ptr<Destination> destination = destinationOf(*record);
        // A server without a usable destination and a name without a file both end as NotFound,
        // before the user is asked anything.
        const std::optional<PublishedFile> file =
            destination ? destination->fileOf(*all, row.server, calendarName) : std::nullopt;
        if (!file)
            return DeleteResult::NotFound;
        row.target = file->file.requestPath;
        row.location = file->url.toString(QUrl::FullyEncoded);
    }
    return deleteRow(row);
}

ServerScan::DeleteResult ServerScan::deleteRow(const ScanRow& row)
{
    if (m_busy) {
        m_parts.log.Log(u"delete asked for while another operation waits; ignored"_s);
        return DeleteResult::Busy;
    }
    // Set before the question, so that the time the alert is open is covered as well.
    m_busy = true;
    m_cancelled = false;
    const bool local = row.server == kLocalFile;
    const QString question = local ? QString(u"Delete "_s + row.target + u'?')
                                   : u"Delete calendar \""_s + row.calendar +
                                         u"\" from server \""_s + row.server + u"?\""_s;
    // The whole address, so that the user sees which file on which server goes.
    const QString note = local ? u"This is the local copy of that combined calendar."_s
                               : u"The file "_s + row.location + u" is removed from the server."_s;
    // An answer other than the confirmation leaves the file untouched. This early return has to
    // release m_busy itself.
    if (m_parts.alerts.DisplayAlert(question, note, u"Delete"_s) != Alerts::kConfirmed) {
        m_parts.log.Log(u"Cancel"_s);
        m_busy = false;
        return DeleteResult::NotConfirmed;
    }

    if (m_view)
        m_view->setDeleteBusy(true);
    m_parts.log.Log(u"Okay"_s);
    DeleteResult result = DeleteResult::Deleted;
    if (local) {
        if (!QFile::remove(row.target)) {
            m_parts.log.Log(u"*** cannot delete "_s + escapeControls(row.target));
            result = DeleteResult::LocalFailed;
        }
    } else {
        result = deleteOnServer(row);
    }
    // After a failure or a cancelled request the row stays, so that the deletion can be tried
    // again.
    if (result == DeleteResult::Deleted) {
        // A row with id 0 matches nothing; the index then equals the size and the list is left
        // alone.
        const qsizetype index =
            std::find_if(m_rows.cbegin(), m_rows.cend(),
                         [&row](const ScanRow& r) { return row.id != 0 && r.id == row.id; }) -
            m_rows.cbegin();
        if (index < m_rows.size()) {
            m_rows.removeAt(index);
            if (m_view)
                m_view->removeRow(row.id);
        }
    }
    if (m_view)
        m_view->setDeleteBusy(false);
    m_busy = false;
    return result;
}

// Reads the server's record again instead of relying on what was known before the question was
// shown. Apart from a missing record, address or destination, the endings other than success leave
// their reason in the status line.
ServerScan::DeleteResult ServerScan::deleteOnServer(const ScanRow& row)
{
    const DictPtr all = servers();
    const DictPtr record = all ? all->dict(row.server) : nullptr;
    if (!record)
        return DeleteResult::NotFound;
    const QString account = record->value(PrefKey::kUserName).toString();
    const HostAndPath folder = GetHostAndPath(*all, row.server, account);
    if (!folder.canConnect())
        return DeleteResult::NoHost;

    m_parts.log.Log(u"connect to ("_s + folder.host + u") for ("_s + account + u')');
    RequestFailure noPassword;
    const std::optional<QByteArray> authorization = authorizationFor(*record, noPassword);
    if (!authorization) {
        // Tells a lookup the user stopped from a password that could not be had; authorizationFor
        // returns none for both.
        if (m_cancelled) {
            setStatusText(u"Deletion cancelled"_s);
            return DeleteResult::Cancelled;
        }
        setStatusText(noPassword.text(row.server));
        return DeleteResult::ConnectionFailed;
    }
    const std::unique_ptr<Destination> destination = destinationOf(*record);
    if (!destination)
        return DeleteResult::NotFound;
    // Removes the text of an earlier operation, so that a successful deletion leaves the status
    // line empty.
    setStatusText(QString());
    DestinationIo io{MyHTTPDelete, m_parts.log, m_parts.clock};
    // The destination needs the file as a listing would describe it. target and location were
    // filled for this by readHead or deleteCalendar.
    PublishedFile file;
    file.file.calendarName = row.calendar;
    file.file.requestPath = row.target;
    file.url = QUrl(row.location);
    const RemovalResult removal =
        destination->remove(io, *all, row.server, file, *authorization, kDeleteWaitTicks,
                            [this] { return m_cancelled; });
    switch (removal.ending) {
    case RemovalResult::Ending::Removed:
        return DeleteResult::Deleted;
    case RemovalResult::Ending::Refused:
        setStatusText(u"Unable to delete. "_s + removal.failure.text(row.server));
        return DeleteResult::Refused;
    case RemovalResult::Ending::Failed:
        setStatusText(removal.failure.text(row.server));
        return DeleteResult::ConnectionFailed;
    case RemovalResult::Ending::Stopped:
        // Whether the server removed the file is not known; a scan tells.
        setStatusText(u"Deletion cancelled"_s);
        return DeleteResult::Cancelled;
    case RemovalResult::Ending::TimedOut:
        setStatusText(removal.failure.text(row.server));
        return DeleteResult::TimedOut;
    }
    // Reached just when ending holds none of the values above; it gives that path a result too.
    return DeleteResult::ConnectionFailed;
}
