/*
 * Drives Configurations against a started controller, a fake window and alerts with scripted
 * answers. There are two ways in: the window's handlers, which act on the current configuration,
 * and operations that take a configuration's name and answer a ConfigResult. Both work on the
 * calendars dictionary and current name held by h.main->current(), and the tests compare that
 * state with the preferences file read back from disk. FakeView calls back into Configurations on
 * focus changes, so handlers can run nested inside one another.
 */
#include "builder/calendar_assembly.h"
#include "configs/calendar_list.h"
#include "configs/configurations.h"
#include "plist/xml_dictionary.h"
#include "support/controller_harness.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The window's side as the toolkit would play it: focus changes call back, as real focus
// events do.
struct FakeView : ConfigurationsView
{
    void showPopupRows(const QStringList& r, int s) override { rows = r, selected = s; }
    void selectPopupRow(int index) override { selected = index; }
    void setPopupVisible(bool visible) override { popupVisible = visible; }
    void showNameEdit(const QString& text) override { field = text; }
    // Calls back at once, so GotFocus runs while Configurations is still inside its own request
    // for focus. The flag is set first so that the handler already finds the field focused.
    void focusNameEdit(int) override
    {
        focused = true;
        configurations->CalendarNameEdit_GotFocus();
    }
    void takeFocus() override
    {
        // Giving up focus that the field does not have sends no LostFocus.
        if (!focused)
            return;
        // Cleared before the callback, so a takeFocus() made from within LostFocus stops at the
        // check above and does not recurse.
        focused = false;
        configurations->CalendarNameEdit_LostFocus();
    }
    void setCheckboxes(bool a, bool t, bool i) override { autoOn = a, todayOn = t, importOn = i; }
    void showCalendarRows(const QList<CalendarRow>& r) override { calendarRows = r; }
    void setPublishButton(bool enabled, const QString& tag) override
    {
        publishEnabled = enabled, helpTag = tag;
    }
    void beep() override { ++beeps; }

    // The user types text into the focused field and presses key.
    void type(const QString& text, QChar key)
    {
        // Same order as real typing: the field holds the text, the change is reported, then the
        // key arrives.
        field = text;
        configurations->CalendarNameEdit_TextChange(text);
        configurations->CalendarNameEdit_KeyDown(key);
    }

    // Not owned, and must be set before anything moves the focus, since both focus methods go
    // through it.
    Configurations* configurations = nullptr;
    QStringList rows;
    int selected = -1;
    bool popupVisible = true;
    bool focused = false;
    QString field;
    bool autoOn = false, todayOn = false, importOn = false;
    QList<CalendarRow> calendarRows;
    bool publishEnabled = false;
    QString helpTag;
    int beeps = 0;
};

// Starts open, so one toggle() from Configurations leaves it closed.
struct FakeDrawer : ConfigurationsDrawerLink
{
    bool isShowing() const override { return showing; }
    void toggle() override { showing = !showing; }
    bool showing = true;
};

struct StartedHarness : ControllerHarness
{
    StartedHarness()
    {
        enableLog();
        start();
    }
};

struct ConfigurationsFixture : ::testing::Test
{
    ConfigurationsFixture()
    {
        // Both directions are linked before LoadCalPopUp(), which already shows rows in the view.
        view.configurations = &cfg;
        cfg.setView(&view);
        cfg.LoadCalPopUp();
    }

