/*
 * Checks how the addresses, labels and button states shown for a server follow from its stored
 * record. A first test covers turning a web address into a subscription address. The parameterized
 * test then builds the same small set of servers for each case, picks one by name and compares the
 * whole result at once.
 */
#include "servers/published_urls.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using PublishedUrls::ServerInfo;

namespace {

TEST(SubscriptionAddress, ReplacesTheSchemeAndAddsIcs)
{
    // http becomes webcal and https becomes webcals, whatever the case of the scheme; the rest is
    // kept as written, including the space.
    const std::pair<QString, QString> cases[] = {
        {u"http://dav.example.org/My Cal"_s, u"webcal://dav.example.org/My Cal.ics"_s},
        {u"https://dav.example.org/cal"_s, u"webcals://dav.example.org/cal.ics"_s},
        {u"HTTPS://dav.example.org/cal"_s, u"webcals://dav.example.org/cal.ics"_s},
    };
    for (const auto& [web, subscription] : cases)
        EXPECT_EQ(PublishedUrls::subscriptionAddress(web), subscription);
}

// Sets only the keys it is given, which is how the incomplete record below comes about.
DictPtr serverRecord(std::initializer_list<std::pair<QString, PlistValue>> entries)
{
    const DictPtr record = PlistDict::create();
    for (const auto& [key, value] : entries)
        record->set(key, value);
    return record;
}

struct InfoCase
{
    QString name;
    ServerInfo info;
};

struct ServerInfoFor : ::testing::TestWithParam<InfoCase>
{};

// The servers differ in one respect each: "html" and "plain" only in doesHTML, while "partial"
// lacks keys. The case "gone" names a server that is not in the dictionary.
TEST_P(ServerInfoFor, DerivesAddressesLabelsAndButtons)
{
    PlistDict servers;
    const QString dav = u"https://dav.example.org/pub/"_s;
    servers.set(u"html"_s, serverRecord({{u"URL"_s, dav},
                                         {u"userName"_s, u"me"_s},
                                         {u"ServerHeader"_s, u"Apache"_s},
                                         {u"doesHTML"_s, true}}));
    servers.set(u"plain"_s, serverRecord({{u"URL"_s, dav},
                                          {u"userName"_s, u"me"_s},
                                          {u"ServerHeader"_s, u"Apache"_s},
                                          {u"doesHTML"_s, false}}));
    servers.set(u"partial"_s, serverRecord({{u"URL"_s, dav}, {u"userName"_s, u"me"_s}}));
    servers.set(u".Mac"_s, serverRecord({{u"URL"_s, u"http://idisk.test/"_s},
                                         {u"ServerHeader"_s, u"iDisk"_s},
                                         {u"doesHTML"_s, false}}));
    // Holds the address of the local dictionary, so it must not be used after this test body ends.
    const PublishedUrls::Inputs inputs{&servers, u"My Cal"_s, u"joe"_s, u"http://idisk.test/"_s,
                                       u"http://viewer.test/"_s};
    // Compares every field in one go, so a new field in ServerInfo needs a value in each case
    // below.
    EXPECT_EQ(PublishedUrls::UpdateServerInfo(GetParam().name, inputs), GetParam().info);
}

const QString kNoHtml = u"This server does not generate HTML calendars"_s;
const QString kNoInfo = u"Dimmed because no server info is available."_s;

// In the .Mac row the web address is present although its record has doesHTML false, and the
// subscription uses webcal because the viewer address is plain http. Its user name comes from the
// inputs, "joe", since the record has none.
INSTANTIATE_TEST_SUITE_P(
    Servers, ServerInfoFor,
    ::testing::Values(
        // The name goes in unescaped and without a separator.
        InfoCase{u"html"_s,
                 {u"https://dav.example.org/pub/My Cal"_s,
                  u"webcals://dav.example.org/pub/My Cal.ics"_s,
                  u"Base URL: https://dav.example.org/pub/"_s, u"Username: me"_s,
                  u"Server: Apache"_s, true, false, true, true, QString()}},
        InfoCase{u"plain"_s,
                 {QString(), u"webcals://dav.example.org/pub/My Cal.ics"_s,
                  u"Base URL: https://dav.example.org/pub/"_s, u"Username: me"_s,
                  u"Server: Apache"_s, true, false, false, true, kNoHtml}},
        InfoCase{u"partial"_s,
                 {QString(), QString(), u"Base URL: ??"_s, u"Username: ??"_s, u"Server: ??"_s, true,
                  false, false, false, kNoInfo}},
        InfoCase{u"gone"_s,
                 {QString(), QString(), u"???"_s, u"Username: ???"_s, u"Server: ???"_s, true, false,
                  false, false, kNoInfo}},
        // .Mac has its viewer whatever its record says, and its labels are dimmed.
        InfoCase{u".Mac"_s,
                 {u"http://viewer.test/joe/My Cal"_s, u"webcal://viewer.test/joe/My Cal.ics"_s,
                  u"Base URL: http://idisk.test/joe/Sites/.calendars"_s, u"Username: joe"_s,
                  u"Server: iDisk"_s, false, false, true, true, QString()}}));

} // namespace
