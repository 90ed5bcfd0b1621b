/*
 * Uploads a calendar file through WebDavFolder to a real lighttpd or to a server with scripted
 * faults, then checks the verdict, the status shown, the log and what the server holds afterwards.
 * A test usually starts its server, builds a Harness, adds a record with the server's URL and
 * calls upload, which blocks until the outcome is known. The Harness owns the home folder, clock,
 * log, status line and socket that its uploads share. Tables of cases drive the parameterised
 * tests, and a fast clock shortens the waits.
 */
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "http/tls_trust.h"
#include "plist/plist_value.h"
#include "servers/webdav_folder.h"
#include "support/fake_presenter.h"
#include "support/fault_server.h"
#include "support/manual_clock.h"
#include "support/peak_memory.h"
#include "support/status_match.h"
#include "support/temp_home.h"
#include "support/webdav/lighttpd_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"joe"_s;
// A colon and a character beyond ASCII: both must survive the trip to the server.
const QString kPassword = u"s3cr:t wörd"_s;
// Serves twice: the local file is Work.ics in the data folder, and the upload stores it under the
// same name on the server.
const QString kName = u"Work"_s;

// A calendar with multi-byte characters: Content-Length must count bytes, not characters.
QByteArray calendarBytes()
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"_ba;
    // In each event the accented letter takes two bytes and the euro sign three, so the text has 3
    // bytes more than characters per event, and 60 more over the 20 events. A length counted in
    // characters would come out 60 short.
    for (int i = 0; i < 20; ++i)
        text += "BEGIN:VEVENT\r\nSUMMARY:Caf\xc3\xa9 \xe2\x82\xac " + QByteArray::number(i) +
                "\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// One upload's world: a clock running `speed` times real time (so a 90-second wait is short),
// a log that is on, the status line, and the socket.
struct Harness
{
    explicit Harness(std::unique_ptr<TickClock> tickClock)
        : clock(std::move(tickClock)), log(home.path() + u"/Dizerud_logfile"_s, *clock, u"2.0"_s),
          status(*clock, log, presenter, current), io{socket, log, *clock, &status}
    {
        // expectNoSecretsShown needs a log with text in it and fails on an empty one.
        log.g_debugFlag = true;
        current.g_currentCalendarName = kName;
        current.g_calendarsDict = PlistDict::create();
        // The configuration needs a dictionary of its own, because the text of a status ends up
        // there under "status"; CancelWhileWaitingDisconnectsAtOnce reads it back.
        current.g_calendarsDict->set(kName, PlistDict::create());
        writeFile(filePath(), calendarBytes());
    }
    // At the default of 60 a 90-second wait takes 1.5 real seconds, at 1200 it takes 75 ms, and at
    // 1 the full 90 seconds.
    explicit Harness(double speed = 60) : Harness(std::make_unique<SystemTickClock>(speed)) {}

    QString filePath() const { return home.dataDir() + u'/' + kName + u".ics"_s; }