    // A configuration with some settings worth keeping.
    DictPtr add(const QString& name)
    {
        DictPtr record = PlistDict::create();
        // Fills in the record's standard keys; the selectedCalendars dictionary used below comes
        // from here.
        h.main->preferences().CheckSanityCalendar(*record, false);
        // A new configuration has auto off, so this mark tells a kept record from a fresh one.
        record->set(u"auto"_s, true);
        record->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(9));
        calendars()->set(name, record);
        // Written out at once, so tests can compare the file before and after an action.
        h.main->preferences().SyncPreferences();
        return record;
    }
    // The configurations named, the first current, and the window showing them.
    void have(const QStringList& names)
    {
        for (const QString& name : names)
            add(name);
        // The default configuration goes only after the others are in, so the dictionary is not
        // empty in between.
        calendars()->remove(u"myCal"_s);
        // Set directly, without the popup's handler; LoadCalPopUp() then brings the window into
        // line. The names keep the order given, which matters when the current one is deleted.
        h.main->current().g_currentCalendarName = names.first();
        cfg.LoadCalPopUp();
    }
    // Takes the first row with that text. Names come before commands, so a configuration named
    // like a command would be picked instead of the command.
    void choose(const QString& row) { cfg.CalendarNamePopupMenu_Change(view.rows.indexOf(row)); }

    DictPtr calendars() { return h.main->current().g_calendarsDict; }
    QString current() { return h.main->current().g_currentCalendarName; }
    // Must be the very record that calendars() holds under the current name; several tests compare
    // the two.
    DictPtr record() { return h.main->current().g_calPreferencesDict; }
    DictPtr found() { return h.main->calendarStore().g_iCalCalendarsDict; }
    PlistDict saved() const
    {
        // Loads the file afresh at each call, so it shows what was written and not what is only in
        // memory.
        PlistDict d;
        XMLDictionary::loadFile(d, h.home.prefsFile());
        return d;
    }
    // Tests as false when the file has no such record, which is how tests check for absence.
    DictPtr savedRecord(const QString& name) { return saved().dict(u"calendars"_s)->dict(name); }
    // With no status yet the index is -1, for which value() gives an empty string where last()
    // would not be allowed.
    QString status() { return h.presenter.statuses.value(h.presenter.statuses.size() - 1); }

    // Must stay declared before cfg, whose initialisers go through h.main.
    StartedHarness h;
    Configurations cfg{h.main->log(),     h.main->preferences(),
                       h.main->current(), h.main->statusLine(),
                       h.main->alerts(),  h.main->calendarStore(),
                       h.main->flags(),   h.main->state().g_myLocalCalFolder};
    FakeView view;
};

TEST(CleanCalName, KeepsAsciiLettersDigitsAndUnderscores)
{
    // A space becomes an underscore and other characters outside the set vanish, so My Cal-2008!
    // loses its dash and exclamation mark and gives My_Cal2008. A name can end up empty, which
    // renaming then refuses.
    const std::pair<QString, QString> cases[] = {
        {u"My Cal-2008!"_s, u"My_Cal2008"_s},
        {u"\u00C9t\u00E9"_s, u"t"_s},
        {u"???"_s, QString()},
        {u"a_Z 9"_s, u"a_Z_9"_s},
        // Letters that only lower-case to ASCII are still not ASCII.
        {u"\u0130\u212A"_s, QString()},
    };
    for (const auto& [name, clean] : cases)
        EXPECT_EQ(Configurations::CleanCalName(name), clean) << name.toStdString();
}

TEST_F(ConfigurationsFixture, PopupListsNamesThenCommandsAndDeleteOnlyWithTwo)
{
    const QString sep = Configurations::kPopupSeparator;
    // With one configuration there is no Delete row.
    EXPECT_EQ(view.rows, (QStringList{u"myCal"_s, sep, u"Rename\u2026"_s, u"New"_s}));
    EXPECT_EQ(view.selected, 0);
    // Given as b, A but listed as A, b: the popup sorts while the dictionary keeps its order. The
    // current b is therefore row 1.
    have({u"b"_s, u"A"_s});
    EXPECT_EQ(view.rows,
              (QStringList{u"A"_s, u"b"_s, sep, u"Rename\u2026"_s, u"New"_s, u"Delete\u2026"_s}));
    EXPECT_EQ(view.selected, 1);
    // Remembers the row of the shown configuration, so the popup can return to it when a command
    // is declined.
    EXPECT_EQ(cfg.g_oldPopupListIndex, 1);
    EXPECT_EQ(view.field, u"b"_s);
    EXPECT_TRUE(view.popupVisible);
}

TEST_F(ConfigurationsFixture, ChoosingANameMakesItCurrentAndSavesIt)
{
    have({u"one"_s, u"two"_s});
    choose(u"two"_s);
    EXPECT_EQ(current(), u"two"_s);
    EXPECT_EQ(record(), calendars()->dict(u"two"_s));
    // The current name is stored under defaultCal.
    EXPECT_EQ(saved().value(u"defaultCal"_s).toString(), u"two"_s);
    EXPECT_EQ(cfg.g_oldPopupListIndex, 1);
}

