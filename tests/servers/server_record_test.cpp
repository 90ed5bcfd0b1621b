/*
 * Checks that server records survive being read from a property list and written back, and that a
 * kind leads to the right destination. Records are read from a dictionary, changed, and then
 * stored either into that same dictionary or into a new one; both ways must keep the kind as it
 * was. The later tests ask the factory for destinations by kind and derive a folder's addresses
 * from a record.
 */
#include "plist/plist_value.h"
#include "servers/destination.h"
#include "servers/server_record.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

DictPtr storedRecord(const QString& kind = {})
{
    const DictPtr record = PlistDict::create();
    record->set(u"ServerHeader"_s, u"Apache"_s);
    record->set(u"userName"_s, u"me"_s);
    record->set(u"URL"_s, u"https://dav.example.org/cal/"_s);
    record->set(u"doesHTML"_s, true);
    // Leaves the key out altogether for an empty kind, instead of storing an empty text.
    if (!kind.isEmpty())
        record->set(u"kind"_s, kind);
    return record;
}

// Files written before servers had kinds hold WebDAV folders, and are written back unchanged.
TEST(ServerRecord, ARecordWithoutAKindIsAWebDavFolderAndStaysWithoutOne)
{
    const DictPtr stored = storedRecord();
    const ServerRecord server = ServerRecord::read(*stored);
    EXPECT_EQ(server.kind, ServerRecord::kWebDavFolder);
    EXPECT_EQ(server.url, u"https://dav.example.org/cal/"_s);
    EXPECT_EQ(server.account, u"me"_s);
    EXPECT_TRUE(server.doesHtml);
    EXPECT_EQ(server.serverHeader, u"Apache"_s);
    EXPECT_TRUE(server.passwordCommand.isEmpty());

    server.storeChoices(*stored);
    // Compares the key lists in order, so a key added, lost or moved by storeChoices would show.
    EXPECT_EQ(stored->keys(), storedRecord()->keys());
    // Reading back what toDict writes must give an equal record: nothing is lost on the way.
    EXPECT_EQ(ServerRecord::read(*server.toDict()), server);
    EXPECT_FALSE(server.toDict()->contains(u"kind"_s));
}

TEST(ServerRecord, ANewRecordHasItsKeysInTheOrderFilesAlwaysHadThem)
{
    ServerRecord server;
    server.url = u"https://dav.example.org/cal/"_s;
    server.account = u"me"_s;
    EXPECT_EQ(server.toDict()->keys(),
              (QStringList{u"ServerHeader"_s, u"userName"_s, u"URL"_s, u"doesHTML"_s}));
    // No header was set above, so the placeholder text is written in its place.
    EXPECT_EQ(server.toDict()->value(u"ServerHeader"_s).toString(), u"(unknown)"_s);

    server.passwordCommand = {u"pass"_s, u"show"_s};
    EXPECT_EQ(ServerRecord::read(*server.toDict()).passwordCommand, server.passwordCommand);
}

// A kind written by a later version survives being read and written by this one.
TEST(ServerRecord, AnotherKindIsKeptAsItIs)
{
    const DictPtr stored = storedRecord(u"later-kind"_s);
    ServerRecord server = ServerRecord::read(*stored);
    EXPECT_EQ(server.kind, u"later-kind"_s);
    server.url = u"https://dav.example.org/moved/"_s;
    // The URL is changed first, so the kind has to survive a real edit and not only an untouched
    // copy.
    server.storeChoices(*stored);
    EXPECT_EQ(stored->value(u"kind"_s).toString(), u"later-kind"_s);
    EXPECT_EQ(server.toDict()->value(u"kind"_s).toString(), u"later-kind"_s);
}

struct KindCase
{
    QString kind;
    bool known;
};

class DestinationKind : public ::testing::TestWithParam<KindCase>
{};

TEST_P(DestinationKind, TheFactoryKnowsTheKindsItLists)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(makeDestination(c.kind) != nullptr, c.known);
    // An empty kind is the one that can be made without being listed: makeDestination(QString())
    // gives a destination, yet destinationKinds() does not contain it.
    EXPECT_EQ(destinationKinds().contains(c.kind), c.known && !c.kind.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DestinationKind,
                         ::testing::Values(KindCase{u"webdav"_s, true}, KindCase{QString(), true},
                                           KindCase{u"later-kind"_s, false}));

// The addresses of a WebDAV folder: the file's address for browsers when the server shows web
// pages, and always the subscription.
TEST(WebDavFolderAddresses, FollowTheRecordAndTheConfigurationName)
{
    const std::unique_ptr<Destination> folder = makeDestination(ServerRecord::kWebDavFolder);
    ServerRecord server;
    server.url = u"https://dav.example.org/cal/"_s;
    PublishedAddresses addresses = folder->addresses(server, u"My Work"_s);
    EXPECT_TRUE(addresses.web.isEmpty());
    // The scheme follows the record's https, and the configuration name is appended with its space
    // unescaped, then ".ics".
    EXPECT_EQ(addresses.subscription, u"webcals://dav.example.org/cal/My Work.ics"_s);

    // Only this flag changes between the two calls, so the web address that now appears is due to
    // it alone.
    server.doesHtml = true;
    addresses = folder->addresses(server, u"My Work"_s);
    EXPECT_EQ(addresses.web, u"https://dav.example.org/cal/My Work"_s);
}

} // namespace