    void addServer(const QString& serverName, const QString& url, const QString& user = kUser)
    {
        // The password is not part of the record; upload hands it over separately.
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, url);
        record->set(u"userName"_s, user);
        servers.set(serverName, record);
    }

    // Passing std::nullopt means that there is no password at all, which is a case of its own and
    // ends in "Failure (no password)".
    UploadResult upload(const QString& serverName,
                        const std::optional<QString>& password = kPassword)
    {
        // UploadFile gets the whole dictionary and writes to it: afterwards the record of a server
        // that answered holds its name under "ServerHeader".
        return uploader.UploadFile(io, {kName, filePath(), serverName, password}, servers);
    }

    QByteArray logText() const { return readFile(log.path()); }

    // Neither the password nor any form of the credentials may be written anywhere we show.
    void expectNoSecretsShown(const QString& password = kPassword) const
    {
        const QByteArray text = logText();
        // An empty log would let the searches below pass without checking anything. The ASSERT
        // leaves this method only, so the calling test goes on after the failure.
        ASSERT_FALSE(text.isEmpty());
        // Basic authentication sends user:password in base64, so that joined form is searched for
        // as well. The header's name is in the list because it would give away a logged header
        // line.
        const QList<QByteArray> secrets = {password.toUtf8(), password.toUtf8().toBase64(),
                                           (kUser + u':' + password).toUtf8().toBase64(),
                                           "Authorization"_ba};
        for (const QByteArray& secret : secrets) {
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
            for (const QString& shown : presenter.statuses)
                EXPECT_FALSE(shown.toUtf8().contains(secret));
        }
    }

    // Members are initialised in the order they are declared, whatever the constructor's list
    // says. log takes its path from home and needs the clock, status needs the log, and io is
    // built from socket, log, clock and status, so moving one up can hand out an object that does
    // not exist yet.
    TempHome home;
    // Held by pointer so that a test can put in a ManualTickClock in place of the SystemTickClock.
    std::unique_ptr<TickClock> clock;
    FakePresenter presenter;
    DiagnosticLog log;
    CurrentConfiguration current;
    StatusLine status;
    MyHTTPSocket socket;
    DestinationIo io;
    WebDavFolder uploader;
    PlistDict servers;
};

