#include "scan/scan_fixture.h"
#include "support/fault_server.h"
#include "support/manual_clock.h"
#include "support/peak_memory.h"
#include "support/webdav/loopback.h"

#include "http/failure_text.h"

#include <QSslCertificate>
#include <QTimer>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"joe"_s;
// A colon and a character beyond ASCII: both must reach the server intact.
const QString kPassword = u"s3cr:t wörd"_s;

// The head of a combined calendar of this program, published at pubDate.
QByteArray ourFile(qint64 pubDate)
{
    return "BEGIN:VCALENDAR\r\nX-WR-CALNAME;VALUE=TEXT:Old Plan\r\nMETHOD:PUBLISH\r\n"
           "X-VT-GMTOFFSET:0\r\nX-VT-PUBDATE;VALUE=TEXT:" +
           QByteArray::number(pubDate) +
           "\r\nPRODID:-//Zozuror\\, LLC//Dizerud 2.0//EN\r\nBEGIN:VEVENT\r\nSUMMARY:a\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

QByteArray foreignFile(const QByteArray& product = "iCal 4.0.3")
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Apple Inc.//" + product +
           "//EN\r\nCALSCALE:GREGORIAN\r\nX-WR-CALNAME:Holidays\r\nBEGIN:VEVENT\r\n"
           "SUMMARY:Day off\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

QByteArray httpAnswer(const QByteArray& statusLine, const QByteArray& body)
{
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray listingOf(const QList<QByteArray>& hrefs)
{
    QByteArray xml = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                     "<D:href>/dav/</D:href></D:response>";
    for (const QByteArray& href : hrefs)
        xml += "<D:response><D:href>" + href + "</D:href></D:response>";
    return httpAnswer("207 Multi-Status", xml + "</D:multistatus>");
}

QByteArray listingOf(const QByteArray& href)
{
    return listingOf(QList<QByteArray>{href});
}

// A folder of calendars "Cal_00" to "Cal_<n-1>", each made by a program of its own number, and
// their rows as the scan of server "Dav" shows them.
struct NumberedFolder
{
    explicit NumberedFolder(int n)
    {
        for (int i = 0; i < n; ++i) {
            const QByteArray name = "Cal_" + QByteArray::number(i).rightJustified(2, '0');
            hrefs << "/dav/" + name + ".ics";
            rows << u"Dav|"_s + QString::fromLatin1(name) + u"|Tool "_s + QString::number(i) +
                        u"|Unknown"_s;
        }
    }

    // The file a GET asks for: "GET /dav/Cal_07.ics ..." is made by "Tool 7".
    static QByteArray fileOf(const QByteArray& request)
    {
        const qsizetype at = request.indexOf("Cal_") + 4;
        return foreignFile("Tool " + QByteArray::number(request.mid(at, 2).toInt()));
    }

    QList<QByteArray> hrefs;
    QStringList rows;
};

// The most this process has held at once, in MiB.
long peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class ScanRealServer : public ScanFixture, public ::testing::WithParamInterface<RealServer::Kind>
{};

// A folder holding a file this program published, a foreign calendar, a file that is no
// calendar and one whose name needs percent-encoding.
TEST_P(ScanRealServer, ListsClassifiesAndDeletes)
{
    if (!RealServer::isInstalled(GetParam()))
        GTEST_SKIP() << "server not installed";
    RealServer server(GetParam(), kUser, kPassword);
    writeFile(server.calFile(u"Holidays.ics"_s), foreignFile());
    writeFile(server.calFile(u"notes.txt"_s), "BEGIN:VCALENDAR but not a calendar file");
    writeFile(server.calFile(u"Old Plan.ics"_s), ourFile(3'900'000'000));
    QString error;
    ASSERT_TRUE(server.start(&error)) << qPrintable(error);

    addServer(u"Dav"_s, server.url(u"/dav/cal/"_s), kUser, kPassword);
    addConfiguration(u"Plan"_s, true, {u"Work"_s}, {u"Dav"_s});
    ASSERT_TRUE(h.main->publisher().DoPublish(u"Plan"_s));

    ASSERT_EQ(scan().UpdateButton_Action(), ServerScan::Result::Done) << qPrintable(h.logText());
    QStringList rows = rowTexts();
    // The local folder first; the server's rows in its own listing order.
    EXPECT_EQ(rows.value(0), u"Local File|Plan|Dizerud 2.0|Auto"_s);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{
                        u"Dav|Holidays|iCal 4.0.3|Unknown"_s, u"Dav|Old Plan|Dizerud 2.0|Unknown"_s,
                        u"Dav|Plan|Dizerud 2.0|Auto"_s, u"Local File|Plan|Dizerud 2.0|Auto"_s}));
    EXPECT_TRUE(scan().statusText().isEmpty());
    EXPECT_EQ(scan().progress(), scan().progressMaximum());

    const auto rowOf = [this](const QString& calendar) {
        for (const ScanRow& row : scan().rows()) {
            if (row.server == u"Dav"_s && row.calendar == calendar)
                return row;
        }
        return ScanRow{};
    };
    EXPECT_EQ(rowOf(u"Old Plan"_s).location, server.url(u"/dav/cal/Old%20Plan.ics"_s));
    EXPECT_EQ(rowOf(u"Old Plan"_s).date, 3'900'000'000.0);
    EXPECT_GT(rowOf(u"Holidays"_s).date, 0); // the listing's time
    EXPECT_GT(rowOf(u"Plan"_s).date, 0);

    h.presenter.answers = {1};
    EXPECT_EQ(scan().DeleteCalButton_Action(rowOf(u"Old Plan"_s).id),
              ServerScan::DeleteResult::Deleted);
    EXPECT_EQ(h.presenter.alerts.last().message,
              u"Delete calendar \"Old Plan\" from server \"Dav?\""_s);
    EXPECT_FALSE(QFile::exists(server.calFile(u"Old Plan.ics"_s)));
    EXPECT_TRUE(QFile::exists(server.calFile(u"Holidays.ics"_s)));
    EXPECT_EQ(rowOf(u"Old Plan"_s).id, 0);
    EXPECT_EQ(scan().rows().size(), 3);

    // Credentials never reach the log.
    const QString log = h.logText();
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QString::fromLatin1((kUser + u':' + kPassword).toUtf8().toBase64())));
}

// More files than go out at once on a connection: each head reaches its own file's row, whatever
// the server makes of requests sent back to back.
TEST_P(ScanRealServer, EveryHeadOfAFullFolderReachesItsOwnRow)
{
    if (!RealServer::isInstalled(GetParam()))
        GTEST_SKIP() << "server not installed";
    RealServer server(GetParam(), kUser, kPassword);
    const NumberedFolder folder(3 * RangedGet::kPipelineDepth + 1);
    for (const QByteArray& href : folder.hrefs)
        writeFile(server.calFile(QString::fromLatin1(href.mid(5))), NumberedFolder::fileOf(href));
    QString error;
    ASSERT_TRUE(server.start(&error)) << qPrintable(error);
    addServer(u"Dav"_s, server.url(u"/dav/cal/"_s), kUser, kPassword);

    ASSERT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
              ServerScan::Result::Done)
        << qPrintable(h.logText());
    QStringList rows = rowTexts();
    rows.sort();
    EXPECT_EQ(rows, folder.rows);
}

