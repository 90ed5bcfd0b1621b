/*
 * Tests the update check from the query it sends to the version and the stop order it reads from
 * the reply. The static functions are tried with tables of cases; the rest runs against a loopback
 * server. There check() builds the object under test over the harness controller and
 * checkAndWait() sends one request and waits for its end. The address is taken from the
 * environment when check() runs, so a test that wants another reply has to replace the server
 * first. The harness clock decides what counts as a new day.
 */
#include "core/host_services.h"
#include "plist/xml_dictionary.h"
#include "support/controller_harness.h"
#include "support/fault_server.h"
#include "support/peak_memory.h"
#include "support/update_parts.h"
#include "update/update_check.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace {

struct QueryCase
{
    bool member;
    int configurations;
    int servers;
    // Sent as minutes: -5 * 3600 is -18000 seconds and becomes -300, and 19800 becomes 330.
    int offsetSeconds;
    // Written as four upper-case hexadecimal digits, padded with zeros, so 0x21 becomes 0021. No
    // value gives two question marks.
    std::optional<quint16> systemVersion;
    const char* expected;
};

// GoogleTest finds this overload by the argument's type and uses it to show the case; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.expected;
}

class QueryStringTest : public ::testing::TestWithParam<QueryCase>
{};

TEST_P(QueryStringTest, FieldsFollowTheState)
{
    const QueryCase& c = GetParam();
    EXPECT_EQ(UpdateCheck::queryString(c.member, c.configurations, c.servers, c.offsetSeconds,
                                       c.systemVersion),
              QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, QueryStringTest,
    ::testing::Values(QueryCase{true, 2, 3, -5 * 3600, 0x1051, "?d=m,2,3,-300,1051"},
                      QueryCase{false, 1, 0, 0, 0x1050, "?d=x,1,0,0,1050"},
                      QueryCase{false, 4, 1, 19800, 0x104A, "?d=x,4,1,330,104A"},
                      QueryCase{true, 0, 0, -12600, 0x21, "?d=m,0,0,-210,0021"},
                      QueryCase{false, 1, 1, 3600, std::nullopt, "?d=x,1,1,60,??"}));

// The marker is matched with the spelling "cuurent", so the line with "current" yields nothing.
// The version ends at the first following "---", which makes "1---2---" give 1, and a line break
// before that means no match.
TEST(VersionMarker, FoundOnOneLineLazilyAndInAnyCase)
{
    const std::pair<QString, QString> cases[] = {
        {u"---The cuurent version of Dizerud is: 2.1---"_s, u"2.1"_s},
        {u"uSTOP\n---THE CUURENT VERSION OF DIZERUD IS: 3.0b2---\n"_s, u"3.0b2"_s},
        {u"x ---The cuurent version of Dizerud is: 1---2--- y"_s, u"1"_s},
        {u"---The cuurent version of Dizerud is: 2.1\n---"_s, QString()},
        {u"---The current version of Dizerud is: 2.1---"_s, QString()},
        {u"<html>Not Found</html>"_s, QString()},
    };
    for (const auto& [content, version] : cases)
        EXPECT_EQ(UpdateCheck::versionFromReply(content), version) << content.toStdString();
}

// A started controller, a loopback server standing in for the maker's, and an update check wired
// to both (once the address is set).
class UpdateCheckTest : public ::testing::Test
{
protected:
    UpdateCheckTest()
    {
        h.enableLog();
        h.start();
    }

    // The new server has its own URL, so this comes before check(), which passes the URL on.
    void answerWith(int status, const QByteArray& body)
    {
        server = std::make_unique<FaultServer>(FaultServer::Mode::Answer, status, body);
    }
    // Replaces the previous UpdateCheck, so a reference from an earlier call must not be used
    // again. The variable is set before HostingDefaults reads it.
    UpdateCheck& check(bool withAddress = true)
    {
        if (withAddress)
            h.home.setEnv("DIZERUD_UPDATE_URL", server->url(u"/ical/update.txt"_s).toUtf8());
        hosting = HostingDefaults::fromEnvironment();
        m_updates = std::make_unique<UpdateCheck>(updateCheckParts(*h.main, hosting));
        return *m_updates;
    }
    // Sends a check and waits until its reply was handled.
    void checkAndWait()
    {
        // The spy is connected before the request goes out, so the signal cannot be missed.
        QSignalSpy finished(m_updates.get(), &UpdateCheck::requestFinished);
        ASSERT_TRUE(m_updates->CheckForUpdate());
        ASSERT_TRUE(finished.wait(30000));
    }
    void nextDay(int days = 1) { h.clock.setNow(h.clock.now().addDays(days)); }
    PlistDict& prefs() { return *h.main->preferences().g_preferencesDict; }

    ControllerHarness h;
    std::unique_ptr<FaultServer> server =
        std::make_unique<FaultServer>(FaultServer::Mode::Answer, 200, "nothing to see\n");
    HostingDefaults hosting;
    // Declared after the harness, server and hosting defaults and therefore destroyed before them.
    std::unique_ptr<UpdateCheck> m_updates;
};

TEST_F(UpdateCheckTest, WithoutAnAddressNothingIsSentAndTheWindowSaysSo)
{
    UpdateCheck& updates = check(false);
    EXPECT_FALSE(updates.CheckForUpdate());
    const UpdateCheck::VersionInfo info = updates.versionInfo();
    // Keeps the event loop running for a while, so that a connection opened by mistake would reach
    // the server and be counted.
    QTest::qWait(100);

    EXPECT_EQ(server->connections(), 0);
    EXPECT_EQ(info.text, u"This is Dizerud version "_s + QStringLiteral(DIZERUD_SHORT_VERSION) +
                             u"\nUpdate checks are off."_s);
    EXPECT_FALSE(info.busy);
}

TEST_F(UpdateCheckTest, AsksOncePerDayWithTheUsageSummary)
{
    UpdateCheck& updates = check();
    checkAndWait();
    EXPECT_FALSE(updates.CheckForUpdate());
    EXPECT_EQ(server->requests(), 1);

    Main& main = *h.main;
    const QString firstLine = QString::fromLatin1(server->lastRequest().split('\r').first());
    // The counts and the time zone are taken from the controller, so the expected line follows
    // whatever state the harness starts with.
    EXPECT_EQ(firstLine, u"GET /ical/update.txt"_s +
                             UpdateCheck::queryString(false, main.current().g_calendarsDict->size(),
                                                      main.state().g_serversDict->size(),
                                                      main.state().g_timeZoneOffset, 0x1050) +
                             u" HTTP/1.1"_s);
    EXPECT_TRUE(
        server->lastRequest().contains("\r\nUser-Agent: Dizerud " DIZERUD_SHORT_VERSION "\r\n"));

    nextDay();
    checkAndWait();
    // The same day of the year, a year on, is another day.
    nextDay(365);
    checkAndWait();
    EXPECT_EQ(server->requests(), 3);
}

// The key holds back the request that versionInfo() would otherwise send, as well as a direct
// CheckForUpdate().
TEST_F(UpdateCheckTest, NoUpdatesKeyStopsEveryRequest)
{
    prefs().set(u"no_updates"_s, 1);
    UpdateCheck& updates = check();

    EXPECT_FALSE(updates.CheckForUpdate());
    EXPECT_FALSE(updates.versionInfo().busy);
    QTest::qWait(100);
    EXPECT_EQ(server->connections(), 0);
}

// A reply far larger than a version file is cut off while it comes in, whatever it says.
TEST_F(UpdateCheckTest, OversizedRepliesAreCutOffUnread)
{
    // A valid marker leads the reply: if the text were used in spite of its size, g_currentVersion
    // would become 2.5. The filler alone is 102400 bytes, above the limit of 65536.
    const QByteArray marker = "---The cuurent version of Dizerud is: 2.5---\n";
    const FaultServer::Mode modes[] = {FaultServer::Mode::Answer, FaultServer::Mode::Endless};
    for (const FaultServer::Mode mode : modes) {
        server = std::make_unique<FaultServer>(mode, 200, marker + QByteArray(100 * 1024, 'x'));
        UpdateCheck& updates = check();
        const PeakMemoryGrowth memory;
        checkAndWait();
        EXPECT_LT(memory.bytes(), PeakMemoryGrowth::bound(100 * 1024 * 1024));
        EXPECT_TRUE(updates.g_currentVersion.isEmpty());
        EXPECT_TRUE(
            h.logText().contains(u"*** UpdateSocket: the reply is larger than 65536 bytes"_s));
        // The client has to close the connection itself, as a server in Endless mode does not
        // finish its reply.
        EXPECT_TRUE(QTest::qWaitFor([this] { return server->openConnections() == 0; }));
    }
}

struct ReplyCase
{
    int status;
    const char* body;
    const char* version; // what the check knows afterwards
    bool stops;          // the reply switched the checks off for good
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.status << ' ' << QByteArray(c.body).simplified().toStdString();
}

class UpdateReplyTest : public UpdateCheckTest, public ::testing::WithParamInterface<ReplyCase>
{};

TEST_P(UpdateReplyTest, ReplySetsVersionAndMayStopTheChecks)
{
    const ReplyCase& c = GetParam();
    answerWith(c.status, c.body);
    UpdateCheck& updates = check();
    // Both spies are in place before versionInfo(), since that call sends the request.
    QSignalSpy arrived(&updates, &UpdateCheck::versionArrived);
    QSignalSpy finished(&updates, &UpdateCheck::requestFinished);

    // Opening the About window asks.
    EXPECT_TRUE(updates.versionInfo().busy);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(server->requests(), 1);

    const QString version = QString::fromLatin1(c.version);
    EXPECT_EQ(updates.g_currentVersion, version);
    EXPECT_EQ(arrived.size(), version.isEmpty() ? 0 : 1);
    const UpdateCheck::VersionInfo info = updates.versionInfo();
    // After a reply with neither a version nor a stop order, such as the 404 page, the window goes
    // on showing the check as busy.
    EXPECT_EQ(info.busy, version.isEmpty() && !c.stops);
    if (!version.isEmpty()) {
        EXPECT_TRUE(info.text.endsWith(u"\nThe current version is "_s + version));
    }

    // Read from the file and not from memory: the stop has to outlast the running program.
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    EXPECT_EQ(saved.contains(u"no_updates"_s), c.stops);
    if (c.stops) {
        EXPECT_EQ(saved.value(u"no_updates"_s).toInt(), 1);
    }

    // On a new day the daily limit no longer applies, so a refusal here can come only from the
    // stop order.
    nextDay();
    EXPECT_EQ(updates.CheckForUpdate(), !c.stops);
}

// A stop order works with a version and without one, and in either case of letters: "uSTOP" and
// "ustop please" both set the key.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateReplyTest,
    ::testing::Values(
        ReplyCase{200, "Dizerud\n---The cuurent version of Dizerud is: 2.5---\n", "2.5", false},
        ReplyCase{200, "uSTOP\n---The cuurent version of Dizerud is: 2.5---\n", "2.5", true},
        ReplyCase{200, "ustop please", "", true},
        ReplyCase{404, "<html>Not Found</html>", "", false}));

} // namespace
