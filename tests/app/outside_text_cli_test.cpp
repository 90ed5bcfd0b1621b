#include "app/cli_run.h"
#include "support/fault_server.h"
#include "support/temp_home.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The first character of text a terminal would act on instead of showing it (C0, DEL, C1, the
// controls that turn the direction of text), other than those in allowed; empty when none.
QString firstControl(const QString& text, const QString& allowed)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x061c || u == 0x200e ||
                             u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
                             (u >= 0x2066 && u <= 0x2069);
        if (control && !allowed.contains(text.at(i)))
            return u"U+%1 at %2 in: "_s.arg(int(u), 4, 16, QChar(u'0')).arg(i) + text;
    }
    return {};
}

// Rows and columns of tab-separated output must be ours alone.
void expectRowsOfColumns(const QString& out, qsizetype rows, qsizetype columns)
{
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), rows) << qPrintable(out);
    for (const QString& line : lines)
        EXPECT_EQ(line.count(u'\t') + 1, columns) << qPrintable(line);
}

// The diagnostic log is on while its switch file exists.
QString logFile(const TempHome& home)
{
    return home.configDir() + u"/Dizerud_logfile"_s;
}

void expectNoControls(const RunResult& r, const QString& log)
{
    EXPECT_EQ(firstControl(r.out, u"\t\n"_s), QString());
    EXPECT_EQ(firstControl(r.err, u"\n"_s), QString());
    EXPECT_EQ(firstControl(QString::fromUtf8(readFile(log)), u"\t\n"_s), QString());
}

const QByteArray kEvent = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:evil-event\r\nSUMMARY:x\r\n"
                          "END:VEVENT\r\nEND:VCALENDAR\r\n";
// Escape sequences, a bell, a tab, a backspace, C1's CSI and a right-to-left override.
const QByteArray kHostileTitle = "Evil\x1b]0;owned\x07\tcol\x08\xc2\x9b"
                                 "2J\xe2\x80\xaetxt";
const QString kHostileShown = u"Evil\\x1b]0;owned\\x07\\x09col\\x08\\x9b2J\\u202etxt"_s;
// What XML holds: a tab and a line end, written as they are or as references, and C1's CSI.
const QByteArray kXmlTitle = "Evil&#9;col\nX-Row&#13;\xc2\x9b"
                             "2J\xe2\x80\xaetxt";

struct HostileStore
{
    const char* kind;
    QString title; // as the store holds it
    QString shown; // as the program shows it
    std::function<void(TempHome&)> make;
};

void PrintTo(const HostileStore& c, std::ostream* os)
{
    *os << c.kind;
}

class HostileTitles : public testing::TestWithParam<HostileStore>
{};

