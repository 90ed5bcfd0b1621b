/*
 * Checks that the HTTP response layer turns raw bytes into the same events however the bytes are
 * cut up. A Recorder writes each event down as a line of text; feed pushes an input through a
 * fresh layer in pieces, and expectSameEventsHoweverSplit repeats that for many ways of splitting
 * and compares the lines. One table holds single responses, a second one pipelined and cut ones.
 * The tests at the end call the layer directly, for cases that depend on the order of calls or on
 * its state afterwards.
 */
#include "http/http_response_parser.h"
#include "support/temp_home.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps the events that must not depend on how the bytes were split; progress is checked
// for consistency separately.
struct Recorder : HttpEvents
{
    void Connected() override { events << u"Connected"_s; }
    void SendProgress(qint64 sent, qint64 left) override
    {
        events << u"Sent %1/%2"_s.arg(sent).arg(left);
    }
    // Makes no event line, because the number of calls depends on the split. The data is joined up
    // and the counts keep their latest values.
    void ReceiveProgress(qint64 received, qint64 total, const QByteArray& data) override
    {
        progressData += data;
        lastReceived = received;
        lastTotal = total;
    }
    void HeadersReceived(const HttpHeaders& headers, int status) override
    {
        QStringList parts;
        // Keeps arrival order and repeated names, so the expected text also pins both: two
        // Content-Length headers appear as two parts.
        for (const auto& [name, value] : headers)
            parts << name + u": "_s + value;
        events << u"Headers %1 [%2]"_s.arg(status).arg(parts.join(u'|'));
    }
    void PageReceived(int status, const HttpHeaders&, const QByteArray& content) override
    {
        events << u"Page %1 %2"_s.arg(status).arg(QString::fromLatin1(content));
        pagesContent += content;
    }
    void DownloadComplete(int status, const HttpHeaders&, const QString& file) override
    {
        // Reads the file while the event is being delivered, so its content must be on disk before
        // the event is sent.
        events << u"Download %1 %2"_s.arg(status).arg(readFile(file).size());
    }
    // Keeps the code alone; the message may be reworded freely.
    void Error(int code, const QString&) override { events << u"Error %1"_s.arg(code); }
    void AuthenticationRequired(const HttpHeaders& headers) override
    {
        events << u"Auth %1"_s.arg(headers.size());
    }

    QStringList events;
    QByteArray progressData;
    QByteArray pagesContent;
    qint64 lastReceived = 0;
    qint64 lastTotal = 0;
};

struct Case
{
    // Becomes part of the test's name in gtest, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    QByteArray input;
    // Matters most for a body without a length: "ends_at_close" and "waits_for_close" have the
    // same bytes, but only the first gets its page.
    bool closeAtEnd;
    QStringList expected;
};

QByteArray longHeaderResponse()
{
    // The header line alone is over 70 KiB, so the layer must give up before the blank line that
    // would end the headers.
    return "HTTP/1.1 200 OK\r\nX-Big: "_ba + QByteArray(70 * 1024, 'a') + "\r\n\r\n"_ba;
}

