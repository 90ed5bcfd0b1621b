#include "servers/server_registry.h"

#include "plist/xml_dictionary.h"
#include "support/controller_harness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Shown = ServerRegistry::DestControls;

// A server's values as the dialog or the command line confirms them.
ServerRecord serverValues(const QString& url, const QString& account, bool doesHtml = false,
                          const QStringList& passwordCommand = {})
{
    ServerRecord server;
    server.url = url;
    server.account = account;
    server.doesHtml = doesHtml;
    server.passwordCommand = passwordCommand;
    return server;
}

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
    void showServerRows(const QList<ServerRow>& shownRows) override { rows = shownRows; }
    QString selectedServerName() const override { return selected; }
    void setEditRemoveEnabled(bool enabled) override { editRemoveEnabled = enabled; }
    void showServerInfo(const PublishedUrls::ServerInfo& shownInfo) override { info = shownInfo; }
    // Each run of the dialog takes the next scripted user; none left: Cancel.
    void runServerDialog(ServerDialogValues& values) override
    {
        dialogOpenedWith.append(values);
        if (dialogUsers.isEmpty()) {
            values.reply = ServerDialog::kCancelled;
            return;
        }
        dialogUsers.takeFirst()(values);
    }
    void beep() override { ++beeps; }

    ServerRegistry* registry = nullptr;
    Shown shown;
    QList<ServerRow> rows;
    QString selected;
    bool editRemoveEnabled = false;
    PublishedUrls::ServerInfo info;
    QList<std::function<void(ServerDialogValues&)>> dialogUsers;
    QList<ServerDialogValues> dialogOpenedWith;
    int beeps = 0;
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
        EXPECT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
        return saved.dict(u"calendars"_s)->dict(u"myCal"_s);
    }

    StartedHarness h;
    HostingDefaults hosting = HostingDefaults::fromEnvironment();
    ServerRegistry registry{{h.main->log(), h.main->preferences(), h.main->current(),
                             h.main->configurations(), h.main->passwords(), h.main->statusLine(),
                             h.main->alerts(), h.presenter, hosting, h.main->state().g_iToolsMember,
                             h.main->clock()}};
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
        {u"https://me:secret@x.org/"_s, u"me"_s, QString(),
         u"The URL must not contain a password."_s},
        {u"https://me@x.org/"_s, u"me"_s, u"pw"_s, QString()},
    };
    for (const auto& c : cases) {
        const QString problem =
            ServerDialog::valuesProblem(c.url, c.account, c.password, u"https://x.test/"_s);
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
    QString refusal;    // the second alert's text: the refusal, or the question after removal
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

    EXPECT_EQ(registry.removeServer(c.name).done(), c.removed);

    QStringList captions;
    for (const auto& alert : h.presenter.alerts)
        captions << alert.caption;
    EXPECT_EQ(captions, c.alerts);
    EXPECT_EQ(h.presenter.alerts.value(1).message, c.refusal);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    EXPECT_EQ(saved.dict(u"servers"_s)->contains(c.name), !c.removed);
    EXPECT_EQ(saved.dict(u"servers"_s)->contains(u"home"_s), c.name != u"home"_s || !c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Remove,
    // Once removed, the user is asked whether its stored password goes too.
    ::testing::Values(RemoveCase{u"work"_s,
                                 1,
                                 QString(),
                                 true,
                                 {u"Remove"_s, u"Forget"_s},
                                 u"Forget the password of me at https://dav.example.org/work/ "
                                 "too?"_s},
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
        registry
            .addServer(serverValues(u"https://dav.example.org/cal/"_s, u"me"_s, true), u"secret"_s)
            .doneName();
    ASSERT_EQ(added, std::optional<QString>(u"dav-me"_s));
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    const DictPtr stored = saved.dict(u"servers"_s)->dict(u"dav-me"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(u"URL"_s).toString(), u"https://dav.example.org/cal/"_s);
    EXPECT_EQ(stored->value(u"ServerHeader"_s).toString(), u"(unknown)"_s);
    EXPECT_TRUE(stored->value(u"doesHTML"_s).toBool());
    EXPECT_FALSE(
        m.current().g_calPreferencesDict->dict(u"selectedServers"_s)->contains(u"dav-me"_s));

    EXPECT_FALSE(
        registry.addServer(serverValues(u"HTTPS://dav.example.org/cal/"_s, u"ME"_s), QString()));
    ASSERT_EQ(h.presenter.alerts.size(), 1);
    EXPECT_EQ(h.presenter.alerts.constFirst().message,
              u"That server already exists as \"dav-me\""_s);
    // Without the record, another password for the same URL and account is the keychain
    // step's refusal, and nothing is stored.
    m.preferences().g_preferencesDict->dict(u"servers"_s)->remove(u"dav-me"_s);
    EXPECT_FALSE(
        registry.addServer(serverValues(u"https://dav.example.org/cal/"_s, u"me"_s), u"other"_s));
    EXPECT_TRUE(m.preferences().g_preferencesDict->dict(u"servers"_s)->isEmpty());
}

TEST(EditRemoveEnabled, NeedsASelectedServerOtherThanMac)
{
    const std::pair<QString, bool> cases[] = {
        {QString(), false}, {u".Mac"_s, false}, {u".mac"_s, false}, {u"home"_s, true}};
    for (const auto& [name, enabled] : cases)
        EXPECT_EQ(ServerRegistry::editRemoveEnabled(name), enabled) << name.toStdString();
}

TEST_F(RegistryFixture, ListsServersSortedWithTheCurrentSelection)
{
    have({u"work"_s, u"Home"_s, u"abc"_s}, {u"work"_s});
    registry.ShowServers();
    const QList<ServerRow> expected = {{u"abc"_s, false}, {u"Home"_s, false}, {u"work"_s, true}};
    EXPECT_EQ(view.rows, expected);
    EXPECT_FALSE(registry.g_showServersInProgress);
}

TEST_F(RegistryFixture, TickingInTheListQueuesThePublish)
{
    have({u"home"_s, u"work"_s}, {});
    record()->set(u"dirty"_s, false);
    registry.setServerChecked(u"WORK"_s, true);
    DictPtr saved = savedRecord();
    // Stored under the server's own spelling, which publishing looks up.
    EXPECT_EQ(saved->dict(u"selectedServers"_s)->keys(), QStringList{u"work"_s});
    EXPECT_TRUE(saved->value(u"dirty"_s).toBool());
    EXPECT_EQ(view.shown.text, u"Servers:  work"_s);

    registry.setServerChecked(u"work"_s, false);
    EXPECT_TRUE(savedRecord()->dict(u"selectedServers"_s)->isEmpty());
    EXPECT_TRUE(h.logText().contains(u"   work  off"_s));
}

struct RenameCase
{
    QString oldName, typed, shown, status;
    bool beeps;
};

struct Rename : RegistryFixture, ::testing::WithParamInterface<RenameCase>
{};

TEST_P(Rename, RenamesOrRefusesAndKeepsEveryConfigurationInStep)
{
    const RenameCase& c = GetParam();
    have({u"home"_s, u"work"_s, u".Mac"_s}, {u"home"_s});
    const DictPtr other = PlistDict::create();
    const DictPtr chosen = PlistDict::create();
    chosen->set(u"home"_s, std::int32_t(1));
    other->set(u"selectedServers"_s, chosen);
    other->set(u"dirty"_s, false);
    h.main->current().g_calendarsDict->set(u"other"_s, other);
    record()->set(u"dirty"_s, false);
    h.main->preferences().SyncPreferences();

    EXPECT_EQ(registry.renameServer(c.oldName, c.typed), c.shown);

    EXPECT_EQ(view.beeps > 0, c.beeps);
    EXPECT_EQ(h.presenter.statuses.value(h.presenter.statuses.size() - 1), c.status);
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, h.home.prefsFile()));
    const DictPtr servers = saved.dict(u"servers"_s);
    const bool renamed = c.shown != c.oldName;
    EXPECT_EQ(servers->contains(c.shown), true);
    EXPECT_EQ(servers->storedKey(c.shown), c.shown);
    if (renamed) {
        // The list shows the renamed server still checked for the current configuration.
        EXPECT_TRUE(view.rows.contains(ServerRow{c.shown, true}));
        EXPECT_FALSE(servers->contains(c.oldName));
        for (const QString& cal : {u"myCal"_s, u"other"_s}) {
            const DictPtr rec = saved.dict(u"calendars"_s)->dict(cal);
            EXPECT_EQ(rec->dict(u"selectedServers"_s)->keys(), QStringList{c.shown});
            // A new name is no reason to publish again.
            EXPECT_FALSE(rec->value(u"dirty"_s).toBool());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Rename,
    ::testing::Values(RenameCase{u"home"_s, u"  cottage  "_s, u"cottage"_s, QString(), false},
                      // Letter case alone is no change.
                      RenameCase{u"home"_s, u"HOME"_s, u"home"_s, QString(), false},
                      RenameCase{u"home"_s, u"Work"_s, u"home"_s, u"Server 'Work' already exists"_s,
                                 true},
                      RenameCase{u"home"_s, u"local file"_s, u"home"_s,
                                 u"Server 'local file' is a reserved name"_s, true},
                      RenameCase{u".Mac"_s, u"idisk"_s, u".Mac"_s, QString(), false},
                      RenameCase{u"home"_s, u"   "_s, u"home"_s, QString(), false}));

TEST_F(RegistryFixture, SelectionShowsTheServersAddressesOrNothing)
{
    have({u"home"_s, u".Mac"_s}, {});
    view.selected = u"home"_s;
    registry.ServersListBox_Change(u"home"_s);
    EXPECT_EQ(registry.g_theURL_WEBCAL, u"webcals://dav.example.org/home/myCal.ics"_s);
    EXPECT_EQ(view.info.urlText, u"Base URL: https://dav.example.org/home/"_s);
    EXPECT_TRUE(view.editRemoveEnabled);

    view.selected = u".Mac"_s;
    registry.ServersListBox_Change(u".Mac"_s);
    EXPECT_FALSE(view.editRemoveEnabled);

    view.selected.clear();
    registry.ServersListBox_Change(QString());
    EXPECT_TRUE(registry.g_theURL_HTTP.isEmpty());
    EXPECT_TRUE(registry.g_theURL_WEBCAL.isEmpty());
    EXPECT_EQ(view.info, PublishedUrls::noServerSelected());
    EXPECT_EQ(view.info.prompt, u"Dimmed because no server is selected."_s);
    EXPECT_FALSE(view.editRemoveEnabled);
}

// Talks to the keychain: only inside the private keyring of scripts/with-keyring.sh.
TEST_F(RegistryFixture, NewTriesAgainUntilValidThenEditMovesThePassword)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    have({}, {});
    // The keyring lives for the whole test run, so these addresses are this test's own.
    // The user forgets the final "/", chooses Try Again, and mends the URL.
    view.dialogUsers = {[](ServerDialogValues& v) {
                            v = ServerDialog::typedValues(u" https://dav.example.org/newedit "_s,
                                                          u"me"_s, u" pw "_s, false, v.reply);
                            v.reply = ServerDialog::kCreate;
                        },
                        [](ServerDialogValues& v) {
                            v.url += u'/';
                            v.reply = ServerDialog::kConfirmed;
                        }};
    registry.AddServerButton_Action();
    ASSERT_EQ(view.dialogOpenedWith.size(), 2);
    EXPECT_EQ(view.dialogOpenedWith[1].url, u"https://dav.example.org/newedit"_s);
    AccountPasswords& passwords = h.main->passwords();
    EXPECT_EQ(passwords.readServerPassword(u"https://dav.example.org/newedit/"_s, u"me"_s),
              std::optional<QString>(u" pw "_s));
    EXPECT_EQ(view.rows, (QList<ServerRow>{{u"dav-me"_s, false}}));

    // Edit opens with the stored values and the password; the item moves to the new URL.
    view.selected = u"dav-me"_s;
    view.dialogUsers = {[](ServerDialogValues& v) {
        v.url = u"https://dav.example.org/edited/"_s;
        v.reply = ServerDialog::kConfirmed;
    }};
    registry.EditServerButton_Action();
    ASSERT_EQ(view.dialogOpenedWith.size(), 3);
    EXPECT_EQ(view.dialogOpenedWith[2].password, u" pw "_s);
    EXPECT_EQ(view.dialogOpenedWith[2].reply, ServerDialog::kChange);
    const DictPtr stored =
        h.main->preferences().g_preferencesDict->dict(u"servers"_s)->dict(u"dav-me"_s);
    EXPECT_EQ(stored->value(u"URL"_s).toString(), u"https://dav.example.org/edited/"_s);
    EXPECT_EQ(passwords.readServerPassword(u"https://dav.example.org/edited/"_s, u"me"_s),
              std::optional<QString>(u" pw "_s));
    EXPECT_EQ(view.info.urlText, u"Base URL: https://dav.example.org/edited/"_s);

    // A cancelled dialog changes nothing.
    registry.AddServerButton_Action();
    EXPECT_EQ(h.main->preferences().g_preferencesDict->dict(u"servers"_s)->size(), 1);
}

// A server whose password comes from a command keeps none in the keychain, so nothing may ask it
// there: not the add, not the window's Edit, not a publish.
TEST_F(RegistryFixture, APasswordCommandStandsInForTheKeychain)
{
    have({}, {});
    const QString url = u"https://dav.example.org/command/"_s;
    const QStringList command = {u"printf"_s, u"%s\\n"_s, u"from the command"_s};
    EXPECT_FALSE(registry.addServer(serverValues(url, QString(), false, command), QString()));
    EXPECT_EQ(h.presenter.statuses.last(), u"A password command needs an account name"_s);
    EXPECT_TRUE(h.main->preferences().g_preferencesDict->dict(u"servers"_s)->isEmpty());

    ASSERT_EQ(registry.addServer(serverValues(url, u"me"_s, false, command), QString()).doneName(),
              std::optional<QString>(u"dav-me"_s));
    const DictPtr servers = h.main->preferences().g_preferencesDict->dict(u"servers"_s);
    PasswordLookup found = h.main->passwords().serverPassword(*servers->dict(u"dav-me"_s));
    EXPECT_TRUE(found.found());
    EXPECT_EQ(found.password, u"from the command"_s);

    // Edit opens without a password and, none typed, the command stays.
    view.selected = u"dav-me"_s;
    view.dialogUsers = {[](ServerDialogValues& v) {
        v.url = u"https://dav.example.org/moved/"_s;
        v.reply = ServerDialog::kConfirmed;
    }};
    registry.EditServerButton_Action();
    ASSERT_EQ(view.dialogOpenedWith.size(), 1);
    EXPECT_TRUE(view.dialogOpenedWith[0].password.isEmpty());
    const DictPtr edited = servers->dict(u"dav-me"_s);
    EXPECT_EQ(edited->value(u"URL"_s).toString(), u"https://dav.example.org/moved/"_s);
    EXPECT_EQ(edited->list(u"passwordCommand"_s)->size(), 3);

    // A command that fails says so in terms of the command, never of the keychain.
    ASSERT_TRUE(registry.setServerPasswordCommand(u"dav-me"_s, {u"false"_s}));
    found = h.main->passwords().serverPassword(*edited);
    EXPECT_EQ(found.kind, PasswordLookup::CommandFailed);
    EXPECT_EQ(found.failure().text(u"dav-me"_s),
              u"Failure (no password) on \"dav-me\": the password command \"false\" exited with "
              "status 1: correct the command with \"dizerud server password SERVER "
              "--password-command COMMAND...\""_s);
}

} // namespace