TEST_F(ConfigurationsFixture, ConfigurationNamedLikeACommandIsStillAConfiguration)
{
    // The rows are New, other, separator, Rename, New, Delete. Row 0 is the configuration and row
    // 4 the command, so the choice has to be judged by position, not by text.
    have({u"New"_s, u"other"_s});
    choose(u"other"_s);
    cfg.CalendarNamePopupMenu_Change(0);
    EXPECT_EQ(current(), u"New"_s);
    // A third entry would mean that row 0 had run the command.
    EXPECT_EQ(calendars()->size(), 2);
}

TEST_F(ConfigurationsFixture, NewTakesTheLowestFreeNumberAndStartsNaming)
{
    // Numbers 1 and 3 are taken, so the gap at 2 is used and not 4.
    have({u"Untitled_1"_s, u"Untitled_3"_s});
    choose(u"New"_s);
    EXPECT_EQ(current(), u"Untitled_2"_s);
    EXPECT_TRUE(savedRecord(u"Untitled_2"_s));
    // The records made by have() have auto on; off here shows that the new one starts from
    // defaults and is no copy of the current one.
    EXPECT_FALSE(savedRecord(u"Untitled_2"_s)->value(u"auto"_s).toBool());
    EXPECT_EQ(view.rows.at(view.selected), u"Untitled_2"_s);
    // The name field takes the popup's place until naming ends.
    EXPECT_FALSE(view.popupVisible);
    EXPECT_TRUE(view.focused);
    EXPECT_EQ(view.field, u"Untitled_2"_s);

    // Outer spaces are trimmed before cleaning; otherwise they would turn into underscores as the
    // inner one does.
    view.type(u"  Trip Plan "_s, u'\r');
    EXPECT_EQ(current(), u"Trip_Plan"_s);
    EXPECT_TRUE(view.popupVisible);
    EXPECT_EQ(status(), u"'Untitled_2' renamed to 'Trip_Plan'"_s);
}

