/*
 * Takes a machine from no settings to a published calendar by running the command-line program
 * step by step against a temporary home and a local web server. A table lists commands with the
 * exit status, output and error text each must give, and one loop runs them in order. The steps
 * share the preferences in that home, so a later one needs the earlier ones. The table ends with a
 * publish that fails for want of a password and leaves the calendar queued; the rest supplies the
 * password, publishes, reads the served file and then switches to a wrong password.
 */
#include "app/cli_run.h"
#include "support/temp_home.h"
#include "support/webdav/lighttpd_server.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A machine without a desktop is set up from nothing with the commands alone: no secret service
// on the bus, the calendars in a vdir that a sync job keeps, the password in a password manager.
TEST(HeadlessSetUp, FromNothingToAPublishedCalendar)
{
    if (!LighttpdServer::isInstalled())
        GTEST_SKIP() << "lighttpd is not installed";
    const QByteArray password = "pass word!";
    LighttpdServer server(u"joe"_s, QString::fromUtf8(password));
    QString why;
    ASSERT_TRUE(server.start(&why)) << qPrintable(why);
    TempHome home;
    home.setEnv("DIZERUD_STORE", {});
    // The socket named here is never created, so a desktop session's own bus is out of reach and
    // the test runs the same way on a developer's machine.
    home.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path().toUtf8() + "/no-bus");

    const QString vdir = home.path() + u"/calendars"_s;
    // This folder is titled by its displayname file. The other one has none, so the commands below
    // call it by its folder name, home.
    writeFile(vdir + u"/work/displayname"_s, "Work");
    writeFile(vdir + u"/work/meet.ics"_s,
              "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:meet\nDTSTART:20301215T100000Z\nSUMMARY:Meet\n"
              "DESCRIPTION:secret note\nEND:VEVENT\nEND:VCALENDAR\n");
    writeFile(vdir + u"/home/dinner.ics"_s,
              "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:dinner\nDTSTART:20301215T180000Z\n"
              "SUMMARY:Dinner\nEND:VEVENT\nEND:VCALENDAR\n");
    // A password manager's "show": the password on the first line, notes below it.
    const QString passStore = home.path() + u"/password-store"_s;
    const QString pass = home.path() + u"/bin/pass"_s;
    // Because of exec the script ends with the exit status of cat: a missing entry gives 1, the
    // status the first run below has to report. A first argument other than show gives 64.
    writeFile(pass, "#!/bin/sh\n[ \"$1\" = show ] || exit 64\nexec cat \"" + passStore.toUtf8() +
                        "/$2\"\n");
    // setPermissions replaces the whole set, so reading and writing are named again beside the
    // execute bit that lets the script start.
    QFile::setPermissions(pass, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString base = server.url(u"/dav/cal/"_s);
    const QString published = server.documentRoot() + u"/dav/cal/Family.ics"_s;

    const struct
    {
        QStringList args;
        int status;
        QString out;   // all of standard output
        // A step that leaves this out accepts whatever is on standard error, since contains() is
        // true for an empty text.
        QString err{}; // a part of standard error
    } setUp[] = {
        {{u"store"_s, u"add"_s, u"vdir"_s, vdir}, 0, QString()},
        {{u"config"_s, u"new"_s, u"Family"_s}, 0, u"Family\n"_s},
        {{u"config"_s, u"delete"_s, u"myCal"_s, u"--yes"_s}, 0, QString()},
        {{u"config"_s, u"calendar"_s, u"Family"_s, u"Work"_s, u"--options"_s, u"S"_s},
         0,
         QString()},
        {{u"config"_s, u"calendar"_s, u"Family"_s, u"home"_s, u"--options"_s, u"PS"_s},
         0,
         QString()},
        {{u"config"_s, u"prefix"_s, u"home"_s, u"Home: "_s}, 0, QString()},
        {{u"config"_s, u"set"_s, u"Family"_s, u"today"_s, u"on"_s}, 0, QString()},
        {{u"server"_s, u"add"_s, base, u"--account"_s, u"joe"_s, u"--password-command"_s, pass,
          u"show"_s, u"dav/joe"_s},
         0,
         u"127-joe\n"_s},
        {{u"server"_s, u"enable"_s, u"127-joe"_s, u"Family"_s}, 0, QString()},
        {{u"config"_s, u"set"_s, u"Family"_s, u"auto"_s, u"on"_s}, 0, QString()},
        // The password manager holds nothing yet.
        {{u"run"_s, u"--once"_s},
         1,
         QString(),
         u"Failure (no password) on \"127-joe\": the password command \"pass\" exited with "
         "status 1"_s},
        {{u"status"_s}, 0, u"Family\tQueued\t\n"_s},
    };
    for (const auto& step : setUp) {
        const RunResult r = dizerud(step.args);
        const QString what = step.args.join(u' ');
        EXPECT_EQ(r.status, step.status) << qPrintable(what + u'\n' + r.err);
        EXPECT_EQ(r.out, step.out) << qPrintable(what);
        EXPECT_TRUE(r.err.contains(step.err)) << qPrintable(what + u'\n' + r.err);
    }
    EXPECT_FALSE(QFile::exists(published));

    // The second line must not reach the server: a login with the whole text would fail.
    writeFile(passStore + u"/dav/joe"_s, password + "\nurl: " + base.toUtf8() + "\n");
    // No command queues Family again; the failed run left it Queued, and this run picks it up.
    RunResult r = dizerud({u"run"_s, u"--once"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(dizerud({u"status"_s}).out.startsWith(u"Family\tDone\t2"_s));
    const QByteArray calendar = readFile(published);
    EXPECT_TRUE(calendar.contains("\nSUMMARY:Meet\n")) << calendar.constData();
    // Work was chosen with S alone, so its description is dropped. The calendar home has P as
    // well, which turns Dinner into "Home: Dinner" in the next check.
    EXPECT_FALSE(calendar.contains("secret note"));
    EXPECT_TRUE(calendar.contains("\nSUMMARY:Home: Dinner\n")) << calendar.constData();
    EXPECT_TRUE(calendar.contains("\nSUMMARY:TODAY\n"));
    // The preferences keep the command, never what it printed.
    const QByteArray prefs = readFile(home.prefsFile());
    EXPECT_TRUE(prefs.contains("passwordCommand"));
    EXPECT_FALSE(prefs.contains(password));

    // Nothing queued: nothing sent.
    r = dizerud({u"run"_s, u"--once"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(u"Writing file"_s)) << qPrintable(r.err);

    // Another command takes over: a file with the wrong password is refused by the server.
    const QString wrong = home.path() + u"/wrong"_s;
    writeFile(wrong, "not it\n");
    // The change itself ends with status 0; the bad password shows only when something is sent.
    EXPECT_EQ(dizerud({u"server"_s, u"password"_s, u"127-joe"_s, u"--password-command"_s, u"cat"_s,
                       wrong})
                  .status,
              0);
    // Nothing is queued at this point, so run --once would send nothing; naming the configuration
    // forces a transfer.
    r = dizerud({u"publish"_s, u"Family"_s});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(u"Failure (401) on \"127-joe\""_s)) << qPrintable(r.err);
}

} // namespace
