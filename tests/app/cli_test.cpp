/*
 * Tests the command line from outside: most start the built program in a temporary home, then
 * compare its exit status, its two output streams and the files it leaves. Test servers live in
 * the test's own process, so while the program talks to one, the test has to keep its event loop
 * turning; dizerud() and runLoopUntil() do that. Commands within a test share its home, and the
 * order of the steps matters wherever one builds on what another saved. Tests that need extra
 * tools or a private keyring skip themselves without them.
 */
#include "app/cli_run.h"
#include "plist/xml_dictionary.h"
#include "support/temp_home.h"

#include "support/fake_notification_service.h"
#include "support/fault_server.h"
#include "support/silent_secret_service.h"
#include "support/webdav/lighttpd_server.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The rows are compared by position, so their order is part of what is promised, not just their
// text. The member row is there even without a member, with nothing after the tab. value() gives
// an empty string for a row that is missing, so a short output fails the comparison instead of
// ending the test program.
TEST(CommandLine, InfoRunsTheStartUpAndPrintsRows)
{
    TempHome home;
    const RunResult r = dizerud({u"info"_s, u"--system-version"_s, u"1048"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(rows.value(0), u"layout\tTiger"_s);
    EXPECT_EQ(rows.value(1), u"member\t"_s);
    EXPECT_EQ(rows.value(2), u"preferences\t"_s + home.prefsFile());
    EXPECT_EQ(rows.value(3), u"program folder\t"_s + home.dataDir());
    EXPECT_EQ(rows.value(4), u"calendar store\t"_s + home.storeDir());
    EXPECT_EQ(rows.value(5), u"configuration\tmyCal"_s);
}

// The option holds for one command, so each call repeats it. The info call merely shows the
// member; the destination reaches the file with the second command, which has a change to save.
TEST(CommandLine, MemberOptionCreatesTheMacDestination)
{
    TempHome home;
    const RunResult r = dizerud({u"--member"_s, u"joe"_s, u"info"_s});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(u"member\tjoe\n"_s));
    // The first command that changes something saves it.
    ASSERT_EQ(
        dizerud({u"--member"_s, u"joe"_s, u"server"_s, u"enable"_s, u".Mac"_s, u"myCal"_s}).status,
        0);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    EXPECT_TRUE(saved.dict(u"servers"_s)->contains(u".Mac"_s));
}

// Each failure has to show in three ways: a status other than zero, its message on standard error,
// and nothing on standard output, where a caller would take any text for a result.
TEST(CommandLine, FailuresExitNonZeroWithAMessage)
{
    TempHome home;
    struct Case
    {
        QStringList args;
        QString message;
    };
    // An unknown command, an option at the end without its value, a store folder that does not
    // exist and a system version that is no number. The third message must repeat the path as it
    // was given.
    const Case cases[] = {
        {{u"bogus"_s}, u"unknown command: bogus"_s},
        {{u"info"_s, u"--store"_s}, u"--store needs a value"_s},
        {{u"info"_s, u"--store"_s, home.path() + u"/nowhere"_s},
         u"Oops!  Dizerud could not find iCal's calendar files ("_s + home.path() + u"/nowhere)"_s},
        {{u"info"_s, u"--system-version"_s, u"x"_s}, u"Could not determine system version"_s},
    };
    for (const Case& c : cases) {
        const RunResult r = dizerud(c.args);
        EXPECT_NE(r.status, 0) << qPrintable(c.args.join(u' '));
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// The message names the file, says it was left as it is and how to start fresh.
TEST(CommandLine, UnreadablePreferencesAreLeftAlone)
{
    // The file is a well-formed property list, but its root is an array where a dictionary is
    // expected. One command that only looks and one that would save are both tried, since the
    // second is the one that could overwrite the file. The bytes are compared after each.
    TempHome home;
    writeFile(home.prefsFile(), "<plist version=\"1.0\"><array/></plist>");
    for (const QStringList& args :
         {QStringList{u"info"_s}, QStringList{u"config"_s, u"new"_s, u"X"_s}}) {
        const RunResult r = dizerud(args);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(
            r.err.contains(u"Dizerud cannot read its preferences file "_s + home.prefsFile()))
            << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(u"The file was left untouched. To start fresh, move it aside"_s))
            << qPrintable(r.err);
        EXPECT_EQ(readFile(home.prefsFile()), "<plist version=\"1.0\"><array/></plist>");
    }
}

// A name whose file NAME.ics the file system cannot hold is refused when typed, with the limit;
// a name within the limit is written, and written again over its own copy.
TEST(CommandLine, NamesTooLongForAFileAreRefusedWhenTyped)
{
    TempHome home;
    writeHomeCalendar(home.storeDir());

    // The limit is read out of the message instead of being written down here, so the test holds
    // on file systems with other limits. A name of 300 letters is there to provoke the message.
    RunResult r = dizerud({u"config"_s, u"new"_s, QString(300, u'n')});
    EXPECT_NE(r.status, 0);
    const QRegularExpressionMatch limit =
        QRegularExpression(
            u"Calendar name too long: at most (\\d+) characters fit in a file name"_s)
            .match(r.err);
    ASSERT_TRUE(limit.hasMatch()) << qPrintable(r.err);
    const int longest = limit.captured(1).toInt();
    // toInt() gives 0 for a number it cannot convert; the lengths below would then prove nothing.
    ASSERT_GT(longest, 0);

    // One letter above the limit must fail for a new name and for a rename alike, and the rename
    // has to give the same sentence, limit included.
    const QString tooLong(longest + 1, u't');
    EXPECT_NE(dizerud({u"config"_s, u"new"_s, tooLong}).status, 0);
    r = dizerud({u"config"_s, u"rename"_s, u"myCal"_s, tooLong});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(limit.captured(0))) << qPrintable(r.err);
    // A refusal must come before the save: the name may not turn up anywhere in the preferences.
    EXPECT_FALSE(readFile(home.prefsFile()).contains(tooLong.toLatin1()));

    const QString fits(longest, u'f');
    r = dizerud({u"config"_s, u"new"_s, fits});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, fits + u'\n');
    ASSERT_EQ(dizerud({u"config"_s, u"calendar"_s, fits, u"Home"_s}).status, 0);
    // The first run creates the file and the second replaces it, so a name of full length must
    // also leave room for whatever the replacing needs.
    for (int run = 0; run < 2; ++run) {
        r = dizerud({u"assemble"_s, fits});
        EXPECT_EQ(r.status, 0) << run << qPrintable(r.err);
    }
    EXPECT_TRUE(QFile::exists(home.dataDir() + u'/' + fits + u".ics"_s));
}

// Help and version are answers, not errors: they go to standard output with status 0. Help after a
// command name describes that command instead of the whole list.
TEST(CommandLine, HelpAndVersion)
{
    TempHome home;
    RunResult r = dizerud({u"--version"_s});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, u"dizerud "_s + QStringLiteral(DIZERUD_SHORT_VERSION) + u"\n"_s);
    r = dizerud({u"--help"_s});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains(u"Commands:"_s));
    r = dizerud({u"info"_s, u"--help"_s});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith(u"Usage: dizerud [options] info"_s));
}

} // namespace

