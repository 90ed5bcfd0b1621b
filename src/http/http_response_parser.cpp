/*
 * Parses HTTP/1 responses fed in pieces of any size and reports them through HttpEvents.
 * bytesReceived appends to m_buffer and calls step until it needs more bytes or the response has
 * ended; the state goes from the status line through the headers to a body framed by length, by
 * chunks or by the close. complete and fail are the two ways out, and a pipelined connection goes
 * from complete straight on to the next status line. Handlers may call reset in the middle of
 * parsing, so code that raises an event compares m_generation, or checks the state, before it
 * touches anything more.
 */
#include "http/http_response_parser.h"

#include <QFile>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A chunk-size line is a hex number and optional extensions; anything this long is not one.
constexpr qsizetype kMaxChunkLineBytes = 4096;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives the digit's value, or -1 for a character that is not hexadecimal.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Characters a header name may hold (an HTTP token).
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray trimmedOws(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces and tabs are trimmed, the optional white space HTTP allows around a value; other
    // control characters stay.
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// -1 when the text is not a plain decimal number; the cap + 1 when it is above the cap, so
// that absurd lengths never overflow.
qint64 parseLength(QByteArrayView text, qint64 cap)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
        // With a cap of 1000, "12345" grows 1, 12, 123, 1234 and returns 1001 there, the last
        // digit unread. Checking at each digit bounds the value, provided ten times the cap still
        // fits in qint64.
        if (value > cap)
            return cap + 1;
    }
    return value;
}

} // namespace

HttpResponseLayer::HttpResponseLayer(HttpEvents& events) : m_events(events) {}

void HttpResponseLayer::reset()
{
    // The new number tells callers further up the stack, still busy with the old response, that
    // their state is gone.
    ++m_generation;
    m_buffer.clear();
    startResponse();
    m_anyByteReceived = false;
    m_errorCode = 0;
    m_errorString.clear();
}

// The division by 16 leaves room for one more digit: a value at this cap, times 16 plus 15, still
// fits in qint64. Both length parsers rely on that, as they multiply before they compare.
qint64 HttpResponseLayer::bodyCap() const
{
    // With a limit, a longer body is cut when its bytes come, not refused for its length, which
    // then only has to stay clear of overflow.
    return m_bodyLimit > 0 ? std::numeric_limits<qint64>::max() / 16 - 16 : m_maxBodyBytes;
}

// Clears what belongs to one response but leaves m_buffer alone, because on a pipelined connection
// it may already hold the start of the next answer. m_generation stays too, since this is not a
// new request.
void HttpResponseLayer::startResponse()
{
    m_state = State::StatusLine;
    m_searchFrom = 0;
    m_headerBytes = 0;
    m_status = 0;
    m_headers.clear();
    // -1 stands for a length not announced, and ReceiveProgress passes it on as the total for
    // chunked bodies and those that run to the close.
    m_contentLength = -1;
    m_chunkLeft = 0;
    m_body.clear();
    m_cut = false;
}

void HttpResponseLayer::connectionUp()
{
    m_events.Connected();
}

void HttpResponseLayer::bytesSent(qint64 sent, qint64 left)
{
    m_events.SendProgress(sent, left);
}

void HttpResponseLayer::bytesReceived(QByteArrayView bytes)
{
    // Bytes that come after the end of a response are ignored until reset.
    if (isFinished() || bytes.isEmpty())
        return;
    m_anyByteReceived = true;
    m_buffer.append(bytes);
    // A handler may start a new request on the same connection; this response is then gone.
    const quint64 generation = m_generation;
    // The generation is compared before each step, so this loop does not go on parsing for a
    // response that a handler has replaced.
    while (generation == m_generation && step()) {
    }
}

void HttpResponseLayer::connectionClosed()
{
    if (isFinished())
        return;
    // For a body without announced length the close is its regular end. In every other state it
    // cuts the response short.
    if (m_state == State::BodyUntilClose)
        complete();
    else if (!m_anyByteReceived)
        fail(HttpErrorCode::NoResponse, u"The server closed the connection without answering"_s);
    else
        fail(HttpErrorCode::IncompleteResponse,
             u"The server closed the connection before the response was complete"_s);
}

void HttpResponseLayer::connectionFailed(int code, const QString& description)
{
    // A connection error after the response has ended changes nothing, so one response is not
    // reported both as received and as failed.
    if (!isFinished())
        fail(code, description);
}

