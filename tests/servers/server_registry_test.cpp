#include "servers/server_registry.h"

#include "prefs/xml_dictionary.h"
#include "support/controller_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Shown = ServerRegistry::DestControls;

// The window's side as the toolkit plays it: a changed check state is reported as the box's
// action, whoever changed it.
struct FakeView : ServerRegistryView
{
    void setDestServerCheckbox(const QString& caption, bool checked, bool enabled,
                               bool visible) override
    {
        const bool changed = checked != shown.checkboxChecked;
        shown.checkboxCaption = caption, shown.checkboxChecked = checked;
        shown.checkboxEnabled = enabled, shown.checkboxVisible = visible;
        if (changed)
            registry->DestServerCheckbox_Action(checked);
    }
    void setDestServerText(const QString& text, bool visible) override
    {
        shown.text = text, shown.textVisible = visible;
    }

    ServerRegistry* registry = nullptr;
    Shown shown;
};

struct StartedHarness : ControllerHarness
{
    StartedHarness()
    {
        enableLog();
        start();
    }
};

struct RegistryFixture : ::testing::Test
{
    RegistryFixture()
    {
        view.registry = &registry;
        registry.setView(&view);
    }

    // Servers by name, those in selected chosen for the current configuration, all saved.
    void have(const QStringList& names, const QStringList& selected)
    {
        const DictPtr servers = PlistDict::create();
        for (const QString& name : names) {
            const DictPtr record = PlistDict::create();
            record->set(u"URL"_s, QString(u"https://dav.example.org/"_s + name + u'/'));
            record->set(u"userName"_s, u"me"_s);
            record->set(u"ServerHeader"_s, u"(unknown)"_s);
            record->set(u"doesHTML"_s, false);
            servers->set(name, record);
        }
        h.main->preferences().g_preferencesDict->set(u"servers"_s, servers);
        const DictPtr chosen = PlistDict::create();
        for (const QString& name : selected)
            chosen->set(name, std::int32_t(1));
        record()->set(u"selectedServers"_s, chosen);
        h.main->preferences().SyncPreferences();
    }

    DictPtr record() { return h.main->current().g_calPreferencesDict; }
    DictPtr savedRecord() const
    {
        PlistDict saved;
        EXPECT_TRUE(XMLDictionary::LoadXMLFile(saved, h.home.prefsFile()));
        return saved.dict(u"calendars"_s)->dict(u"myCal"_s);
    }

    StartedHarness h;
    ServerRegistry registry{h.main->log(), h.main->preferences(), h.main->current(),
                            h.main->configurations()};
    FakeView view;
};

struct ControlsCase
{
    QStringList servers;
    QStringList selected;
    Shown shown;
};

struct ServerCount : RegistryFixture, ::testing::WithParamInterface<ControlsCase>
{};

TEST_P(ServerCount, DecidesTheDestinationControls)
{
    have(GetParam().servers, GetParam().selected);
    registry.UpdateServerControls();
    EXPECT_EQ(view.shown, GetParam().shown);
    EXPECT_EQ(registry.destControls(), GetParam().shown);
    EXPECT_FALSE(registry.g_UpdateServerControlsInProgress);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerCount,
    ::testing::Values(
        ControlsCase{{}, {}, {u"Publish to (no server available)"_s, false, false, true}},
        ControlsCase{{u"home"_s}, {}, {u"Publish to home"_s, false, true, true}},
        ControlsCase{{u"home"_s}, {u"HOME"_s}, {u"Publish to home"_s, true, true, true}},
        ControlsCase{
            {u"b"_s, u"a"_s}, {}, {.text = u"Servers:  (none selected)"_s, .textVisible = true}},
        // The selected names in sorted order, not in the order they were chosen.
        ControlsCase{{u"c"_s, u"b"_s, u"a"_s},
                     {u"c"_s, u"a"_s},
                     {.text = u"Servers:  a,  c"_s, .textVisible = true}}));

struct TickCase
{
    QStringList servers;
    QStringList selectedBefore;
    bool checked;
    QStringList selectedAfter;
    QString logLine;
};

struct TickTheBox : RegistryFixture, ::testing::WithParamInterface<TickCase>
{};

TEST_P(TickTheBox, StoresTheSelectionWithoutDirtying)
{
    const TickCase& c = GetParam();
    have(c.servers, c.selectedBefore);
    registry.UpdateServerControls();
    const bool dirty = savedRecord()->value(u"dirty"_s).toBool();

    registry.DestServerCheckbox_Action(c.checked);

    const DictPtr saved = savedRecord();
    EXPECT_EQ(saved->dict(u"selectedServers"_s)->keys(), c.selectedAfter);
    EXPECT_EQ(saved->value(u"dirty"_s).toBool(), dirty);
    EXPECT_EQ(view.shown.checkboxChecked, !c.selectedAfter.isEmpty() && c.servers.size() == 1);
    const QString log = h.logText();
    EXPECT_TRUE(log.contains(c.logLine)) << c.logLine.toStdString();
    EXPECT_TRUE(log.contains(u"  DestServerCheckbox: calling ShowServers()"_s));
}