// A title is shown as one field of one row, never acts on the terminal or the log, and the
// calendar it names can be chosen, is published, and stays chosen.
TEST_P(HostileTitles, AreShownEscapedAndStayChosen)
{
    const HostileStore& c = GetParam();
    TempHome home;
    writeFile(logFile(home), {});
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict/></dict></dict></plist>");
    c.make(home);

    RunResult r = dizerud({u"calendars"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    expectNoControls(r, logFile(home));
    const QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 1) << qPrintable(r.out);
    EXPECT_EQ(rows.first().section(u'\t', 0, 0), c.shown);
    expectRowsOfColumns(r.out, 1, rows.first().count(u'\t') + 1);

    // Chosen by its title as the store holds it, it is kept, published, and stays chosen.
    r = dizerud({u"config"_s, u"calendar"_s, u"Mine"_s, c.title});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    for (int pass = 0; pass < 2; ++pass) {
        r = dizerud({u"config"_s, u"show"_s, u"Mine"_s});
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        expectNoControls(r, logFile(home));
        EXPECT_TRUE(r.out.contains(u"\ncalendar\t"_s + c.shown + u'\t')) << qPrintable(r.out);

        r = dizerud({u"assemble"_s, u"Mine"_s});
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        expectNoControls(r, logFile(home));
        EXPECT_TRUE(readFile(home.dataDir() + u"/Mine.ics"_s).contains("UID:evil-event"));
    }

    // What is shown can be typed.
    r = dizerud({u"config"_s, u"calendar"_s, u"Mine"_s, c.shown, u"--remove"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(dizerud({u"config"_s, u"show"_s, u"Mine"_s}).out.contains(u"calendar\t"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, HostileTitles,
    testing::Values(
        HostileStore{"InfoPlistTitle", u"Evil\tcol\nX-Row\r\u009b2J\u202etxt"_s,
                     u"Evil\\x09col\\x0aX-Row\\x0d\\x9b2J\\u202etxt"_s,
                     [](TempHome& home) {
                         const QString folder = home.storeDir() + u"/e.calendar"_s;
                         writeFile(folder + u"/Info.plist"_s,
                                   "<plist version=\"1.0\"><dict><key>Title</key><string>" +
                                       kXmlTitle + "</string></dict></plist>");
                         writeFile(folder + u"/Events/e.ics"_s, kEvent);
                     }},
        HostileStore{"VdirDisplayName", QString::fromUtf8(kHostileTitle), kHostileShown,
                     [](TempHome& home) {
                         home.setEnv("DIZERUD_STORE", {});
                         const QString vdir = home.path() + u"/vdir"_s;
                         writeFile(vdir + u"/evil/displayname"_s, kHostileTitle + '\n');
                         writeFile(vdir + u"/evil/e.ics"_s, kEvent);
                         ASSERT_EQ(dizerud({u"store"_s, u"add"_s, u"vdir"_s, vdir}).status, 0);
                     }},
        HostileStore{"PantherFileName", QString::fromUtf8(kHostileTitle), kHostileShown,
                     [](TempHome& home) {
                         home.setEnv("DIZERUD_STORE", {});
                         const QString folder = home.path() + u"/panther"_s;
                         writeFile(folder + u'/' + QString::fromUtf8(kHostileTitle) + u".ics"_s,
                                   kEvent);
                         ASSERT_EQ(dizerud({u"store"_s, u"add"_s, u"panther"_s, folder}).status, 0);
                     }},
        HostileStore{"IcsCalendarName", QString::fromUtf8(kHostileTitle), kHostileShown,
                     [](TempHome& home) {
                         home.setEnv("DIZERUD_STORE", {});
                         const QString folder = home.path() + u"/exports"_s;
                         writeFile(folder + u"/evil.ics"_s,
                                   "BEGIN:VCALENDAR\r\nX-WR-CALNAME:" + kHostileTitle + "\r\n" +
                                       kEvent.mid(17));
                         ASSERT_EQ(dizerud({u"store"_s, u"add"_s, u"ics"_s, folder}).status, 0);
                     }}),
    [](const testing::TestParamInfo<HostileStore>& param) { return param.param.kind; });

// Hrefs of a listing, decoded, hold line ends, escape sequences and direction controls: each
// file is still one row of five columns, and nothing in the log starts a line of its own.
TEST(HostileListing, HrefsNeitherAddRowsNorForgeLogLines)
{
    TempHome home;
    writeFile(logFile(home), {});
    FaultServer dav(FaultServer::Mode::Answer, 404);
    QByteArray listing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    const QByteArray files[] = {"Evil%0D%0AX-Injected:%20yes", "Esc%1B%5B31mRed", "Csi%C2%9B2J",
                                "Rtl%E2%80%AEtxt", "Tab%09col"};
    for (const QByteArray& file : files)
        listing += "<D:response><D:href>/dav/" + file + ".ics</D:href></D:response>";
    listing += "</D:multistatus>";
    dav.answerMethod("PROPFIND"_ba, "HTTP/1.1 207 Multi-Status\r\nContent-Length: " +
                                        QByteArray::number(listing.size()) + "\r\n\r\n" + listing);
    const QByteArray file = "BEGIN:VCALENDAR\r\nPRODID:x\r\nEND:VCALENDAR\r\n";
    dav.answerMethod("GET"_ba, "HTTP/1.1 200 OK\r\nServer: dav\x1b[2J\r\nContent-Length: " +
                                   QByteArray::number(file.size()) + "\r\n\r\n" + file);
    writeFile(home.prefsFile(), "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine"
                                "</string><key>calendars</key><dict><key>Mine</key><dict/></dict>"
                                "<key>servers</key><dict>" +
                                    serverRecord("A", dav.url()) + "</dict></dict></plist>");

    const RunResult r = dizerud({u"scan"_s, u"--server"_s, u"A"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    expectNoControls(r, logFile(home));
    expectRowsOfColumns(r.out, std::size(files), 5);
    EXPECT_TRUE(r.out.contains(u"\tEvil\\x0d\\x0aX-Injected: yes\t"_s)) << qPrintable(r.out);
    const QString log = QString::fromUtf8(readFile(logFile(home)));
    EXPECT_TRUE(log.contains(u"Evil\\x0d\\x0aX-Injected: yes"_s)) << qPrintable(log);
    for (const QString& line : log.split(u'\n'))
        EXPECT_FALSE(line.startsWith(u"X-Injected"_s)) << qPrintable(line);
}

// A certificate's subject that tries to paint a fingerprint of its own over the real one.
TEST(HostileCertificate, SubjectIsShownEscapedBeforeTheRealFingerprint)
{
    if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QTemporaryDir keys;
    const QByteArray subject = "/CN=evil\x1b[2K\rSHA-256: 00:11\x1b]0;t\x07\xc2\x9b\xe2\x80\xaez";
    QProcess make;
    make.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                              u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                              u"-utf8"_s, u"-subj"_s, QString::fromUtf8(subject), u"-keyout"_s,
                              keys.filePath(u"k.pem"_s), u"-out"_s, keys.filePath(u"c.pem"_s)});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess server;
    server.start(u"openssl"_s,
                 {u"s_server"_s, u"-quiet"_s, u"-accept"_s, u"127.0.0.1:"_s + QString::number(port),
                  u"-cert"_s, keys.filePath(u"c.pem"_s), u"-key"_s, keys.filePath(u"k.pem"_s)});
    ASSERT_TRUE(server.waitForStarted());
    // Up once it takes a connection.
    bool up = false;
    for (int attempt = 0; attempt < 600 && !up; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        up = socket.waitForConnected(100);
        if (!up)
            QThread::msleep(50);
    }
    ASSERT_TRUE(up);

    TempHome home;
    writeFile(logFile(home), {});
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict/></dict><key>servers</key><dict>" +
                  serverRecord("A", u"https://127.0.0.1:"_s + QString::number(port) + u"/dav/"_s) +
                  "</dict></dict></plist>");
    const RunResult r = dizerud({u"server"_s, u"trust"_s, u"A"_s});
    server.kill();
    server.waitForFinished();
    EXPECT_NE(r.status, 0); // shown, not trusted without a yes
    expectNoControls(r, logFile(home));
    EXPECT_TRUE(r.err.contains(
        u"Issued to: evil\\x1b[2K\\x0dSHA-256: 00:11\\x1b]0;t\\x07\\x9b\\u202ez\n"_s))
        << qPrintable(r.err);
    EXPECT_EQ(r.err.count(u"\nSHA-256: "_s), 1) << qPrintable(r.err);
}

} // namespace