std::string serverName(const ::testing::TestParamInfo<RealServer::Kind>& row)
{
    const char* names[] = {"lighttpd", "apache", "sabredav"};
    return names[static_cast<int>(row.param)];
}

INSTANTIATE_TEST_SUITE_P(Servers, ScanRealServer,
                         ::testing::Values(RealServer::Kind::Lighttpd, RealServer::Kind::Apache,
                                           RealServer::Kind::Sabre),
                         serverName);

TEST_F(ScanFixture, HttpsServerIsReachedOnlyWithAVerifiedCertificate)
{
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    LighttpdServer server(kUser, kPassword, true);
    QString error;
    ASSERT_TRUE(server.start(&error)) << qPrintable(error);
    writeFile(server.documentRoot() + u"/dav/cal/Holidays.ics"_s, foreignFile());
    addServer(u"Secure"_s, server.url(u"/dav/cal/"_s, true), kUser, kPassword);

    EXPECT_EQ(scan().UpdateButton_Action({u"Secure"_s, ServerScan::kAllCalendars}),
              ServerScan::Result::ServersFailed);
    EXPECT_EQ(rowTexts(), QStringList{u"Secure|||Not listed"_s});
    // The refusal names the certificate, so the user can tell it is the one they expect.
    const QString why = scan().rows().value(0).failure;
    EXPECT_TRUE(why.startsWith(u"Failure (certificate not verified) on \"Secure\": "_s))
        << qPrintable(why);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(server.certificatePath());
    ASSERT_FALSE(chain.isEmpty());
    EXPECT_TRUE(why.contains(u"SHA-256 "_s + certificateFingerprint(chain.first())))
        << qPrintable(why);

    scan().setExtraCaCertificates(QSslCertificate::fromPath(server.caCertificatePath()));
    EXPECT_EQ(scan().UpdateButton_Action({u"Secure"_s, ServerScan::kAllCalendars}),
              ServerScan::Result::Done);
    EXPECT_EQ(rowTexts(), QStringList{u"Secure|Holidays|iCal 4.0.3|Unknown"_s});
    EXPECT_TRUE(scan().rows().value(0).location.startsWith(u"https://127.0.0.1:"_s));
}

// Fault servers stand in for what real servers will not do on demand; the clock runs fast, so
// a wait of 50 seconds takes less than one.
struct ScanFaults : ScanFixture
{
    ScanFaults() : ScanFixture(60.0) {}
};

