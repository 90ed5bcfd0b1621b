#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "plist/plist_value.h"
#include "servers/webdav_folder.h"
#include "support/fake_presenter.h"
#include "support/status_match.h"
#include "support/temp_home.h"
#include "support/webdav/apache_server.h"
#include "support/webdav/radicale_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"joe"_s;
// A colon and a character beyond ASCII: both must survive the trip to the server.
const QString kPassword = u"s3cr:t wörd"_s;
const QString kName = u"Work"_s;

// Multi-byte characters: Content-Length must count bytes, not characters.
QByteArray calendarBytes()
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"_ba;
    for (int i = 0; i < 20; ++i)
        text += "BEGIN:VEVENT\r\nSUMMARY:Caf\xc3\xa9 \xe2\x82\xac " + QByteArray::number(i) +
                "\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// One upload's world with the log on, so that the test can see what it would show.
struct Harness
{
    Harness()
        : log(home.path() + u"/Dizerud_logfile"_s, clock, u"2.0"_s),
          status(clock, log, presenter, current), io{socket, log, clock, &status}
    {
        log.g_debugFlag = true;
        current.g_currentCalendarName = kName;
        current.g_calendarsDict = PlistDict::create();
        current.g_calendarsDict->set(kName, PlistDict::create());
        writeFile(filePath(), calendarBytes());
    }

    QString filePath() const { return home.dataDir() + u'/' + kName + u".ics"_s; }

    void addServer(const QString& serverName, const QString& url)
    {
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, url);
        record->set(u"userName"_s, kUser);
        servers.set(serverName, record);
    }

    UploadResult upload(const QString& serverName, const QString& password)
    {
        return uploader.UploadFile(io, {kName, filePath(), serverName, password}, servers);
    }

    // Neither the password nor any form of the credentials may be written anywhere we show.
    void expectNoSecretsShown(const QString& password) const
    {
        const QByteArray text = readFile(log.path());
        ASSERT_FALSE(text.isEmpty());
        const QList<QByteArray> secrets = {password.toUtf8(), password.toUtf8().toBase64(),
                                           (kUser + u':' + password).toUtf8().toBase64(),
                                           "Authorization"_ba};
        for (const QByteArray& secret : secrets) {
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
            for (const QString& shown : presenter.statuses)
                EXPECT_FALSE(shown.toUtf8().contains(secret)) << secret.toStdString();
        }
    }

    TempHome home;
    // Fast, so that a hang shows as a timeout failure rather than a stuck test.
    SystemTickClock clock{60};
    FakePresenter presenter;
    DiagnosticLog log;
    CurrentConfiguration current;
    StatusLine status;
    MyHTTPSocket socket;
    DestinationIo io;
    WebDavFolder uploader;
    PlistDict servers;
};

struct ServerCase
{
    const char* name;
    QString urlPath;  // the server's URL path
    QString password; // what the program sends
    bool existing;    // an older file is on the server before the upload
    QString expectedStatus;
    int expectedHttpStatus;
};

const ServerCase kApacheCases[] = {
    {"created", u"/dav/cal/"_s, kPassword, false, u"Success"_s, 201},
    {"overwritten", u"/dav/cal/"_s, kPassword, true, u"Success"_s, 204},
    {"blank_in_path", u"/dav/my cal/"_s, kPassword, false, u"Success"_s, 201},
    // Unlike "wrong", which the server's own 401 page says in its logged body.
    {"wrong_password", u"/dav/cal/"_s, u"n0t-1t"_s, true, u"Failure (401)"_s, 401},
    {"read_only", u"/dav/ro/"_s, kPassword, false, u"Failure (403)"_s, 403},
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadToApache : public ::testing::TestWithParam<ServerCase>
{};

TEST_P(UploadToApache, JudgesTheAnswerAndLeavesTheServerAsExpected)
{
    if (!ApacheServer::isInstalled())
        GTEST_SKIP() << "apache2 is not installed";
    const ServerCase& c = GetParam();
    ApacheServer server(kUser, kPassword);
    // Before start(): the server may not be allowed to write into what root makes later.
    const QString folder = server.documentRoot() + c.urlPath;
    QDir().mkpath(folder);
    const QString remote = folder + kName + u".ics"_s;
    if (c.existing)
        writeFile(remote, "old"_ba);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    Harness h;
    h.addServer(u"Home"_s, server.url(c.urlPath));
    const UploadResult result = h.upload(u"Home"_s, c.password);

    EXPECT_TRUE(statusIs(result.statusText, c.expectedStatus));
    EXPECT_TRUE(statusIs(h.presenter.statuses.last(), c.expectedStatus));
    EXPECT_EQ(result.httpStatus, c.expectedHttpStatus);
    EXPECT_EQ(result.succeeded(), c.expectedStatus == u"Success"_s);
    if (result.succeeded())
        EXPECT_EQ(readFile(remote), calendarBytes());
    else if (c.existing)
        EXPECT_EQ(readFile(remote), "old"_ba);
    else
        EXPECT_FALSE(QFileInfo(remote).isFile());
    EXPECT_TRUE(result.serverHeaderChanged);
    EXPECT_TRUE(
        h.servers.dict(u"Home"_s)->value(u"ServerHeader"_s).toString().startsWith(u"Apache"_s));
    h.expectNoSecretsShown(c.password);
    h.expectNoSecretsShown(kPassword);
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadToApache, ::testing::ValuesIn(kApacheCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A CalDAV server would turn the file into a new calendar below a principal, or refuse it in a
// calendar: nothing is sent, and the message says what kind of address is needed.
TEST(UploadToCalDav, CalendarAndPrincipalFoldersAreRefusedBeforeAnythingIsSent)
{
    if (!RadicaleServer::isInstalled())
        GTEST_SKIP() << "radicale is not installed";
    RadicaleServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.addCalendar(kUser, u"work"_s);

    for (const QString& path : {u"/joe/"_s, u"/joe/work/"_s}) {
        SCOPED_TRACE(path.toStdString());
        Harness h;
        h.addServer(u"Cal"_s, server.url(path));
        const UploadResult result = h.upload(u"Cal"_s, kPassword);
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(statusIs(result.statusText, u"Failure (calendar folder)"_s))
            << result.statusText.toStdString();
        EXPECT_TRUE(result.statusText.contains(u"WebDAV folder"_s));
        h.expectNoSecretsShown(kPassword);
    }
    QStringList left;
    for (QDirIterator it(server.principalFolder(kUser), QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        left.append(it.next().mid(server.principalFolder(kUser).size()));
    // The calendar made beforehand, with no item in it, and no new calendar beside it.
    EXPECT_EQ(left, QStringList{u"/work"_s});
}

} // namespace
