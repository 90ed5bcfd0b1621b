#pragma once

#include "http/failure_text.h"
#include "http/http_socket.h"
#include "plist/plist_value.h"
#include "scan/classification.h"
#include "scan/ranged_get.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class AccountPasswords;
class Alerts;
class CalendarStore;
class Destination;
class DiagnosticLog;
class Preferences;
class TickClock;
struct CurrentConfiguration;
struct HostAndPath;
struct ListedFile;

// What the scan window shows, as the scan drives it. A front end without a window leaves every
// call as it is and reads the scan's own state instead.
class ServerScanView
{
public:
    virtual ~ServerScanView() = default;

    // CalendarsListBox
    virtual void clearRows() {}
    virtual void addRow(const ScanRow& /*row*/) {}
    virtual void removeRow(int /*id*/) {}
    // StatusText; drawn before the call returns.
    virtual void setStatusText(const QString& /*text*/) {}
    // ScanProgress
    virtual void setProgress(int /*value*/, int /*maximum*/) {}
    // How many of a server's listed files have been read so far (their heads).
    virtual void setFilesRead(const QString& /*server*/, qsizetype /*read*/, qsizetype /*total*/) {}
    // DeleteProgress, shown while a deletion runs.
    virtual void setDeleteBusy(bool /*busy*/) {}
    // Whether the Update button is the default button: not once a scan got under way.
    virtual void setUpdateDefault(bool /*isDefault*/) {}
};

// The two filters of a scan, as the scan window's popups show them.
struct ScanFilters
{
    QString server;   // "All Servers", "Local Files" or a server name
    QString calendar; // "All Calendars" or a configuration name
};

// The server scan: finds the combined calendar files in the local folder and in the WebDAV
// folder of each server (PROPFIND, Depth 1), reads the head of each (a ranged GET), classifies
// it, and deletes a file the user no longer wants (HTTP DELETE, or the local file).
//
// Every wait runs the event loop, blocking until the next event or the deadline, so that timers
// and the windows keep working meanwhile. One operation at a time: an Update or a Delete asked
// for while a scan or a deletion waits is ignored (and answers Busy).
class ServerScan
{
public:
    static inline const QString kLocalFile = QStringLiteral("Local File");
    static inline const QString kAllServers = QStringLiteral("All Servers");
    static inline const QString kLocalFiles = QStringLiteral("Local Files");
    static inline const QString kAllCalendars = QStringLiteral("All Calendars");

    // 50 seconds for a listing, 10 for the head of a file and for a deletion.
    static constexpr qint64 kListWaitTicks = 3000;
    static constexpr qint64 kGetWaitTicks = 600;
    static constexpr qint64 kDeleteWaitTicks = 600;
    // Two minutes for all of one server, listing and heads: a server that answers each request
    // just in time must not hold the scan of the others for long.
    static constexpr qint64 kServerWaitTicks = 7200;

    struct Parts
    {
        DiagnosticLog& log;
        Preferences& prefs; // the "servers" dictionary lives in it
        CurrentConfiguration& current;
        CalendarStore& store;
        AccountPasswords& passwords;
        Alerts& alerts;
        TickClock& clock;
        const QString& localFolder; // g_myLocalCalFolder
    };

    explicit ServerScan(const Parts& parts);
    Q_DISABLE_COPY_MOVE(ServerScan)

    // Null: no window (the default).
    void setView(ServerScanView* view) { m_view = view; }

    enum class Result
    {
        Done,
        // At least one server could not be listed, or not every file it listed could be read;
        // its rows say why and how many, and the other servers were scanned all the same.
        ServersFailed,
        Cancelled,
        Busy, // another scan or deletion was waiting; nothing done
    };

    // The whole scan for these filters; returns when it is finished or was cancelled. The rows
    // are rows(), and the view saw each as it came.
    Result run(const ScanFilters& filters = {kAllServers, kAllCalendars});
    Result UpdateButton_Action(const ScanFilters& filters = {kAllServers, kAllCalendars})
    {
        return run(filters);
    }

    enum class DeleteResult
    {
        Deleted,
        NotConfirmed,     // the user said no, or there was nobody to ask
        NotFound,         // no such row, server or local file
        NoHost,           // the server's URL cannot be used; nothing sent
        TimedOut,         // no answer in time
        ConnectionFailed, // no answer: the connection or the certificate failed
        Refused,          // an answer outside 2xx
        LocalFailed,      // the local file could not be removed
        Cancelled,        // cancel() while the password or the answer was awaited
        Busy,
    };

    // Deletes the file of the row with this id after the user confirmed it, and removes the row.
    DeleteResult DeleteCalButton_Action(int rowId);
    // Deletes a file without a scan: calendar + ".ics" on the named server, or in the local
    // folder for the server name "Local File".
    DeleteResult deleteCalendar(const QString& serverName, const QString& calendarName);

    // Ends a running scan or deletion at its next event, as a time-out would.
    void cancel() { m_cancelled = true; }
    bool busy() const { return m_busy; }

    const QList<ScanRow>& rows() const { return m_rows; }
    const QString& statusText() const { return m_statusText; }
    int progress() const { return m_progress; }
    int progressMaximum() const { return m_progressMax; }

    void setServerWaitTicks(qint64 ticks) { m_serverWaitTicks = ticks; }

    // Certificate authorities trusted besides the system's, for every request of the scan.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);

    MyHTTPSocket MyUpdateSocket;
    MyHTTPSocket MyHTTPDelete;
    RangedGet MyHTTPGet;

private:
    enum class ServerOutcome
    {
        Read,      // listed, and every file's head read (or the scan was cancelled)
        NotListed, // its row says why
        PartlyRead // listed; rows count the files not read, one row for each reason
    };

    void scanLocalFolder(const QString& calendarFilter);
    ServerOutcome listServer(const QString& name, const QString& calendarFilter, int block);
    void addFailureRow(const QString& server, const RequestFailure& failure);
    // A row counting count files of server whose heads could not be read, and why.
    void addUnreadRow(const QString& server, qsizetype count, const RequestFailure& failure);
    void readHead(const QString& serverName, const ListedFile& file, const QUrl& url,
                  const RangedGet::Result& got);
    // Why a head could not be read; none when it was (a calendar or not). A file the server
    // does not have is no failure when it was only guessed (listed false).
    static std::optional<RequestFailure> unreadHead(const RangedGet::Result& got, bool listed);
    void addRow(ScanRow row);
    DeleteResult deleteRow(const ScanRow& row);
    DeleteResult deleteOnServer(const ScanRow& row);
    // The Authorization value for a server: empty for an open one, none (failure says why) when
    // the account's password could not be had.
    std::optional<QByteArray> authorizationFor(const PlistDict& record, RequestFailure& failure);
    DictPtr servers() const;
    // The implementation of the record's kind; null for a kind this version does not know.
    static std::unique_ptr<Destination> destinationOf(const PlistDict& record);
    void wireSocket(MyHTTPSocket& socket, const QString& name);
    void setStatusText(const QString& text);
    void setProgress(int value);

    Parts m_parts;
    ServerScanView* m_view = nullptr;
    QList<ScanRow> m_rows;
    int m_nextId = 1;
    QString m_statusText;
    int m_progress = 0;
    int m_progressMax = 100;
    bool m_busy = false;
    bool m_cancelled = false;
    qint64 m_serverWaitTicks = kServerWaitTicks;
};