namespace {

TEST(CommandLine, CalendarsListsTitlesWithTheirTimes)
{
    TempHome home;
    // Writes a calendar folder with a title and one event file, then gives both files the same
    // fixed time, so that the time printed can be foretold.
    const auto calendar = [&](const QString& folder, const QByteArray& title) {
        writeFile(home.storeDir() + u"/"_s + folder + u"/Info.plist"_s,
                  "<plist version=\"1.0\"><dict><key>Title</key><string>" + title +
                      "</string></dict></plist>");
        writeFile(home.storeDir() + u"/"_s + folder + u"/Events/e.ics"_s, "BEGIN:VCALENDAR\n");
        const QDateTime when(QDate(2031, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
        // Later than the folder itself, whose time the test cannot set.
        for (const QString& item : {u"/Info.plist"_s, u"/Events/e.ics"_s}) {
            // setFileTime() works on an open file only, hence the open() without any reading.
            QFile f(home.storeDir() + u"/"_s + folder + item);
            f.open(QIODevice::ReadOnly);
            f.setFileTime(when, QFileDevice::FileModificationTime);
        }
    };
    // Created in another order than the one expected in the output, so a listing in order of
    // creation would fail.
    calendar(u"b.calendar"_s, "work");
    calendar(u"a.calendar"_s, "Home");
    // The expected output has no row for it: a title that equals the name of the configuration
    // "myCal" apart from letter case is left out of the list.
    calendar(u"c.calendar"_s, "MYCAL"); // titled like the first configuration
    const RunResult r = dizerud({u"calendars"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    // The expected number is the local clock time counted in seconds from the start of 1904. The
    // files got 03:04:05 local time, and both ends are taken as UTC here, so the time zone of the
    // machine drops out. From 1904-01-01 to 2031-01-02 are 46388 days, which with 11045 seconds
    // makes 4007934245, more than a signed 32-bit number holds.
    const QString seconds =
        QString::number(QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC)
                            .secsTo(QDateTime(QDate(2031, 1, 2), QTime(3, 4, 5), Qt::UTC)));
    EXPECT_EQ(r.out.toStdString(),
              QString(u"Home\t"_s + seconds + u"\nwork\t"_s + seconds + u"\n"_s).toStdString());
}

} // namespace

namespace {

// Follows one event from the store to the combined file. The source has CRLF line ends and the UID
// "a"; the result has plain line feeds and the UID "a-icp", inside a calendar that carries the
// configuration's name.
TEST(CommandLine, AssembleWritesTheCombinedCalendar)
{
    TempHome home;
    writeFile(home.storeDir() + u"/h.calendar/Info.plist"_s,
              "<plist version=\"1.0\"><dict><key>Title</key><string>Home</string></dict></plist>");
    writeFile(home.storeDir() + u"/h.calendar/Events/a.ics"_s,
              "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict><key>selectedCalendars</key>"
              "<dict><key>Home</key><integer>14</integer></dict></dict></dict></dict></plist>");

    RunResult r = dizerud({u"assemble"_s, u"Mine"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QString file = home.dataDir() + u"/Mine.ics"_s;
    // Standard output holds nothing but the path of the file, so a script can use it as it is; the
    // progress text goes to standard error.
    EXPECT_EQ(r.out, file + u"\n"_s);
    EXPECT_TRUE(r.err.contains(u"Processing 'Home'"_s));
    const QByteArray text = readFile(file);
    EXPECT_TRUE(text.startsWith("BEGIN:VCALENDAR\nVERSION:2.0\n"));
    EXPECT_TRUE(text.contains("\nX-WR-CALNAME;VALUE=TEXT:Mine\n"));
    EXPECT_TRUE(
        text.contains("BEGIN:VEVENT\nUID:a-icp\nSUMMARY:Lunch\nEND:VEVENT\nEND:VCALENDAR\n"));

    // Typed in another letter case, the configuration keeps its own spelling and file.
    r = dizerud({u"assemble"_s, u"mINE"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, file + u"\n"_s);
    EXPECT_FALSE(QFile::exists(home.dataDir() + u"/mINE.ics"_s));

    struct Case
    {
        QStringList args;
        int status;
    };
    // Status 1 stands for a well-formed command that fails, here an unknown configuration, and 2
    // for a wrong number of arguments. Neither may print a path.
    for (const Case& c : {Case{{u"assemble"_s, u"Other"_s}, 1}, Case{{u"assemble"_s}, 2},
                          Case{{u"assemble"_s, u"Mine"_s, u"x"_s}, 2}}) {
        r = dizerud(c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(u' '));
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(home.dataDir() + u"/Other.ics"_s));
}

} // namespace

namespace {

// A configuration with two servers counts as published only when both took the file. First one of
// them answers 503, then both addresses lead to the server that answers 201.
TEST(CommandLine, PublishStaysQueuedUntilEveryServerTookTheFile)
{
    TempHome home;
    writeHomeCalendar(home.storeDir());
    FaultServer good(FaultServer::Mode::Answer, 201);
    FaultServer bad(FaultServer::Mode::Answer, 503);
    // Writes the whole file anew, so what the run before saved is gone and the address of B is the
    // one thing that differs between the two rounds.
    const auto preferences = [&](const QString& secondUrl) {
        writeFile(home.prefsFile(),
                  "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
                  "<key>calendars</key><dict><key>Mine</key><dict>"
                  "<key>auto</key><true/><key>selectedCalendars</key>"
                  "<dict><key>Home</key><integer>14</integer></dict>"
                  "<key>selectedServers</key><dict><key>A</key><integer>1</integer>"
                  "<key>B</key><integer>1</integer></dict></dict></dict>"
                  "<key>servers</key><dict>" +
                      serverRecord("A", good.url()) + serverRecord("B", secondUrl) +
                      "</dict></dict></plist>");
    };
    // Reads the file afresh at each call, as the program changes it between the checks.
    const auto saved = [&] {
        PlistDict d;
        XMLDictionary::loadFile(d, home.prefsFile());
        return d.dict(u"calendars"_s)->dict(u"Mine"_s);
    };

    preferences(bad.url());
    RunResult r = dizerud({u"publish"_s, u"--auto"_s});
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(u"Failure (503)"_s)) << qPrintable(r.err);
    // The combined file is complete although the publish failed: it is written here before the
    // servers are tried, and a server's refusal does not take it away.
    EXPECT_TRUE(readFile(home.dataDir() + u"/Mine.ics"_s).endsWith("END:VCALENDAR\n"));
    // The time of the last update stays 0 even though A accepted its copy, which is what keeps the
    // configuration queued for the next pass.
    EXPECT_EQ(saved()->value(u"lastUpdate"_s).toReal(), 0.0);

    EXPECT_TRUE(dizerud({u"status"_s}).out.startsWith(u"Mine\tQueued\t\n"_s));

    preferences(good.url()); // the second server is mended
    r = dizerud({u"publish"_s, u"--auto"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_GT(saved()->value(u"lastUpdate"_s).toReal(), 0.0);
    EXPECT_EQ(saved()->value(u"status"_s).toString(), u"Done"_s);
    // The third column was empty while queued; it now begins with a digit.
    EXPECT_TRUE(dizerud({u"status"_s}).out.startsWith(u"Mine\tDone\t2"_s));

    // Nothing is queued now; naming a configuration publishes it anyway.
    r = dizerud({u"publish"_s, u"--auto"_s});
    EXPECT_EQ(r.status, 0);
    // "Writing file" accompanies an upload, so its absence shows that the pass found nothing to
    // do.
    EXPECT_FALSE(r.err.contains(u"Writing file"_s));
    EXPECT_EQ(dizerud({u"publish"_s, u"Mine"_s}).status, 0);
    EXPECT_EQ(dizerud({u"publish"_s, u"Nope"_s}).status, 1);
    // Neither a name nor an option, or a name together with --queued, is a mistake in the command
    // itself and so gives 2, unlike the unknown name above.
    EXPECT_EQ(dizerud({u"publish"_s}).status, 2);
    EXPECT_EQ(dizerud({u"publish"_s, u"--queued"_s, u"Mine"_s}).status, 2);
}

} // namespace

namespace {

// Runs `dizerud run` fast until until() holds (or a minute passes), then stops it with SIGTERM.
// env: changes to the test's environment; an empty value unsets the variable.
struct LoopRun
{
    int status = -1;
    bool normalExit = false;
    QString err;
};

// The condition sees the error text gathered so far and the process id. The result tells whether
// the program ended on its own after the signal, with which status, and all it wrote to standard
// error. A condition that never holds does not fail here; the caller's own checks have to notice
// it.
LoopRun runLoopUntil(const std::function<bool(const QString& err, qint64 pid)>& until,
                     const QStringList& args = {u"run"_s}, const QHash<QString, QString>& env = {})
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DIZERUD_CLOCK_SPEED"_s, u"100"_s);
    for (auto [name, value] : env.asKeyValueRange()) {
        // QProcessEnvironment could also hold a variable with an empty value; removing it instead
        // lets a test run without, say, a session bus.
        if (value.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    p.setProcessEnvironment(environment);
    p.setProgram(QStringLiteral(DIZERUD_BINARY));
    p.setArguments(args);
    QString err;
    QObject::connect(&p, &QProcess::readyReadStandardError,
                     [&] { err += QString::fromUtf8(p.readAllStandardError()); });
    QEventLoop loop;
    QTimer poll;
    // Asked every 20 ms rather than on new output, because some conditions look at files or at a
    // test server and no text would announce them. A condition may itself run an event loop, and
    // this timer then calls it again from within.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (until(err, p.processId()))
            loop.quit();
    });
    // Covers a program that never gets to the awaited state; it is then stopped like any other.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start();
    poll.start(20);
    loop.exec();
    poll.stop();
    p.terminate();
    QEventLoop done;
    QObject::connect(&p, &QProcess::finished, &done, &QEventLoop::quit);
    QTimer::singleShot(30000, &done, &QEventLoop::quit);
    // A command may have ended before the signal. Its finished() has then passed and will not come
    // again, so waiting for it would use up the 30 seconds.
    if (p.state() != QProcess::NotRunning)
        done.exec();
    // Takes what arrived after the last readyRead, such as the words written while stopping.
    err += QString::fromUtf8(p.readAllStandardError());
    return {p.exitCode(), p.exitStatus() == QProcess::NormalExit, err};
}

// One moment at which the loop is stopped. "published" tells whether the upload was through by
// then, and from it the test derives both the saved time and the queue mark.
struct LoopCase
{
    const char* name;
    FaultServer::Mode mode;
    const char* stopWhen; // a text the loop prints
    bool published;
};

// The calendar "Home" with one event, and "Mine" publishing it automatically to the server A at
// url, queued.
void writeQueuedHome(const TempHome& home, const QString& url, const QByteArray& record = {})
{
    writeHomeCalendar(home.storeDir());
    // Both "auto" and "dirty" are set, so a run starts on it without being told a name. A caller
    // with a record of its own passes it whole, closing "</dict>" included, and url is then not
    // used.
    writeFile(
        home.prefsFile(),
        "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
        "<key>calendars</key><dict><key>Mine</key><dict><key>auto</key><true/>"
        "<key>dirty</key><true/><key>selectedCalendars</key>"
        "<dict><key>Home</key><integer>14</integer></dict><key>selectedServers</key>"
        "<dict><key>A</key><integer>1</integer></dict></dict></dict><key>servers</key><dict>" +
            (record.isEmpty() ? serverRecord("A", url) : record) + "</dict></dict></plist>");
}

class RunLoopTest : public ::testing::TestWithParam<LoopCase>
{};

// Stops the loop once after a finished pass and once in the middle of an upload that is never
// answered. Both must end as a normal exit with status 0, and the preferences must still load
// afterwards.
TEST_P(RunLoopTest, PublishesQueuedConfigurationsAndStopsCleanly)
{
    TempHome home;
    FaultServer server(GetParam().mode, 201);
    writeQueuedHome(home, server.url());

    const QString stopWhen = QString::fromLatin1(GetParam().stopWhen);
    const LoopRun run =
        runLoopUntil([&](const QString& err, qint64) { return err.contains(stopWhen); });
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.status, 0) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(u"Stopping"_s)) << qPrintable(run.err);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile())); // whole, never cut
    const DictPtr record = saved.dict(u"calendars"_s)->dict(u"Mine"_s);
    // After "Done" the time is set and the mark is gone; in the unanswered upload the time stays 0
    // and the mark stays, so a later run tries again.
    EXPECT_EQ(record->value(u"lastUpdate"_s).toReal() > 0, GetParam().published);
    EXPECT_EQ(record->value(u"dirty"_s).toBool(), !GetParam().published);
}

// While a run uploads, a second run refuses and names it, and a server renamed from the command
// line stays renamed when the run saves its statuses.
TEST(CommandLine, RunKeepsOutsideChangesAndRunsAlone)
{
    TempHome home;
    // A server that never answers keeps the first run busy for as long as the two other commands
    // need.
    FaultServer server(FaultServer::Mode::NeverAnswer);
    writeQueuedHome(home, server.url());
    RunResult second, renamed;
    qint64 runPid = 0;
    const LoopRun run = runLoopUntil([&](const QString& err, qint64 pid) {
        // The poll comes back while the commands below run; they run once.
        if (runPid != 0 || !err.contains(u"Writing file"_s))
            return runPid != 0 && renamed.status != -1;
        // Set before the commands start, as dizerud() turns the event loop and the poll comes back
        // in here. Those inner calls find runPid set and renamed.status still at its default of
        // -1, and answer false; once the rename has ended the answer is true.
        runPid = pid;
        second = dizerud({u"run"_s});
        renamed = dizerud({u"server"_s, u"rename"_s, u"A"_s, u"B"_s});
        return true;
    });
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.contains(u"(process "_s + QString::number(runPid) + u')'))
        << qPrintable(second.err);
    EXPECT_EQ(renamed.status, 0) << qPrintable(renamed.err);
    EXPECT_TRUE(run.err.contains(u"Stopping"_s)) << qPrintable(run.err);

    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    const DictPtr record = saved.dict(u"calendars"_s)->dict(u"Mine"_s);
    // The rename has to survive in two places, the list of servers and the configuration that
    // refers to it. If the stopping run saved its older picture of the file, "A" would be back in
    // one of them.
    EXPECT_EQ(saved.dict(u"servers"_s)->keys(), QStringList{u"B"_s});
    EXPECT_EQ(record->dict(u"selectedServers"_s)->keys(), QStringList{u"B"_s});
    EXPECT_TRUE(record->value(u"dirty"_s).toBool());
}

// A command that takes the published configuration away, and the names that must be left when both
// it and the run have ended.
struct RemovedCase
{
    const char* name;
    QStringList command;  // run while the run waits for the server's answer
    QStringList expected; // the configurations afterwards
};

// Found by GoogleTest through overload lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const RemovedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunBesideRemovalTest : public ::testing::TestWithParam<RemovedCase>
{};

// A configuration deleted or renamed while a run publishes it stays deleted or renamed: the
// run's statuses and times go only where its configuration still is.
TEST_P(RunBesideRemovalTest, RunNeverBringsBackWhatACommandRemoved)
{
    // The upload is held at the server while the command changes the preferences, and released
    // afterwards, so the run always saves its result after the change. That order is the one in
    // which a removed record could come back.
    TempHome home;
    FaultServer server(FaultServer::Mode::Answer, 201);
    server.holdMethod("PUT");
    writeQueuedHome(home, server.url());
    PlistDict prefs;
    ASSERT_TRUE(XMLDictionary::loadFile(prefs, home.prefsFile()));
    // A second configuration, so that one is left when "Mine" is deleted.
    prefs.dict(u"calendars"_s)->set(u"Other"_s, PlistDict::create());
    ASSERT_TRUE(XMLDictionary::SaveXML(prefs, home.prefsFile(), true));

    QProcess run;
    run.setProgram(QStringLiteral(DIZERUD_BINARY));
    run.setArguments({u"run"_s, u"--once"_s});
    // Keeps the event loop turning, which the server in this process needs in order to answer. The
    // condition is checked once before the loop and once after it, so false means that a minute
    // passed in vain.
    const auto waitFor = [](const std::function<bool()>& done) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done())
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        poll.start(10);
        if (!done())
            loop.exec();
        return done();
    };
    run.start();
    // A held request proves that the run has read its configuration and is in the middle of
    // publishing it.
    ASSERT_TRUE(waitFor([&] { return server.heldRequests() > 0; }))
        << run.readAllStandardError().constData();
    const RunResult changed = dizerud(GetParam().command);
    server.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return run.state() == QProcess::NotRunning; }));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(changed.status, 0) << qPrintable(changed.err);
    // The upload itself went well, so the run ends with 0 although its configuration is gone or
    // has another name.
    EXPECT_EQ(run.exitCode(), 0) << qPrintable(err);
    EXPECT_TRUE(err.contains(u"Done"_s)) << qPrintable(err);

    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    QStringList names = saved.dict(u"calendars"_s)->keys();
    // Sorted so that the order of the keys in the file does not matter for the comparison.
    names.sort();
    EXPECT_EQ(names, GetParam().expected);
    // A renamed configuration is still queued under its new name.
    if (const DictPtr renamed = saved.dict(u"calendars"_s)->dict(u"Yours"_s)) {
        EXPECT_TRUE(renamed->value(u"dirty"_s).toBool());
    }
}