// Three servers, the middle one silent: it gets a row saying so, and the others are listed.
TEST_F(ScanFaults, SilentServerIsReportedAndTheOthersAreStillListed)
{
    FaultServer first(FaultServer::Mode::Answer);
    first.answerMethod("PROPFIND"_ba, listingOf("/dav/Work.ics"));
    first.answerMethod("GET"_ba, httpAnswer("200 OK", foreignFile()));
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    FaultServer last(FaultServer::Mode::Answer);
    last.answerMethod("PROPFIND"_ba, listingOf("/dav/Other.ics"));
    last.answerMethod("GET"_ba, httpAnswer("200 OK", foreignFile()));
    addServer(u"A"_s, first.url(), QString(), QString());
    addServer(u"B"_s, silent.url(), QString(), QString());
    addServer(u"C"_s, last.url(), QString(), QString());

    ServerScan::Result nested = ServerScan::Result::Done;
    QTimer::singleShot(0, [&] { nested = scan().UpdateButton_Action(); });
    EXPECT_EQ(scan().UpdateButton_Action(), ServerScan::Result::ServersFailed);
    EXPECT_EQ(nested, ServerScan::Result::Busy);
    EXPECT_EQ(rowTexts(), (QStringList{u"A|Work|iCal 4.0.3|Unknown"_s, u"B|||Not listed"_s,
                                       u"C|Other|iCal 4.0.3|Unknown"_s}));
    EXPECT_TRUE(scan().rows().value(1).failure.startsWith(u"Failure (timeout) on \"B\""_s));
    EXPECT_EQ(scan().statusText(), u"Not listed: B"_s);
    EXPECT_EQ(scan().progress(), scan().progressMaximum());
    EXPECT_TRUE(silent.lastRequest().startsWith("PROPFIND /dav/ HTTP/1.1\r\n"));
    EXPECT_FALSE(silent.lastRequest().contains("Authorization"));
    // A row that names no file cannot be deleted.
    h.presenter.answers = {1};
    EXPECT_EQ(scan().DeleteCalButton_Action(scan().rows().value(1).id),
              ServerScan::DeleteResult::NotFound);
}

TEST_F(ScanFaults, CancelEndsTheScanAtOnce)
{
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    FaultServer later(FaultServer::Mode::Answer, 207);
    addServer(u"A"_s, silent.url(), QString(), QString());
    addServer(u"B"_s, later.url(), QString(), QString());
    QTimer::singleShot(50, [&] { scan().cancel(); });
    EXPECT_EQ(scan().UpdateButton_Action(), ServerScan::Result::Cancelled);
    EXPECT_EQ(scan().statusText(), u"Scan cancelled"_s);
    EXPECT_EQ(later.connections(), 0);
    EXPECT_TRUE(scan().rows().isEmpty());
}

// A listing that is refused is not an empty folder.
TEST_F(ScanFaults, RefusedListingIsReportedWithWhatToDo)
{
    struct Case
    {
        QByteArray statusLine;
        QString expected; // the start of the row's failure
        QByteArray body = "<html>no</html>";
    };
    const Case cases[] = {
        {"401 Unauthorized", u"Failure (401) on \"Dav\": wrong account name or password"_s},
        {"403 Forbidden", u"Failure (403) on \"Dav\": no permission to read"_s},
        {"404 Not Found", u"Failure (404) on \"Dav\": the folder in the server's URL does not "
                          "exist"_s},
        {"500 Internal Server Error", u"Failure (500) on \"Dav\": server error"_s},
        // A listing nested far too deeply to be one.
        {"207 Multi-Status", u"Failure (response too large) on \"Dav\": "_s,
         "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + "<x>"_ba.repeated(100'000)},
    };
    for (const Case& c : cases) {
        FaultServer dav(FaultServer::Mode::Answer);
        dav.answerMethod("PROPFIND"_ba, httpAnswer(c.statusLine, c.body));
        addServer(u"Dav"_s, dav.url(), kUser, u"pw"_s);
        EXPECT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
                  ServerScan::Result::ServersFailed)
            << c.statusLine.toStdString();
        EXPECT_EQ(rowTexts(), QStringList{u"Dav|||Not listed"_s});
        EXPECT_TRUE(scan().rows().value(0).failure.startsWith(c.expected))
            << qPrintable(scan().rows().value(0).failure);
        // Nothing was fetched on the word of a refusal.
        EXPECT_EQ(dav.requests(), 1);
    }
}

// A listing that never ends is cut off while it comes in; the server gets its row.
TEST_F(ScanFaults, EndlessListingIsCutOff)
{
    // Real time: the cap must end it, and a busy sanitizer build may take longer for the cap's
    // sixteen megabytes than a fast clock's listing wait lasts.
    SystemTickClock realTime;
    const std::unique_ptr<ServerScan> realScan = scanOn(realTime);
    FaultServer endless(FaultServer::Mode::Endless, 207);
    addServer(u"Dav"_s, endless.url(), QString(), QString());
    const PeakMemoryGrowth memory;
    EXPECT_EQ(realScan->UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
              ServerScan::Result::ServersFailed);
    EXPECT_LT(memory.bytes(), PeakMemoryGrowth::bound(100 * 1024 * 1024));
    EXPECT_EQ(rowTexts(*realScan), QStringList{u"Dav|||Not listed"_s});
    EXPECT_TRUE(realScan->rows().value(0).failure.startsWith(
        u"Failure (response too large) on \"Dav\": "_s))
        << qPrintable(realScan->rows().value(0).failure);
    EXPECT_EQ(endless.requests(), 1);
}