// Takes one line off the buffer without its line end. False means either that the line is not
// complete yet or that a limit was passed and fail has run; step stops in both cases.
bool HttpResponseLayer::takeLine(QByteArray& line)
{
    const bool inHeaders =
        m_state == State::StatusLine || m_state == State::Headers || m_state == State::Trailers;
    // Searching only the bytes not searched before keeps a long line fed byte by byte linear.
    const qsizetype newline = m_buffer.indexOf('\n', std::min(m_searchFrom, m_buffer.size()));
    // After 10 bytes without a newline the next search starts at byte 10. Once a line is found it
    // is removed from the buffer, so the search starts at 0 again.
    m_searchFrom = newline < 0 ? m_buffer.size() : 0;
    const qsizetype lineBytes = newline < 0 ? m_buffer.size() : newline + 1;
    // An unfinished line counts with all its bytes so far, so a header line that never ends is
    // refused without waiting for its newline. The sum covers status line, headers and trailers
    // together.
    if (inHeaders && m_headerBytes + lineBytes > kMaxHeaderBytes) {
        fail(HttpErrorCode::HeadersTooLarge, u"The response headers are too large"_s);
        return false;
    }
    // The line end counts too: 4096 bytes still pass, 4097 do not.
    if (!inHeaders && lineBytes > kMaxChunkLineBytes) {
        fail(HttpErrorCode::MalformedResponse, u"A chunk size line is too long"_s);
        return false;
    }
    if (newline < 0)
        return false;
    if (inHeaders)
        m_headerBytes += lineBytes;
    // A bare LF ends a line too: some servers send one, and nothing is lost by accepting it.
    qsizetype end = newline;
    if (end > 0 && m_buffer.at(end - 1) == '\r')
        --end;
    line = m_buffer.left(end);
    m_buffer.remove(0, lineBytes);
    return true;
}

bool HttpResponseLayer::parseStatusLine(const QByteArray& line)
{
    // "HTTP/1.1 201 Created": the version, three digits, and an optional reason.
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isDigit(line.at(5)) ||
        line.at(6) != '.' || !isDigit(line.at(7)) || line.at(8) != ' ')
        return false;
    if (!isDigit(line.at(9)) || !isDigit(line.at(10)) || !isDigit(line.at(11)))
        return false;
    if (line.size() > 12 && line.at(12) != ' ')
        return false;
    const int status = (line.at(9) - '0') * 100 + (line.at(10) - '0') * 10 + (line.at(11) - '0');
    // Three digits can spell anything from 000 to 999, but only the classes 1xx to 5xx exist.
    if (status < 100 || status > 599)
        return false;
    m_status = status;
    return true;
}

bool HttpResponseLayer::parseHeaderLine(const QByteArray& line)
{
    // The pieces are joined with one space: "text/html;" followed by a line with a tab and
    // "charset=utf-8" becomes "text/html; charset=utf-8".
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // An old-style continuation line belongs to the header before it.
        if (m_headers.isEmpty())
            return false;
        QString& value = m_headers.last().second;
        const QByteArray more = trimmedOws(line);
        if (!more.isEmpty())
            value += (value.isEmpty() ? QString() : u" "_s) + QString::fromLatin1(more);
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // Covers both a line without a colon and one whose name is empty.
    if (colon <= 0)
        return false;
    // A space is no token character, so "Content-Length : 5" is refused rather than read as a
    // length.
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isTokenChar(line.at(i)))
            return false;
    }
    // Header bytes beyond ASCII are kept one character per byte; no server we talk to sends any.
    m_headers.append({QString::fromLatin1(line.left(colon)),
                      QString::fromLatin1(trimmedOws(QByteArrayView(line).sliced(colon + 1)))});
    return true;
}