// The short name of each row becomes the end of the test's name, and so may hold letters and
// digits but no blanks.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RunBesideRemovalTest,
    ::testing::Values(
        RemovedCase{"Delete", {u"config"_s, u"delete"_s, u"Mine"_s, u"--yes"_s}, {u"Other"_s}},
        RemovedCase{
            "Rename", {u"config"_s, u"rename"_s, u"Mine"_s, u"Yours"_s}, {u"Other"_s, u"Yours"_s}}),
    [](const auto& row) { return std::string(row.param.name); });

// A run tells the desktop when a server starts failing, unless told not to; without a bus it
// says once that it cannot, and publishes on.
TEST(CommandLine, RunTellsTheDesktopWhenAServerFails)
{
    if (!PrivateSecretService::missingTools().isEmpty())
        GTEST_SKIP() << "needs " << qPrintable(PrivateSecretService::missingTools());
    struct Case
    {
        QStringList args;
        bool bus;
        qsizetype notices;
    };
    // With a bus one notice is expected, and none when the option forbids it. Without a bus there
    // is none either, but a line on standard error takes its place.
    const Case cases[] = {
        {{u"run"_s}, true, 1},
        {{u"run"_s, u"--no-notify"_s}, true, 0},
        {{u"run"_s}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(u' ') + (c.bus ? u""_s : u" without a bus"_s)));
        TempHome home;
        // Each upload is answered with 500, which is the failure the run has to report.
        FaultServer server(FaultServer::Mode::Answer, 500);
        writeQueuedHome(home, server.url());
        FakeNotificationService service;
        QString error;
        ASSERT_TRUE(service.start(&error)) << qPrintable(error);
        // The pass has told what it tells by the time it names the failure.
        const LoopRun run = runLoopUntil(
            [&](const QString& err, qint64) { return err.contains(u"Not published"_s); }, c.args,
            {{u"DBUS_SESSION_BUS_ADDRESS"_s, c.bus ? service.busAddress() : QString()}});
        EXPECT_EQ(run.status, 0) << qPrintable(run.err);
        QEventLoop loop;
        // For an expected notice this is a limit of ten seconds, cut short when it arrives. Where
        // none is expected the full 200 ms pass, to give an unwanted one the time to show up.
        QTimer::singleShot(c.notices > 0 ? 10000 : 200, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (service.received.size() >= c.notices && c.notices > 0)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
        ASSERT_EQ(service.received.size(), c.notices);
        if (c.notices > 0) {
            EXPECT_EQ(service.received.first().summary, u"Dizerud cannot publish to \"A\""_s);
        }
        // Exactly one line without a bus, however many passes the fast clock has brought by then;
        // none when a bus is there, with or without --no-notify.
        EXPECT_EQ(run.err.count(u"no desktop notifications"_s), c.bus ? 0 : 1)
            << qPrintable(run.err);
    }
}

