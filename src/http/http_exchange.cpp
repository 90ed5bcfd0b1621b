/*
 * Sends requests over a socket and turns what comes back into HttpResult values. The socket's
 * events fill a queue of answers and a flag for the end of the connection; await runs the event
 * loop until one of the two changes or time runs out, and take translates that ending into a
 * result. wait and next are thin layers over take for the two modes. open must come before send,
 * since it clears the queue and the flag left by the connection before.
 */
#include "http/http_exchange.h"

#include "core/tick_clock.h"
#include "http/http_socket.h"

#include <QIODevice>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool hasHeader(const HttpHeaders& headers, const QString& name)
{
    // Header names are compared without regard to case, as HTTP requires.
    return std::any_of(headers.cbegin(), headers.cend(), [&name](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Whether nothing more can come on the connection after this answer: the server said it closes,
// or the body ran to the close.
bool endsConnection(int httpStatus, const HttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        if (name.compare(u"Connection"_s, Qt::CaseInsensitive) == 0 &&
            value.contains(u"close"_s, Qt::CaseInsensitive))
            return true;
    }
    // These two never carry a body, so missing length headers do not mean that a body ran to the
    // close.
    if (httpStatus == 204 || httpStatus == 304)
        return false;
    return !hasHeader(headers, u"Content-Length"_s) && !hasHeader(headers, u"Transfer-Encoding"_s);
}

} // namespace

HttpExchange::HttpExchange(MyHTTPSocket& socket, TickClock& clock, Mode mode)
    : m_socket(socket), m_clock(clock), m_mode(mode)
{
    if (m_mode == Mode::Pipelined)
        m_socket.setPipelined(true);
    // The answer is taken as it is raised; the handlers listening before it have run by then.
    m_pageReceived = QObject::connect(
        &m_socket, &MyHTTPSocket::PageReceived, &m_socket,
        [this](const QString&, int httpStatus, const HttpHeaders& headers,
               const QByteArray& content) { onAnswer(httpStatus, headers, content); });
    m_error = QObject::connect(&m_socket, &MyHTTPSocket::Error, &m_socket,
                               [this](int, const QString&) { m_over = true; });
}

HttpExchange::~HttpExchange()
{
    // The handlers capture this, so they are cut off before the object goes; the socket outlives
    // it. Doing it first also keeps the disconnect below from reaching them.
    QObject::disconnect(m_pageReceived);
    QObject::disconnect(m_error);
    if (m_mode == Mode::Pipelined) {
        m_socket.disconnectFromServer();
        m_socket.setPipelined(false);
    }
}

void HttpExchange::onAnswer(int httpStatus, const HttpHeaders& headers, const QByteArray& content)
{
    // An answer raised after the connection counts as over belongs to no request that can be
    // matched, so it is dropped.
    if (m_over)
        return;
    HttpResult answer;
    answer.ending = HttpResult::Ending::Answered;
    answer.httpStatus = httpStatus;
    answer.headers = headers;
    answer.body = content;
    m_answers.push_back(std::move(answer));
    ++m_answered;
    // The rest of a cut body would be taken for the next answer.
    m_over = m_socket.bodyWasCut() || endsConnection(httpStatus, headers);
}

void HttpExchange::open(const HostAndPath& server, const QString& url)
{
    // The old state is cleared before connecting, so that an error raised while connecting is kept
    // in m_over and not wiped afterwards.
    m_answers.clear();
    m_answered = 0;
    m_over = false;
    m_socket.URL = url;
    m_socket.connectToServer(server.hostName, server.port, server.isSecure());
    m_waitFrom = m_clock.ticks();
}

void HttpExchange::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
}

void HttpExchange::sendBody(std::unique_ptr<QIODevice> body, qint64 length)
{
    m_socket.writeBody(std::move(body), length);
}

QByteArray HttpExchange::pending() const
{
    return m_socket.peekUnread();
}

WaitOutcome HttpExchange::await(qint64 deadline, qint64 endTick, const std::function<bool()>& stop,
                                int& passes)
{
    const auto ready = [this] { return !m_answers.empty() || m_over; };
    for (;;) {
        if (ready())
            return WaitOutcome::Done;
        if (stop && stop())
            return WaitOutcome::Stopped;
        // This stands before the deadline test, so when both ticks have passed the wait ends as
        // Stopped, not TimedOut.
        if (m_clock.ticks() >= endTick)
            return WaitOutcome::Stopped;
        if (m_clock.ticks() >= deadline) {
            // A process kept waiting for its turn on a busy machine may find the deadline passed
            // with the answer already at the socket: it gets one look at what has come first.
            m_clock.processEvents();
            return ready() ? WaitOutcome::Done : WaitOutcome::TimedOut;
        }
        ++passes;
        m_clock.waitForEvents(std::min(deadline, endTick));
    }
}

HttpResult HttpExchange::take(qint64 waitTicks, qint64 from, qint64 endTick,
                              const std::function<bool()>& stop)
{
    int passes = 0;
    const WaitOutcome waited = await(from + waitTicks, endTick, stop, passes);
    HttpResult result;
    if (waited == WaitOutcome::Stopped) {
        result.ending = HttpResult::Ending::Stopped;
    } else if (!m_answers.empty()) {
        // A queued answer is handed out even when the connection is over: with "Connection: close"
        // the last answer still arrives, and only the call after it reports Failed.
        result = std::move(m_answers.front());
        m_answers.pop_front();
    } else if (m_over) {
        result.ending = HttpResult::Ending::Failed;
        if (m_socket.hasFailed()) {
            result.failure = socketFailure(m_socket);
            result.errorCode = m_socket.errorCode();
            result.errorString = m_socket.errorString();
        } else {
            // The server ended the connection after earlier answers, or a body was cut there.
            result.errorCode = HttpErrorCode::NoResponse;
            result.failure = socketFailure(result.errorCode, QString());
        }
    } else {
        result.ending = HttpResult::Ending::TimedOut;
        // Ticks become whole seconds: 1800 / 60 = 30.
        result.failure = timeoutFailure(waitTicks / TickClock::kTicksPerSecond);
    }
    result.passes = passes;
    return result;
}

HttpResult HttpExchange::wait(qint64 waitTicks, const std::function<bool()>& stop)
{
    Q_ASSERT(m_mode == Mode::OneAnswer);
    HttpResult result = take(waitTicks, m_clock.ticks(), std::numeric_limits<qint64>::max(), stop);
    // take has already copied the error out of the socket, so closing it cannot change the result.
    m_socket.disconnectFromServer();
    return result;
}

HttpResult HttpExchange::next(qint64 waitTicks, const std::function<bool()>& stop, qint64 endTick)
{
    Q_ASSERT(m_mode == Mode::Pipelined);
    // The wait counts from m_waitFrom, not from this call. With m_waitFrom 600 and waitTicks 1800
    // the deadline is 2400, even when the caller gets here at 900.
    HttpResult result = take(waitTicks, m_waitFrom, endTick, stop);
    // Only an answer restarts the count; after a timeout or a stop, another call goes on with the
    // old start.
    if (result.answered())
        m_waitFrom = m_clock.ticks();
    return result;
}

void HttpExchange::close()
{
    m_socket.disconnectFromServer();
}

HttpResult HttpExchange::run(const HostAndPath& server, const QByteArray& request, qint64 waitTicks,
                             const std::function<bool()>& stop)
{
    open(server);
    send(request);
    return wait(waitTicks, stop);
}