// Headers are reported before the body's framing is judged, so a bad length or chunk gives a
// Headers line and then an Error. The size limit acts on the announcement, before any body byte:
// 16777217 is 16 MiB plus one byte, and the chunk size 1000001 is the same number in hexadecimal.
// A length too long for 64 bits counts as too large, not as malformed. Interim 100 responses leave
// no event, and without pipelining neither do bytes or a close after a complete response.
const Case kCases[] = {
    {"content_length",
     "HTTP/1.1 201 Created\r\nServer: lighttpd\r\nContent-Length: 5\r\n\r\nhello"_ba,
     false,
     {u"Headers 201 [Server: lighttpd|Content-Length: 5]"_s, u"Page 201 hello"_s}},
    {"no_content",
     "HTTP/1.1 204 No Content\r\nETag: \"1\"\r\n\r\n"_ba,
     false,
     {u"Headers 204 [ETag: \"1\"]"_s, u"Page 204 "_s}},
    {"zero_length",
     "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"_ba,
     false,
     {u"Headers 201 [Content-Length: 0]"_s, u"Page 201 "_s}},
    {"order_case_and_folding",
     "HTTP/1.1 200 OK\r\nX-B: 2\r\nx-a:  1 \r\nX-Fold: a\r\n  b\r\ncontent-length: 0\r\n\r\n"_ba,
     false,
     {u"Headers 200 [X-B: 2|x-a: 1|X-Fold: a b|content-length: 0]"_s, u"Page 200 "_s}},
    {"no_reason_bare_lf",
     "HTTP/1.1 200\nContent-Length: 2\n\nok"_ba,
     false,
     {u"Headers 200 [Content-Length: 2]"_s, u"Page 200 ok"_s}},
    {"chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n0123456789\r\n"
     "0\r\nX-Trailer: t\r\n\r\n"_ba,
     false,
     {u"Headers 200 [Transfer-Encoding: chunked]"_s, u"Page 200 hello0123456789"_s}},
    {"chunked_wins_over_length",
     "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"_ba,
     false,
     {u"Headers 200 [Content-Length: 99|Transfer-Encoding: chunked]"_s, u"Page 200 ok"_s}},
    {"ends_at_close",
     "HTTP/1.0 207 Multi-Status\r\n\r\n<xml/>"_ba,
     true,
     {u"Headers 207 []"_s, u"Page 207 <xml/>"_s}},
    {"waits_for_close", "HTTP/1.0 207 Multi-Status\r\n\r\n<xml/>"_ba, false, {u"Headers 207 []"_s}},
    {"unauthorized",
     "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dav\"\r\nContent-Length: 0\r\n\r\n"_ba,
     true,
     {u"Headers 401 [WWW-Authenticate: Basic realm=\"dav\"|Content-Length: 0]"_s, u"Auth 2"_s,
      u"Page 401 "_s}},
    {"interim_continue",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"_ba,
     false,
     {u"Headers 201 [Content-Length: 0]"_s, u"Page 201 "_s}},
    {"once_per_response",
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 500 Oops\r\n\r\n"_ba,
     true,
     {u"Headers 200 [Content-Length: 2]"_s, u"Page 200 ok"_s}},
    {"cut_mid_body",
     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"_ba,
     true,
     {u"Headers 200 [Content-Length: 10]"_s, u"Error %1"_s.arg(HttpErrorCode::IncompleteResponse)}},
    {"cut_in_headers",
     "HTTP/1.1 200 OK\r\nContent-Le"_ba,
     true,
     {u"Error %1"_s.arg(HttpErrorCode::IncompleteResponse)}},
    {"no_response", ""_ba, true, {u"Error %1"_s.arg(HttpErrorCode::NoResponse)}},
    {"malformed_status",
     "HTTP/1.1 abc Nope\r\n\r\n"_ba,
     true,
     {u"Error %1"_s.arg(HttpErrorCode::MalformedResponse)}},
    {"not_http",
     "ICY 200 OK\r\n\r\n"_ba,
     false,
     {u"Error %1"_s.arg(HttpErrorCode::MalformedResponse)}},
    {"header_without_colon",
     "HTTP/1.1 200 OK\r\nbroken\r\n\r\n"_ba,
     false,
     {u"Error %1"_s.arg(HttpErrorCode::MalformedResponse)}},
    {"conflicting_lengths",
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok"_ba,
     false,
     {u"Headers 200 [Content-Length: 2|Content-Length: 3]"_s,
      u"Error %1"_s.arg(HttpErrorCode::MalformedResponse)}},
    {"bad_chunk_size",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"_ba,
     false,
     {u"Headers 200 [Transfer-Encoding: chunked]"_s,
      u"Error %1"_s.arg(HttpErrorCode::MalformedResponse)}},
    {"chunk_overrun",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n"_ba,
     false,
     {u"Headers 200 [Transfer-Encoding: chunked]"_s,
      u"Error %1"_s.arg(HttpErrorCode::MalformedResponse)}},
    {"headers_too_large",
     longHeaderResponse(),
     false,
     {u"Error %1"_s.arg(HttpErrorCode::HeadersTooLarge)}},
    {"endless_status_line",
     QByteArray(65 * 1024, 'H'),
     false,
     {u"Error %1"_s.arg(HttpErrorCode::HeadersTooLarge)}},
    {"announced_body_too_large",
     "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n"_ba,
     false,
     {u"Headers 200 [Content-Length: 16777217]"_s, u"Error %1"_s.arg(HttpErrorCode::BodyTooLarge)}},
    {"chunk_too_large",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\n"_ba,
     false,
     {u"Headers 200 [Transfer-Encoding: chunked]"_s,
      u"Error %1"_s.arg(HttpErrorCode::BodyTooLarge)}},
    {"absurd_length",
     "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"_ba,
     false,
     {u"Headers 200 [Content-Length: 99999999999999999999999]"_s,
      u"Error %1"_s.arg(HttpErrorCode::BodyTooLarge)}},
};

// gtest finds this by argument type, so it must stay in the same namespace as Case. Without it a
// failure would print the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ResponseLayer : public ::testing::TestWithParam<Case>
{};

// How the layer is set for a run of requests on one connection.
struct Mode
{
    bool pipelined = false;
    // Zero means no cut: the first pipelined row below gets its five-byte body whole.
    qint64 bodyLimit = 0;
};