// A stop signal ends a run at once while it waits for a password, whoever keeps it waiting: the
// run is cancelled, not failed, and nothing is sent.
TEST(CommandLine, StopEndsAWaitForThePassword)
{
    if (!PrivateSecretService::missingTools().isEmpty())
        GTEST_SKIP() << "needs " << qPrintable(PrivateSecretService::missingTools());
    // What the run waits for: a secret service that is silent from the start, one that falls
    // silent when asked for items, or a password command that does not end.
    enum class Keeper
    {
        SilentService,
        SilentKeyring,
        PasswordCommand
    };
    for (const Keeper keeper :
         {Keeper::SilentService, Keeper::SilentKeyring, Keeper::PasswordCommand}) {
        SCOPED_TRACE(int(keeper));
        TempHome home;
        FaultServer server(FaultServer::Mode::Answer, 201);
        SilentSecretService service(keeper == Keeper::SilentService
                                        ? SilentSecretService::Silence::FromTheStart
                                        : SilentSecretService::Silence::OnItems);
        QString error;
        ASSERT_TRUE(service.start(&error)) << qPrintable(error);
        const QString started = home.path() + u"/asked"_s;
        // The account name gives the run a password to look for. The closing "</dict>" is cut off
        // so that the password command can be added, and is put back in the call of
        // writeQueuedHome().
        QByteArray record = serverRecord("A", server.url())
                                .replace("<string></string>", "<string>joe</string>")
                                .chopped(int(qstrlen("</dict>")));
        if (keeper == Keeper::PasswordCommand) {
            // The text is XML, so "&gt;" reaches the shell as ">". The command first creates the
            // file that shows it was started; exec then turns the shell itself into the sleep.
            record += "<key>passwordCommand</key><array><string>sh</string><string>-c</string>"
                      "<string>: &gt; " +
                      started.toUtf8() + "; exec sleep 600</string></array>";
        }
        writeQueuedHome(home, server.url(), record + "</dict>");

        const LoopRun run = runLoopUntil(
            [&](const QString&, qint64) {
                // Each case waits for a proof that the run really is waiting: the file made by the
                // command, or a question the service left open.
                return keeper == Keeper::PasswordCommand ? QFile::exists(started)
                                                         : service.unanswered() > 0;
            },
            {u"run"_s, u"--once"_s}, {{u"DBUS_SESSION_BUS_ADDRESS"_s, service.busAddress()}});
        EXPECT_TRUE(run.normalExit) << qPrintable(run.err);
        // With --once a cancelled run ends with 1, yet as a normal exit: the program handles the
        // signal and is not killed by it.
        EXPECT_EQ(run.status, 1) << qPrintable(run.err);
        EXPECT_TRUE(run.err.contains(u"Cancelled by user"_s)) << qPrintable(run.err);
        EXPECT_FALSE(run.err.contains(u"Failure"_s)) << qPrintable(run.err);
        EXPECT_EQ(server.requests("PUT"_ba), 0);
    }
}

// The processes of a group that still run (a zombie has ended, only its parent has not looked).
QList<int> livingMembersOf(int group)
{
    // Reads the process group from /proc, so it sees grandchildren as well, which the test could
    // not wait for itself.
    QList<int> members;
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile stat(u"/proc/"_s + pid + u"/stat"_s);
        // A process can end between the listing and this line, and some folders of /proc belong to
        // no process at all.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        // Cut after the last ')', the fields begin with the state: "42 (a b) S 1 40" leaves "S",
        // "1" and "40", and the group is the third.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toInt() == group && fields.at(0) != "Z")
            members << pid.toInt();
    }
    return members;
}