TEST_F(ConfigurationsFixture, RenameRefusesOrMovesTheWholeRecord)
{
    struct Case
    {
        // What the user enters, the current name expected afterwards, and the last status line.
        QString typed, name, status;
        int beeps;
    };
    // Work differs from work only in case, so it counts as unchanged: no beep, no message, old
    // spelling kept. OTHER clashes with other because names are compared without regard to case.
    const Case cases[] = {
        {u"Work"_s, u"work"_s, QString(), 0},
        {u"???"_s, u"work"_s, u"Invalid calendar name"_s, 1},
        {u"OTHER"_s, u"work"_s, u"Calendar 'OTHER' already exists"_s, 1},
        {u"My Cal-2008!"_s, u"My_Cal2008"_s, u"'work' renamed to 'My_Cal2008'"_s, 0},
        // NAME.ics could never be written: refused when typed, with the limit.
        {QString(300, u'x'), u"work"_s,
         u"Calendar name too long: at most "_s +
             QString::number(CalendarAssembly::longestName(QDir::tempPath())) +
             u" characters fit in a file name"_s,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case needs its own harness, since a rename, a beep or a status left by one would
        // show up in the next.
        StartedHarness fresh;
        Configurations configurations{
            fresh.main->log(),     fresh.main->preferences(),
            fresh.main->current(), fresh.main->statusLine(),
            fresh.main->alerts(),  fresh.main->calendarStore(),
            fresh.main->flags(),   fresh.main->state().g_myLocalCalFolder};
        FakeView v;
        v.configurations = &configurations;
        configurations.setView(&v);
        const DictPtr all = fresh.main->current().g_calendarsDict;
        // Built by hand with a single setting, so it can be followed through the rename in memory
        // and on disk.
        const DictPtr work = PlistDict::create();
        work->set(u"today"_s, true);
        all->set(u"work"_s, work);
        all->set(u"other"_s, PlistDict::create());
        all->remove(u"myCal"_s);
        fresh.main->current().g_currentCalendarName = u"work"_s;
        configurations.LoadCalPopUp();

        configurations.CalendarNamePopupMenu_Change(int(v.rows.indexOf(u"Rename\u2026"_s)));
        EXPECT_FALSE(v.popupVisible);
        v.type(c.typed, u'\r');

        EXPECT_EQ(fresh.main->current().g_currentCalendarName, c.name);
        EXPECT_EQ(fresh.presenter.statuses.last(), c.status);
        EXPECT_EQ(v.beeps, c.beeps);
        EXPECT_TRUE(v.popupVisible);
        EXPECT_EQ(v.field, c.name);
        EXPECT_EQ(all->dict(c.name), work); // the same record, settings and all
        // Only a rename that took place marks the record dirty; refused and unchanged names leave
        // it as it was.
        EXPECT_EQ(work->value(u"dirty"_s).toBool(), c.name != u"work"_s);
        // Looking up a name ignores case, so the stored spelling is checked separately.
        EXPECT_EQ(all->storedKey(c.name), c.name);
        PlistDict file;
        XMLDictionary::loadFile(file, fresh.home.prefsFile());
        EXPECT_EQ(file.value(u"defaultCal"_s).toString(), c.name);
        EXPECT_TRUE(file.dict(u"calendars"_s)->dict(c.name)->value(u"today"_s).toBool());
        // Still two records: a rename leaves nothing behind under the old name.
        EXPECT_EQ(file.dict(u"calendars"_s)->size(), 2);
    }
}

TEST_F(ConfigurationsFixture, EscapeLeavesTheNameAndShowsThePopupAgain)
{
    have({u"one"_s, u"two"_s});
    // Two rounds: Escape with the field untouched, and Escape after another name was typed.
    for (const QString& typed : {QString(), u"three"_s}) {
        choose(u"Rename\u2026"_s);
        ASSERT_TRUE(view.focused);
        // Only the text change is sent, because type() would also press a key and Escape has to
        // come next.
        if (!typed.isEmpty())
            cfg.CalendarNameEdit_TextChange(typed);
        // Character 27 is Escape. True means the key was handled; an ordinary letter below gives
        // false and is left to the field.
        EXPECT_TRUE(cfg.CalendarNameEdit_KeyDown(QChar(27)));
        EXPECT_EQ(current(), u"one"_s);
        EXPECT_EQ(view.field, u"one"_s);
        EXPECT_TRUE(view.popupVisible);
        EXPECT_EQ(view.rows.at(view.selected), u"one"_s);
    }
    EXPECT_FALSE(cfg.CalendarNameEdit_KeyDown(u'x'));
}

TEST_F(ConfigurationsFixture, SingleConfigurationKeepsItsFieldWhenLeftUnchanged)
{
    // Only myCal exists here. Leaving the field unchanged then keeps it on show, and the popup
    // does not return.
    choose(u"Rename\u2026"_s);
    view.takeFocus();
    EXPECT_FALSE(view.popupVisible);
    EXPECT_EQ(current(), u"myCal"_s);
}

TEST_F(ConfigurationsFixture, DeletingTheCurrentShowsTheFirstRemaining)
{
    have({u"b"_s, u"a"_s, u"c"_s});
    choose(u"c"_s);
    // Answer 1 confirms. With no answer queued the alert counts as declined, which other tests
    // rely on.
    h.presenter.answers = {1};
    choose(u"Delete\u2026"_s);
    ASSERT_EQ(h.presenter.alerts.size(), 1);
    EXPECT_EQ(h.presenter.alerts[0].message, u"Delete calendar \"c?\""_s);
    EXPECT_EQ(h.presenter.alerts[0].caption, u"Delete"_s);
    EXPECT_EQ(current(), u"b"_s); // first in the dictionary, not in sorted order
    EXPECT_EQ(record(), calendars()->dict(u"b"_s));
    EXPECT_EQ(view.rows.at(view.selected), u"b"_s);
    EXPECT_FALSE(savedRecord(u"c"_s));
    // The settings of the remaining records must survive the deletion.
    EXPECT_TRUE(savedRecord(u"a"_s)->value(u"auto"_s).toBool());
    EXPECT_EQ(saved().value(u"defaultCal"_s).toString(), u"b"_s);
}

TEST_F(ConfigurationsFixture, DeclinedDeletionGoesBackToTheShownConfiguration)
{
    have({u"a"_s, u"b"_s});
    choose(u"b"_s);
    // No answer is queued, so the deletion is declined.
    choose(u"Delete\u2026"_s);
    EXPECT_EQ(calendars()->size(), 2);
    EXPECT_EQ(current(), u"b"_s);
    // The user had picked the Delete row; the popup must go back to b, row 1, or it would show a
    // command as the current configuration.
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(cfg.g_oldPopupListIndex, 1);
}

TEST_F(ConfigurationsFixture, DeletingTheLastLeavesAFreshFirstConfigurationAndClosesTheDrawer)
{
    FakeDrawer drawer;
    cfg.setDrawer(&drawer);
    // Enough answers to confirm both deletions.
    h.presenter.answers = {1, 1};
    // An unknown name removes nothing, yet the call still answers true.
    EXPECT_TRUE(cfg.DeleteCal(u"nope"_s));
    EXPECT_EQ(calendars()->size(), 1);
    // Marks the old record, so that auto being off at the end proves myCal was made anew and not
    // merely kept.
    calendars()->dict(u"myCal"_s)->set(u"auto"_s, true);
    // Matches myCal despite the case. At least one configuration has to exist, so removing the
    // last one brings a fresh myCal.
    EXPECT_TRUE(cfg.DeleteCal(u"MYCAL"_s));
    EXPECT_FALSE(drawer.showing);
    EXPECT_EQ(current(), u"myCal"_s);
    EXPECT_EQ(record(), calendars()->dict(u"myCal"_s));
    EXPECT_FALSE(savedRecord(u"myCal"_s)->value(u"auto"_s).toBool());
}

TEST_F(ConfigurationsFixture, LoadingARecordLackingTodayAddsItAndSaves)
{
    record()->remove(u"today"_s);
    h.main->preferences().SyncPreferences();
    // Saving alone does not add the key, so its presence further down must come from
    // LoadCalendar().
    ASSERT_FALSE(savedRecord(u"myCal"_s)->contains(u"today"_s));
    cfg.LoadCalendar(u"myCal"_s, true);
    EXPECT_TRUE(savedRecord(u"myCal"_s)->contains(u"today"_s));
    EXPECT_FALSE(savedRecord(u"myCal"_s)->value(u"today"_s).toBool());
}

TEST_F(ConfigurationsFixture, LoadingShowsTheCalendarRowsAndTheLastUpdate)
{
    found()->set(u"Work"_s, 1.0);
    found()->set(u"home"_s, 1.0);
    // The options are bits: 5 is 1 + 4, so the first and third options are on in the expected row.
    record()->dict(u"selectedCalendars"_s)->set(u"Work"_s, std::int32_t(5));
    // Selected but not found, so it gets no row.
    record()->dict(u"selectedCalendars"_s)->set(u"Gone"_s, std::int32_t(15));
    cfg.LoadCalendar(u"myCal"_s, true);
    // home comes before Work, so titles sort without regard to case, and a selected calendar gets
    // no precedence.
    const QList<CalendarRow> expected = {
        {false, u"home"_s, false, false, false, false},
        {true, u"Work"_s, true, false, true, false},
    };
    EXPECT_EQ(view.calendarRows, expected);
    // Zero stands for never published and gives no text.
    EXPECT_TRUE(Configurations::LastUpdateText(0).isEmpty());
    EXPECT_TRUE(Configurations::LastUpdateText(3.8e9).contains(u"  "_s));
}

TEST_F(ConfigurationsFixture, CellActionsStoreFlagsMarkDirtyAndSave)
{
    // One click in the list: the title and column clicked, the selection before it and the flags
    // expected to be stored after it.
    struct Case
    {
        QString title;
        QList<std::pair<QString, std::int32_t>> before;
        int column;
        bool checked;
        std::int32_t flags; // -1: not selected afterwards
    };
    // A calendar ticked as the first gets 14, which is 2 + 4 + 8. With A at 13 and B at 9 it gets
    // 9, B's value and also the bits the two share, so the selected ones set the start. Ticking an
    // option on an unselected calendar selects it with that option alone: column 3 gives 2.
    // Unticking column 2 takes 1 from 15 and leaves 14, while unticking column 0 removes the
    // entry.
    const Case cases[] = {
        {u"New"_s, {}, 0, true, 14},
        {u"New"_s, {{u"A"_s, 13}, {u"B"_s, 9}}, 0, true, 9},
        {u"New"_s, {{u"A"_s, 15}}, 3, true, 2},
        {u"A"_s, {{u"A"_s, 15}}, 2, false, 14},
        {u"A"_s, {{u"A"_s, 15}}, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " column " + std::to_string(c.column));
        const DictPtr selected = PlistDict::create();
        for (const auto& [title, flags] : c.before)
            selected->set(title, flags);
        // The whole selection is replaced and dirty cleared, so no case inherits the result of the
        // one before.
        record()->set(u"selectedCalendars"_s, selected);
        record()->set(u"dirty"_s, false);
        found()->clear();
        found()->set(u"A"_s, 1.0);
        found()->set(u"B"_s, 1.0);
        found()->set(u"New"_s, 1.0);
        cfg.LoadCalendar(current(), false);

        // The window hands over titles with two leading spaces, which must be stripped before the
        // lookup.
        const CalendarRow row =
            cfg.CalendarListBox_CellAction(u"  "_s + c.title, c.column, c.checked);

        const DictPtr onDisk = savedRecord(u"myCal"_s);
        EXPECT_TRUE(onDisk->value(u"dirty"_s).toBool());
        const DictPtr stored = onDisk->dict(u"selectedCalendars"_s);
        EXPECT_EQ(stored->contains(c.title), c.flags >= 0);
        EXPECT_EQ(row.checked, c.flags >= 0);
        CalendarRow expected{c.flags >= 0, c.title};
        // For an entry no longer selected, -1 is raised to 0, as -1 has every bit set and would
        // turn all options on.
        expected.setOptions(std::max(c.flags, 0));
        EXPECT_EQ(row, expected);
        if (c.flags >= 0) {
            EXPECT_EQ(stored->value(c.title).toInt(), c.flags);
        }
    }
}

TEST_F(ConfigurationsFixture, DisabledPublishUnchecksAutoAndImportEnablesBoth)
{
    // Auto is on with nothing to publish. Loading switches it off and saves that, without marking
    // the configuration dirty.
    record()->set(u"auto"_s, true);
    cfg.LoadCalendar(current(), false);
    EXPECT_FALSE(view.publishEnabled);
    EXPECT_EQ(view.helpTag, u"Dimmed because no calendars are selected"_s);
    EXPECT_FALSE(view.autoOn);
    EXPECT_FALSE(savedRecord(u"myCal"_s)->value(u"auto"_s).toBool());
    EXPECT_FALSE(savedRecord(u"myCal"_s)->value(u"dirty"_s).toBool());

    found()->set(u"Home"_s, 1.0);
    cfg.LoadCalendar(current(), false);
    cfg.CalendarListBox_CellAction(u"  Home"_s, 0, true);
    // Missing calendars are reported ahead of missing servers, so this reason appears only once
    // Home is selected.
    EXPECT_EQ(view.helpTag, u"Dimmed because no servers are selected"_s);

    // Declined: nothing stored, the box unchecked again.
    record()->set(u"dirty"_s, false);
    // No answer is queued, so the warning counts as declined.
    EXPECT_FALSE(cfg.ImportCheckbox_Action(true));
    EXPECT_EQ(view.beeps, 1);
    EXPECT_FALSE(view.importOn);
    EXPECT_FALSE(record()->value(u"import"_s).toBool());
    EXPECT_FALSE(record()->value(u"dirty"_s).toBool());
    // The flag must be down again once the alert has gone, whatever the answer was.
    EXPECT_FALSE(h.main->flags().g_inhibitActivate);

    h.presenter.answers = {1};
    EXPECT_TRUE(cfg.ImportCheckbox_Action(true));
    EXPECT_EQ(h.presenter.alerts.last().caption, u"Continue"_s);
    EXPECT_TRUE(h.presenter.alerts.last().message.startsWith(
        u"Warning: This will allow a calendar named 'myCal' to be imported"_s));
    // Importing counts as a destination, so publishing is enabled though no server is selected.
    EXPECT_TRUE(view.publishEnabled);
    EXPECT_TRUE(view.helpTag.isEmpty());
    // Auto was switched off earlier and does not come back by itself when publishing becomes
    // possible.
    EXPECT_FALSE(view.autoOn);
    EXPECT_TRUE(savedRecord(u"myCal"_s)->value(u"import"_s).toBool());
    EXPECT_TRUE(savedRecord(u"myCal"_s)->value(u"dirty"_s).toBool());
}

TEST_F(ConfigurationsFixture, TodayMarksDirtyAutoDoesNot)
{
    found()->set(u"Home"_s, 1.0);
    // Together with import below, this makes publishing possible; otherwise auto would be switched
    // off again.
    record()->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(14));
    record()->set(u"import"_s, true);
    cfg.LoadCalendar(current(), false);
    // Saved, but not a reason to publish again, unlike the today setting below.
    cfg.AutoCheckbox_Action(true);
    EXPECT_TRUE(savedRecord(u"myCal"_s)->value(u"auto"_s).toBool());
    EXPECT_FALSE(savedRecord(u"myCal"_s)->value(u"dirty"_s).toBool());
    cfg.TodayCheckbox_Action(true);
    EXPECT_TRUE(savedRecord(u"myCal"_s)->value(u"today"_s).toBool());
    EXPECT_TRUE(savedRecord(u"myCal"_s)->value(u"dirty"_s).toBool());
}