void HttpResponseLayer::headersDone()
{
    // 101 is left out because it is a final answer: the connection changes protocol after it.
    // m_headerBytes is not reset for interim answers, so a long run of them still meets the header
    // limit.
    if (m_status >= 100 && m_status < 200 && m_status != 101) {
        // An interim answer such as "100 Continue"; the real one follows.
        m_status = 0;
        m_headers.clear();
        m_state = State::StatusLine;
        return;
    }

    // How the body is framed is decided before any handler runs, so a handler that reads the
    // state sees the final decision.
    bool chunked = false;
    bool hasTransferEncoding = false;
    QByteArray lengthText;
    bool conflictingLengths = false;
    for (const auto& [name, value] : std::as_const(m_headers)) {
        if (name.compare(u"Transfer-Encoding"_s, Qt::CaseInsensitive) == 0) {
            hasTransferEncoding = true;
            const QStringList codings = value.split(u',');
            // Only the last coding decides the framing: "gzip, chunked" is read in chunks, while
            // "chunked, gzip" runs to the close.
            chunked = codings.last().trimmed().compare(u"chunked"_s, Qt::CaseInsensitive) == 0;
        } else if (name.compare(u"Content-Length"_s, Qt::CaseInsensitive) == 0) {
            for (const QString& part : value.split(u',')) {
                const QByteArray text = part.trimmed().toLatin1();
                // Repeated lengths are accepted when their text is the same: "5, 5" counts as 5,
                // "5, 6" makes the response malformed. Separate headers are compared in the same
                // way.
                if (!lengthText.isNull() && text != lengthText)
                    conflictingLengths = true;
                lengthText = text;
            }
        }
    }

    const quint64 generation = m_generation;
    m_events.HeadersReceived(m_headers, m_status);
    if (generation != m_generation)
        return;
    // This event comes in addition to the normal flow: the body is still read, and PageReceived
    // follows unless a handler resets.
    if (m_status == 401 || m_status == 407) {
        m_events.AuthenticationRequired(m_headers);
        if (generation != m_generation)
            return;
    }

    // These statuses have no body, whatever their length headers say, so waiting for one would
    // hang.
    if (m_status == 204 || m_status == 304 || m_status == 101) {
        complete();
        return;
    }
    // Standing before the length test, this makes Transfer-Encoding win, and a Content-Length
    // beside it is not even checked.
    if (hasTransferEncoding) {
        // A body in a coding other than chunked can only end with the connection.
        m_state = chunked ? State::ChunkSize : State::BodyUntilClose;
        return;
    }
    if (!lengthText.isNull()) {
        const qint64 cap = bodyCap();
        const qint64 length = conflictingLengths ? -1 : parseLength(lengthText, cap);
        if (length < 0) {
            fail(HttpErrorCode::MalformedResponse, u"The Content-Length header is not valid"_s);
        } else if (length > cap) {
            fail(HttpErrorCode::BodyTooLarge, u"The response body is too large"_s);
        } else if (length == 0) {
            // An empty body must complete here: in FixedBody, step returns false when there is
            // nothing to take, and the response would wait for bytes that never come.
            complete();
        } else {
            m_contentLength = length;
            m_state = State::FixedBody;
        }
        return;
    }
    // With neither header, only the close of the connection can mark the end of the body.
    m_state = State::BodyUntilClose;
}

void HttpResponseLayer::appendBody(QByteArrayView data)
{
    if (data.isEmpty())
        return;
    // With a limit of 100 and 80 bytes held, a piece of 50 is cut to 20 and the response
    // completes. A piece of exactly 20 reaches the limit without being cut.
    if (m_bodyLimit > 0 && m_body.size() + data.size() > m_bodyLimit) {
        const QByteArrayView kept = data.first(m_bodyLimit - m_body.size());
        m_body.append(kept);
        const quint64 generation = m_generation;
        if (!kept.isEmpty())
            m_events.ReceiveProgress(m_body.size(), m_contentLength, kept.toByteArray());
        if (generation != m_generation)
            return;
        m_cut = true;
        complete();
        return;
    }
    // A body that runs to the close announces no size, so this is where its growth is bounded.
    if (m_body.size() + data.size() > m_maxBodyBytes) {
        fail(HttpErrorCode::BodyTooLarge, u"The response body is too large"_s);
        return;
    }
    m_body.append(data);
    m_events.ReceiveProgress(m_body.size(), m_contentLength, data.toByteArray());
}

