#include "support/controller_harness.h"
#include "support/fake_notification_service.h"
#include "support/fault_server.h"
#include "support/webdav/lighttpd_server.h"

#include "plist/xml_dictionary.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kPassword = u"s3cret:pässword"_s;

// A "Leopard" store with one calendar of one event, and a controller started on it.
struct PublishFixture : ::testing::Test
{
    PublishFixture()
    {
        writeFile(h.home.storeDir() + u"/h.calendar/Info.plist"_s,
                  "<plist version=\"1.0\"><dict><key>Title</key><string>Home</string></dict>"
                  "</plist>");
        writeFile(h.home.storeDir() + u"/h.calendar/Events/a.ics"_s,
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Lunch\r\n"
                  "DESCRIPTION:private\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        h.enableLog();
        h.start();
        record = h.main->current().g_calendarsDict->dict(u"myCal"_s);
        record->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(10));
        record->set(u"auto"_s, true);
    }

    void addServer(const QString& name, const QString& url, const QString& account)
    {
        DictPtr server = PlistDict::create();
        server->set(u"URL"_s, url);
        server->set(u"userName"_s, account);
        server->set(u"ServerHeader"_s, u"(unknown)"_s);
        server->set(u"doesHTML"_s, false);
        h.main->state().g_serversDict->set(name, server);
        record->dict(u"selectedServers"_s)->set(name, std::int32_t(1));
    }

    QString localCopy() const { return h.home.dataDir() + u"/myCal.ics"_s; }
    DictPtr savedRecord() const
    {
        PlistDict saved;
        XMLDictionary::loadFile(saved, h.home.prefsFile());
        return saved.dict(u"calendars"_s)->dict(u"myCal"_s);
    }

    // A fast clock: the status holds pass quickly, and real servers answer within the waits.
    ControllerHarnessWith<SystemTickClock> h{50.0};
    DictPtr record;
};

TEST_F(PublishFixture, FailedServerKeepsTheConfigurationQueuedUntilItWorks)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    LighttpdServer good(u"joe"_s, kPassword);
    QString error;
    ASSERT_TRUE(good.start(&error)) << qPrintable(error);
    FaultServer bad(FaultServer::Mode::Answer, 500);

    const QString goodUrl = good.url(u"/dav/cal/"_s);
    ASSERT_TRUE(h.main->passwords().addServerPassword(goodUrl, u"joe"_s, kPassword));
    h.main->state().g_passwordsDict->clear(); // the run must find it in the keychain
    addServer(u"Good"_s, goodUrl, u"joe"_s);
    addServer(u"Bad"_s, bad.url(u"/dav/"_s), QString());
    h.main->preferences().SyncPreferences();

    Publisher& publisher = h.main->publisher();
    EXPECT_FALSE(publisher.PublishAll(true));

    const QByteArray local = readFile(localCopy());
    EXPECT_TRUE(local.endsWith("END:VCALENDAR\n"));
    EXPECT_FALSE(local.contains("private")); // notes were not chosen
    EXPECT_EQ(readFile(good.documentRoot() + u"/dav/cal/myCal.ics"_s), local);
    DictPtr saved = savedRecord();
    EXPECT_EQ(saved->value(u"lastUpdate"_s).toReal(), 0.0);
    EXPECT_TRUE(saved->value(u"status"_s).toString().contains(u"Failure (500)"_s))
        << qPrintable(saved->value(u"status"_s).toString());
    EXPECT_EQ(statusText(h.main->autoPublisher().GetCalendarStatus(u"myCal"_s)), u"Queued"_s);

    // The next automatic pass leaves the failing server alone for a minute, and does not send
    // the unchanged calendar to the server that has it already.
    EXPECT_FALSE(publisher.PublishAll(true));
    EXPECT_EQ(bad.requests("PUT"), 1);
    EXPECT_EQ(h.logText().count(u"Good already has this calendar"_s), 1);
    EXPECT_TRUE(
        savedRecord()->value(u"status"_s).toString().contains(u"\"Bad\" is tried again at "_s));

    // The failing server is mended: publishing now records the run, and only the server that
    // lacked the file is sent it.
    h.main->state().g_serversDict->dict(u"Bad"_s)->set(u"URL"_s, goodUrl);
    h.main->state().g_serversDict->dict(u"Bad"_s)->set(u"userName"_s, u"joe"_s);
    EXPECT_TRUE(publisher.DoPublish(u"myCal"_s));
    EXPECT_EQ(h.logText().count(u"Good already has this calendar"_s), 2);
    saved = savedRecord();
    EXPECT_GT(saved->value(u"lastUpdate"_s).toReal(), 0.0);
    EXPECT_FALSE(saved->value(u"dirty"_s).toBool());
    EXPECT_EQ(saved->value(u"status"_s).toString(), u"Done"_s);
    EXPECT_EQ(statusText(h.main->autoPublisher().GetCalendarStatus(u"myCal"_s)), u"Done"_s);

    // Neither the password nor the credentials sent ever reach the log or the screen.
    const QString log = h.logText();
    const QString basic = QString::fromLatin1((u"joe:"_s + kPassword).toUtf8().toBase64());
    for (const QString& secret :
         {kPassword, basic, QString::fromLatin1(kPassword.toUtf8().toBase64())}) {
        EXPECT_FALSE(log.contains(secret));
        EXPECT_FALSE(h.presenter.statuses.join(u'\n').contains(secret));
    }
}

