#pragma once

#include "http/failure_text.h"
#include "http/server_listing.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DiagnosticLog;
class MyHTTPSocket;
class PlistDict;
class StatusLine;
class TickClock;
struct ServerRecord;

// What a destination works with for one operation: the connection, and where it reports. status
// is the publish run's status line (with its Cancel button); operations of the scan have none.
struct DestinationIo
{
    MyHTTPSocket& socket;
    DiagnosticLog& log;
    TickClock& clock;
    StatusLine* status = nullptr;
};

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

// One published calendar a destination holds, where the scan reads its head and a deletion
// removes it.
struct PublishedFile
{
    ListedFile file;
    QUrl url; // the whole address, for the head's request and the user's question
};

// What a destination answers when asked what was published on it.
struct PublishedListing
{
    enum class Ending
    {
        Listed,    // files are what the server listed
        Guessed,   // the server lists nothing: files are every configuration's possible file
        NotListed, // failure says why
        Stopped,   // the stop check ended the wait
    };
    Ending ending = Ending::NotListed;
    QList<PublishedFile> files;
    RequestFailure failure;
    // A response changed the server record's "ServerHeader"; the caller saves the preferences.
    bool serverHeaderChanged = false;
};

// How the removal of one published calendar ended.
struct RemovalResult
{
    enum class Ending
    {
        Removed,
        Refused, // the server answered outside 2xx; failure says why
        Failed,  // no answer: the connection or the certificate failed
        TimedOut,
        Stopped, // whether the server removed it is not known
    };
    Ending ending = Ending::Failed;
    RequestFailure failure;
};

// The two addresses under which a configuration published to a server can be reached.
struct PublishedAddresses
{
    QString web;          // empty when the server shows no web pages
    QString subscription; // empty when nothing is known
};

// A kind of place the combined calendars are published to. The record of each server names its
// kind; makeDestination gives the implementation. The server is named by its key in the servers
// dictionary, which the operations read its record from and keep its "ServerHeader" in.
class Destination
{
public:
    virtual ~Destination() = default;

    // Sends the combined calendar at request.filePath as the configuration request.name, after
    // checking that the server's target suits this kind.
    virtual UploadResult UploadFile(DestinationIo& io, const UploadRequest& request,
                                    PlistDict& servers) = 0;
    // Whether the server's target suits this kind: none when it does (or cannot be told), else
    // why not; nothing is published then. authorization: the whole "Authorization" value, or
    // empty. Asked by UploadFile before it sends; ended early by stop.
    virtual std::optional<RequestFailure> unsuitableTarget(DestinationIo& io, PlistDict& servers,
                                                           const QString& serverName,
                                                           const QByteArray& authorization,
                                                           const std::function<bool()>& stop) = 0;
    // The combined calendars the server holds; configurationNames are the files to look for when
    // the server lists nothing. Waits at most waitTicks, ended early by stop.
    virtual PublishedListing list(DestinationIo& io, PlistDict& servers, const QString& serverName,
                                  const QByteArray& authorization,
                                  const QStringList& configurationNames, qint64 waitTicks,
                                  const std::function<bool()>& stop) = 0;
    // Where the configuration's calendar is on the server, listed or not; none when the server's
    // address cannot be used.
    virtual std::optional<PublishedFile> fileOf(const PlistDict& servers, const QString& serverName,
                                                const QString& configuration) const = 0;
    // Removes one published calendar, as list or fileOf gave it.
    virtual RemovalResult remove(DestinationIo& io, PlistDict& servers, const QString& serverName,
                                 const PublishedFile& file, const QByteArray& authorization,
                                 qint64 waitTicks, const std::function<bool()>& stop) = 0;
    // The web and subscription addresses of the configuration's calendar on the server.
    virtual PublishedAddresses addresses(const ServerRecord& record,
                                         const QString& configuration) const = 0;
};

// The implementation of a record's kind; null for a kind this version does not know.
std::unique_ptr<Destination> makeDestination(const QString& kind);
// The kinds makeDestination knows, the default first.
QStringList destinationKinds();
// What publishing to or listing a server of an unknown kind answers.
RequestFailure unknownKindFailure(const QString& kind);
