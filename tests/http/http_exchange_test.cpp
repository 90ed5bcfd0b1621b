#include "core/tick_clock.h"
#include "http/http_exchange.h"
#include "http/http_socket.h"
#include "http/request_writer.h"
#include "support/fault_server.h"
#include "support/webdav/loopback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Ending = HttpResult::Ending;

HostAndPath loopback(quint16 port)
{
    HostAndPath server;
    server.scheme = u"http"_s;
    server.host = u"127.0.0.1:"_s + QString::number(port);
    server.hostName = u"127.0.0.1"_s;
    server.port = port;
    server.path = u"/dav/"_s;
    return server;
}

QByteArray getRequest(const HostAndPath& server)
{
    return writeRequestHead("GET"_ba, u"/dav/a.ics"_s,
                            rangedGetRequestHeaders(hostHeaderValue(server), {}, "bytes=0-9"_ba));
}

struct ExchangeCase
{
    const char* name;
    std::optional<FaultServer::Mode> mode; // none: nothing listens on the port
    int status;                            // what the server answers
    bool stopAtOnce;                       // the stop check says yes from the start
    Ending ending;
    int httpStatus;
    QByteArray body;
    QString failureCode; // empty: no failure
};

const ExchangeCase kExchangeCases[] = {
    {"answered", FaultServer::Mode::Answer, 201, false, Ending::Answered, 201, "done"_ba, {}},
    {"refused_by_status",
     FaultServer::Mode::Answer,
     404,
     false,
     Ending::Answered,
     404,
     "done"_ba,
     {}},
    {"malformed", FaultServer::Mode::Malformed, 0, false, Ending::Failed, 0, {}, u"*"_s},
    {"cut_mid_body", FaultServer::Mode::CutMidBody, 0, false, Ending::Failed, 0, {}, u"*"_s},
    {"connection_refused", std::nullopt, 0, false, Ending::Failed, 0, {}, u"connection refused"_s},
    {"silent", FaultServer::Mode::NeverAnswer, 0, false, Ending::TimedOut, 0, {}, u"timeout"_s},
    {"stopped", FaultServer::Mode::NeverAnswer, 0, true, Ending::Stopped, 0, {}, {}},
};

class Exchange : public ::testing::TestWithParam<ExchangeCase>
{};