TEST_F(PublishFixture, DeletedServerIsDroppedAndImportAloneStillPublishes)
{
    record->dict(u"selectedServers"_s)->set(u"Gone"_s, std::int32_t(1));
    record->set(u"import"_s, true);
    EXPECT_TRUE(h.main->publisher().DoPublish(u"myCal"_s));
    EXPECT_TRUE(h.logText().contains(u"invlaid server, removing (Gone)"_s));
    const DictPtr saved = savedRecord();
    EXPECT_TRUE(saved->dict(u"selectedServers"_s)->isEmpty());
    EXPECT_GT(saved->value(u"lastUpdate"_s).toReal(), 0.0);
    EXPECT_TRUE(h.presenter.statuses.contains(u"Importing to iCal"_s));
    EXPECT_EQ(h.presenter.statuses.last(), u"Done"_s);
}

TEST_F(PublishFixture, NamesReachTheHookAsOneArgument)
{
    const QString marker = h.home.path() + u"/hook-args"_s;
    const QString hook = h.home.dataDir() + u"/pubDone"_s;
    writeFile(hook, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$HOOK_OUT\"\n");
    QFile::setPermissions(hook,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    h.home.setEnv("HOOK_OUT", marker.toUtf8());
    // Names kept from older preferences may hold any character.
    const QString name = u"it's \"my\" $(touch x); cal\\"_s;
    h.main->current().g_calendarsDict->set(name, record);
    EXPECT_TRUE(h.main->publisher().DoPublish(name));
    EXPECT_EQ(QString::fromUtf8(readFile(marker)), u"["_s + name + u"]"_s);
    EXPECT_FALSE(QFile::exists(h.home.dataDir() + u"/x"_s));
    EXPECT_FALSE(QFile::exists(u"x"_s));
}

// The hook runs while the event loop goes on: a Cancel click reaches it, and a hook that hangs
// is ended at its time limit — with whatever it started. The files are published either way.
TEST_F(PublishFixture, HangingHookIsStoppedByCancelOrItsTimeLimit)
{
    const QString pidFile = h.home.path() + u"/hook-child"_s;
    const QString hook = h.home.dataDir() + u"/pubDone"_s;
    writeFile(hook, "#!/bin/sh\nsleep 600 &\necho $! > \"$HOOK_PID.tmp\"\n"
                    "mv \"$HOOK_PID.tmp\" \"$HOOK_PID\"\nwait\n");
    QFile::setPermissions(hook,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    h.home.setEnv("HOOK_PID", pidFile.toUtf8());
    const auto alive = [](const QByteArray& pid) {
        const QByteArray stat = readFile(u"/proc/"_s + QString::fromLatin1(pid) + u"/stat"_s);
        return !stat.isEmpty() && !stat.contains(") Z ");
    };

    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "time limit");
        QFile::remove(pidFile);
        QTimer clicker;
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (cancel && QFile::exists(pidFile))
                h.main->statusLine().CancelButton_Action();
        });
        clicker.start(20);
        h.main->statusLine().g_cancelled = false;
        EXPECT_TRUE(h.main->publisher().DoPublish(u"myCal"_s));
        EXPECT_TRUE(h.logText().contains(cancel ? u"pubDone: stopped by Cancel"_s
                                                : u"pubDone: stopped after its time limit"_s));
        const QByteArray child = readFile(pidFile).trimmed();
        ASSERT_FALSE(child.isEmpty());
        QDeadlineTimer reaped(5000);
        while (alive(child) && !reaped.hasExpired())
            QThread::msleep(20);
        EXPECT_FALSE(alive(child)) << "the hook's child " << child.constData() << " still runs";
        EXPECT_EQ(savedRecord()->value(u"status"_s).toString(), u"Done"_s);
    }
}

TEST_F(PublishFixture, CancelledRunRecordsNothing)
{
    record->set(u"dirty"_s, true);
    h.main->statusLine().CancelButton_Action();
    EXPECT_FALSE(h.main->publisher().DoPublish(u"myCal"_s));
    const DictPtr saved = savedRecord();
    EXPECT_TRUE(saved->value(u"dirty"_s).toBool());
    EXPECT_EQ(saved->value(u"lastUpdate"_s).toReal(), 0.0);
    EXPECT_EQ(saved->value(u"status"_s).toString(), u"Cancelled by user"_s);
}

