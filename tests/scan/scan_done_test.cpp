/*
 * Publishes three configurations to lighttpd, Apache and the local folder, then changes the setup
 * so that the copies end up with different statuses, and compares the rows of a scan with them.
 * The command line program then runs as a separate process and must print the same rows and delete
 * files by server and name. The steps build on one another: the changes prepare the expected rows,
 * and the deletions come after both listings were compared.
 */
#include "scan/scan_fixture.h"

#include "configs/configurations.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString kUser = u"joe"_s;
const QString kPassword = u"pässword:1"_s;

struct CliResult
{
    // -1 stands for a program that did not exit normally, such as one that crashed.
    int status = -1;
    QString out, err;
};

// The real program, in the test's private home and keyring.
CliResult dizerud(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(DIZERUD_BINARY), args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Three configurations published to two servers, then one deleted, one taken off a server and
// one republished where it could be: every status shows, and the orphaned file goes.
TEST_F(ScanFixture, EveryStatusShowsAndTheOrphanedFileCanBeDeleted)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    if (!LighttpdServer::isInstalled() || !ApacheServer::isInstalled())
        GTEST_SKIP() << "lighttpd or apache2 is not installed";
    LighttpdServer light(kUser, kPassword);
    ApacheServer apache(kUser, kPassword);
    QString error;
    ASSERT_TRUE(light.start(&error)) << qPrintable(error);
    ASSERT_TRUE(apache.start(&error)) << qPrintable(error);
    addServer(u"Light"_s, light.url(u"/dav/cal/"_s), kUser, kPassword);
    addServer(u"Apache"_s, apache.url(u"/dav/cal/"_s), kUser, kPassword);
    const QStringList both{u"Apache"_s, u"Light"_s};
    const DictPtr alpha = addConfiguration(u"Alpha"_s, true, {u"Work"_s}, both);
    const DictPtr beta = addConfiguration(u"Beta"_s, false, {u"Home"_s}, both);
    addConfiguration(u"Gamma"_s, false, {u"Work"_s}, both);
    Publisher& publisher = h.main->publisher();
    for (const QString& name : {u"Alpha"_s, u"Beta"_s, u"Gamma"_s})
        ASSERT_TRUE(publisher.DoPublish(name)) << qPrintable(name);

    // The answer has to be in place before DeleteCal runs. Gamma's published files stay where they
    // are, which is why the scan lists them as Unknown.
    h.presenter.answers = {1};
    ASSERT_TRUE(h.main->configurations().DeleteCal(u"Gamma"_s));
    // The file stays on Apache while the configuration no longer selects that server, which makes
    // it Orphaned there; on Light it remains Auto.
    alpha->dict(u"selectedServers"_s)->remove(u"Apache"_s);
    // "Home" changes after Beta was published; Beta is published again, to Light only.
    static const QRegularExpression pubDate(u"X-VT-PUBDATE;VALUE=TEXT:(\\d+)"_s);
    // Without a match the captured text is empty and converts to 0, which the next check catches.
    const double published =
        pubDate.match(QString::fromUtf8(readFile(h.home.dataDir() + u"/Beta.ics"_s)))
            .captured(1)
            .toDouble();
    ASSERT_GT(published, 0);
    // If Beta was published at 1000, the event now dates from 1001 and the loop below waits for
    // 1002. Light's new copy is then later than the event and counts as done, while Apache's copy
    // from 1000 is stale.
    setModified(h.home.storeDir() + u"/h.calendar/Events/e.ics"_s,
                dateFromSecondsSince1904(published + 1));
    while (secondsSince1904(QDateTime::currentDateTime()) < published + 2)
        QThread::msleep(50);
    beta->dict(u"selectedServers"_s)->remove(u"Apache"_s);
    h.main->calendarStore().GetCurrentCalendarList();
    ASSERT_TRUE(publisher.DoPublish(u"Beta"_s));
    // Selected again after publishing, or Beta's old copy on Apache would be listed as Orphaned
    // and not as stale.
    beta->dict(u"selectedServers"_s)->set(u"Apache"_s, std::int32_t(1));
    // The program started below is another process and cannot see changes held only in this one's
    // memory.
    h.main->preferences().SyncPreferences();

    const QStringList expected{
        u"Apache|Alpha|Dizerud 2.0|Orphaned"_s,    u"Apache|Beta|Dizerud 2.0|Manual - stale"_s,
        u"Apache|Gamma|Dizerud 2.0|Unknown"_s,     u"Light|Alpha|Dizerud 2.0|Auto"_s,
        u"Light|Beta|Dizerud 2.0|Manual - done"_s, u"Light|Gamma|Dizerud 2.0|Unknown"_s,
        u"Local File|Alpha|Dizerud 2.0|Auto"_s,    u"Local File|Beta|Dizerud 2.0|Manual - done"_s,
        u"Local File|Gamma|Dizerud 2.0|Unknown"_s,
    };
    ASSERT_EQ(scan().UpdateButton_Action(), ServerScan::Result::Done);
    QStringList rows = rowTexts();
    rows.sort();
    EXPECT_EQ(rows, expected);

    // The command line sees the same, tab-separated with the date.
    CliResult r = dizerud({u"scan"_s});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    QStringList printed;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(u'\t');
        ASSERT_EQ(cells.size(), 5) << qPrintable(line);
        EXPECT_TRUE(QDateTime::fromString(cells.at(4), u"yyyy-MM-dd HH:mm:ss"_s).isValid());
        // Leaves out the date, which differs from run to run, and joins the rest as rowTexts does.
        printed << cells.mid(0, 4).join(u'|');
    }
    printed.sort();
    EXPECT_EQ(printed, expected);

    // Deleting asks first; only --yes confirms.
    const QString orphan = apache.documentRoot() + u"/dav/cal/Alpha.ics"_s;
    r = dizerud({u"delete"_s, u"Apache"_s, u"Alpha"_s});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(u"Delete calendar \"Alpha\" from server \"Apache?\""_s));
    EXPECT_TRUE(QFile::exists(orphan));
    r = dizerud({u"delete"_s, u"Apache"_s, u"Alpha"_s, u"--yes"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(QFile::exists(orphan));
    // The same name on the other server must be untouched.
    EXPECT_TRUE(QFile::exists(light.documentRoot() + u"/dav/cal/Alpha.ics"_s));

    ASSERT_EQ(scan().UpdateButton_Action(), ServerScan::Result::Done);
    EXPECT_FALSE(rowTexts().contains(u"Apache|Alpha|Dizerud 2.0|Orphaned"_s));
    // One row fewer, 8 in place of 9, so nothing else vanished with the orphan.
    EXPECT_EQ(rowTexts().size(), expected.size() - 1);

    // Failures exit non-zero.
    EXPECT_NE(dizerud({u"scan"_s, u"--server"_s, u"Nowhere"_s}).status, 0);
    EXPECT_NE(dizerud({u"delete"_s, u"Nowhere"_s, u"Alpha"_s, u"--yes"_s}).status, 0);
    EXPECT_NE(dizerud({u"delete"_s, u"Apache"_s, u"Alpha"_s, u"--yes"_s}).status, 0); // 404
    // Gamma's configuration is long gone, but its local file can still be deleted by name.
    EXPECT_EQ(dizerud({u"delete"_s, u"Local File"_s, u"Gamma"_s, u"--yes"_s}).status, 0);
    EXPECT_FALSE(QFile::exists(h.home.dataDir() + u"/Gamma.ics"_s));
}

} // namespace