TEST_F(ScanFaults, ServerThatDoesNotListIsAskedForEveryConfiguration)
{
    FaultServer dav(FaultServer::Mode::Answer);
    dav.answerMethod("PROPFIND"_ba,
                     httpAnswer("405 Method Not Allowed",
                                "<html><body><h1>PROPFIND is not allowed</h1></body></html>"));
    dav.answerMethod("GET"_ba, httpAnswer("206 Partial Content", ourFile(3'900'000'000)));
    addServer(u"Dav"_s, dav.url(u"/dav/my cal/"_s), kUser, u"pw"_s);
    addConfiguration(u"Plan"_s, false, {u"Work"_s}, {u"Dav"_s});

    EXPECT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
              ServerScan::Result::Done);
    // "myCal" does not publish to Dav.
    EXPECT_EQ(rowTexts(), (QStringList{u"Dav|myCal|Dizerud 2.0|Orphaned"_s,
                                       u"Dav|Plan|Dizerud 2.0|Manual - done"_s}));
    const QByteArray get = dav.lastRequest();
    EXPECT_TRUE(get.startsWith("GET /dav/my%20cal/Plan.ics HTTP/1.1\r\n")) << get.toStdString();
    EXPECT_TRUE(get.contains("\r\nRange: bytes=0-300\r\n"));
    EXPECT_TRUE(
        get.contains(QByteArray("\r\nAuthorization: Basic " + "joe:pw"_ba.toBase64() + "\r\n")));
    EXPECT_EQ(scan().progressMaximum(), 10);
}

TEST_F(ScanFaults, SlowHeadIsLeftOutAndTheScanGoesOn)
{
    FaultServer slow(FaultServer::Mode::Answer);
    slow.answerMethod("PROPFIND"_ba, listingOf("/dav/Work.ics"));
    slow.answerMethod("GET"_ba, httpAnswer("200 OK", ourFile(3'900'000'000)), 100);
    FaultServer later(FaultServer::Mode::Answer);
    later.answerMethod("PROPFIND"_ba, listingOf("/dav/Other.ics"));
    later.answerMethod("GET"_ba, httpAnswer("200 OK", foreignFile()));
    addServer(u"A"_s, slow.url(), QString(), QString());
    addServer(u"B"_s, later.url(), QString(), QString());

    // The file left out is counted, and the scan says it is not complete.
    EXPECT_EQ(scan().UpdateButton_Action(), ServerScan::Result::ServersFailed);
    EXPECT_EQ(rowTexts(), (QStringList{u"A|||Not read"_s, u"B|Other|iCal 4.0.3|Unknown"_s}));
    EXPECT_TRUE(scan().rows().value(0).failure.startsWith(
        u"1 file not read: Failure (timeout) on \"A\": no answer within 10 seconds"_s))
        << qPrintable(scan().rows().value(0).failure);
    // Without a password nothing is sent to prove one.
    EXPECT_FALSE(later.lastRequest().contains("Authorization"));
}

// Servers that end connections, ignore the range or frame bodies by the close: every file still
// gets its own head, in the listing's order.
TEST_F(ScanFaults, HeadsSurviveWhatServersDoWithTheirConnections)
{
    // Real time: no wait is meant to run out here, and a busy machine (a megabyte a file, sent
    // and cut off) may take seconds for what a fast clock would count as minutes.
    SystemTickClock realTime;
    const std::unique_ptr<ServerScan> realScan = scanOn(realTime);
    const auto withLength = [](const QByteArray& statusLine, const QByteArray& extraHeader,
                               const QByteArray& body) -> QByteArray {
        return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n" + extraHeader + "\r\n" + body;
    };
    const struct
    {
        const char* what;
        std::function<QByteArray(const QByteArray&)> respond;
        int closeAfter;
        int connections; // listing included; 0: not checked
    } cases[] = {
        {"keeps the connection",
         [&](const QByteArray& r) {
             return withLength("206 Partial Content", {}, NumberedFolder::fileOf(r));
         },
         0, 2},
        {"ends it every third answer",
         [&](const QByteArray& r) {
             return withLength("206 Partial Content", {}, NumberedFolder::fileOf(r));
         },
         3, 0},
        {"says it closes",
         [&](const QByteArray& r) {
             return withLength("200 OK", "Connection: close\r\n", NumberedFolder::fileOf(r));
         },
         1, 0},
        {"ends the body with the connection",
         [](const QByteArray& r) -> QByteArray {
             return "HTTP/1.0 200 OK\r\n\r\n" + NumberedFolder::fileOf(r);
         },
         1, 0},
        {"ignores the range",
         [&](const QByteArray& r) {
             return withLength("200 OK", {},
                               NumberedFolder::fileOf(r) + QByteArray(1024 * 1024, '\n'));
         },
         0, 0},
    };
    const NumberedFolder folder(2 * RangedGet::kPipelineDepth + 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer dav(FaultServer::Mode::Answer);
        dav.answerMethod("PROPFIND"_ba, listingOf(folder.hrefs));
        dav.answerKeepingOpen("GET"_ba, c.respond, c.closeAfter);
        addServer(u"Dav"_s, dav.url(), QString(), QString());
        EXPECT_EQ(realScan->UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
                  ServerScan::Result::Done);
        EXPECT_EQ(rowTexts(*realScan), folder.rows);
        if (c.connections > 0) {
            EXPECT_EQ(dav.connections(), c.connections);
        }
    }
}

// A body that never ends is read no further than a head, however it is framed: the file is
// classified and the process stays small.
TEST_F(ScanFaults, EndlessBodyIsCutAfterItsHead)
{
    const QByteArray file = foreignFile();
    const QByteArray junk = "X-JUNK:" + QByteArray(1017, 'j') + "\r\n";
    const struct
    {
        const char* framing;
        QByteArray head;
        QByteArray piece;
    } cases[] = {
        {"until the close", "HTTP/1.1 200 OK\r\n\r\n" + file, junk},
        {"announced length", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999999\r\n\r\n" + file,
         junk},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
             QByteArray::number(file.size(), 16) + "\r\n" + file + "\r\n",
         QByteArray::number(junk.size(), 16) + "\r\n" + junk + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framing);
        FaultServer dav(FaultServer::Mode::Answer);
        dav.answerMethod("PROPFIND"_ba, listingOf({"/dav/Work.ics", "/dav/Home.ics"}));
        dav.answerEndlessly("GET"_ba, c.head, c.piece);
        addServer(u"Dav"_s, dav.url(), QString(), QString());
        EXPECT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
                  ServerScan::Result::Done);
        EXPECT_EQ(rowTexts(), (QStringList{u"Dav|Work|iCal 4.0.3|Unknown"_s,
                                           u"Dav|Home|iCal 4.0.3|Unknown"_s}));
    }
    EXPECT_LT(peakMemoryMiB(), 100);
}

// A server that lists its folder and then answers no GET costs two waits, not one per file, and
// a cancel ends even those. The files given up are counted, not dropped.
TEST_F(ScanFaults, SilentHeadsAreGivenUpAndCancelEndsThem)
{
    const NumberedFolder folder(10);
    for (const bool cancel : {false, true}) {
        FaultServer dav(FaultServer::Mode::NeverAnswer);
        dav.answerMethod("PROPFIND"_ba, listingOf(folder.hrefs));
        addServer(u"Dav"_s, dav.url(), QString(), QString());
        if (cancel)
            QTimer::singleShot(50, [&] { scan().cancel(); });
        EXPECT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
                  cancel ? ServerScan::Result::Cancelled : ServerScan::Result::ServersFailed);
        EXPECT_EQ(rowTexts(), cancel ? QStringList() : QStringList{u"Dav|||Not read"_s});
        if (!cancel) {
            EXPECT_TRUE(scan().rows().value(0).failure.startsWith(
                u"10 files not read: Failure (timeout) on \"Dav\": no answer within 10 seconds"_s))
                << qPrintable(scan().rows().value(0).failure);
        }
        EXPECT_EQ(dav.connections(), cancel ? 2 : 1 + RangedGet::kGiveUpAfter);
    }
}

// The heads of a server end at the scan's end for it, not at the end of a wait that began
// before: the program's clock stops exactly there.
TEST(RangedGetEnd, NoWaitRunsPastTheEnd)
{
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    ManualTickClock clock;
    RangedGet heads(clock);
    const qint64 end = clock.ticks() + ServerScan::kGetWaitTicks / 2;
    int answers = 0;
    heads.getAll(
        {QUrl(silent.url(u"/dav/a.ics"_s)), QUrl(silent.url(u"/dav/b.ics"_s))}, "bytes=0-99"_ba, {},
        ServerScan::kGetWaitTicks, [&answers](qsizetype, const RangedGet::Result&) { ++answers; },
        {}, end);
    EXPECT_EQ(clock.ticks(), end);
    EXPECT_EQ(answers, 0);
}

// A listing may name files anywhere; the password goes only to the folder's own members, and
// only they can be deleted.
TEST_F(ScanFaults, ListingCannotSendRequestsOutsideTheFolder)
{
    FaultServer elsewhere(FaultServer::Mode::Answer, 200, foreignFile());
    FaultServer dav(FaultServer::Mode::Answer);
    const QByteArray hrefs[] = {"/dav/cal/",
                                "/private/other-user/x.ics",
                                "../x.ics",
                                "/dav/%2E%2E/%2E%2E/x.ics",
                                "/dav/cal/sub/x.ics",
                                "/dav/cal/..%2Fx.ics",
                                elsewhere.url(u"/dav/cal/x.ics"_s).toUtf8(),
                                "/dav/cal/Work.ics"};
    QByteArray listing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    for (const QByteArray& href : hrefs)
        listing += "<D:response><D:href>" + href + "</D:href></D:response>";
    dav.answerMethod("PROPFIND"_ba, httpAnswer("207 Multi-Status", listing + "</D:multistatus>"));
    dav.answerMethod("GET"_ba, httpAnswer("206 Partial Content", foreignFile()));
    dav.answerMethod("DELETE"_ba, httpAnswer("204 No Content", {}));
    addServer(u"Dav"_s, dav.url(u"/dav/cal/"_s), kUser, u"pw"_s);

    EXPECT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
              ServerScan::Result::Done);
    EXPECT_EQ(rowTexts(), QStringList{u"Dav|Work|iCal 4.0.3|Unknown"_s});
    EXPECT_EQ(dav.requestLines(),
              (QList<QByteArray>{"PROPFIND /dav/cal/ HTTP/1.1", "GET /dav/cal/Work.ics HTTP/1.1"}));
    EXPECT_EQ(elsewhere.connections(), 0);
    EXPECT_TRUE(h.logText().contains(
        u"*** outside the server's folder, left alone: /private/other-user/x.ics"_s));

    // The question names the very file, server and folder included.
    h.presenter.answers = {1};
    EXPECT_EQ(scan().DeleteCalButton_Action(scan().rows().value(0).id),
              ServerScan::DeleteResult::Deleted);
    EXPECT_EQ(h.presenter.alerts.last().message2,
              u"The file "_s + dav.url(u"/dav/cal/Work.ics"_s) + u" is removed from the server."_s);
    EXPECT_EQ(dav.requestLines().last(), "DELETE /dav/cal/Work.ics HTTP/1.1");
}

// Heads that each take nearly their whole wait add up; past the server's own deadline the scan
// says so and goes on to the next server.
TEST_F(ScanFaults, ServerThatTakesTooLongIsLeftForTheNext)
{
    FaultServer slow(FaultServer::Mode::NeverAnswer);
    QByteArray listing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    for (int i = 0; i < 30; ++i)
        listing +=
            "<D:response><D:href>/dav/f" + QByteArray::number(i) + ".ics</D:href></D:response>";
    slow.answerMethod("PROPFIND"_ba, httpAnswer("207 Multi-Status", listing + "</D:multistatus>"));
    FaultServer later(FaultServer::Mode::Answer);
    later.answerMethod("PROPFIND"_ba, listingOf("/dav/Other.ics"));
    later.answerMethod("GET"_ba, httpAnswer("200 OK", foreignFile()));
    addServer(u"A"_s, slow.url(), QString(), QString());
    addServer(u"B"_s, later.url(), QString(), QString());
    scan().setServerWaitTicks(2 * ServerScan::kGetWaitTicks);

    EXPECT_EQ(scan().UpdateButton_Action(), ServerScan::Result::ServersFailed);
    // A was listed: its rows count the files not read, by reason (a head's own wait, then the
    // server's), 30 in all.
    QStringList rows = rowTexts();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.takeLast(), u"B|Other|iCal 4.0.3|Unknown"_s);
    EXPECT_EQ(rows, QStringList(rows.size(), u"A|||Not read"_s));
    qsizetype notRead = 0;
    for (qsizetype i = 0; i < rows.size(); ++i)
        notRead += scan().rows().value(i).failure.section(u' ', 0, 0).toLongLong();
    EXPECT_EQ(notRead, 30);
    const QString last = scan().rows().value(rows.size() - 1).failure;
    EXPECT_TRUE(last.contains(
        u"Failure (timeout) on \"A\": its answers took longer than 20 seconds in all"_s))
        << qPrintable(last);
    EXPECT_EQ(scan().statusText(), u"Not all files read: A"_s);
}