TEST(CalendarList, CheckedRowsSortFirstAndTitlesIgnoreCase)
{
    // The rows differ in column 0, in the title and in column 2 but agree in column 3. There the
    // result is 0, with no fallback to the title.
    const CalendarRow on{true, u"b"_s, true};
    const CalendarRow off{false, u"A"_s};
    EXPECT_LT(CalendarList::CompareRows(on, off, 0), 0);
    EXPECT_GT(CalendarList::CompareRows(off, on, 2), 0);
    EXPECT_EQ(CalendarList::CompareRows(on, off, 3), 0);
    EXPECT_GT(CalendarList::CompareRows(on, off, 1), 0);
    EXPECT_EQ(CalendarList::cellBackgroundColor(0), 0xE6E6FFu);
    EXPECT_EQ(CalendarList::cellBackgroundColor(1), 0xFAFAFAu);
    // A click on the title column is swallowed, while one on the checkbox column goes through.
    EXPECT_TRUE(CalendarList::cellClickConsumed(1));
    EXPECT_FALSE(CalendarList::cellClickConsumed(0));
}

// The operations work on the configuration named, whichever the window shows, and leave the
// window showing the one it showed.
TEST_F(ConfigurationsFixture, OperationsChangeTheNamedConfigurationAndKeepTheShownOne)
{
    have({u"Shown"_s, u"Other"_s});
    found()->set(u"Home"_s, 1.0);
    found()->set(u"Work"_s, 1.0);
    cfg.LoadCalendar(current(), false);
    // Cleared so that the dirty mark found later can only come from the operation.
    calendars()->dict(u"Other"_s)->set(u"dirty"_s, false);

    // Both names are matched whatever their case, so this reaches Other and the calendar Work.
    const ConfigResult selected =
        cfg.selectCalendar(u"other"_s, u"WORK"_s, {std::int32_t(CalendarList::kAllOptions), {}});
    EXPECT_EQ(selected.outcome, ConfigResult::Outcome::Changed);
    EXPECT_EQ(current(), u"Shown"_s);
    EXPECT_EQ(view.field, u"Shown"_s);
    const DictPtr onDisk = savedRecord(u"Other"_s)->dict(u"selectedCalendars"_s);
    EXPECT_EQ(onDisk->value(u"Work"_s).toInt(), CalendarList::kAllOptions);
    EXPECT_TRUE(savedRecord(u"Other"_s)->value(u"dirty"_s).toBool());
    EXPECT_FALSE(savedRecord(u"Shown"_s)->dict(u"selectedCalendars"_s)->contains(u"Work"_s));

    // Asked again for what it is already, nothing changes.
    EXPECT_EQ(cfg.selectCalendar(u"Other"_s, u"Work"_s).outcome, ConfigResult::Outcome::Unchanged);
    EXPECT_EQ(cfg.setToday(u"Other"_s, true).outcome, ConfigResult::Outcome::Changed);
    EXPECT_EQ(cfg.setToday(u"Other"_s, true).outcome, ConfigResult::Outcome::Unchanged);
    EXPECT_TRUE(savedRecord(u"Other"_s)->value(u"today"_s).toBool());
    EXPECT_EQ(current(), u"Shown"_s);
}