// A command stopped by a signal while a password command runs ends that command with everything
// it started, as a run does, and exits on its own.
TEST(CommandLine, StopEndsThePasswordCommandWithItsChildren)
{
    // Three commands that each need the password of "A" before they can speak to the server.
    const QStringList commands[] = {
        {u"publish"_s, u"Mine"_s},
        {u"scan"_s},
        {u"delete"_s, u"A"_s, u"Mine"_s, u"--yes"_s},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(qPrintable(command.join(u' ')));
        TempHome home;
        FaultServer server(FaultServer::Mode::Answer, 201);
        // The shell writes its own process id here. As it leads its group, that number is also the
        // number of the group to look for afterwards.
        const QString groupFile = home.path() + u"/group"_s;
        // The shell leads the group; its sleep is a child that a kill of the shell alone leaves.
        const QByteArray record = serverRecord("A", server.url())
                                      .replace("<string></string>", "<string>joe</string>")
                                      .chopped(int(qstrlen("</dict>"))) +
                                  "<key>passwordCommand</key><array><string>sh</string>"
                                  "<string>-c</string><string>sleep 100 &amp; echo $$ &gt; " +
                                  groupFile.toUtf8() + "; wait; echo pw</string></array></dict>";
        writeQueuedHome(home, server.url(), record);

        int group = 0;
        const LoopRun run = runLoopUntil(
            [&](const QString&, qint64) {
                // The file may exist before the number is in it; an empty text converts to 0, and
                // the poll simply asks again.
                QFile file(groupFile);
                if (file.open(QIODevice::ReadOnly))
                    group = file.readAll().trimmed().toInt();
                return group > 0;
            },
            command);
        ASSERT_GT(group, 0) << qPrintable(run.err);
        EXPECT_TRUE(run.normalExit) << qPrintable(run.err);
        EXPECT_NE(run.status, 0) << qPrintable(run.err);
        // Cancelled, not failed.
        EXPECT_FALSE(run.err.contains(u"Failure"_s)) << qPrintable(run.err);
        // Neither the shell nor the sleep it put in the background may be left. The sleep would
        // last 100 seconds, so it cannot have ended by itself in the usual time of this test.
        EXPECT_EQ(livingMembersOf(group), QList<int>{});
        // The stop came before there was a password, so not one request of whatever method may
        // have been sent.
        EXPECT_EQ(server.requests(), 0);
        ::kill(-group, SIGKILL); // what a failure left behind
    }
}

