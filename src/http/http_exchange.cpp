#include "http/http_exchange.h"

#include "core/tick_clock.h"
#include "http/http_socket.h"

#include <QIODevice>

HttpExchange::HttpExchange(MyHTTPSocket& socket, TickClock& clock)
    : m_socket(socket), m_clock(clock)
{
    // The answer is taken as it is raised; the handlers listening before it have run by then.
    m_pageReceived =
        QObject::connect(&m_socket, &MyHTTPSocket::PageReceived, &m_socket,
                         [this](const QString&, int httpStatus, const HttpHeaders& headers,
                                const QByteArray& content) {
                             m_result.httpStatus = httpStatus;
                             m_result.headers = headers;
                             m_result.body = content;
                         });
}

HttpExchange::~HttpExchange()
{
    QObject::disconnect(m_pageReceived);
}

void HttpExchange::open(const HostAndPath& server, const QString& url)
{
    m_result = {};
    m_socket.URL = url;
    m_socket.RcvComplete = false;
    m_socket.connectToServer(server.hostName, server.port, server.isSecure());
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

HttpResult HttpExchange::wait(qint64 waitTicks, const std::function<bool()>& stop)
{
    const qint64 deadline = m_clock.ticks() + waitTicks;
    int passes = 0;
    const auto over = [this] { return m_socket.RcvComplete || m_socket.hasFailed(); };
    const auto stopped = [&stop] { return stop && stop(); };
    WaitOutcome outcome = WaitOutcome::Done;
    while (!over()) {
        if (stopped()) {
            outcome = WaitOutcome::Stopped;
            break;
        }
        if (m_clock.ticks() >= deadline) {
            // A process kept waiting for its turn on a busy machine may find the deadline passed
            // with the answer already at the socket: it gets one look at what has come first.
            m_clock.processEvents();
            if (!over())
                outcome = WaitOutcome::TimedOut;
            break;
        }
        ++passes;
        m_clock.waitForEvents(deadline);
    }

    HttpResult result = std::exchange(m_result, {});
    result.passes = passes;
    if (outcome == WaitOutcome::Stopped) {
        result = {};
        result.ending = HttpResult::Ending::Stopped;
        result.passes = passes;
    } else if (m_socket.RcvComplete) {
        result.ending = HttpResult::Ending::Answered;
        result.httpStatus = m_socket.HttpStatus;
    } else if (m_socket.hasFailed()) {
        result = {};
        result.ending = HttpResult::Ending::Failed;
        result.failure = socketFailure(m_socket);
        result.errorCode = m_socket.errorCode();
        result.errorString = m_socket.errorString();
        result.passes = passes;
    } else {
        result = {};
        result.ending = HttpResult::Ending::TimedOut;
        result.failure = timeoutFailure(waitTicks / TickClock::kTicksPerSecond);
        result.passes = passes;
    }
    m_socket.disconnectFromServer();
    return result;
}

HttpResult HttpExchange::run(const HostAndPath& server, const QByteArray& request, qint64 waitTicks,
                             const std::function<bool()>& stop)
{
    open(server);
    send(request);
    return wait(waitTicks, stop);
}