// A calendar that could not be written is sent nowhere, and the run tells why as the assembly
// answered it: in the status line and in an alert.
TEST_F(PublishFixture, AssemblyFailureIsShownAndNothingIsSent)
{
    FaultServer server(FaultServer::Mode::Answer, 201);
    addServer(u"S"_s, server.url(u"/dav/"_s), QString());
    ASSERT_TRUE(QDir(h.home.dataDir()).removeRecursively());
    writeFile(h.home.dataDir(), "a file where the folder was");

    EXPECT_FALSE(h.main->publisher().PublishOne(u"myCal"_s));

    EXPECT_EQ(h.presenter.statuses.last(), u"Could not write 'myCal.ics'"_s);
    ASSERT_EQ(h.presenter.alerts.size(), 1);
    EXPECT_EQ(h.presenter.alerts.first().message,
              u"Dizerud could not write calendar file 'myCal.ics'"_s);
    EXPECT_EQ(server.requests("PUT"), 0);
}

TEST_F(PublishFixture, CommandClickTogglesLoggingAndPublishesNothing)
{
    h.main->log().g_debugFlag = false;
    Publisher& publisher = h.main->publisher();
    publisher.PublishButton_Action(true);
    EXPECT_TRUE(h.main->log().g_debugFlag);
    publisher.PublishButton_Action(true);
    EXPECT_FALSE(h.main->log().g_debugFlag);
    EXPECT_EQ(h.presenter.statuses.mid(h.presenter.statuses.size() - 2),
              (QStringList{u"Debug on"_s, u"Debug off"_s}));
    EXPECT_FALSE(QFile::exists(localCopy()));
    EXPECT_TRUE(record->value(u"status"_s).toString().isEmpty());
}

// Runs the event loop for ms milliseconds, or until done holds.
void runEventsFor(int ms, const std::function<bool()>& done = {})
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done && done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
}

TEST_F(PublishFixture, UnattendedFailuresAreToldOncePerServerAndStreak)
{
    if (!PrivateSecretService::missingTools().isEmpty())
        GTEST_SKIP() << "needs " << qPrintable(PrivateSecretService::missingTools());
    FakeNotificationService service;
    QString error;
    ASSERT_TRUE(service.start(&error)) << qPrintable(error);
    h.main->notices().setBus(QDBusConnection::connectToBus(service.busAddress(), u"dizerud"_s));
    h.main->notices().setEnabled(true);

    FaultServer bad(FaultServer::Mode::Answer, 500);
    FaultServer good(FaultServer::Mode::Answer, 201);
    addServer(u"Bad"_s, bad.url(), QString());
    Publisher& publisher = h.main->publisher();
    // A failing server is left alone for a minute, then two, after its first failures.
    const int oneMinuteMs = 61 * 1000 / 50;
    EXPECT_FALSE(publisher.PublishAll(true));
    runEventsFor(oneMinuteMs);
    EXPECT_FALSE(publisher.PublishAll(true));
    EXPECT_EQ(bad.requests("PUT"), 2);

    // Any run the server takes a file in ends the streak; a failure the user watched is not told.
    h.main->state().g_serversDict->dict(u"Bad"_s)->set(u"URL"_s, good.url());
    EXPECT_TRUE(publisher.DoPublish(u"myCal"_s));
    h.main->state().g_serversDict->dict(u"Bad"_s)->set(u"URL"_s, bad.url());
    record->set(u"dirty"_s, true);
    EXPECT_FALSE(publisher.DoPublish(u"myCal"_s));
    // One sender's calls arrive in order: a notice about "Last" comes after any about "Bad".
    addServer(u"Last"_s, bad.url(), QString());
    EXPECT_FALSE(publisher.PublishAll(true));
    EXPECT_EQ(bad.requests("PUT"), 4);

    runEventsFor(10000, [&] { return service.summaries().join(u' ').contains(u"Last"_s); });
    EXPECT_EQ(service.summaries(), (QStringList{u"Dizerud cannot publish to \"Bad\""_s,
                                                u"Dizerud publishes to \"Bad\" again"_s,
                                                u"Dizerud cannot publish to \"Last\""_s}));
    ASSERT_EQ(service.received.size(), 3);
    EXPECT_TRUE(service.received.at(0).body.contains(u"500"_s))
        << qPrintable(service.received.at(0).body);
    EXPECT_EQ(service.received.at(1).replaces, 1u); // the failure notice gives way
}

TEST(PublishRules, ImportArgumentsNeverPassThroughAShell)
{
    const QString name = u"a b;\"c\""_s;
    EXPECT_EQ(Publisher::importArguments({u"khal"_s, u"import"_s, u"-a"_s, u"{name}"_s}, name,
                                         u"/f.ics"_s),
              (QStringList{u"khal"_s, u"import"_s, u"-a"_s, name, u"/f.ics"_s}));
    EXPECT_EQ(Publisher::importArguments({u"tool"_s, u"--in={file}"_s}, name, u"/f.ics"_s),
              (QStringList{u"tool"_s, u"--in=/f.ics"_s}));
}

} // namespace
