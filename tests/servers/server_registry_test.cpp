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

TEST(EditRemoveEnabled, NeedsASelectedServerOtherThanMac)
{
    const std::pair<QString, bool> cases[] = {
        {QString(), false}, {u".Mac"_s, false}, {u".mac"_s, false}, {u"home"_s, true}};
    for (const auto& [name, enabled] : cases)
        EXPECT_EQ(ServerRegistry::EditRemoveEnabled(name), enabled) << name.toStdString();
}

} // namespace