TEST_F(ConfigurationsFixture, OperationsSayWhyNot)
{
    // Home is found but not selected, so switching auto on has nothing to publish.
    found()->set(u"Home"_s, 1.0);
    cfg.LoadCalendar(current(), false);
    using Outcome = ConfigResult::Outcome;
    const struct
    {
        const char* what;
        // Run from the loop below, not while the table is built. The cases share one fixture, so
        // each refusal has to leave the configuration untouched for the next.
        std::function<ConfigResult()> run;
        Outcome outcome;
        QString reason;
    } cases[] = {
        {"unknown configuration",
         [&] { return cfg.setToday(u"Nope"_s, true); },
         Outcome::NoConfiguration,
         {}},
        {"unknown calendar",
         [&] { return cfg.selectCalendar(u"myCal"_s, u"Gone"_s); },
         Outcome::NoCalendar,
         {}},
        {"unknown calendar's prefix",
         [&] { return cfg.setPrefix(u"Gone"_s, u"x"_s); },
         Outcome::NoCalendar,
         {}},
        {"auto with nothing to publish", [&] { return cfg.setAuto(u"MYCAL"_s, true); },
         Outcome::Refused,
         u"myCal cannot publish automatically (Dimmed because no calendars are "
         "selected)"_s},
        {"the last configuration", [&] { return cfg.deleteConfiguration(u"myCal"_s); },
         Outcome::Refused, u"myCal is the last configuration and cannot be deleted"_s},
        {"a taken name", [&] { return cfg.newConfiguration(u"mycal"_s); }, Outcome::Refused,
         u"Calendar 'mycal' already exists"_s},
        {"import declined",
         [&] { return cfg.setImport(u"myCal"_s, true); },
         Outcome::NotConfirmed,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigResult result = c.run();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_FALSE(result.done());
    }
    EXPECT_FALSE(saved().dict(u"calendars"_s)->dict(u"myCal"_s)->value(u"auto"_s).toBool());
    EXPECT_FALSE(saved().dict(u"calendars"_s)->dict(u"myCal"_s)->value(u"import"_s).toBool());
    // Neither the refused deletion nor the refused new name altered the number of configurations.
    EXPECT_EQ(saved().dict(u"calendars"_s)->size(), 1);
}

// A calendar that is no longer found can still be taken out; one never selected cannot.
TEST_F(ConfigurationsFixture, DeselectTakesOutACalendarNoLongerFound)
{
    // Selected without being among the found calendars, so the operation has to search the
    // record's own selection.
    record()->dict(u"selectedCalendars"_s)->set(u"Gone"_s, std::int32_t(14));
    cfg.LoadCalendar(current(), false);
    EXPECT_EQ(cfg.deselectCalendar(u"myCal"_s, u"gone"_s).outcome, ConfigResult::Outcome::Changed);
    EXPECT_FALSE(savedRecord(u"myCal"_s)->dict(u"selectedCalendars"_s)->contains(u"Gone"_s));
    // Now neither found nor selected, which is an unknown calendar and not an unchanged one.
    EXPECT_EQ(cfg.deselectCalendar(u"myCal"_s, u"gone"_s).outcome,
              ConfigResult::Outcome::NoCalendar);
}

// New and renamed configurations answer the name they were given, cleaned.
TEST_F(ConfigurationsFixture, NewAndRenameAnswerTheNameGiven)
{
    const ConfigResult made = cfg.newConfiguration(u"Trip plans"_s);
    EXPECT_EQ(made.outcome, ConfigResult::Outcome::Changed);
    EXPECT_EQ(made.name, u"Trip_plans"_s);
    // Unlike the popup's New command, the operation does not make the new configuration current.
    EXPECT_EQ(current(), u"myCal"_s);
    // The old name is found despite its case, and the new one loses its exclamation mark.
    const ConfigResult renamed = cfg.renameConfiguration(u"trip_PLANS"_s, u"Trips!"_s);
    EXPECT_EQ(renamed.name, u"Trips"_s);
    EXPECT_TRUE(saved().dict(u"calendars"_s)->contains(u"Trips"_s));
    EXPECT_FALSE(saved().dict(u"calendars"_s)->contains(u"Trip_plans"_s));
    // A change of case alone is no rename, just as in the window.
    EXPECT_EQ(cfg.renameConfiguration(u"Trips"_s, u"TRIPS"_s).outcome,
              ConfigResult::Outcome::Unchanged);
    EXPECT_EQ(current(), u"myCal"_s);
}

} // namespace