// Feeds the input in pieces of the given sizes, cycling through them.
Recorder feed(const Case& c, const QList<qsizetype>& pieces, Mode mode)
{
    Recorder recorder;
    HttpResponseLayer layer(recorder);
    // Both settings are made before the first byte, so they hold for the whole input.
    layer.setPipelined(mode.pipelined);
    layer.setBodyLimit(mode.bodyLimit);
    qsizetype at = 0;
    for (qsizetype i = 0; at < c.input.size(); ++i) {
        // The last piece is shortened to what is left: 7 bytes in pieces of 3 go in as 3, 3 and 1.
        // The list must not be empty and needs a size above zero, or the loop could not advance.
        // An empty input skips the loop, which leaves "no_response" with nothing but the close.
        const qsizetype size = std::min(pieces.at(i % pieces.size()), c.input.size() - at);
        layer.bytesReceived(QByteArrayView(c.input).sliced(at, size));
        at += size;
    }
    if (c.closeAtEnd)
        layer.connectionClosed();
    return recorder;
}

void expectSameEventsHoweverSplit(const Case& c, Mode mode = {})
{
    // The first split hands over everything in one call; pieces of one byte put a break at every
    // possible place, such as between \r and \n or inside a chunk size.
    QList<QList<qsizetype>> splits = {{c.input.size() + 1}, {1}, {2}, {3}, {7}, {64}};
    // The fixed seed gives the same pieces on every run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (int i = 0; i < 4; ++i) {
        QList<qsizetype> pieces;
        // The upper bound is exclusive: sizes run from 1 to 39 and are never zero.
        for (int k = 0; k < 16; ++k)
            pieces << random.bounded(1, 40);
        splits << pieces;
    }
    for (const QList<qsizetype>& pieces : std::as_const(splits)) {
        const Recorder recorder = feed(c, pieces, mode);
        // A failure here leaves only this helper, so a caller that loops over cases goes on to its
        // next one.
        ASSERT_EQ(recorder.events, c.expected) << "first piece " << pieces.first();
        // Progress adds up to exactly the bodies that PageReceived hands over.
        if (!mode.pipelined) {
            // Left out for pipelined runs, where progressData gathers several bodies and the last
            // count need not cover them all.
            EXPECT_EQ(recorder.progressData.size(), recorder.lastReceived);
        }
        // A body that breaks off can have reported progress without ever becoming a page, so there
        // is nothing to compare it with.
        if (!recorder.pagesContent.isEmpty()) {
            EXPECT_EQ(recorder.progressData, recorder.pagesContent);
        }
    }
}

