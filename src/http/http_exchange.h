#pragma once

#include "core/tick_clock.h"
#include "http/failure_text.h"
#include "http/url_helpers.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <deque>
#include <functional>
#include <limits>
#include <memory>

class MyHTTPSocket;
class QIODevice;

// How one request ended, and what came back.
struct HttpResult
{
    enum class Ending
    {
        Answered, // a complete response came in time
        Failed,   // the connection, TLS or the framing failed: failure says why
        TimedOut, // nothing complete within the wait: failure says how long it was
        Stopped,  // the stop check asked to end the wait; the request was dropped
    };

    Ending ending = Ending::TimedOut;
    int httpStatus = 0;  // of a complete response, else 0
    QByteArray body;     // within the socket's body cap
    HttpHeaders headers; // of a complete response
    // For Failed and TimedOut. errorCode: a QAbstractSocket::SocketError or an HttpErrorCode.
    RequestFailure failure;
    int errorCode = 0;
    QString errorString;
    int passes = 0; // event-loop turns the wait took, for the log

    bool answered() const { return ending == Ending::Answered; }
    bool succeeded() const { return answered() && httpStatus >= 200 && httpStatus <= 299; }
};

// Requests and their answers on a socket, awaited with the event loop running until an answer is
// complete, the connection fails, the deadline passes or the stop check says so. While the
// exchange lives, the socket's events still reach whoever listens to them.
//
// OneAnswer: the connection is opened, one request written, and its answer awaited with wait();
// the connection is closed afterwards, whatever the ending.
// Pipelined: requests are written back to back on a connection kept open, and their answers taken
// in order with next(); the connection stays until the next open() or the exchange's end.
class HttpExchange
{
public:
    enum class Mode
    {
        OneAnswer,
        Pipelined,
    };

    HttpExchange(MyHTTPSocket& socket, TickClock& clock, Mode mode = Mode::OneAnswer);
    ~HttpExchange();
    Q_DISABLE_COPY_MOVE(HttpExchange)

    // Drops an earlier connection and starts one to server. url goes back with the socket's
    // events, for their handlers' log lines.
    void open(const HostAndPath& server, const QString& url = {});
    void send(const QByteArray& bytes);
    // The request's body, sent as the connection drains (see MyHTTPSocket::writeBody).
    void sendBody(std::unique_ptr<QIODevice> body, qint64 length);
    // What has arrived and not yet been handled, for the log.
    QByteArray pending() const;
    // Waits at most waitTicks for the answer; stop, when given, is asked after every event.
    HttpResult wait(qint64 waitTicks, const std::function<bool()>& stop = {});

    // open, send and wait in one step.
    HttpResult run(const HostAndPath& server, const QByteArray& request, qint64 waitTicks,
                   const std::function<bool()>& stop = {});

    // Pipelined: the answer to the first request sent since open() and not yet taken. It may take
    // waitTicks from the opening or from the answer taken before it. Failed when the connection is
    // over with no answer for it; Stopped when stop says so or the clock reaches endTick first (no
    // wait runs past it).
    HttpResult next(qint64 waitTicks, const std::function<bool()>& stop = {},
                    qint64 endTick = std::numeric_limits<qint64>::max());
    // Nothing more will come on the current connection: it failed, the server said it closes, or
    // a body ran to the close or was cut at the socket's body limit (the rest of it would be taken
    // for the next answer).
    bool connectionOver() const { return m_over; }
    // Answers the current connection brought so far, taken or not.
    int answersOnConnection() const { return m_answered; }
    // Ends the connection at once; what it brought stays to be asked about until the next open().
    void close();

private:
    // The one wait for answers: runs the event loop until an answer is in or the connection is
    // over (Done), asking stop after every event, up to deadline (then one more look) or endTick
    // (Stopped).
    WaitOutcome await(qint64 deadline, qint64 endTick, const std::function<bool()>& stop,
                      int& passes);
    // The wait's ending as a result; an answer is taken off the queue.
    HttpResult take(qint64 waitTicks, qint64 from, qint64 endTick,
                    const std::function<bool()>& stop);
    void onAnswer(int httpStatus, const HttpHeaders& headers, const QByteArray& content);

    MyHTTPSocket& m_socket;
    TickClock& m_clock;
    const Mode m_mode;
    QMetaObject::Connection m_pageReceived;
    QMetaObject::Connection m_error;
    // What the current connection brought so far.
    std::deque<HttpResult> m_answers; // in the order of the requests, not yet taken
    int m_answered = 0;
    bool m_over = false;
    qint64 m_waitFrom = 0; // when the wait for the next answer began (Pipelined)
};