// The files of a listed server each give a row or are counted, with the reason, in a row of the
// server's own; such a scan is no success.
TEST_F(ScanFaults, EveryListedFileIsARowOrCountedWithItsReason)
{
    // Real time: no wait is meant to run out, however busy the machine.
    SystemTickClock realTime;
    const std::unique_ptr<ServerScan> realScan = scanOn(realTime);
    const NumberedFolder folder(10);
    const struct
    {
        const char* what;
        std::function<QByteArray(const QByteArray&)> respond; // one answer a connection
        QStringList rows;                                     // of files, before the server's
        QString failure;
    } cases[] = {
        {"refuses every other head",
         [](const QByteArray& r) -> QByteArray {
             const int i = r.mid(r.indexOf("Cal_") + 4, 2).toInt();
             return i % 2 ? httpAnswer("403 Forbidden", "<html>no</html>")
                          : httpAnswer("206 Partial Content", NumberedFolder::fileOf(r));
         },
         {u"Dav|Cal_00|Tool 0|Unknown"_s, u"Dav|Cal_02|Tool 2|Unknown"_s,
          u"Dav|Cal_04|Tool 4|Unknown"_s, u"Dav|Cal_06|Tool 6|Unknown"_s,
          u"Dav|Cal_08|Tool 8|Unknown"_s},
         u"5 files not read: Failure (403) on \"Dav\": no permission to read"_s},
        {"closes before it answers",
         [](const QByteArray&) { return QByteArray(); },
         {},
         u"10 files not read: Failure (no response) on \"Dav\": the server closed the connection"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer dav(FaultServer::Mode::NeverAnswer);
        dav.answerMethod("PROPFIND"_ba, listingOf(folder.hrefs));
        dav.answerKeepingOpen("GET"_ba, c.respond, 1);
        addServer(u"Dav"_s, dav.url(), QString(), QString());
        EXPECT_EQ(realScan->UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
                  ServerScan::Result::ServersFailed);
        EXPECT_EQ(rowTexts(*realScan), c.rows + QStringList{u"Dav|||Not read"_s});
        const QString failure = realScan->rows().value(c.rows.size()).failure;
        EXPECT_TRUE(failure.startsWith(c.failure)) << qPrintable(failure);
        EXPECT_EQ(realScan->statusText(), u"Not all files read: Dav"_s);
    }
}

// A listing answered with success but not readable as one is a failure of that server, not an
// empty folder: nothing is guessed or fetched on its word.
TEST_F(ScanFaults, UnreadableListingIsAFailureWithItsReason)
{
    const QByteArray entry = "<D:response><D:href>/dav/Work.ics</D:href></D:response>";
    const struct
    {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"expanding entities",
         "<?xml version=\"1.0\"?><!DOCTYPE D:multistatus [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
         "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/&c;.ics</D:href>"
         "</D:response></D:multistatus>"},
        {"bad UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">"
                      "<D:response><D:href>/dav/\xff\xfe.ics</D:href></D:response>"
                      "</D:multistatus>"},
        {"XML of another kind", "<?xml version=\"1.0\"?><feed><entry>/dav/Work.ics</entry></feed>"},
        {"cut off", "<D:multistatus xmlns:D=\"DAV:\">" + entry + "<D:response><D:hr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultServer dav(FaultServer::Mode::Answer, 200, foreignFile());
        dav.answerMethod("PROPFIND"_ba, httpAnswer("207 Multi-Status", c.body));
        addServer(u"Dav"_s, dav.url(), QString(), QString());
        EXPECT_EQ(scan().UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}),
                  ServerScan::Result::ServersFailed);
        EXPECT_EQ(rowTexts(), QStringList{u"Dav|||Not listed"_s});
        const QString failure = scan().rows().value(0).failure;
        EXPECT_TRUE(failure.startsWith(u"Failure (unreadable listing) on \"Dav\": the server's "
                                       "answer to the listing is no WebDAV listing ("_s))
            << qPrintable(failure);
        EXPECT_EQ(dav.requests("GET"_ba), 0);
    }
}

