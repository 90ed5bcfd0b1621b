#pragma once

#include "http/url_helpers.h"

#include <QByteArray>
#include <QString>

// Codes of the Error event. Errors of the connection keep the numbers of
// QAbstractSocket::SocketError (all below 100); the response layer's own start at 100.
namespace HttpErrorCode {
constexpr int MalformedResponse = 100;  // status line, header or chunk framing broken
constexpr int HeadersTooLarge = 101;    // status line and headers beyond the header cap
constexpr int BodyTooLarge = 102;       // announced or received body beyond the body cap
constexpr int IncompleteResponse = 103; // the connection closed before the response was whole
constexpr int NoResponse = 104;         // the connection closed before any byte came back
constexpr int BodyChanged = 105; // the request's body file changed size or failed while being sent
} // namespace HttpErrorCode

// What a connection carrying one hand-written request reports. The socket turns each call into
// its signal of the same name; tests record them.
class HttpEvents
{
public:
    virtual ~HttpEvents() = default;

    virtual void Connected() = 0;
    virtual void SendProgress(qint64 bytesSent, qint64 bytesLeft) = 0;
    // totalBytes is the announced body length, -1 when the body is chunked or ends at close.
    virtual void ReceiveProgress(qint64 bytesReceived, qint64 totalBytes,
                                 const QByteArray& newData) = 0;
    virtual void HeadersReceived(const HttpHeaders& headers, int httpStatus) = 0;
    virtual void PageReceived(int httpStatus, const HttpHeaders& headers,
                              const QByteArray& content) = 0;
    virtual void DownloadComplete(int httpStatus, const HttpHeaders& headers,
                                  const QString& file) = 0;
    virtual void Error(int code, const QString& description) = 0;
    // Only a notice: the request was written by hand and is never repeated with credentials.
    virtual void AuthenticationRequired(const HttpHeaders& headers) = 0;
};

// Parses the one response that answers a request and raises the events for it: the status line,
// the headers in the order received, and a body framed by Content-Length, by chunks, or by the
// close of the connection. PageReceived comes exactly once for a complete response; anything
// after that response on the connection is ignored, unless the layer is pipelined: then the
// bytes after a complete response start the next one. Interim 1xx responses are skipped.
//
// The caps bound what a hostile or broken server can make the program hold: beyond them the
// response ends with Error and nothing more is kept.
class HttpResponseLayer
{
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;

    explicit HttpResponseLayer(HttpEvents& events);

    // Forgets any previous response; the next bytes start a new one.
    void reset();
    // When set, a complete response's body is also written to this file and DownloadComplete
    // follows PageReceived.
    void setDownloadFile(const QString& path) { m_downloadFile = path; }
    // For requests sent back to back on one connection: each complete response is followed by
    // the events of the next one.
    void setPipelined(bool pipelined) { m_pipelined = pipelined; }
    // When above 0, only the first maxBytes of a body are read: a longer one (announced or not)
    // completes there with bodyWasCut(), whatever the body cap, and nothing after it is read,
    // since the rest of it is still on the connection.
    void setBodyLimit(qint64 maxBytes) { m_bodyLimit = maxBytes; }
    // The body cap for this and later responses; kMaxBodyBytes unless a request expects less.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }

    void connectionUp();
    void bytesSent(qint64 sent, qint64 left);
    void bytesReceived(QByteArrayView bytes);
    // The server closed the connection: ends a close-delimited body, or the response is cut.
    void connectionClosed();
    // The connection failed for a reason of its own (refused, reset, TLS, ...).
    void connectionFailed(int code, const QString& description);

    bool isComplete() const { return m_state == State::Complete; }
    bool hasFailed() const { return m_state == State::Failed; }
    // Done either way: nothing more will be raised for this response.
    bool isFinished() const { return isComplete() || hasFailed(); }
    int httpStatus() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }
    int errorCode() const { return m_errorCode; }
    const QString& errorString() const { return m_errorString; }
    // The last complete response's body was cut at the body limit.
    bool bodyWasCut() const { return m_cut; }

private:
    enum class State
    {
        StatusLine,
        Headers,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        BodyUntilClose,
        Complete,
        Failed
    };

    // Each step consumes what it can from m_buffer; false means more bytes are needed.
    bool step();
    // The longest body length accepted in a header or a chunk size.
    qint64 bodyCap() const;
    // Forgets the response's own state; the received bytes stay.
    void startResponse();
    bool takeLine(QByteArray& line);
    bool parseStatusLine(const QByteArray& line);
    bool parseHeaderLine(const QByteArray& line);
    void headersDone();
    void appendBody(QByteArrayView data);
    void complete();
    void fail(int code, const QString& description);

    HttpEvents& m_events;
    QString m_downloadFile;
    bool m_pipelined = false;
    qint64 m_bodyLimit = 0;
    qint64 m_maxBodyBytes = kMaxBodyBytes;

    State m_state = State::StatusLine;
    quint64 m_generation = 0;    // grows with every reset, so a stale parse loop stops
    QByteArray m_buffer;         // received bytes not yet consumed
    qsizetype m_searchFrom = 0;  // m_buffer holds no line end before this
    qsizetype m_headerBytes = 0; // status line, headers and trailers so far
    bool m_anyByteReceived = false;
    int m_status = 0;
    HttpHeaders m_headers;
    qint64 m_contentLength = -1; // -1: not announced
    qint64 m_chunkLeft = 0;
    QByteArray m_body;
    bool m_cut = false;
    int m_errorCode = 0;
    QString m_errorString;
};
