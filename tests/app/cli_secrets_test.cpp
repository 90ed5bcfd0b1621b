#include "app/cli_run.h"
#include "support/fault_server.h"
#include "support/temp_home.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A first start under the usual umask leaves the preferences and the program folder private.
TEST(CommandLineSecrets, FilesOfAFirstStartAreTheOwnersAlone)
{
    TempHome home;
    const mode_t old = ::umask(022);
    // A change, so that the preferences are saved.
    const RunResult r =
        dizerud({u"--member"_s, u"joe"_s, u"server"_s, u"enable"_s, u".Mac"_s, u"myCal"_s});
    ::umask(old);
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(fileMode(home.configDir()), 0700);
    EXPECT_EQ(fileMode(home.prefsFile()), 0600);
    EXPECT_EQ(fileMode(home.dataDir()), 0700);
}

// The local copy of a combined calendar is the owner's alone, whatever the umask or an older
// copy had; preferences that others could read become the owner's at the next save, which says
// so once.
TEST(CommandLineSecrets, LocalCopiesAndOpenPreferencesBecomeTheOwnersAlone)
{
    TempHome home;
    const mode_t old = ::umask(022);
    writeHomeCalendar(home.storeDir());
    writeFile(home.prefsFile(), "<plist version=\"1.0\"><dict><key>defaultCal</key>"
                                "<string>myCal</string><key>calendars</key><dict><key>myCal"
                                "</key><dict/></dict></dict></plist>");
    ASSERT_EQ(::chmod(QFile::encodeName(home.prefsFile()).constData(), 0644), 0);

    const QString told = u"The preferences file "_s + home.prefsFile() +
                         u" could be read by others; it is now yours alone"_s;
    RunResult r = dizerud({u"config"_s, u"calendar"_s, u"myCal"_s, u"Home"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.err.count(told), 1) << qPrintable(r.err);
    EXPECT_EQ(fileMode(home.prefsFile()), 0600);
    r = dizerud({u"config"_s, u"set"_s, u"myCal"_s, u"today"_s, u"on"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(told)) << qPrintable(r.err);

    const QString copy = home.dataDir() + u"/myCal.ics"_s;
    ASSERT_EQ(dizerud({u"assemble"_s, u"myCal"_s}).status, 0);
    EXPECT_EQ(fileMode(copy), 0600);
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0644), 0);
    ASSERT_EQ(dizerud({u"assemble"_s, u"myCal"_s}).status, 0);
    EXPECT_EQ(fileMode(copy), 0600);
    ::umask(old);
}

// Names and programs a server reports reach the terminal without their control characters.
TEST(CommandLineSecrets, ScanRowsShowControlCharactersEscaped)
{
    TempHome home;
    FaultServer server(FaultServer::Mode::Answer);
    const QByteArray listing =
        "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/"
        "</D:href></D:response><D:response><D:href>/dav/Evil%1B%5B2J%09x.ics</D:href>"
        "</D:response></D:multistatus>";
    server.answerMethod("PROPFIND"_ba, "HTTP/1.1 207 Multi-Status\r\nContent-Length: " +
                                           QByteArray::number(listing.size()) +
                                           "\r\nConnection: close\r\n\r\n" + listing);
    const QByteArray file =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Evil Co//Tool\x1b]0;owned\x07//EN"
        "\r\nBEGIN:VEVENT\r\nSUMMARY:a\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    server.answerMethod("GET"_ba,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(file.size()) +
                            "\r\nConnection: close\r\n\r\n" + file);
    writeFile(home.prefsFile(), "<plist version=\"1.0\"><dict><key>servers</key><dict>" +
                                    serverRecord("Dav", server.url()) + "</dict></dict></plist>");

    const RunResult r = dizerud({u"scan"_s, u"--server"_s, u"Dav"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.out.contains(u'\x1b')) << qPrintable(r.out);
    const QStringList columns = r.out.section(u'\n', 0, 0).split(u'\t');
    ASSERT_EQ(columns.size(), 5) << qPrintable(r.out);
    EXPECT_EQ(columns.value(1), u"Evil\\x1b[2J\\x09x"_s);
    EXPECT_EQ(columns.value(2), u"Tool\\x1b]0;owned\\x07"_s);
}

bool echoes(int fd)
{
    termios t = {};
    return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// A password typed at a terminal is not shown, and the terminal echoes again afterwards,
// whether the line was typed or the program was interrupted.
TEST(CommandLineSecrets, TypedPasswordIsNotEchoed)
{
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "typed");
        TempHome home;
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ASSERT_TRUE(echoes(slave));

        QProcess p;
        p.setProgram(QStringLiteral(DIZERUD_BINARY));
        // A URL that is refused, so that nothing needs a keyring once the password is read.
        p.setArguments({u"server"_s, u"add"_s, u"not a url"_s, u"--password-stdin"_s});
        p.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
        p.start();
        ASSERT_TRUE(p.waitForStarted());
        // Typed before echo is off, the line would be echoed (and then flushed away).
        for (int i = 0; i < 2000 && echoes(slave) && p.state() == QProcess::Running; ++i)
            p.waitForFinished(10);
        ASSERT_FALSE(echoes(slave)) << qPrintable(QString::fromUtf8(p.readAllStandardError()));
        if (interrupt)
            ::kill(pid_t(p.processId()), SIGINT);
        else
            ASSERT_EQ(::write(master, "hunter2\n", 8), 8);
        ASSERT_TRUE(p.waitForFinished(60000));

        EXPECT_TRUE(echoes(slave));
        char shown[256] = {};
        const ssize_t n = ::read(master, shown, sizeof shown - 1);
        EXPECT_FALSE(n > 0 && QByteArray(shown, int(n)).contains("hunter2")) << shown;
        if (interrupt) {
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(p.exitCode(), 1);
            EXPECT_TRUE(p.readAllStandardError().startsWith("\n"));
        }
        ::close(master);
        ::close(slave);
    }
}

} // namespace
