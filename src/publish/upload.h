#pragma once

#include "http/failure_text.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class DiagnosticLog;
struct HostAndPath;
class MyHTTPSocket;
class PlistDict;
class QFile;
struct RequestFailure;
class StatusLine;
class TickClock;

// How one upload ended. statusText is what the status line showed last for it.
struct UploadResult
{
    enum class Outcome
    {
        Success,
        Failure,
        Cancelled
    };

    Outcome outcome = Outcome::Failure;
    QString statusText;
    int httpStatus = 0; // 0 when no complete response arrived
    // A response changed the server record's "ServerHeader"; the caller saves the preferences.
    bool serverHeaderChanged = false;

    bool succeeded() const { return outcome == Outcome::Success; }
    bool cancelled() const { return outcome == Outcome::Cancelled; }
};

// What one upload sends where.
struct UploadRequest
{
    QString name;       // configuration name; the remote file is name + ".ics"
    QString filePath;   // the local copy to send
    QString serverName; // a key of the servers dictionary
    // None when no password could be had: the upload is refused and nothing is sent. Empty for
    // a server without an account.
    std::optional<QString> password;
    // Why there is no password.
    RequestFailure noPassword = passwordFailure();
};

// Uploads one combined calendar to one server by a PUT written by hand, and waits for the
// answer with the event loop running, so that the Cancel button and the socket's events are
// delivered inside the wait. Success is a 2xx answer; every other end names its reason in the
// status line: "Failure (401)", "Failure (timeout)", "Failure (certificate not verified)"...
class Uploader
{
public:
    // 90 seconds.
    static constexpr qint64 kWaitTicks = 5400;
    // An answer to a PUT is a status and a few lines; a larger one is cut off while it comes in.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    Uploader(MyHTTPSocket& socket, StatusLine& status, DiagnosticLog& log, TickClock& clock);

    UploadResult UploadFile(const UploadRequest& request, PlistDict& serversDict);

private:
    class ScopedConnections;

    // The steps of UploadFile, in their order. The local copy is opened, to be sent as the socket
    // drains; none when it cannot be read.
    std::unique_ptr<QFile> openLocalCopy(const QString& path);
    void logSocketEvents(ScopedConnections& handlers, UploadResult& result, PlistDict& serversDict);
    void sendPut(const HostAndPath& hostAndPath, const QString& requestPath,
                 const QByteArray& authorization, std::unique_ptr<QFile> content);
    // Waits for a complete answer, a failure or the deadline; false when the user cancelled.
    bool waitForAnswer(const QString& name);
    // Why the request got no complete answer: the connection's failure, or the wait ran out.
    RequestFailure unansweredFailure();

    MyHTTPSocket& m_socket; // the publisher's MySocket
    StatusLine& m_status;
    DiagnosticLog& m_log;
    TickClock& m_clock;
    QByteArray m_answer;          // the body of the last complete answer
    QSet<QString> m_plainFolders; // server URLs whose folder was seen to be a plain collection
};