INSTANTIATE_TEST_SUITE_P(
    States, TickTheBox,
    ::testing::Values(
        TickCase{{u"home"_s}, {}, true, {u"home"_s}, u"  state = True"_s},
        TickCase{{u"home"_s}, {u"home"_s}, false, {}, u"  state = False"_s},
        TickCase{{u"home"_s}, {}, false, {}, u"  *** server missing from list (2)"_s},
        // More than one server behind the box: the first in sorted order.
        TickCase{{u"b"_s, u"a"_s}, {}, true, {u"a"_s}, u"  ***insane g_serversDict.Count = 2"_s}));

TEST_F(RegistryFixture, TickingEnablesPublishingOnceCalendarsAreChosen)
{
    have({u"home"_s}, {});
    record()->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(14));
    registry.DestServerCheckbox_Action(true);
    EXPECT_TRUE(h.main->configurations().publishButton().enabled);
}

TEST_F(RegistryFixture, ItsOwnChangeToTheBoxStoresNothing)
{
    have({u"home"_s}, {});
    registry.UpdateServerControls();
    // Chosen behind the window's back and not saved: only the user's tick may save it.
    record()->dict(u"selectedServers"_s)->set(u"home"_s, std::int32_t(1));

    registry.UpdateServerControls();

    EXPECT_TRUE(view.shown.checkboxChecked);
    EXPECT_TRUE(savedRecord()->dict(u"selectedServers"_s)->isEmpty());
    EXPECT_TRUE(h.logText().contains(u"  DestServerCheckbox.Action() supress"_s));
}

struct NameCase
{
    QStringList existing;
    QString url;
    QString account;
    QString name;
};

struct NewName : RegistryFixture, ::testing::WithParamInterface<NameCase>
{};