// "Done" is printed after the server has answered, "Writing file" while the upload is still open;
// the second case therefore needs the server that never answers.
INSTANTIATE_TEST_SUITE_P(
    Loop, RunLoopTest,
    ::testing::Values(LoopCase{"AfterAPass", FaultServer::Mode::Answer, "Done", true},
                      LoopCase{"DuringAnUpload", FaultServer::Mode::NeverAnswer, "Writing file",
                               false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace

namespace {

// "A" is selected by the configuration "Mine" and "B" by none. That makes it possible to tell a
// refusal because of use from a refusal because nobody confirmed.
TEST(CommandLine, ServerCommandsRefuseWithoutChangingAnything)
{
    TempHome home;
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict><key>selectedServers</key>"
              "<dict><key>A</key><integer>1</integer></dict></dict></dict>"
              "<key>servers</key><dict>" +
                  serverRecord("A", u"http://a.test/dav/"_s) +
                  serverRecord("B", u"http://b.test/"_s) + "</dict></dict></plist>");
    RunResult r = dizerud({u"server"_s, u"list"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    // The columns are name, address, account and server header. The account is empty in these
    // records, hence the two tabs in a row.
    EXPECT_EQ(r.out, u"A\thttp://a.test/dav/\t\tx\nB\thttp://b.test/\t\tx\n"_s);

    struct Case
    {
        QStringList args;
        int status;
    };
    const Case cases[] = {
        {{u"server"_s, u"remove"_s, u"A"_s, u"--yes"_s}, 1}, // in use by "Mine"
        {{u"server"_s, u"remove"_s, u"B"_s}, 1},             // not confirmed
        {{u"server"_s, u"remove"_s, u"Nope"_s, u"--yes"_s}, 1},
        {{u"server"_s, u"bogus"_s}, 2},
    };
    // These run one after the other on the same file, so a refusal that changed something would
    // show in the list below.
    for (const Case& c : cases)
        EXPECT_EQ(dizerud(c.args).status, c.status) << qPrintable(c.args.join(u' '));
    EXPECT_EQ(dizerud({u"server"_s, u"list"_s}).out.count(u'\n'), 2);

    // The same removal as before, now confirmed: "B" goes and "A" stays as it was.
    r = dizerud({u"server"_s, u"remove"_s, u"B"_s, u"--yes"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(dizerud({u"server"_s, u"list"_s}).out, u"A\thttp://a.test/dav/\t\tx\n"_s);
}

} // namespace

namespace {

// A server's whole life from the command line, against a real lighttpd and the private keyring.
TEST(CommandLine, ServerLifeFromAddToRemove)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    const QString password = u"s3cret life"_s;
    LighttpdServer server(u"joe"_s, password);
    QString why;
    ASSERT_TRUE(server.start(&why)) << qPrintable(why);
    TempHome home;
    writeFile(home.storeDir() + u"/h.calendar/Info.plist"_s,
              "<plist version=\"1.0\"><dict><key>Title</key><string>Home</string></dict></plist>");
    writeFile(home.storeDir() + u"/h.calendar/Events/e.ics"_s,
              "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1\nEND:VEVENT\nEND:VCALENDAR\n");
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict><key>selectedCalendars</key>"
              "<dict><key>Home</key><integer>15</integer></dict></dict></dict></dict></plist>");

    // The steps below derive the calendar's address from this one: mid(4) drops "http", and
    // "webcal" takes its place before "://".
    const QString base = server.url(u"/dav/cal/"_s);
    // The password goes in through standard input, so it is in no argument and does not show in a
    // list of processes.
    RunResult r =
        dizerud({u"server"_s, u"add"_s, base, u"--account"_s, u"joe"_s, u"--password-stdin"_s},
                password.toUtf8() + "\n");
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, u"127-joe\n"_s); // the host's first label and the account
    // The password lives in the keychain only.
    EXPECT_FALSE(readFile(home.prefsFile()).contains(password.toUtf8()));

    // A mistyped password is mended from the command line; a removed server's password can go
    // with it, so adding the server again with another password is no dead end.
    const struct
    {
        QStringList args;
        int status;
        QString out;
        // Empty defaults let a step leave out the input and the error text. An empty error text is
        // contained in any output, so such a step makes no demand on it.
        QByteArray input{};
        QString err{}; // a part of standard error
    } steps[] = {
        {{u"server"_s, u"enable"_s, u"127-JOE"_s, u"Mine"_s}, 0, QString()},
        {{u"server"_s, u"password"_s, u"127-joe"_s, u"--password-stdin"_s},
         0,
         QString(),
         "mistyped\n"},
        {{u"publish"_s, u"Mine"_s},
         1,
         QString(),
         {},
         u"Failure (401) on \"127-joe\": wrong account name or password"_s},
        {{u"server"_s, u"password"_s, u"127-joe"_s, u"--password-stdin"_s},
         0,
         QString(),
         password.toUtf8() + "\n"},
        {{u"publish"_s, u"Mine"_s}, 0, QString()},
        // A password command stands in for the keychain until a password is stored again.
        {{u"server"_s, u"password"_s, u"127-joe"_s, u"--password-command"_s, u"echo"_s, u"wrong"_s},
         0,
         QString()},
        {{u"publish"_s, u"Mine"_s}, 1, QString(), {}, u"Failure (401) on \"127-joe\""_s},
        {{u"server"_s, u"password"_s, u"127-joe"_s, u"--password-stdin"_s},
         0,
         QString(),
         password.toUtf8() + "\n"},
        {{u"publish"_s, u"Mine"_s}, 0, QString()},
        {{u"server"_s, u"addresses"_s, u"127-joe"_s},
         0,
         u"\twebcal"_s + base.mid(4) + u"Mine.ics\n"_s},
        {{u"server"_s, u"rename"_s, u"127-joe"_s, u"Lighty"_s}, 0, u"Lighty\n"_s},
        {{u"server"_s, u"remove"_s, u"Lighty"_s, u"--yes"_s}, 1, QString()}, // still in use
        {{u"server"_s, u"disable"_s, u"Lighty"_s, u"Mine"_s}, 0, QString()},
        {{u"server"_s, u"remove"_s, u"Lighty"_s, u"--yes"_s, u"--forget-password"_s}, 0, QString()},
        {{u"server"_s, u"list"_s}, 0, QString()},
        {{u"server"_s, u"add"_s, base, u"--account"_s, u"joe"_s, u"--password-stdin"_s},
         0,
         u"127-joe\n"_s,
         "another\n"},
    };
    // The steps form one story and cannot be reordered: a wrong password makes the publish fail
    // with 401 and the right one mends it, "Lighty" can be removed only after it is disabled, and
    // the last add finds the old name free again.
    for (const auto& step : steps) {
        r = dizerud(step.args, step.input);
        EXPECT_EQ(r.status, step.status) << qPrintable(step.args.join(u' ') + u'\n' + r.err);
        EXPECT_EQ(r.out, step.out) << qPrintable(step.args.join(u' '));
        EXPECT_TRUE(r.err.contains(step.err)) << qPrintable(r.err);
        // The file must be on the server after a successful publish. A failing step is not checked
        // for it, as the copy of an earlier step may still be there.
        if (step.args.value(0) == u"publish"_s && step.status == 0) {
            EXPECT_TRUE(QFile::exists(server.documentRoot() + u"/dav/cal/Mine.ics"_s));
        }
    }
}

} // namespace

namespace {

// A first start with nothing set but khal's configuration finds khal's calendars; stores are
// then listed, added and removed by the store command.
TEST(CommandLine, FirstStartFindsKhalCalendarsAndStoresCanBeChanged)
{
    TempHome home;
    // An empty value unsets the variable here; with a store given by the environment the program
    // would have no need to look for others.
    home.setEnv("DIZERUD_STORE", {});
    const QString vdir = home.path() + u"/home/.local/share/khal/calendars"_s;
    // This folder has a file with its display name, the other one has none and is listed under the
    // name of the folder.
    writeFile(vdir + u"/work/displayname"_s, "Work\n");
    writeFile(vdir + u"/work/a.ics"_s, "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nEND:VEVENT\n"
                                       "END:VCALENDAR\n");
    QDir().mkpath(vdir + u"/private"_s);
    writeFile(home.path() + u"/config/khal/config"_s,
              "[calendars]\n[[work]]\npath = ~/.local/share/khal/calendars/work\n"
              "[[private]]\npath = ~/.local/share/khal/calendars/private\ntype = calendar\n");

    RunResult r = dizerud({u"calendars"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QStringList rows = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2) << qPrintable(r.out);
    // "private" comes before "Work", so the titles are sorted without regard to case; by character
    // code the capital W would be first.
    EXPECT_TRUE(rows.at(0).startsWith(u"private\t"_s));
    EXPECT_TRUE(rows.at(1).startsWith(u"Work\t"_s));
    EXPECT_TRUE(rows.at(1).endsWith(u'\t' + vdir));
    // The configuration names two calendars, but what is found is the one folder that holds both,
    // reported as a single store.
    EXPECT_TRUE(r.err.contains(u"Calendar stores found: vdir "_s + vdir)) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(u"dizerud store add"_s));

    const QString exports = home.path() + u"/exports"_s;
    writeFile(exports + u"/trip.ics"_s, "BEGIN:VCALENDAR\nX-WR-CALNAME:Trip\nEND:VCALENDAR\n");
    EXPECT_EQ(dizerud({u"store"_s, u"add"_s, u"ics"_s, exports}).status, 0);
    EXPECT_NE(dizerud({u"store"_s, u"add"_s, u"ics"_s, exports}).status, 0); // listed already
    // The kind has to fit the path: a single file is no vdir, and the refusal must leave the list
    // as it is.
    EXPECT_NE(dizerud({u"store"_s, u"add"_s, u"vdir"_s, exports + u"/trip.ics"_s}).status, 0);
    r = dizerud({u"store"_s, u"list"_s});
    // The store that was found by itself is still listed, before the added one. Adding a store
    // therefore does not replace those found at the first start.
    EXPECT_EQ(r.out, u"vdir\t"_s + vdir + u"\nics\t"_s + exports + u'\n');
    EXPECT_TRUE(dizerud({u"calendars"_s}).out.contains(u"Trip\t"_s));

    EXPECT_NE(dizerud({u"store"_s, u"remove"_s, vdir}).status, 0); // not confirmed
    EXPECT_EQ(dizerud({u"store"_s, u"remove"_s, vdir, u"--yes"_s}).status, 0);
    r = dizerud({u"store"_s, u"list"_s});
    // After the removal the found store does not come back by itself, although khal's
    // configuration still names it.
    EXPECT_EQ(r.out, u"ics\t"_s + exports + u'\n');
}

} // namespace

namespace {

// Starts every command at once and waits for all of them; answers what each did, in order.
QList<RunResult> dizerudTogether(const QList<QStringList>& commands)
{
    // Held by pointer because a QProcess can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& args : commands) {
        auto& p = processes.emplace_back(std::make_unique<QProcess>());
        p->setProgram(QStringLiteral(DIZERUD_BINARY));
        p->setArguments(args);
        p->start();
    }
    QList<RunResult> results;
    // The processes run side by side; just the collecting goes in order, so results.at(i) belongs
    // to commands.at(i). waitForFinished() does not run the test's event loop, so the commands
    // given here must not depend on a server of this process.
    for (const auto& p : processes) {
        p->waitForFinished(120000);
        results.append({p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                        QString::fromUtf8(p->readAllStandardOutput()),
                        QString::fromUtf8(p->readAllStandardError())});
    }
    return results;
}

// Twenty processes each change another configuration in the same file. Were one to save a picture
// of the file it read too early, the change of another would be missing at the end.
TEST(CommandLine, ParallelChangesAllSurvive)
{
    TempHome home;
    QByteArray configurations;
    QList<QStringList> commands;
    for (int i = 0; i < 20; ++i) {
        const QByteArray name = "C" + QByteArray::number(i);
        configurations += "<key>" + name + "</key><dict/>";
        commands << QStringList{u"server"_s, u"enable"_s, u"S"_s, QString::fromLatin1(name)};
    }
    // Commands that only look, started alongside, must not undo any of them either.
    for (int i = 0; i < 5; ++i)
        commands << QStringList{u"status"_s};
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>C0</string>"
              "<key>calendars</key><dict>" +
                  configurations + "</dict><key>servers</key><dict>" +
                  serverRecord("S", u"http://s.test/dav/"_s) + "</dict></dict></plist>");

    // A status of 0 is not enough: a lost change would still have been reported as done, so the
    // saved file is looked at as well.
    for (const RunResult& r : dizerudTogether(commands))
        EXPECT_EQ(r.status, 0);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    const DictPtr calendars = saved.dict(u"calendars"_s);
    for (int i = 0; i < 20; ++i) {
        const DictPtr record = calendars->dict(u"C"_s + QString::number(i));
        ASSERT_TRUE(record) << i;
        EXPECT_TRUE(record->dict(u"selectedServers"_s) &&
                    record->dict(u"selectedServers"_s)->contains(u"S"_s))
            << "C" << i;
    }
}

// A new name is chosen from the file as it is when the entry is saved: parallel adds keep every
// entry, and each prints the name that its own entry got.
TEST(CommandLine, ParallelAddsKeepEveryEntryUnderThePrintedName)
{
    TempHome home;
    writeFile(home.prefsFile(), "<plist version=\"1.0\"><dict><key>defaultCal</key>"
                                "<string>myCal</string><key>calendars</key><dict><key>myCal"
                                "</key><dict/></dict><key>servers</key><dict/></dict></plist>");
    QList<QStringList> commands;
    QStringList urls;
    for (int i = 0; i < 10; ++i) {
        urls << u"http://127.0.0.%1:9/new/"_s.arg(i + 1);
        // Two commands go in for each number, so the add for i = 3 is result 6 and the new
        // configuration is result 7.
        commands << QStringList{u"server"_s, u"add"_s, urls.last()}
                 << QStringList{u"config"_s, u"new"_s, u"P"_s + QString::number(i)};
    }
    const QList<RunResult> results = dizerudTogether(commands);

    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    const DictPtr servers = saved.dict(u"servers"_s);
    const DictPtr calendars = saved.dict(u"calendars"_s);
    ASSERT_TRUE(servers && calendars);
    for (int i = 0; i < 10; ++i) {
        const RunResult& added = results.at(2 * i);
        ASSERT_EQ(added.status, 0) << qPrintable(added.err);
        // The printed name is used to look up the entry, and the address in it must be the one
        // this very command was given. A name chosen before another process saved would lead to a
        // foreign entry.
        const DictPtr server = servers->dict(added.out.trimmed());
        ASSERT_TRUE(server) << qPrintable(added.out);
        EXPECT_EQ(server->value(u"URL"_s).toString(), urls.at(i)) << qPrintable(added.out);

        const RunResult& made = results.at(2 * i + 1);
        ASSERT_EQ(made.status, 0) << qPrintable(made.err);
        EXPECT_EQ(made.out, u"P"_s + QString::number(i) + u'\n');
        EXPECT_TRUE(calendars->dict(u"P"_s + QString::number(i))) << i;
    }
    EXPECT_EQ(servers->size(), 10) << qPrintable(servers->keys().join(u' '));
    // The ten new configurations and "myCal", which was there from the start.
    EXPECT_EQ(calendars->size(), 11) << qPrintable(calendars->keys().join(u' '));
}

// Commands that only show something never write the preferences, not even the repairs the
// start-up made in memory: a write would undo what another process saved meanwhile.
TEST(CommandLine, LookingNeverWritesThePreferences)
{
    TempHome home;
    EXPECT_EQ(dizerud({u"info"_s}).status, 0);
    EXPECT_FALSE(QFile::exists(home.prefsFile())); // a first start looks, too

    writeFile(home.storeDir() + u"/h.calendar/Info.plist"_s,
              "<plist version=\"1.0\"><dict><key>Title</key><string>Home</string></dict></plist>");
    // No window frame (a repair), a calendar and a server that are gone (dropped by status).
    const QByteArray prefs =
        "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
        "<key>calendars</key><dict><key>Mine</key><dict><key>selectedCalendars</key><dict>"
        "<key>Gone</key><integer>14</integer></dict><key>selectedServers</key><dict>"
        "<key>A</key><integer>1</integer><key>Nope</key><integer>1</integer></dict></dict>"
        "</dict><key>servers</key><dict>" +
        serverRecord("A", u"http://a.test/dav/"_s) + "</dict></dict></plist>";
    writeFile(home.prefsFile(), prefs);
    // The bytes alone would not tell of a file rewritten with the same content; the inode changes
    // when it is replaced and the time when it is written in place.
    struct stat before
    {};
    ASSERT_EQ(::stat(QFile::encodeName(home.prefsFile()).constData(), &before), 0);

    // Each of these meets the same flawed preferences and has to manage with a corrected picture
    // in memory. The last one names the configuration in another letter case.
    const QStringList looking[] = {
        {u"info"_s},
        {u"calendars"_s},
        {u"status"_s},
        {u"store"_s, u"list"_s},
        {u"server"_s, u"list"_s},
        {u"server"_s, u"addresses"_s, u"A"_s, u"Mine"_s},
        {u"config"_s, u"list"_s},
        {u"config"_s, u"show"_s, u"mine"_s},
    };
    for (const QStringList& args : looking) {
        const RunResult r = dizerud(args);
        EXPECT_EQ(r.status, 0) << qPrintable(args.join(u' ')) << qPrintable(r.err);
        // Compared after each command, so that a failure names the command that wrote.
        EXPECT_EQ(readFile(home.prefsFile()), prefs) << qPrintable(args.join(u' '));
    }
    struct stat after
    {};
    ASSERT_EQ(::stat(QFile::encodeName(home.prefsFile()).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

} // namespace

namespace {

// A calendar that cannot be read now keeps its place in the configuration: the publish fails
// naming it, and the copies published before stay, until it can be read again.
TEST(CommandLine, UnreadableCalendarFailsThePublishAndStaysSelected)
{
    TempHome home;
    home.setEnv("DIZERUD_STORE", {}); // the stores of the preferences, as a user has them
    // Two calendars, so that one can become unreadable while the other remains fine. The publish
    // must not go ahead with the good one alone.
    for (const QByteArray& title : {QByteArray("Home"), QByteArray("Work")}) {
        const QString folder = home.storeDir() + u'/' + QString::fromLatin1(title) + u".calendar"_s;
        writeFile(folder + u"/Info.plist"_s,
                  "<plist version=\"1.0\"><dict><key>Title</key><string>" + title +
                      "</string></dict></plist>");
        writeFile(folder + u"/Events/a.ics"_s,
                  "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:" + title + "\nEND:VEVENT\nEND:VCALENDAR\n");
    }
    FaultServer server(FaultServer::Mode::Answer, 201);
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict><key>auto</key><true/>"
              "<key>selectedCalendars</key><dict><key>Home</key><integer>14</integer>"
              "<key>Work</key><integer>14</integer></dict><key>selectedServers</key>"
              "<dict><key>A</key><integer>1</integer></dict></dict></dict><key>servers</key>"
              "<dict>" +
                  serverRecord("A", server.url()) + "</dict></dict></plist>");
    // With the variable unset the program reads the stores named in its preferences, so the folder
    // has to be added there first.
    ASSERT_EQ(dizerud({u"store"_s, u"add"_s, u"leopard"_s, home.storeDir()}).status, 0);
    ASSERT_EQ(dizerud({u"publish"_s, u"Mine"_s}).status, 0);
    const QByteArray published = readFile(home.dataDir() + u"/Mine.ics"_s);
    ASSERT_TRUE(published.contains("UID:Work"));
    // The count after the one good publish. It must not grow any more, which shows that nothing
    // incomplete is sent to the server.
    const int uploads = server.requests();

    const QString info = home.storeDir() + u"/Work.calendar/Info.plist"_s;
    const QString away = home.path() + u"/away"_s;
    // Each entry pairs a fault with the words that must name it. They run in this order in the
    // same home, and the second clears away what the first has made.
    const std::pair<std::function<void()>, QString> faults[] = {
        {[&] {
             // A folder takes the place of the file: something of that name is there, but it
             // cannot be read as a file, whatever rights the user of the test has.
             QFile::remove(info);
             QDir().mkpath(info);
         },
         u"Could not read 'Work'"_s},
        // The whole store out of reach: a link loop where its folder was.
        {[&] {
             // The folder from the first fault goes first. The store is then moved aside and a
             // link that points to itself takes its name, so each attempt to enter it fails.
             QDir().rmdir(info);
             QDir().rename(home.storeDir(), away);
             QFile::link(home.storeDir(), home.storeDir());
         },
         u"is missing"_s},
    };
    for (const auto& [fault, message] : faults) {
        fault();
        // The first command names the configuration and the second takes what is queued. The
        // failure must leave it queued, otherwise the second would find nothing to do and end with
        // 0.
        for (const QStringList& args :
             {QStringList{u"publish"_s, u"Mine"_s}, QStringList{u"publish"_s, u"--auto"_s}}) {
            const RunResult r = dizerud(args);
            EXPECT_EQ(r.status, 1) << qPrintable(args.join(u' '));
            EXPECT_TRUE(r.err.contains(message)) << qPrintable(r.err);
        }
        EXPECT_TRUE(dizerud({u"status"_s}).out.startsWith(u"Mine\tQueued\t"_s));
        EXPECT_EQ(server.requests(), uploads);
        EXPECT_EQ(readFile(home.dataDir() + u"/Mine.ics"_s), published);
        PlistDict saved;
        ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
        // Both calendars are still selected. Dropping the unreadable one would make the next
        // publish succeed without its events.
        EXPECT_EQ(saved.dict(u"calendars"_s)->dict(u"Mine"_s)->dict(u"selectedCalendars"_s)->keys(),
                  (QStringList{u"Home"_s, u"Work"_s}));
    }
}

} // namespace

namespace {

// Pipes in a store are named and never read: a read would wait for a writer that never comes.
TEST(CommandLine, PipesInTheStoreNeverHang)
{
    TempHome home;
    const QString store = home.storeDir();
    writeHomeCalendar(store);
    QDir().mkpath(store + u"/w.calendar/Events"_s);
    // One pipe stands where an event file would be and one where the description of a calendar
    // would be, as the two are reached by different commands below.
    for (const QString& pipe :
         QStringList{store + u"/h.calendar/Events/pipe.ics"_s, store + u"/w.calendar/Info.plist"_s})
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict><key>selectedCalendars</key>"
              "<dict><key>Home</key><integer>14</integer></dict></dict></dict></dict></plist>");

    // The calendar with the pipe as its description is reported and passed over; it neither fails
    // the command nor keeps "Home" from being listed.
    RunResult r = dizerud({u"calendars"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.startsWith(u"Home\t"_s)) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(u"w.calendar/Info.plist': a pipe, not a file"_s))
        << qPrintable(r.err);

    r = dizerud({u"assemble"_s, u"Mine"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(u"pipe.ics': a pipe, not a file"_s)) << qPrintable(r.err);
    // The pipe is left out, and the real event next to it still gets into the result.
    EXPECT_TRUE(readFile(home.dataDir() + u"/Mine.ics"_s).contains("UID:a"));
}

} // namespace

namespace {

// A private authority named in SSL_CERT_FILE is trusted like the system's; without it, the user
// may trust exactly one server's certificate, and a different one is refused again.
TEST(CommandLine, PrivateAuthoritiesAndTrustedCertificates)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    LighttpdServer server(u"joe"_s, u"pw"_s, true);
    LighttpdServer other(u"joe"_s, u"pw"_s, true); // another authority, another certificate
    QString why;
    ASSERT_TRUE(server.start(&why)) << qPrintable(why);
    ASSERT_TRUE(other.start(&why)) << qPrintable(why);
    // A file for the scan to find, so that a successful scan has a row to show.
    writeFile(server.documentRoot() + u"/dav/cal/Old.ics"_s,
              "BEGIN:VCALENDAR\nPRODID:x\nBEGIN:VEVENT\nEND:VEVENT\nEND:VCALENDAR\n");
    TempHome home;
    const QString url = server.url(u"/dav/cal/"_s, true);
    ASSERT_EQ(dizerud({u"server"_s, u"add"_s, url, u"--account"_s, u"joe"_s, u"--password-stdin"_s},
                      "pw\n")
                  .status,
              0);
    // The same command is used at each stage, so a change in its result comes from the trust
    // settings and not from the question.
    const QStringList scan{u"scan"_s, u"--server"_s, u"127-joe"_s};

    RunResult r = dizerud(scan);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(u"Failure (certificate not verified) on \"127-joe\""_s))
        << qPrintable(r.err);

    home.setEnv("SSL_CERT_FILE", server.caCertificatePath().toUtf8());
    r = dizerud(scan);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.startsWith(u"127-joe\tOld\t"_s)) << qPrintable(r.out);
    // Taken back, so that the authority cannot be the reason when the scan works again further
    // down.
    home.setEnv("SSL_CERT_FILE", QByteArray());

    // Shown, not trusted without a yes; trusted with one.
    r = dizerud({u"server"_s, u"trust"_s, u"127-joe"_s});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(u"SHA-256: "_s)) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(u"Issued by: Dizerud Test CA"_s)) << qPrintable(r.err);
    EXPECT_NE(dizerud(scan).status, 0);
    EXPECT_EQ(dizerud({u"server"_s, u"trust"_s, u"127-joe"_s, u"--yes"_s}).status, 0);
    r = dizerud(scan);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.startsWith(u"127-joe\tOld\t"_s)) << qPrintable(r.out);

    // The same record pointed at a server with another certificate: refused again.
    QByteArray prefs = readFile(home.prefsFile());
    // Only the address changes; what was stored about the trusted certificate stays in the record
    // and no longer fits the server behind it.
    prefs.replace(url.toUtf8(), other.url(u"/dav/cal/"_s, true).toUtf8());
    writeFile(home.prefsFile(), prefs);
    // The password is given once more for the changed address, so that the certificate is what
    // remains to stop the scan.
    ASSERT_EQ(
        dizerud({u"server"_s, u"password"_s, u"127-joe"_s, u"--password-stdin"_s}, "pw\n").status,
        0);
    r = dizerud(scan);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(u"Failure (certificate not verified)"_s)) << qPrintable(r.err);
}

} // namespace