TEST_P(ResponseLayer, SameEventsHoweverTheBytesAreSplit)
{
    expectSameEventsHoweverSplit(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Responses, ResponseLayer, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Requests sent back to back: each response follows the one before on the same bytes, and a body
// limit cuts a long body however it is framed, reading nothing after it.
TEST(ResponseLayerRuns, PipelinedResponsesAndBodiesCutAtTheLimit)
{
    // A complete response to put behind another: its events show whether the layer read on, and
    // their absence that it stopped.
    const QByteArray tail = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"_ba;
    // A pipelined layer expects another response after each complete one, so a close there is
    // NoResponse. A body that just fits the limit is not cut, and the next response is read. A cut
    // body still arrives as a page, and what follows, even a close, adds no event. In
    // "chunked_cut" the limit of 4 takes abc from the first chunk and d from the second. With a
    // limit set, a huge announced size is no error, since only the allowed part is read.
    const struct
    {
        Mode mode;
        Case c;
    } cases[] = {
        {{true, 0},
         {"pipelined",
          "HTTP/1.1 206 Partial\r\nContent-Length: 5\r\n\r\nhello"
          "HTTP/1.1 204 No Content\r\n\r\n"
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n"_ba +
              tail,
          false,
          {u"Headers 206 [Content-Length: 5]"_s, u"Page 206 hello"_s, u"Headers 204 []"_s,
           u"Page 204 "_s, u"Headers 200 [Transfer-Encoding: chunked]"_s, u"Page 200 ab"_s,
           u"Headers 200 [Content-Length: 2]"_s, u"Page 200 ok"_s}}},
        {{true, 0},
         {"closed_after_the_last",
          tail,
          true,
          {u"Headers 200 [Content-Length: 2]"_s, u"Page 200 ok"_s,
           u"Error %1"_s.arg(HttpErrorCode::NoResponse)}}},
        {{true, 2},
         {"body_exactly_at_the_limit",
          tail + tail,
          false,
          {u"Headers 200 [Content-Length: 2]"_s, u"Page 200 ok"_s,
           u"Headers 200 [Content-Length: 2]"_s, u"Page 200 ok"_s}}},
        {{true, 4},
         {"announced_beyond_any_cap",
          "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999\r\n\r\nabcdefgh"_ba + tail,
          false,
          {u"Headers 200 [Content-Length: 99999999999999999]"_s, u"Page 200 abcd"_s}}},
        {{true, 4},
         {"chunked_cut",
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"
          "FFFFFFFF\r\ndefgh\r\n"_ba,
          true,
          {u"Headers 200 [Transfer-Encoding: chunked]"_s, u"Page 200 abcd"_s}}},
        {{false, 4},
         {"until_close_cut",
          "HTTP/1.0 200 OK\r\n\r\nabcdefgh"_ba,
          true,
          {u"Headers 200 []"_s, u"Page 200 abcd"_s}}},
    };
    for (const auto& [mode, c] : cases) {
        // Names the row in a failure message, as these cases are not separate gtest parameters.
        SCOPED_TRACE(c.name);
        expectSameEventsHoweverSplit(c, mode);
    }
}

TEST(ResponseLayerEvents, ConnectionEventsPassThroughAndFailuresEndTheResponse)
{
    Recorder recorder;
    HttpResponseLayer layer(recorder);
    layer.connectionUp();
    layer.bytesSent(10, 5);
    // The code given here is passed on unchanged and finishes the response, so the valid bytes
    // after it are ignored.
    layer.connectionFailed(1, u"refused"_s);
    // Nothing more for a finished response, not even a second error.
    layer.bytesReceived("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    layer.connectionClosed();
    EXPECT_EQ(recorder.events, (QStringList{u"Connected"_s, u"Sent 10/5"_s, u"Error 1"_s}));
    EXPECT_TRUE(layer.hasFailed());
    EXPECT_EQ(layer.errorCode(), 1);

    // Clears the failure, so the same layer can take another response.
    layer.reset();
    recorder.events.clear();
    layer.bytesReceived("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    // Comes after the response is complete, so it neither adds an event nor turns the success into
    // a failure.
    layer.connectionFailed(2, u"late"_s);
    EXPECT_EQ(recorder.events, (QStringList{u"Headers 201 [Content-Length: 0]"_s, u"Page 201 "_s}));
    EXPECT_TRUE(layer.isComplete());
    EXPECT_EQ(layer.httpStatus(), 201);
}

TEST(ResponseLayerEvents, ProgressCarriesTheAnnouncedTotal)
{
    Recorder recorder;
    HttpResponseLayer layer(recorder);
    layer.bytesReceived("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab");
    // The count runs over the whole body, not over one call: 2 after "ab", then 4 after "cd".
    EXPECT_EQ(recorder.lastReceived, 2);
    EXPECT_EQ(recorder.lastTotal, 4);
    layer.bytesReceived("cd");
    EXPECT_EQ(recorder.lastReceived, 4);
}

TEST(ResponseLayerEvents, BodyGrowingPastTheCapEndsTheResponse)
{
    Recorder recorder;
    HttpResponseLayer layer(recorder);
    // Without a Content-Length the size is unknown in advance, so the limit can only act while the
    // body grows. The 17 pieces of 1 MiB add up to more than it allows.
    layer.bytesReceived("HTTP/1.1 200 OK\r\n\r\n");
    const QByteArray megabyte(1024 * 1024, 'x');
    for (int i = 0; i < 17; ++i)
        layer.bytesReceived(megabyte);
    // For a body without a length a close normally means the page is complete; after the error it
    // must not produce one.
    layer.connectionClosed();
    EXPECT_EQ(recorder.events,
              (QStringList{u"Headers 200 []"_s, u"Error %1"_s.arg(HttpErrorCode::BodyTooLarge)}));
    // Progress must not report more bytes than the limit either.
    EXPECT_LE(recorder.lastReceived, HttpResponseLayer::kMaxBodyBytes);
}

TEST(ResponseLayerEvents, DownloadCompleteFollowsThePageWhenAFileIsSet)
{
    TempHome home;
    Recorder recorder;
    HttpResponseLayer layer(recorder);
    // Set before the first byte arrives. The file is an extra: PageReceived still gets the whole
    // body, and the download event comes after it.
    layer.setDownloadFile(home.path() + u"/page"_s);
    layer.bytesReceived("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(recorder.events, (QStringList{u"Headers 200 [Content-Length: 3]"_s, u"Page 200 abc"_s,
                                            u"Download 200 3"_s}));
    EXPECT_EQ(readFile(home.path() + u"/page"_s), "abc"_ba);
}

} // namespace
