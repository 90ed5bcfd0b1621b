#pragma once

#include "servers/destination.h"

#include <QSet>

class HttpExchange;
class QFile;
struct HostAndPath;
struct HttpResult;

// A WebDAV folder that takes each combined calendar as one file, name + ".ics": uploaded by a
// PUT written by hand, listed by a PROPFIND (Depth 1), removed by a DELETE. Every wait runs the
// event loop, so that the Cancel button and the socket's events are delivered inside it. Success
// of an upload is a 2xx answer; every other end names its reason in the status line:
// "Failure (401)", "Failure (timeout)", "Failure (certificate not verified)"...
class WebDavFolder final : public Destination
{
public:
    // 90 seconds.
    static constexpr qint64 kWaitTicks = 5400;
    // An answer to a PUT is a status and a few lines; a larger one is cut off while it comes in.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    UploadResult UploadFile(DestinationIo& io, const UploadRequest& request,
                            PlistDict& servers) override;
    // A CalDAV calendar (or calendar home) does not suit: it takes no file of many events. Asked
    // of the server once per folder address.
    std::optional<RequestFailure> unsuitableTarget(DestinationIo& io, PlistDict& servers,
                                                   const QString& serverName,
                                                   const QByteArray& authorization,
                                                   const std::function<bool()>& stop) override;
    PublishedListing list(DestinationIo& io, PlistDict& servers, const QString& serverName,
                          const QByteArray& authorization, const QStringList& configurationNames,
                          qint64 waitTicks, const std::function<bool()>& stop) override;
    std::optional<PublishedFile> fileOf(const PlistDict& servers, const QString& serverName,
                                        const QString& configuration) const override;
    RemovalResult remove(DestinationIo& io, PlistDict& servers, const QString& serverName,
                         const PublishedFile& file, const QByteArray& authorization,
                         qint64 waitTicks, const std::function<bool()>& stop) override;
    PublishedAddresses addresses(const ServerRecord& record,
                                 const QString& configuration) const override;

private:
    class ScopedConnections;

    // The steps of UploadFile, in their order. The local copy is opened, to be sent as the socket
    // drains; none when it cannot be read.
    static std::unique_ptr<QFile> openLocalCopy(DestinationIo& io, const QString& path);
    static void logSocketEvents(DestinationIo& io, ScopedConnections& handlers,
                                UploadResult& result, const QString& serverName,
                                PlistDict& servers);
    static void sendPut(DestinationIo& io, HttpExchange& exchange, const HostAndPath& hostAndPath,
                        const QString& requestPath, const QByteArray& authorization,
                        std::unique_ptr<QFile> content);
    // Why the request got no complete answer: the connection's failure, or the wait ran out.
    static RequestFailure unansweredFailure(DestinationIo& io, const HttpResult& result);
    // One request and its answer; the answer's headers may name the server's software.
    static HttpResult exchange(DestinationIo& io, PlistDict& servers, const QString& serverName,
                               const HostAndPath& server, const QString& url,
                               const QByteArray& request, qint64 waitTicks,
                               const std::function<bool()>& stop, bool& serverHeaderChanged);

    QSet<QString> m_plainFolders; // server URLs whose folder was seen to be a plain collection
};