namespace {

// Long work shows how far it got on a terminal, on one line rewritten in place; a pipe or a log
// file gets the same messages and nothing else.
TEST(CommandLine, ScanShowsHowFarItGotOnlyOnATerminal)
{
    if (QStandardPaths::findExecutable(u"script"_s).isEmpty())
        GTEST_SKIP() << "script (a terminal for a command) is not installed";
    TempHome home;
    // Methods without an answer of their own get 404; the listing and the files are set below.
    FaultServer dav(FaultServer::Mode::Answer, 404);
    QByteArray listing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    for (const char* file : {"One", "Two", "Three"})
        listing += "<D:response><D:href>/dav/" + QByteArray(file) + ".ics</D:href></D:response>";
    listing += "</D:multistatus>";
    dav.answerMethod("PROPFIND"_ba, "HTTP/1.1 207 Multi-Status\r\nContent-Length: " +
                                        QByteArray::number(listing.size()) + "\r\n\r\n" + listing);
    const QByteArray file = "BEGIN:VCALENDAR\r\nPRODID:x\r\nEND:VCALENDAR\r\n";
    dav.answerMethod("GET"_ba, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                   QByteArray::number(file.size()) + "\r\n\r\n" + file);
    writeFile(home.prefsFile(), "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine"
                                "</string><key>calendars</key><dict><key>Mine</key><dict/></dict>"
                                "<key>servers</key><dict>" +
                                    serverRecord("A", dav.url()) + "</dict></dict></plist>");
    const QStringList scan{u"scan"_s, u"--server"_s, u"A"_s};
    const QString progress = u"Reading 3 of 3 files on \"A\""_s;

    // dizerud() reads through pipes, so this run has no terminal: three rows, and neither progress
    // text nor a carriage return on standard error.
    const RunResult piped = dizerud(scan);
    EXPECT_EQ(piped.status, 0) << qPrintable(piped.err);
    EXPECT_EQ(piped.out.count(u'\n'), 3) << qPrintable(piped.out);
    EXPECT_FALSE(piped.err.contains(u"Reading"_s)) << qPrintable(piped.err);
    EXPECT_FALSE(piped.err.contains(u'\r'));

    QProcess terminal;
    terminal.setProgram(u"script"_s);
    terminal.setArguments({u"-qec"_s,
                           QStringLiteral(DIZERUD_BINARY) + u" scan --server A 2>&1 >/dev/null"_s,
                           u"/dev/null"_s});
    QEventLoop loop;
    QObject::connect(&terminal, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    terminal.start();
    loop.exec();
    const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
    EXPECT_EQ(terminal.exitCode(), 0) << qPrintable(shown);
    // A carriage return and the code that erases to the end of the line come before each text, so
    // that a shorter one leaves no rest of a longer one behind.
    EXPECT_TRUE(shown.contains(u"\r\x1b[K"_s + progress)) << qPrintable(shown);
    // Erased before the program ends: the prompt comes back on a clean line.
    EXPECT_TRUE(shown.endsWith(u"\r\x1b[K"_s)) << qPrintable(shown);
}

} // namespace