// A clock that runs in real time and can be put forward, as a busy machine does to a process
// that waits for its turn.
class SteppedClock final : public TickClock
{
public:
    qint64 ticks() const override { return m_real.ticks() + m_step; }
    QDateTime now() const override { return m_real.now(); }
    void waitForEvents(qint64 untilTick) override { m_real.waitForEvents(untilTick - m_step); }
    void step(qint64 ticks) { m_step += ticks; }

private:
    SystemTickClock m_real;
    qint64 m_step = 0;
};

// Puts the clock past the server's end once so many files are read.
class StepAfterFiles final : public ServerScanView
{
public:
    StepAfterFiles(SteppedClock& clock, qsizetype files) : m_clock(clock), m_files(files) {}
    void setFilesRead(const QString&, qsizetype read, qsizetype) override
    {
        if (read == m_files)
            m_clock.step(ServerScan::kServerWaitTicks);
    }

private:
    SteppedClock& m_clock;
    qsizetype m_files;
};

// The server's time runs out after some of its files: those read are rows, the rest are counted,
// and nothing says the server was not listed. Time that runs out only after the last file is
// read costs nothing.
TEST_F(ScanFixture, ServerTimeEndsOnlyTheFilesNotReadYet)
{
    const NumberedFolder folder(3);
    const struct
    {
        qsizetype readBeforeTheEnd;
        ServerScan::Result result;
        QStringList rows;
    } cases[] = {
        {3, ServerScan::Result::Done, folder.rows},
        {1, ServerScan::Result::ServersFailed, {folder.rows.first(), u"Dav|||Not read"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readBeforeTheEnd);
        FaultServer dav(FaultServer::Mode::NeverAnswer);
        dav.answerMethod("PROPFIND"_ba, listingOf(folder.hrefs));
        // One answer a connection: the next file is asked for only once the last is read.
        dav.answerKeepingOpen("GET"_ba, [](const QByteArray& r) {
            return httpAnswer("200 OK", NumberedFolder::fileOf(r));
        });
        addServer(u"Dav"_s, dav.url(), QString(), QString());
        SteppedClock clock;
        const std::unique_ptr<ServerScan> stepped = scanOn(clock);
        StepAfterFiles view(clock, c.readBeforeTheEnd);
        stepped->setView(&view);

        EXPECT_EQ(stepped->UpdateButton_Action({u"Dav"_s, ServerScan::kAllCalendars}), c.result);
        EXPECT_EQ(rowTexts(*stepped), c.rows);
        if (c.result != ServerScan::Result::Done) {
            EXPECT_TRUE(stepped->rows().last().failure.startsWith(
                u"2 files not read: Failure (timeout) on \"Dav\": its answers took longer than "
                "120 seconds in all"_s))
                << qPrintable(stepped->rows().last().failure);
        }
    }
}

TEST_F(ScanFaults, DeletionIsJudgedByTheAnswer)
{
    struct Case
    {
        FaultServer::Mode mode;
        int status;
        ServerScan::DeleteResult result;
        QString statusText;
        QByteArray body{};
    };
    const Case cases[] = {
        {FaultServer::Mode::Answer, 204, ServerScan::DeleteResult::Deleted, QString()},
        {FaultServer::Mode::Answer, 405, ServerScan::DeleteResult::Refused,
         u"Unable to delete. Failure (405) on \"Dav\": the server does not allow this there "
         "(method not allowed): the folder may be read-only, or the URL may not name a WebDAV "
         "folder"_s},
        {FaultServer::Mode::NeverAnswer, 0, ServerScan::DeleteResult::TimedOut,
         u"Failure (timeout) on \"Dav\": no answer within 10 seconds: check that the server is "
         "running and reachable"_s},
        // A 207 is judged by what it holds: here the file was locked and stayed.
        {FaultServer::Mode::Answer, 207, ServerScan::DeleteResult::Refused,
         u"Unable to delete. Failure (423) on \"Dav\": the file is locked on the server: try "
         "again later"_s,
         FaultServer::multiStatus("423 Locked")},
        {FaultServer::Mode::Answer, 207, ServerScan::DeleteResult::Deleted, QString(),
         FaultServer::multiStatus("204 No Content")},
    };
    for (const Case& c : cases) {
        FaultServer dav(c.mode, c.status, c.body);
        addServer(u"Dav"_s, dav.url(u"/dav/my cal/"_s), kUser, u"pw"_s);
        h.presenter.answers = {1};
        EXPECT_EQ(scan().deleteCalendar(u"Dav"_s, u"Work"_s), c.result) << c.status;
        EXPECT_EQ(scan().statusText(), c.statusText);
        EXPECT_EQ(dav.lastRequest(),
                  "DELETE /dav/my%20cal/Work.ics HTTP/1.1\r\nHost: 127.0.0.1:" +
                      QByteArray::number(dav.port()) + "\r\nAuthorization: Basic " +
                      "joe:pw"_ba.toBase64() +
                      "\r\nConnection: close\r\nUser-Agent: Dizerud " DIZERUD_SHORT_VERSION
                      "\r\n\r\n");
    }

    addServer(u"Closed"_s, u"http://127.0.0.1:"_s + QString::number(freeLoopbackPort()) + u"/"_s,
              QString(), QString());
    h.presenter.answers = {1};
    EXPECT_EQ(scan().deleteCalendar(u"Closed"_s, u"Work"_s),
              ServerScan::DeleteResult::ConnectionFailed);
    EXPECT_TRUE(scan().statusText().startsWith(
        u"Failure (connection refused) on \"Closed\": nothing answers at that address"_s))
        << qPrintable(scan().statusText());

    // Not confirmed: nothing is sent.
    FaultServer untouched(FaultServer::Mode::Answer, 204);
    addServer(u"Dav"_s, untouched.url(), QString(), QString());
    h.presenter.answers = {0};
    EXPECT_EQ(scan().deleteCalendar(u"Dav"_s, u"Work"_s), ServerScan::DeleteResult::NotConfirmed);
    EXPECT_EQ(untouched.connections(), 0);
    EXPECT_EQ(scan().deleteCalendar(u"Nowhere"_s, u"Work"_s), ServerScan::DeleteResult::NotFound);
}

TEST_F(ScanFixture, LocalFilesAloneAreReadAndDeleted)
{
    FaultServer dav(FaultServer::Mode::Answer, 207);
    addServer(u"Dav"_s, dav.url(), QString(), QString());
    const QString folder = h.home.dataDir();
    writeFile(folder + u"/Upper.ICS"_s, ourFile(3'900'000'000));
    writeFile(folder + u"/Holidays.ics"_s, foreignFile());
    writeFile(folder + u"/notes.txt"_s, "BEGIN:VCALENDAR\n");
    QDir().mkpath(folder + u"/folder.ics"_s);
    // An unreadable file is passed over; the scan reads the others.
    QFile::link(folder + u"/missing"_s, folder + u"/broken.ics"_s);

    EXPECT_EQ(scan().UpdateButton_Action({ServerScan::kLocalFiles, ServerScan::kAllCalendars}),
              ServerScan::Result::Done);
    EXPECT_EQ(dav.connections(), 0);
    EXPECT_EQ(scan().progressMaximum(), 20);
    QStringList rows = rowTexts();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{u"Local File|Holidays|iCal 4.0.3|Unknown"_s,
                                 u"Local File|Upper|Dizerud 2.0|Unknown"_s}));

    EXPECT_EQ(scan().UpdateButton_Action({ServerScan::kLocalFiles, u"upper"_s}),
              ServerScan::Result::Done);
    ASSERT_EQ(rowTexts(), QStringList{u"Local File|Upper|Dizerud 2.0|Unknown"_s});
    h.presenter.answers = {1};
    EXPECT_EQ(scan().DeleteCalButton_Action(scan().rows().first().id),
              ServerScan::DeleteResult::Deleted);
    EXPECT_EQ(h.presenter.alerts.last().message, u"Delete "_s + folder + u"/Upper.ICS?"_s);
    EXPECT_EQ(h.presenter.alerts.last().message2,
              u"This is the local copy of that combined calendar."_s);
    EXPECT_EQ(h.presenter.alerts.last().caption, u"Delete"_s);
    EXPECT_FALSE(QFile::exists(folder + u"/Upper.ICS"_s));
    EXPECT_TRUE(scan().rows().isEmpty());

    // A name is never a way out of the folder.
    h.presenter.answers = {1};
    writeFile(h.home.path() + u"/data/outside.ics"_s, foreignFile());
    EXPECT_EQ(scan().deleteCalendar(ServerScan::kLocalFile, u"../outside"_s),
              ServerScan::DeleteResult::NotFound);
    EXPECT_TRUE(QFile::exists(h.home.path() + u"/data/outside.ics"_s));
}

} // namespace
