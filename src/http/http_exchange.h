#pragma once

#include "http/failure_text.h"
#include "http/url_helpers.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

class MyHTTPSocket;
class QIODevice;
class TickClock;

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

// One request and its one answer on a socket: the connection is opened, the request written, and
// the answer awaited with the event loop running until it is complete, the connection fails, the
// deadline passes or the stop check says so. The connection is closed afterwards, whatever the
// ending. While the exchange lives, the socket's events still reach whoever listens to them.
class HttpExchange
{
public:
    HttpExchange(MyHTTPSocket& socket, TickClock& clock);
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

private:
    MyHTTPSocket& m_socket;
    TickClock& m_clock;
    QMetaObject::Connection m_pageReceived;
    HttpResult m_result;
};