TEST_P(NewName, CutsTheHostAndNumbersClashes)
{
    const NameCase& c = GetParam();
    have(c.existing, {});
    const DictPtr servers = h.main->preferences().g_preferencesDict->dict(u"servers"_s);
    EXPECT_EQ(registry.newServerName(*servers, c.url, c.account), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, NewName,
    ::testing::Values(
        NameCase{{}, u"https://dav.example.org/cal/"_s, u"me"_s, u"dav-me"_s},
        NameCase{{}, u"HTTP://WWW.Example.org/"_s, u"me"_s, u"Example-me"_s},
        // Without an account the name still ends in the hyphen.
        NameCase{{}, u"https://dav.example.org/"_s, QString(), u"dav-"_s},
        // Clashes ignore letter case, as the dictionary's keys do.
        NameCase{{u"DAV-me"_s}, u"https://dav.example.org/"_s, u"me"_s, u"dav-me-1"_s},
        NameCase{
            {u"dav-me"_s, u"dav-me-1"_s}, u"https://dav.example.org/"_s, u"me"_s, u"dav-me-2"_s},
        NameCase{{}, u"http://localhost:8080/dav/"_s, u"me"_s, u"Untitled-1"_s},
        NameCase{
            {u"Untitled-1"_s, u"Untitled-3"_s}, u"http://localhost/"_s, u"me"_s, u"Untitled-2"_s}));

TEST_F(RegistryFixture, FindsTheServerWithTheSameUrlAndAccount)
{
    have({u"home"_s, u"work"_s}, {});
    const PlistDict& servers = *h.main->preferences().g_preferencesDict->dict(u"servers"_s);
    const struct
    {
        QString url, account, found;
    } cases[] = {
        {u"HTTPS://dav.example.org/work/"_s, u"ME"_s, u"work"_s},
        {u"https://dav.example.org/work/"_s, u"you"_s, QString()},
        {u"https://dav.example.org/work"_s, u"me"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerRegistry::duplicateOf(servers, c.url, c.account), c.found)
            << c.url.toStdString();
}

TEST(ValuesProblem, RefusesWhatTheDialogRefuses)
{
    const struct
    {
        QString url, account, password, startOfProblem;
    } cases[] = {
        {QString(), QString(), QString(), u"Please enter a Base URL."_s},
        {u"ftp://x.org/"_s, QString(), QString(), u"The URL must begin with"_s},
        {u"https://x.org"_s, QString(), QString(), u"The URL must end with '/'."_s},
        {u"https://x.org/"_s, QString(), u"pw"_s, u"Please enter an user (account) name,"_s},
        {u"HTTPS://x.org/"_s, QString(), QString(), QString()},
        {u"http://x.org/"_s, u"me"_s, QString(), QString()},
    };
    for (const auto& c : cases) {
        const QString problem = ServerRegistry::valuesProblem(c.url, c.account, c.password);
        EXPECT_EQ(problem.isEmpty(), c.startOfProblem.isEmpty()) << c.url.toStdString();
        EXPECT_TRUE(problem.startsWith(c.startOfProblem)) << problem.toStdString();
    }
}

struct RemoveCase
{
    QString name;
    int answer;         // to the confirmation
    QString alsoUsedBy; // a second configuration publishing to the server
    bool removed;
    QStringList alerts; // their captions, in order
    QString refusal;    // the second alert's text
};

struct Remove : RegistryFixture, ::testing::WithParamInterface<RemoveCase>
{};

TEST_P(Remove, AsksThenRefusesWhileInUse)
{
    const RemoveCase& c = GetParam();
    have({u"home"_s, u"work"_s, u".Mac"_s}, {u"home"_s});
    if (!c.alsoUsedBy.isEmpty()) {
        const DictPtr other = PlistDict::create();
        const DictPtr chosen = PlistDict::create();
        chosen->set(c.name, std::int32_t(1));
        other->set(u"selectedServers"_s, chosen);
        h.main->current().g_calendarsDict->set(c.alsoUsedBy, other);
    }
    h.presenter.answers = {c.answer};

    EXPECT_EQ(registry.removeServer(h.main->passwords(), h.main->alerts(), c.name), c.removed);

    QStringList captions;
    for (const auto& alert : h.presenter.alerts)
        captions << alert.caption;
    EXPECT_EQ(captions, c.alerts);
    EXPECT_EQ(h.presenter.alerts.value(1).message, c.refusal);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::LoadXMLFile(saved, h.home.prefsFile()));
    EXPECT_EQ(saved.dict(u"servers"_s)->contains(c.name), !c.removed);
    EXPECT_EQ(saved.dict(u"servers"_s)->contains(u"home"_s), c.name != u"home"_s || !c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Remove,
    ::testing::Values(RemoveCase{u"work"_s, 1, QString(), true, {u"Remove"_s}, QString()},
                      RemoveCase{u"work"_s, 0, QString(), false, {u"Remove"_s}, QString()},
                      RemoveCase{u"home"_s,
                                 1,
                                 QString(),
                                 false,
                                 {u"Remove"_s, u"Okay"_s},
                                 u"Sorry, that server is enabled in calendar \"myCal\""_s},
                      // The first user in sorted order is named.
                      RemoveCase{u"work"_s,
                                 1,
                                 u"aCal"_s,
                                 false,
                                 {u"Remove"_s, u"Okay"_s},
                                 u"Sorry, that server is enabled in calendar \"aCal\""_s},
                      RemoveCase{u".Mac"_s, 1, QString(), false, {}, QString()}));

// Talks to the keychain: only inside the private keyring of scripts/with-keyring.sh.
TEST_F(RegistryFixture, AddNamesStoresAndRefusesTheSameServerTwice)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    have({}, {});
    Main& m = *h.main;
    const auto added =
        registry.addServer(m.passwords(), m.statusLine(), m.alerts(),
                           u"https://dav.example.org/cal/"_s, u"me"_s, true, u"secret"_s);
    ASSERT_EQ(added, std::optional<QString>(u"dav-me"_s));
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::LoadXMLFile(saved, h.home.prefsFile()));
    const DictPtr stored = saved.dict(u"servers"_s)->dict(u"dav-me"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(u"URL"_s).toString(), u"https://dav.example.org/cal/"_s);
    EXPECT_EQ(stored->value(u"ServerHeader"_s).toString(), u"(unknown)"_s);
    EXPECT_TRUE(stored->value(u"doesHTML"_s).toBool());
    EXPECT_FALSE(
        m.current().g_calPreferencesDict->dict(u"selectedServers"_s)->contains(u"dav-me"_s));

    EXPECT_FALSE(registry.addServer(m.passwords(), m.statusLine(), m.alerts(),
                                    u"HTTPS://dav.example.org/cal/"_s, u"ME"_s, false, QString()));
    ASSERT_EQ(h.presenter.alerts.size(), 1);
    EXPECT_EQ(h.presenter.alerts.constFirst().message,
              u"That server already exists as \"dav-me\""_s);
    // Without the record, another password for the same URL and account is the keychain
    // step's refusal, and nothing is stored.
    m.preferences().g_preferencesDict->dict(u"servers"_s)->remove(u"dav-me"_s);
    EXPECT_FALSE(registry.addServer(m.passwords(), m.statusLine(), m.alerts(),
                                    u"https://dav.example.org/cal/"_s, u"me"_s, false, u"other"_s));
    EXPECT_TRUE(m.preferences().g_preferencesDict->dict(u"servers"_s)->isEmpty());
}

TEST(EditRemoveEnabled, NeedsASelectedServerOtherThanMac)
{
    const std::pair<QString, bool> cases[] = {
        {QString(), false}, {u".Mac"_s, false}, {u".mac"_s, false}, {u"home"_s, true}};
    for (const auto& [name, enabled] : cases)
        EXPECT_EQ(ServerRegistry::EditRemoveEnabled(name), enabled) << name.toStdString();
}

} // namespace
