/*
 * Checks which folders can be shown to the user for a given system layout and member name, and how
 * a folder is handed to an external file manager. The first test compares offers and paths in a
 * table. The other two put a program of their own into DIZERUD_OPEN_COMMAND, which has to happen
 * before HostServices reads the environment, and then look at what that program received or at the
 * message returned when it cannot start.
 */
#include "session/folder_commands.h"

#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/tick_clock.h"
#include "support/temp_home.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One row pairs a layout and a member name with the expected offers. memberFolder stays empty
// where no member folder is offered.
struct FolderCase
{
    QString sysVersion, member;
    bool storeOffered, memberOffered;
    QString memberFolder;
};

TEST(FolderCommands, OffersTheFoldersTheHostHas)
{
    TempHome home;
    SystemTickClock clock;
    DiagnosticLog log(home.path() + u"/log"_s, clock, u"2.0"_s);
    const HostServices host = HostServices::fromEnvironment();
    HostingDefaults hosting = HostingDefaults::fromEnvironment();
    // Replaces the value from the environment, so the expected addresses do not depend on the
    // machine.
    hosting.macWebDavBaseUrl = u"https://idisk.example.org/"_s;
    const QString local = u"/data/dizerud"_s, store = u"/home/me/Library/Calendars"_s;
    // In the last row the space becomes %20 and both slashes become %2F. The two dots stay, but
    // without slashes around them they are no longer a step up to the parent folder.
    const FolderCase cases[] = {
        {u"Panther"_s, QString(), true, false, QString()},
        {u"Tiger"_s, u"joe"_s, false, true, u"davs://idisk.example.org/joe/Sites/.calendars/"_s},
        // A member name is one path segment, whatever it holds.
        {u"Leopard"_s, u"a b/../c"_s, false, true,
         u"davs://idisk.example.org/a%20b%2F..%2Fc/Sites/.calendars/"_s},
    };
    for (const FolderCase& c : cases) {
        const FolderCommands folders(log, host, hosting, c.sysVersion, c.member, local, store);
        EXPECT_EQ(folders.offersStoreFolder(), c.storeOffered) << c.sysVersion.toStdString();
        // An offer that is withheld must also give an empty path.
        EXPECT_EQ(folders.storeFolder(), c.storeOffered ? store : QString());
        EXPECT_EQ(folders.offersMemberFolder(), c.memberOffered);
        EXPECT_EQ(folders.memberFolder(), c.memberFolder);
    }
}

// The file manager gets the folder as one argument, however odd its name.
TEST(FolderCommands, HandsTheFolderToTheFileManagerAsOneArgument)
{
    TempHome home;
    const QString record = home.path() + u"/opened"_s;
    const QString opener = home.path() + u"/opener"_s;
    // The script writes down its first argument alone, so a path split at its spaces would show up
    // shortened. It fills a .tmp file and renames it, because the test waits for the record to
    // exist and must not read it half written.
    writeFile(opener, "#!/bin/sh\n"
                      "printf %s \"$1\" > " +
                          record.toUtf8() + ".tmp && mv " + record.toUtf8() + ".tmp " +
                          record.toUtf8() + "\n");
    QFile(opener).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    home.setEnv("DIZERUD_OPEN_COMMAND", opener.toUtf8());
    SystemTickClock clock;
    DiagnosticLog log(home.path() + u"/log"_s, clock, u"2.0"_s);
    const HostServices host = HostServices::fromEnvironment();
    const HostingDefaults hosting = HostingDefaults::fromEnvironment();
    // A shell given this text would split it at the spaces and run the touch command inside it.
    // Passed as a single argument it is merely a name.
    const QString local = home.path() + u"/my $(touch x); 'folder'"_s;
    const QString sysVersion = u"Leopard"_s, member;
    FolderCommands folders(log, host, hosting, sysVersion, member, local, QString());

    // An empty answer means the program was started. It then runs on its own, so its result has to
    // be waited for.
    EXPECT_TRUE(folders.CalendarsShowLocalFolder_Action().isEmpty());

    // At most 20 seconds, looked at every 10 milliseconds. If the time runs out, the comparison
    // below fails instead of the test hanging.
    const QDeadlineTimer deadline(20000);
    while (!QFile::exists(record) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(QString::fromUtf8(readFile(record)), local);
    EXPECT_FALSE(QFile::exists(home.path() + u"/x"_s));
}

TEST(FolderCommands, SaysWhichProgramDidNotStart)
{
    TempHome home;
    const QString missing = home.path() + u"/no-such-file-manager"_s;
    home.setEnv("DIZERUD_OPEN_COMMAND", missing.toUtf8());
    SystemTickClock clock;
    DiagnosticLog log(home.path() + u"/log"_s, clock, u"2.0"_s);
    const HostServices host = HostServices::fromEnvironment();
    const HostingDefaults hosting = HostingDefaults::fromEnvironment();
    const QString local = home.path() + u"/local"_s;
    const QString sysVersion = u"Leopard"_s, member;
    FolderCommands folders(log, host, hosting, sysVersion, member, local, QString());

    // The message names both the folder and the program, so the user can tell which of the two to
    // look into.
    EXPECT_EQ(folders.CalendarsShowLocalFolder_Action(),
              u"Could not show "_s + local + u": \""_s + missing + u"\" did not start."_s);
}

} // namespace
