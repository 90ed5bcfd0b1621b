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

} // namespace