namespace {

using Outcome = ServerChange::Outcome;

struct ChangeCase
{
    const char* name;
    std::function<ServerChange(ServerRegistry&)> change;
    ServerChange expected;
};

struct Changes : RegistryFixture, ::testing::WithParamInterface<ChangeCase>
{};

// Front ends without the window read what an operation did from its answer, not from the screen.
TEST_P(Changes, SayWhatHappenedOrWhyNot)
{
    have({u"home"_s, u"work"_s, u".Mac"_s}, {u"home"_s});
    const DictPtr open = PlistDict::create();
    open->set(u"URL"_s, u"https://open.example.org/"_s);
    open->set(u"userName"_s, QString());
    h.main->preferences().g_preferencesDict->dict(u"servers"_s)->set(u"open"_s, open);
    h.presenter.answers = {1, 0};

    EXPECT_EQ(GetParam().change(registry), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Changes,
    ::testing::Values(
        ChangeCase{
            "enable",
            [](ServerRegistry& r) { return r.setServerEnabled(u"myCal"_s, u"WORK"_s, true); },
            {Outcome::Done, u"work"_s}},
        ChangeCase{"enable_in_no_configuration",
                   [](ServerRegistry& r) { return r.setServerEnabled(u"none"_s, u"work"_s, true); },
                   {Outcome::NoSuchConfiguration}},
        ChangeCase{
            "enable_no_server",
            [](ServerRegistry& r) { return r.setServerEnabled(u"myCal"_s, u"none"_s, true); },
            {Outcome::NoSuchServer}},
        ChangeCase{"rename",
                   [](ServerRegistry& r) { return r.rename(u"work"_s, u" job "_s); },
                   {Outcome::Done, u"job"_s}},
        ChangeCase{"rename_to_the_same",
                   [](ServerRegistry& r) { return r.rename(u"work"_s, u"WORK"_s); },
                   {Outcome::Unchanged, u"work"_s}},
        ChangeCase{"rename_to_a_taken_name",
                   [](ServerRegistry& r) { return r.rename(u"work"_s, u"Home"_s); },
                   {Outcome::NameTaken, u"work"_s}},
        ChangeCase{"rename_to_a_reserved_name",
                   [](ServerRegistry& r) { return r.rename(u"work"_s, u"local file"_s); },
                   {Outcome::Reserved, u"work"_s}},
        ChangeCase{"rename_the_mac_server",
                   [](ServerRegistry& r) { return r.rename(u".Mac"_s, u"mine"_s); },
                   {Outcome::Reserved, u".Mac"_s}},
        ChangeCase{"rename_to_nothing",
                   [](ServerRegistry& r) { return r.rename(u"work"_s, u" "_s); },
                   {Outcome::EmptyName, u"work"_s}},
        ChangeCase{"remove_one_in_use",
                   [](ServerRegistry& r) { return r.removeServer(u"home"_s); },
                   {Outcome::InUse, u"myCal"_s}},
        ChangeCase{"remove_the_mac_server",
                   [](ServerRegistry& r) { return r.removeServer(u".Mac"_s); },
                   {Outcome::Reserved, u".Mac"_s}},
        ChangeCase{"password_of_an_open_server",
                   [](ServerRegistry& r) { return r.setServerPassword(u"open"_s, u"pw"_s); },
                   {Outcome::NoAccount, u"open"_s}},
        ChangeCase{
            "password_command_of_no_server",
            [](ServerRegistry& r) { return r.setServerPasswordCommand(u"none"_s, {u"true"_s}); },
            {Outcome::NoSuchServer, u"none"_s}},
        ChangeCase{"add_a_kind_this_version_does_not_know",
                   [](ServerRegistry& r) {
                       ServerRecord later = serverValues(u"https://new.example.org/"_s, QString());
                       later.kind = u"later-kind"_s;
                       return r.addServer(later, QString());
                   },
                   {Outcome::UnknownKind}},
        ChangeCase{"add_one_registered_already",
                   [](ServerRegistry& r) {
                       return r.addServer(serverValues(u"https://open.example.org/"_s, QString()),
                                          QString());
                   },
                   {Outcome::Duplicate, u"open"_s}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