// Every ending gives one result that says which it was and why, and leaves no connection open.
TEST_P(Exchange, EndsInOneResultAndClosesTheConnection)
{
    const ExchangeCase& c = GetParam();
    std::optional<FaultServer> server;
    if (c.mode)
        server.emplace(*c.mode, c.status, "done"_ba);
    const HostAndPath where = loopback(server ? server->port() : freeLoopbackPort());
    // Fast, so that the silent server's two seconds pass at once; the others answer in time.
    SystemTickClock clock(60);
    MyHTTPSocket socket;
    HttpExchange exchange(socket, clock);
    const qint64 waitTicks = 2 * TickClock::kTicksPerSecond * 60;

    const HttpResult result =
        exchange.run(where, getRequest(where), waitTicks, [&c] { return c.stopAtOnce; });

    EXPECT_EQ(result.ending, c.ending);
    EXPECT_EQ(result.answered(), c.ending == Ending::Answered);
    EXPECT_EQ(result.httpStatus, c.httpStatus);
    EXPECT_EQ(result.body, c.body);
    if (c.failureCode == u"*"_s) {
        EXPECT_FALSE(result.failure.code.isEmpty());
    } else {
        EXPECT_EQ(result.failure.code, c.failureCode);
    }
    if (c.ending == Ending::TimedOut) {
        EXPECT_EQ(result.failure.text(u"S"_s), timeoutFailure(120).text(u"S"_s));
    }
    if (server) {
        const QDeadlineTimer deadline(5000);
        while (server->openConnections() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(server->openConnections(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, Exchange, ::testing::ValuesIn(kExchangeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A second request on the same socket reports only its own answer, never the first one's.
TEST(ExchangeReuse, ASecondRequestGetsItsOwnAnswer)
{
    FaultServer created(FaultServer::Mode::Answer, 201, "first"_ba);
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    SystemTickClock clock(60);
    MyHTTPSocket socket;
    HttpExchange exchange(socket, clock);
    const HostAndPath first = loopback(created.port());
    ASSERT_TRUE(exchange.run(first, getRequest(first), 600).answered());

    const HostAndPath second = loopback(silent.port());
    const HttpResult result = exchange.run(second, getRequest(second), 60);
    EXPECT_EQ(result.ending, Ending::TimedOut);
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_TRUE(result.body.isEmpty());
}

QByteArray withLength(const QByteArray& extraHeaders, const QByteArray& body)
{
    return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

// The path a request asked for, which the servers below send back as the body.
QByteArray pathOf(const QByteArray& request)
{
    const qsizetype from = request.indexOf(' ') + 1;
    return request.mid(from, request.indexOf(' ', from) - from);
}

struct PipelineCase
{
    const char* name;
    std::function<QByteArray(const QByteArray&)> respond;
    int closeAfter;
    // What each of the three requests gets, in order: its path, or "" for none.
    QList<QByteArray> bodies;
    Ending afterLast; // for the first request that gets none
    bool over;        // nothing more comes on the connection afterwards
};

const PipelineCase kPipelineCases[] = {
    {"kept_open",
     [](const QByteArray& r) { return withLength({}, pathOf(r)); },
     0,
     {"/dav/0.ics", "/dav/1.ics", "/dav/2.ics"},
     Ending::Answered,
     false},
    {"closed_after_the_second",
     [](const QByteArray& r) { return withLength({}, pathOf(r)); },
     2,
     {"/dav/0.ics", "/dav/1.ics"},
     Ending::Failed,
     true},
    // What comes after the server said it closes is not taken for the answers still open.
    {"says_it_closes",
     [](const QByteArray& r) { return withLength("Connection: close\r\n", pathOf(r)); },
     0,
     {"/dav/0.ics"},
     Ending::Failed,
     true},
    {"body_until_the_close",
     [](const QByteArray& r) -> QByteArray { return "HTTP/1.0 200 OK\r\n\r\n" + pathOf(r); },
     1,
     {"/dav/0.ics"},
     Ending::Failed,
     true},
};

class Pipeline : public ::testing::TestWithParam<PipelineCase>
{};

// Requests written back to back get their answers in their own order, and a connection the
// server ends leaves the rest unanswered, never answered with another request's answer.
TEST_P(Pipeline, AnswersFollowTheirRequestsUntilTheConnectionEnds)
{
    const PipelineCase& c = GetParam();
    FaultServer server(FaultServer::Mode::NeverAnswer);
    server.answerKeepingOpen("GET"_ba, c.respond, c.closeAfter);
    const HostAndPath where = loopback(server.port());
    SystemTickClock clock(60);
    MyHTTPSocket socket;
    HttpExchange exchange(socket, clock, HttpExchange::Mode::Pipelined);
    const qint64 waitTicks = 2 * TickClock::kTicksPerSecond * 60;

    exchange.open(where);
    QByteArray requests;
    for (int i = 0; i < 3; ++i) {
        requests +=
            writeRequestHead("GET"_ba, u"/dav/%1.ics"_s.arg(i),
                             rangedGetRequestHeaders(hostHeaderValue(where), {}, "bytes=0-9"_ba));
    }
    exchange.send(requests);

    QList<QByteArray> bodies;
    for (qsizetype i = 0; i < c.bodies.size(); ++i) {
        const HttpResult answer = exchange.next(waitTicks);
        ASSERT_EQ(answer.ending, Ending::Answered) << i;
        bodies.append(answer.body);
    }
    EXPECT_EQ(bodies, c.bodies);
    if (c.afterLast != Ending::Answered) {
        const HttpResult rest = exchange.next(waitTicks);
        EXPECT_EQ(rest.ending, c.afterLast);
        EXPECT_TRUE(rest.body.isEmpty());
    }
    EXPECT_EQ(exchange.connectionOver(), c.over);
    EXPECT_EQ(exchange.answersOnConnection(), c.bodies.size());
    EXPECT_EQ(server.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, Pipeline, ::testing::ValuesIn(kPipelineCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