// Handles one line or one piece of body. True means the rest of the buffer is worth another call;
// false means more bytes are needed or the response is over.
bool HttpResponseLayer::step()
{
    QByteArray line;
    switch (m_state) {
    case State::StatusLine:
        if (!takeLine(line))
            return false;
        // Stray empty lines before a response are tolerated, as most clients do.
        if (line.isEmpty())
            return true;
        if (!parseStatusLine(line)) {
            fail(HttpErrorCode::MalformedResponse, u"The status line is not valid"_s);
            return false;
        }
        m_state = State::Headers;
        return true;
    case State::Headers:
        if (!takeLine(line))
            return false;
        if (line.isEmpty()) {
            headersDone();
            return !isFinished();
        }
        if (!parseHeaderLine(line)) {
            fail(HttpErrorCode::MalformedResponse, u"A response header is not valid"_s);
            return false;
        }
        return true;
    case State::FixedBody: {
        const qsizetype take =
            std::min<qsizetype>(m_buffer.size(), m_contentLength - m_body.size());
        if (take == 0)
            return false;
        // Bytes beyond the announced length stay in the buffer; on a pipelined connection they
        // begin the next answer.
        const QByteArray data = m_buffer.left(take);
        m_buffer.remove(0, take);
        appendBody(data);
        // appendBody may have cut, failed or been reset by a handler, and each of these changes
        // the state. Without the state test a response could complete twice.
        if (m_state == State::FixedBody && m_body.size() == m_contentLength)
            complete();
        return !isFinished();
    }
    case State::ChunkSize: {
        if (!takeLine(line))
            return false;
        // Extensions after the semicolon are ignored: "1A;name=x" leaves "1A", which is 1 * 16 +
        // 10 = 26 bytes.
        qsizetype end = line.indexOf(';');
        if (end < 0)
            end = line.size();
        const QByteArray digits = trimmedOws(QByteArrayView(line).first(end));
        qint64 size = 0;
        for (const char c : digits) {
            const int digit = hexDigit(c);
            if (digit < 0) {
                size = -1;
                break;
            }
            size = size * 16 + digit;
            // The size is held against the room left. With a cap of 1000 and 900 bytes held, "C8"
            // gives 12, then 200, and 200 is above 100. Checking at each digit also stops a long
            // number before it overflows.
            if (size > bodyCap() - m_body.size()) {
                fail(HttpErrorCode::BodyTooLarge, u"The response body is too large"_s);
                return false;
            }
        }
        if (digits.isEmpty() || size < 0) {
            fail(HttpErrorCode::MalformedResponse, u"A chunk size is not valid"_s);
            return false;
        }
        m_chunkLeft = size;
        // A chunk of size zero ends the body, and only trailer lines follow.
        m_state = size == 0 ? State::Trailers : State::ChunkData;
        return true;
    }
    case State::ChunkData: {
        const qsizetype take = std::min<qsizetype>(m_buffer.size(), m_chunkLeft);
        if (take == 0)
            return false;
        const QByteArray data = m_buffer.left(take);
        m_buffer.remove(0, take);
        // The counter and the buffer are updated before appendBody raises its event. After a reset
        // in a handler, a later subtraction would hit the new response's state.
        m_chunkLeft -= take;
        appendBody(data);
        if (m_state == State::ChunkData && m_chunkLeft == 0)
            m_state = State::ChunkDataEnd;
        return !isFinished();
    }
    case State::ChunkDataEnd:
        if (!takeLine(line))
            return false;
        // Only the line end may follow a chunk's data, so a line with text in it means size and
        // data disagree.
        if (!line.isEmpty()) {
            fail(HttpErrorCode::MalformedResponse, u"A chunk is longer than its size"_s);
            return false;
        }
        m_state = State::ChunkSize;
        return true;
    case State::Trailers:
        if (!takeLine(line))
            return false;
        // Trailer fields carry nothing the program uses.
        if (line.isEmpty())
            complete();
        return !isFinished();
    case State::BodyUntilClose: {
        // The buffer is emptied before the handler runs, and as everything was taken there is
        // nothing left for another step.
        const QByteArray data = std::exchange(m_buffer, {});
        appendBody(data);
        return false;
    }
    case State::Complete:
    case State::Failed:
        m_buffer.clear();
        return false;
    }
    return false;
}

void HttpResponseLayer::complete()
{
    m_state = State::Complete;
    // The bytes after a cut body are more of that body.
    const bool next = m_pipelined && !m_cut;
    if (!next)
        m_buffer.clear();
    // The body is moved into a local, so a handler that starts a new request cannot clear the
    // content it is being given.
    const QByteArray content = std::exchange(m_body, {});
    const quint64 generation = m_generation;
    m_events.PageReceived(m_status, m_headers, content);
    if (generation != m_generation)
        return;
    if (!m_downloadFile.isEmpty()) {
        QFile file(m_downloadFile);
        // DownloadComplete is raised only when the file opened, took the whole body and was
        // flushed; PageReceived has gone out before, whatever happens here.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            file.write(content) == content.size() && file.flush())
            m_events.DownloadComplete(m_status, m_headers, m_downloadFile);
        if (generation != m_generation)
            return;
    }
    if (next) {
        startResponse();
        // Tells whether the next answer has begun: a close with nothing buffered is then reported
        // as NoResponse, and one after a few bytes as IncompleteResponse.
        m_anyByteReceived = !m_buffer.isEmpty();
    }
}

void HttpResponseLayer::fail(int code, const QString& description)
{
    // The state and the error are set before the event, so the handler can read them. The event
    // comes last because the handler may call reset, and nothing afterwards may overwrite the
    // fresh state.
    m_state = State::Failed;
    m_buffer.clear();
    m_body.clear();
    m_errorCode = code;
    m_errorString = description;
    m_events.Error(code, description);
}