// Runs the event loop until cond holds or two seconds pass.
template <typename Cond> bool eventually(Cond cond)
{
    const QDeadlineTimer deadline(2000);
    while (!cond() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met in the last pass counts even though the time is up.
    return cond();
}

// ---- real server ----------------------------------------------------------------------------

struct LighttpdCase
{
    const char* name;
    QString urlPath;  // the server's URL path
    QString password; // what the program sends
    bool tls;
    bool trustTestCa;
    QString host;     // in the URL; the certificate names 127.0.0.1 only
    QString existing; // on the server before the upload: "file", "folder" or "no_folder"
    QString expectedStatus;
    // 0 where the connection fails before any HTTP answer, as with a certificate that is not
    // verified.
    int expectedHttpStatus;
};

// The last two rows separate the two certificate checks: tls_untrusted_ca uses the right host but
// does not trust the CA, while tls_wrong_host_name trusts the CA but asks for localhost, which the
// certificate does not name.
const LighttpdCase kLighttpdCases[] = {
    {"created", u"/dav/cal/"_s, kPassword, false, false, u"127.0.0.1"_s, u""_s, u"Success"_s, 201},
    {"overwritten", u"/dav/cal/"_s, kPassword, false, false, u"127.0.0.1"_s, u"file"_s,
     u"Success"_s, 204},
    {"blank_in_path", u"/dav/my cal/"_s, kPassword, false, false, u"127.0.0.1"_s, u""_s,
     u"Success"_s, 201},
    {"wrong_password", u"/dav/cal/"_s, u"wrong"_s, false, false, u"127.0.0.1"_s, u""_s,
     u"Failure (401)"_s, 401},
    {"read_only", u"/dav/ro/"_s, kPassword, false, false, u"127.0.0.1"_s, u""_s, u"Failure (403)"_s,
     403},
    {"target_is_a_folder", u"/dav/cal/"_s, kPassword, false, false, u"127.0.0.1"_s, u"folder"_s,
     u"Failure (405)"_s, 405},
    {"missing_parent", u"/dav/none/"_s, kPassword, false, false, u"127.0.0.1"_s, u"no_folder"_s,
     u"Failure (409)"_s, 409},
    {"tls_trusted", u"/dav/cal/"_s, kPassword, true, true, u"127.0.0.1"_s, u""_s, u"Success"_s,
     201},
    {"tls_untrusted_ca", u"/dav/cal/"_s, kPassword, true, false, u"127.0.0.1"_s, u""_s,
     u"Failure (certificate not verified)"_s, 0},
    {"tls_wrong_host_name", u"/dav/cal/"_s, kPassword, true, true, u"localhost"_s, u""_s,
     u"Failure (certificate not verified)"_s, 0},
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in its
// messages instead of a dump of the bytes.
void PrintTo(const LighttpdCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadToLighttpd : public ::testing::TestWithParam<LighttpdCase>
{};

TEST_P(UploadToLighttpd, JudgesTheAnswerAndLeavesTheServerAsExpected)
{
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    const LighttpdCase& c = GetParam();
    LighttpdServer server(kUser, kPassword, c.tls);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    const QString folder = server.documentRoot() + c.urlPath;
    // missing_parent leaves the folder out, so the PUT has no place to store its file and is
    // answered with 409.
    if (c.existing != u"no_folder"_s)
        QDir().mkpath(folder);
    const QString remote = folder + kName + u".ics"_s;
    if (c.existing == u"file"_s)
        writeFile(remote, "old"_ba);
    // A folder now sits at the very path the file should get, which leads to the 405.
    if (c.existing == u"folder"_s)
        QDir().mkpath(remote);
    // Null means that no regular file was there, and a folder counts as none. After a failed
    // upload this decides whether no file may have appeared or the old bytes must still be there.
    const QByteArray before = QFileInfo(remote).isFile() ? readFile(remote) : QByteArray();

    Harness h;
    if (c.trustTestCa)
        h.socket.setExtraCaCertificates(QSslCertificate::fromPath(server.caCertificatePath()));
    const quint16 port = c.tls ? server.tlsPort() : server.port();
    // Put together by hand and not with server.url, because the row chooses the host name.
    h.addServer(u"Home"_s, (c.tls ? u"https://"_s : u"http://"_s) + c.host + u':' +
                               QString::number(port) + c.urlPath);

    const UploadResult result = h.upload(u"Home"_s, c.password);

    EXPECT_TRUE(statusIs(result.statusText, c.expectedStatus));
    // The last status the user saw must agree with the result handed back to the caller.
    EXPECT_TRUE(statusIs(h.presenter.statuses.last(), c.expectedStatus));
    EXPECT_EQ(result.httpStatus, c.expectedHttpStatus);
    EXPECT_EQ(result.succeeded(), c.expectedStatus == u"Success"_s);
    if (result.succeeded())
        EXPECT_EQ(readFile(remote), calendarBytes());
    else if (before.isNull())
        EXPECT_FALSE(QFileInfo(remote).isFile());
    else
        EXPECT_EQ(readFile(remote), before);
    if (c.expectedHttpStatus != 0) {
        // Any complete answer names the server, which is remembered for the record.
        EXPECT_TRUE(result.serverHeaderChanged);
        EXPECT_TRUE(h.servers.dict(u"Home"_s)
                        ->value(u"ServerHeader"_s)
                        .toString()
                        .startsWith(u"lighttpd"_s));
    }
    h.expectNoSecretsShown();
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadToLighttpd, ::testing::ValuesIn(kLighttpdCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Several of the socket's chunks, each line numbered, so a lost, doubled or reordered piece shows.
QByteArray largeCalendar()
{
    QByteArray text = "BEGIN:VCALENDAR\r\n"_ba;
    // Stops at the first size of 5243213 bytes or more; the closing line then adds 15.
    for (int i = 0; text.size() < 5 * 1024 * 1024 + 333; ++i)
        text += "DESCRIPTION:line " + QByteArray::number(i) + "\r\n";
    return text + "END:VCALENDAR\r\n";
}

// A lighttpd with an older copy of the calendar already published.
struct PublishedOnLighttpd
{
    explicit PublishedOnLighttpd(bool secure) : server(kUser, kPassword, secure), tls(secure) {}

    // Call before the upload, since it also adds the "Home" record to h. Failure is reported by
    // the return value because the ASSERT macros work only in functions that return void; callers
    // wrap the call in ASSERT_TRUE to stop there.
    bool start(Harness& h)
    {
        QString error;
        if (!server.start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        QDir().mkpath(server.documentRoot() + u"/dav/cal"_s);
        writeFile(remote(), "old"_ba);
        // Done for plain connections too, where no certificate is checked.
        h.socket.setExtraCaCertificates(QSslCertificate::fromPath(server.caCertificatePath()));
        h.addServer(u"Home"_s, server.url(u"/dav/cal/"_s, tls));
        return true;
    }
    QString remote() const { return server.documentRoot() + u"/dav/cal/"_s + kName + u".ics"_s; }

    LighttpdServer server;
    bool tls;
};

class LargeUpload : public ::testing::TestWithParam<bool>
{};

TEST_P(LargeUpload, ArrivesIntact)
{
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    Harness h;
    PublishedOnLighttpd published(GetParam());
    ASSERT_TRUE(published.start(h));
    const QByteArray content = largeCalendar();
    // Replaces the small calendar that the Harness constructor wrote to the same path.
    writeFile(h.filePath(), content);

    const UploadResult result = h.upload(u"Home"_s);

    EXPECT_TRUE(statusIs(result.statusText, u"Success"_s)) << result.statusText.toStdString();
    // Compared inside EXPECT_TRUE so that a mismatch prints a boolean and not two texts of 5 MB.
    EXPECT_TRUE(readFile(published.remote()) == content);
    EXPECT_TRUE(
        h.logText().contains(QByteArray("Content-Length: " + QByteArray::number(content.size()))));
}

INSTANTIATE_TEST_SUITE_P(Connections, LargeUpload, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "tls" : "plain"; });

struct ChangeCase
{
    const char* name;
    qint64 sizeChange; // applied to the local file once the first bytes are out
};

// The large calendar has at least 5243228 bytes, so taking off 5 MiB (5242880) leaves about 350,
// fewer than the 4096 that must be out before the change is made. The one-byte rows hold the
// smallest changes that have to be noticed.
const ChangeCase kChangeCases[] = {
    {"grows_by_one_byte", 1},
    {"grows_a_lot", 3 * 1024 * 1024},
    {"shrinks_by_one_byte", -1},
    {"shrinks_below_what_was_sent", -5 * 1024 * 1024},
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileChangesDuringUpload : public ::testing::TestWithParam<ChangeCase>
{};

TEST_P(FileChangesDuringUpload, FailsAndLeavesThePublishedFile)
{
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    const ChangeCase& c = GetParam();
    Harness h;
    PublishedOnLighttpd published(false);
    ASSERT_TRUE(published.start(h));
    const QByteArray content = largeCalendar();
    writeFile(h.filePath(), content);
    bool changed = false;
    // Runs inside h.upload, whenever the socket reports progress. changed becomes true only when
    // the resize succeeds, so the file is altered once and a failed resize is tried again at the
    // next report.
    QObject::connect(&h.socket, &MyHTTPSocket::SendProgress, &h.socket, [&](qint64 sent, qint64) {
        // Past the request head of the folder's PROPFIND and the PUT's: into the body.
        if (!changed && sent > 4096)
            changed = QFile::resize(h.filePath(), content.size() + c.sizeChange);
    });

    const UploadResult result = h.upload(u"Home"_s);

    // Without this, a failure with some other cause could not be told from one brought about by
    // the resize.
    EXPECT_TRUE(changed);
    EXPECT_TRUE(statusIs(result.statusText, u"Failure (file changed while sending)"_s))
        << result.statusText.toStdString();
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_TRUE(statusIs(h.presenter.statuses.last(), u"Failure (file changed while sending)"_s));
    // Neither the old size's worth of the new file nor a cut piece of it replaced the old one.
    EXPECT_EQ(readFile(published.remote()), "old"_ba);
    h.expectNoSecretsShown();
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChangesDuringUpload, ::testing::ValuesIn(kChangeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The certificate a user trusted for one server goes with that server's every upload, however
// many uploads to others come between on the same socket.
TEST(UploadToLighttpdTrusted, TheServersOwnCertificateServesEveryUpload)
{
    LighttpdServer secure(kUser, kPassword, true);
    QString error;
    ASSERT_TRUE(secure.start(&error)) << error.toStdString();
    QDir().mkpath(secure.documentRoot() + u"/dav/cal"_s);
    FaultServer plain(FaultServer::Mode::Answer, 201);

    Harness h;
    h.addServer(u"Mine"_s, secure.url(u"/dav/cal/"_s, true));
    const QList<QSslCertificate> own = QSslCertificate::fromPath(secure.certificatePath());
    // constFirst needs a list that is not empty, and a single entry leaves no doubt which
    // certificate is being trusted.
    ASSERT_EQ(own.size(), 1);
    // Here the trust is stored in the server's record, not set on the socket as the other TLS
    // tests do with the CA. The record is looked up by name, so addServer has to come first.
    setTrustedCertificate(*h.servers.dict(u"Mine"_s), own.constFirst());
    h.addServer(u"Plain"_s, plain.url(u"/dav/"_s));

    EXPECT_TRUE(statusIs(h.upload(u"Mine"_s).statusText, u"Success"_s));
    // This upload uses a record without a certificate on the same socket. The one after it shows
    // that the trust of the first server is applied again and not lost.
    EXPECT_TRUE(statusIs(h.upload(u"Plain"_s).statusText, u"Success"_s));
    EXPECT_TRUE(statusIs(h.upload(u"Mine"_s).statusText, u"Success"_s));
}

// ---- fault server ---------------------------------------------------------------------------

struct FaultCase
{
    const char* mode;
    int status;
    double clockSpeed; // high for the rows that wait out the whole 90 seconds
    QString expectedStatus;
    // A body also adds the row's index to the test's name, see the INSTANTIATE below.
    QByteArray body{};
};

// At speed 1200 never_answer sits out the 90 seconds in 75 ms. The slow row runs at 30, which
// gives its answer 3 real seconds to arrive before the limit.
const FaultCase kFaultCases[] = {
    {"answer", 201, 60, u"Success"_s},
    {"answer", 204, 60, u"Success"_s},
    {"answer", 301, 60, u"Failure (301)"_s},
    {"answer", 500, 60, u"Failure (500)"_s},
    {"never_answer", 0, 1200, u"Failure (timeout)"_s},
    {"slow", 201, 30, u"Success"_s},
    {"chunked", 201, 60, u"Success"_s},
    {"malformed", 0, 60, u"Failure (malformed response)"_s},
    {"cut_mid_body", 201, 60, u"Failure (incomplete response)"_s},
    // A success on the outside is judged by what it holds: the server kept its old file here.
    {"answer", 207, 60, u"Failure (412)"_s, FaultServer::multiStatus("412 Precondition Failed")},
    {"answer", 207, 60, u"Success"_s, FaultServer::multiStatus("201 Created")},
    {"answer", 207, 60, u"Failure (207)"_s, "<html>done</html>"},
    // An answer to a PUT is short; a long or endless one is cut off while it comes in.
    {"answer", 201, 60, u"Failure (response too large)"_s, QByteArray(100 * 1024, 'x')},
    {"endless", 201, 60, u"Failure (response too large)"_s},
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.mode << ' ' << c.status;
}

class UploadToFaultServer : public ::testing::TestWithParam<FaultCase>
{};

TEST_P(UploadToFaultServer, NamesTheOutcome)
{
    const FaultCase& c = GetParam();
    const auto mode = FaultServer::modeNamed(QString::fromLatin1(c.mode));
    // A misspelt mode in the table stops here, before the empty optional is dereferenced.
    ASSERT_TRUE(mode.has_value());
    FaultServer server(*mode, c.status, c.body);
    Harness h(c.clockSpeed);
    h.addServer(u"Fault"_s, server.url(u"/dav/cal/"_s));

    const PeakMemoryGrowth memory;
    const UploadResult result = h.upload(u"Fault"_s);
    // Matters most for the endless row: a client that went on collecting the body would grow past
    // the bound.
    EXPECT_LT(memory.bytes(), PeakMemoryGrowth::bound(100 * 1024 * 1024));

    EXPECT_TRUE(statusIs(result.statusText, c.expectedStatus));
    EXPECT_TRUE(statusIs(h.presenter.statuses.last(), c.expectedStatus));
    EXPECT_EQ(result.succeeded(), c.expectedStatus == u"Success"_s);
    EXPECT_FALSE(result.cancelled());
    // Exactly one PUT, so a failure is reported and not followed by a silent second try.
    EXPECT_EQ(server.requests("PUT"), 1);
    h.expectNoSecretsShown();
}

INSTANTIATE_TEST_SUITE_P(Modes, UploadToFaultServer, ::testing::ValuesIn(kFaultCases),
                         [](const auto& row) {
                             // Test names must be unique, and several rows share mode and status.
                             // Rows with a body therefore get their zero-based index too: the
                             // first 207 row becomes answer_207_9, while the plain first row stays
                             // answer_201.
                             return std::string(row.param.mode) + '_' +
                                    std::to_string(row.param.status) +
                                    (row.param.body.isEmpty() ? std::string()
                                                              : '_' + std::to_string(row.index));
                         });

TEST(Upload, WritesTheRequestByteForByte)
{
    FaultServer server(FaultServer::Mode::Answer, 201);
    Harness h;
    h.addServer(u"Fault"_s, server.url(u"/dav/my cal/"_s));

    ASSERT_TRUE(h.upload(u"Fault"_s).succeeded());

    const QByteArray content = calendarBytes();
    // The whole request is compared, so the order of the headers counts as well. The blank in the
    // URL becomes %20, and user and password are joined and encoded as UTF-8 before the base64
    // step.
    EXPECT_EQ(server.lastRequest(), "PUT /dav/my%20cal/Work.ics HTTP/1.1\r\n"
                                    "Host: 127.0.0.1:" +
                                        QByteArray::number(server.port()) +
                                        "\r\n"
                                        "Authorization: Basic " +
                                        "joe:s3cr:t w\xc3\xb6rd"_ba.toBase64() +
                                        "\r\n"
                                        "Accept-Encoding: identity;q=1.0, *;q=0\r\n"
                                        "Connection: close\r\n"
                                        "Content-Type: text/plain\r\n"
                                        "User-Agent: Dizerud " DIZERUD_SHORT_VERSION "\r\n"
                                        "Content-Length: " +
                                        QByteArray::number(content.size()) +
                                        "\r\n"
                                        "\r\n" +
                                        content);
    EXPECT_TRUE(
        h.logText().contains(QByteArray("Content-Length: " + QByteArray::number(content.size()))));
}

TEST(Upload, NameIsOnePathSegment)
{
    // "?" would end the path: the server stored such a file as "a" and overwrote that one.
    FaultServer server(FaultServer::Mode::Answer, 201);
    Harness h;
    h.addServer(u"Fault"_s, server.url(u"/dav/cal/"_s));
    // Calls UploadFile directly because Harness::upload passes kName. The local path is still
    // Work.ics, so the name given here shapes only the remote path.
    ASSERT_TRUE(
        h.uploader.UploadFile(h.io, {u"a?b/c"_s, h.filePath(), u"Fault"_s, kPassword}, h.servers)
            .succeeded());
    EXPECT_TRUE(server.lastRequest().startsWith("PUT /dav/cal/a%3Fb%2Fc.ics HTTP/1.1\r\n"));
}

TEST(Upload, SilentServerTimesOutEvenAfterASuccessOnTheSameSocket)
{
    FaultServer answering(FaultServer::Mode::Answer, 201);
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    Harness h(1200);
    h.addServer(u"A"_s, answering.url(u"/dav/"_s));
    h.addServer(u"B"_s, silent.url(u"/dav/"_s));

    EXPECT_TRUE(h.upload(u"A"_s).succeeded());
    const UploadResult second = h.upload(u"B"_s);
    EXPECT_TRUE(statusIs(second.statusText, u"Failure (timeout)"_s));
    // The socket has just carried a 201; the 0 shows that nothing of that earlier answer is
    // reported for this upload.
    EXPECT_EQ(second.httpStatus, 0);
}

TEST(Upload, TimeoutWaitsWithoutSpinning)
{
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    auto clock = std::make_unique<ManualTickClock>();
    // Taken before the move. The unique_ptr hands over the same object, which h then owns, so the
    // reference stays valid as long as h lives.
    ManualTickClock& manual = *clock;
    Harness h(std::move(clock));
    h.addServer(u"B"_s, silent.url(u"/dav/"_s));

    // Only a blocking wait moves this clock on; a loop that polled would never end.
    EXPECT_TRUE(statusIs(h.upload(u"B"_s).statusText, u"Failure (timeout)"_s));
    // The clock must have moved by the whole limit, so the timeout did not come early.
    EXPECT_GE(manual.ticks(), WebDavFolder::kWaitTicks);
}

TEST(Upload, CancelWhileWaitingDisconnectsAtOnce)
{
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    // At real speed the limit is 90 seconds away, so it is the cancel after 100 ms that ends the
    // wait.
    Harness h(1);
    h.addServer(u"B"_s, silent.url(u"/dav/"_s));
    // Pressed once the request is out, as a user would.
    QTimer::singleShot(100, &h.socket, [&] { h.status.CancelButton_Action(); });

    // The timer fires inside this call, which requires the upload to run the event loop while it
    // waits.
    const UploadResult result = h.upload(u"B"_s);

    EXPECT_TRUE(result.cancelled());
    EXPECT_EQ(h.presenter.statuses.last(), u"Cancelled by user"_s);
    EXPECT_EQ(h.current.g_calendarsDict->dict(kName)->value(u"status"_s).toString(),
              u"Cancelled by user"_s);
    EXPECT_EQ(silent.requests("PUT"), 1);
    // The disconnect needs a few passes of the event loop to reach the server, so the count is
    // polled and not read once.
    EXPECT_TRUE(eventually([&] { return silent.openConnections() == 0; }));
}

TEST(Upload, CancelBeforeSendingSendsNothing)
{
    FaultServer server(FaultServer::Mode::Answer, 201);
    Harness h;
    h.addServer(u"A"_s, server.url(u"/dav/"_s));
    // Pressed before the upload begins: the request to cancel must be kept, not cleared at the
    // start.
    h.status.CancelButton_Action();

    EXPECT_TRUE(h.upload(u"A"_s).cancelled());
    // Gives a connection attempt that is still under way the chance to reach the server, so that
    // it would be counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections(), 0);
}

TEST(Upload, EndsWithoutWaitingWhenNothingCanBeSent)
{
    struct Case
    {
        QString url;
        std::optional<QString> password;
        QString expectedStatus;
    };
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once closed again, its number gives an address
    // where nothing listens, so a connection is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const QString closedUrl =
        u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/dav/"_s;
    closed.close();
    // The last row pairs the refusing address with no password and expects the missing password to
    // be named, so that check has to come before any connection.
    const Case cases[] = {
        {closedUrl, kPassword, u"Failure (connection refused)"_s},
        {u"http://nohost"_s, kPassword, u"Failure (bad URL)"_s},
        {closedUrl, std::nullopt, u"Failure (no password)"_s},
    };
    for (const Case& c : cases) {
        // A real-time clock: a pass through the whole 90-second wait would hang the test.
        Harness h(1);
        h.addServer(u"S"_s, c.url);
        const UploadResult result = h.upload(u"S"_s, c.password);
        EXPECT_TRUE(statusIs(result.statusText, c.expectedStatus));
        EXPECT_FALSE(result.succeeded());
        // A row without a password has none of its own to search for, so the default one is used.
        h.expectNoSecretsShown(c.password.value_or(kPassword));
    }
}

} // namespace
