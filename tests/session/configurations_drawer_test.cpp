/*
 * Runs a configurations drawer against a started controller and a temporary calendar store, and
 * checks what a user would see and what reaches the disk. The fixture writes the store, starts the
 * controller, puts three configurations into its shared dictionary, saves them and opens the
 * drawer. The tests then call the drawer's event methods as a window would. They compare its rows
 * with the popup, the current configuration, the log and the preferences file, which is parsed
 * again for each look. A change made directly in the shared dictionary needs a ShowCals(true)
 * before the drawer's state is checked.
 */
#include "plist/xml_dictionary.h"
#include "session/configurations_drawer.h"
#include "support/controller_harness.h"

#include <QFile>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records the edits the drawer opens; everything else is read from the drawer itself.
struct EditRecorder : ConfigurationsDrawerView
{
    // Recording does not finish an edit. The test plays the typing itself, by calling renameRow()
    // or CalPrefix_CellAction() afterwards.
    void editNameCell(int index, const QString& text) override { nameEdits.append({index, text}); }
    void editPrefixCell(int index, const QString& text) override
    {
        prefixEdits.append({index, text});
    }
    QList<std::pair<int, QString>> nameEdits;
    QList<std::pair<int, QString>> prefixEdits;
};

// A store with the calendars Home and Work, and a controller started on it.
struct StartedStore
{
    // The order matters: files first, then their times, then the log, then the start. A file
    // written after the ageing loop would carry the present time again.
    StartedStore()
    {
        for (const auto& [folder, title] : {std::pair{"h", "Home"}, std::pair{"w", "Work"}}) {
            // For the pair "h" and "Home" this is the folder h.calendar in the store. The title
            // comes from Info.plist, so folder name and title need not agree.
            const QString dir =
                h.home.storeDir() + u'/' + QLatin1StringView(folder) + u".calendar"_s;
            writeFile(dir + u"/Info.plist"_s,
                      QByteArray("<plist version=\"1.0\"><dict><key>Title</key><string>") + title +
                          "</string></dict></plist>");
            writeFile(dir + u"/Events/a.ics"_s,
                      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n");
        }
        // Older than any publish of the tests, whatever the clocks say.
        namespace fs = std::filesystem;
        // The walk covers folders as well as files, because creating an entry also renews the time
        // of the folder holding it. The store folder itself is not among the visited items.
        for (const fs::directory_entry& item :
             fs::recursive_directory_iterator(h.home.storeDir().toStdString()))
            fs::last_write_time(item.path(), kYearAgo);
        // Start-up decides whether a run logs, so this has to come before start(). The tests that
        // read logText() depend on it.
        h.enableLog();
        h.start();
    }
    static inline const auto kYearAgo =
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    ControllerHarness h;
};

// The configurations
//   alpha: Home, imported, published after every change: "Done", auto on
//   beta:  Home, imported, changed since: "Queued", auto off
//   myCal: imported, nothing selected: "No calendar", current
// shown in an open drawer.
struct DrawerFixture : ::testing::Test, StartedStore
{
    // By the time this body runs, the base has started the controller and the drawer member has
    // been built on its parts. What is left is to fill in the records, save them, connect both
    // sides and open the drawer.
    DrawerFixture()
    {
        Main& main = *h.main;
        add(u"alpha"_s, true, false);
        add(u"beta"_s, false, true);
        // Somewhere to publish, but nothing to publish.
        main.current().g_calendarsDict->dict(u"myCal"_s)->set(u"import"_s, true);
        // Brings the three records into the preferences file, where savedRecord() looks for them.
        main.preferences().SyncPreferences();
        main.configurations().setDrawer(&drawer);
        main.servers().setDrawer(&drawer);
        drawer.setView(&view);
        main.configurations().LoadCalPopUp();
        // The drawer starts out closed, so a single toggle opens it.
        drawer.toggle();
    }

    void add(const QString& name, bool autoOn, bool dirty)
    {
        // The sanity check runs on the still empty record. Whatever it fills in is then overridden
        // by the values below, and not the other way round.
        DictPtr record = PlistDict::create();
        h.main->preferences().CheckSanityCalendar(*record, false);
        record->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(14));
        record->set(u"import"_s, true);
        record->set(u"auto"_s, autoOn);
        record->set(u"dirty"_s, dirty);
        // Later than any file of the store.
        record->set(u"lastUpdate"_s, kFuture);
        // This changes just the dictionary in memory. The file and the popup follow when the
        // constructor saves and loads them.
        h.main->current().g_calendarsDict->set(name, record);
    }

    // Tests look rows up by name at the moment of use, since renaming, adding and deleting can
    // shift the indexes.
    int row(const QString& name) const
    {
        for (int i = 0; i < drawer.rows().size(); ++i)
            if (drawer.rows().at(i).name == name)
                return i;
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with
        // -1.
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }
    QStringList names() const
    {
        QStringList shown;
        for (const DrawerRow& r : drawer.rows())
            shown << r.name;
        return shown;
    }
    // Reads the file anew at each call, so a value found here has really been written. An ASSERT
    // cannot be used in a function that returns a value, hence the EXPECT; after a failed load the
    // test continues with whatever the dictionary holds.
    PlistDict saved() const
    {
        PlistDict d;
        EXPECT_TRUE(XMLDictionary::loadFile(d, h.home.prefsFile()));
        return d;
    }
    DictPtr savedRecord(const QString& name) const
    {
        return saved().dict(u"calendars"_s)->dict(name);
    }
    QString current() const { return h.main->current().g_currentCalendarName; }

    // Takes the later of the real time and a fixed noon, then adds two days. With the machine's
    // clock behind that noon the result is two days after the noon; with the clock ahead, two days
    // after now. Either way it lies after the files, which are a year old.
    static inline const double kFuture =
        secondsSince1904(std::max(QDateTime::currentDateTime(),
                                  QDateTime(QDate(2026, 12, 13), QTime(12, 0), Qt::LocalTime))
                             .addDays(2));

    // Base classes are built before members and destroyed after them, so h.main exists for the
    // whole life of the drawer that is given its parts.
    ConfigurationsDrawer drawer{ConfigurationsDrawer::Parts{
        h.main->log(), h.main->preferences(), h.main->current(), h.main->configurations(),
        h.main->autoPublisher(), h.main->publisher(), h.main->statusLine(), h.presenter,
        h.main->calendarStore(), h.clock, h.main->state().g_calendarsDrawerShowing}};
    EditRecorder view;
};

// Selection is tested in both directions: a change in the drawer must reach the popup, and a
// change in the popup must reach the drawer.
TEST_F(DrawerFixture, RowsFollowThePopupAndSelectingOneMakesItCurrent)
{
    EXPECT_TRUE(h.main->state().g_calendarsDrawerShowing);
    EXPECT_EQ(drawer.showConfigsCaption(), u"Hide Cal Configurations"_s);
    const QStringList popup = h.main->configurations().popupRows();
    // The configuration names are the popup rows before the first "-". With the separator at index
    // 3, mid(0, 3) gives rows 0 to 2. Without one, indexOf() gives -1 and mid() returns the whole
    // list.
    EXPECT_EQ(names(), popup.mid(0, popup.indexOf(u"-"_s)));
    // alpha is not dirty and its lastUpdate is later than the store's files, which makes it
    // "Done". beta has the same time but is dirty, which is enough for "Queued".
    EXPECT_EQ(drawer.rows().at(row(u"alpha"_s)),
              (DrawerRow{true, u"alpha"_s, CalendarStatus::Done}));
    EXPECT_EQ(drawer.rows().at(row(u"beta"_s)),
              (DrawerRow{false, u"beta"_s, CalendarStatus::Queued}));
    EXPECT_EQ(statusText(drawer.rows().at(row(u"myCal"_s)).status), u"No calendar"_s);
    EXPECT_EQ(drawer.selectedRow(), row(u"myCal"_s));

    drawer.CalsListBox_Change(row(u"beta"_s));
    EXPECT_EQ(current(), u"beta"_s);
    // One index serves both lists because the drawer's rows are the first rows of the popup.
    EXPECT_EQ(h.main->configurations().popupListIndex(), row(u"beta"_s));
    // The test has not saved anything since the selection, so the selection itself must have
    // written the new default.
    EXPECT_EQ(saved().value(u"defaultCal"_s).toString(), u"beta"_s);
    EXPECT_TRUE(h.main->configurations().importChecked()); // beta is shown in the window

    // The popup's own change moves the drawer's selection without coming back to the popup.
    h.main->configurations().CalendarNamePopupMenu_Change(row(u"alpha"_s));
    EXPECT_EQ(drawer.selectedRow(), row(u"alpha"_s));
    EXPECT_EQ(current(), u"alpha"_s);

    drawer.toggle();
    EXPECT_FALSE(h.main->state().g_calendarsDrawerShowing);
    EXPECT_EQ(drawer.showConfigsCaption(), u"Show Cal Configurations"_s);
    // The lines are looked up one by one, so their order in the log is not part of this check.
    const QString log = h.logText();
    for (const QString& line :
         {u"ShowConfigsButton()"_s, u"  g_calendarsDrawerShowing = True"_s,
          u"about to show CalendarsDrawer..."_s, u"ShowConfigsButton() return"_s,
          u"CalendarsDrawer.ShowCals( True )..."_s})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
}

// Column 0 holds the auto box. A click answered with true has been dealt with and changes nothing
// here; after false the box may flip, and CellAction brings its new state.
TEST_F(DrawerFixture, AutoIsRefusedWithNothingToPublishAndUncheckingAlwaysWorks)
{
    // Switching on: refused for "No calendar", stored for another configuration, through the
    // window's box for the current one.
    EXPECT_TRUE(drawer.CalsListBox_CellClick(row(u"myCal"_s), 0));
    EXPECT_FALSE(drawer.rows().at(row(u"myCal"_s)).autoOn);
    EXPECT_FALSE(savedRecord(u"myCal"_s)->value(u"auto"_s).toBool());

    ASSERT_FALSE(drawer.CalsListBox_CellClick(row(u"beta"_s), 0));
    drawer.CalsListBox_CellAction(row(u"beta"_s), true);
    EXPECT_TRUE(savedRecord(u"beta"_s)->value(u"auto"_s).toBool());

    // With beta current, the same cell action must also move the box in the window, which
    // autoChecked() reads.
    drawer.CalsListBox_Change(row(u"beta"_s));
    ASSERT_EQ(current(), u"beta"_s);
    drawer.CalsListBox_CellAction(row(u"beta"_s), false);
    EXPECT_FALSE(h.main->configurations().autoChecked());
    EXPECT_FALSE(savedRecord(u"beta"_s)->value(u"auto"_s).toBool());
    drawer.CalsListBox_CellAction(row(u"beta"_s), true);
    EXPECT_TRUE(h.main->configurations().autoChecked());
    EXPECT_TRUE(drawer.rows().at(row(u"beta"_s)).autoOn);

    // Switching off needs no status: a configuration that lost its calendars can still be
    // stopped.
    h.main->current().g_calendarsDict->dict(u"alpha"_s)->dict(u"selectedCalendars"_s)->clear();
    // alpha now has as little to publish as myCal, whose click was refused. The difference is that
    // alpha's auto is on, so this click would switch it off and is let through.
    EXPECT_FALSE(drawer.CalsListBox_CellClick(row(u"alpha"_s), 0));
    drawer.CalsListBox_CellAction(row(u"alpha"_s), false);
    EXPECT_FALSE(savedRecord(u"alpha"_s)->value(u"auto"_s).toBool());
}

// beta is queued with auto off and alpha is done with auto on, so the files written show that the
// status decides and not the auto box.
TEST_F(DrawerFixture, PublishAllQueuedPublishesQueuedConfigurationsWhateverTheirAuto)
{
    EXPECT_TRUE(drawer.publishAllEnabled());
    // With beta clean no configuration is queued, and the button must go dead once the rows are
    // rebuilt.
    h.main->current().g_calendarsDict->dict(u"beta"_s)->set(u"dirty"_s, false);
    drawer.ShowCals(true);
    EXPECT_FALSE(drawer.publishAllEnabled());
    h.main->current().g_calendarsDict->dict(u"beta"_s)->set(u"dirty"_s, true);
    // Zero instead of the fixture's future time, so that whatever time the publish stores is
    // greater.
    h.main->current().g_calendarsDict->dict(u"beta"_s)->set(u"lastUpdate"_s, 0.0);
    drawer.ShowCals(true);
    ASSERT_TRUE(drawer.publishAllEnabled());

    // A Cancel left over from an earlier run does not stop this one.
    h.main->statusLine().g_cancelled = true;
    drawer.PublishAllButton_Action();

    const DictPtr beta = savedRecord(u"beta"_s);
    EXPECT_GT(beta->value(u"lastUpdate"_s).toReal(), 0.0);
    EXPECT_FALSE(beta->value(u"dirty"_s).toBool());
    EXPECT_TRUE(QFile::exists(h.home.dataDir() + u"/beta.ics"_s));
    EXPECT_FALSE(QFile::exists(h.home.dataDir() + u"/alpha.ics"_s)); // "Done" stays as it is
    EXPECT_FALSE(drawer.publishAllEnabled());
    const QString log = h.logText();
    // One comparison covers presence and order. A missing end line gives -1 on the right and
    // fails. A missing start line makes the left search hit inside the end line, four characters
    // after its beginning, and fails too.
    EXPECT_LT(log.indexOf(u"PUBLISH ALL"_s), log.indexOf(u"END PUBLISH ALL"_s));
}

// Prefixes belong to the calendars of the store, not to a configuration, so editing them must
// leave the saved dirty flags alone.
TEST_F(DrawerFixture, PrefixesKeepTrailingSpacesAndChangeNoConfiguration)
{
    // There is one row for each calendar of the store, both without a prefix, and Work is row 1.
    ASSERT_EQ(drawer.prefixRows(), (QList<PrefixRow>{{u"Home"_s, {}}, {u"Work"_s, {}}}));
    const int work = 1;
    std::map<QString, bool> dirtyBefore;
    for (const QString& name : {u"alpha"_s, u"beta"_s, u"myCal"_s})
        dirtyBefore[name] = savedRecord(name)->value(u"dirty"_s).toBool();

    // An empty cell is typed into at once.
    EXPECT_TRUE(drawer.CalPrefix_CellClick(work, 1));
    ASSERT_EQ(view.prefixEdits.size(), 1);
    EXPECT_EQ(view.prefixEdits.last(), std::pair(work, QString()));

    struct Case
    {
        QString typed, stored;
    };
    // Spaces in front are dropped and those behind are kept: "   Job: " becomes "Job: ", while "
    // " is nothing but leading spaces and becomes empty. "W  " comes last because the edit further
    // down must start from a prefix with trailing spaces.
    for (const Case& c : {Case{u"   Job: "_s, u"Job: "_s}, Case{u"Work"_s, u"Work"_s},
                          Case{u"  "_s, QString()}, Case{u"W  "_s, u"W  "_s}}) {
        drawer.CalPrefix_CellAction(work, c.typed);
        EXPECT_EQ(drawer.prefixRows().at(work).prefix, c.stored);
        EXPECT_EQ(saved().dict(u"calPrefixes"_s)->value(u"Work"_s).toString(), c.stored)
            << c.typed.toStdString();
    }
    for (const auto& [name, dirty] : dirtyBefore)
        EXPECT_EQ(savedRecord(name)->value(u"dirty"_s).toBool(), dirty) << name.toStdString();

    // A cell with a prefix needs a double-click, and the edit starts from the whole prefix.
    EXPECT_FALSE(drawer.CalPrefix_CellClick(work, 1));
    EXPECT_EQ(view.prefixEdits.size(), 1);
    // The double-click carries no position; it acts on the cell of the click before it.
    drawer.CalPrefix_DoubleClick();
    ASSERT_EQ(view.prefixEdits.size(), 2);
    EXPECT_EQ(view.prefixEdits.last(), std::pair(work, u"W  "_s));
    // Clicks on the titles open nothing.
    EXPECT_FALSE(drawer.CalPrefix_CellClick(0, 0));
    drawer.CalPrefix_DoubleClick();
    EXPECT_EQ(view.prefixEdits.size(), 2);
}

TEST_F(DrawerFixture, RenameNewAndDeleteDownToTheLastConfiguration)
{
    drawer.CalsListBox_Change(row(u"beta"_s));
    EXPECT_TRUE(drawer.removeEnabled());

    // A double-click on the name opens it; the edit renames the configuration.
    EXPECT_FALSE(drawer.CalsListBox_CellClick(row(u"beta"_s), 1));
    drawer.CalsListBox_DoubleClick();
    ASSERT_EQ(view.nameEdits.size(), 1);
    EXPECT_EQ(view.nameEdits.last(), std::pair(row(u"beta"_s), u"beta"_s));
    // The space in the typed name is stored as an underscore, so the result has to be looked up as
    // gamma_ray.
    drawer.renameRow(row(u"beta"_s), u"gamma ray"_s);
    EXPECT_EQ(current(), u"gamma_ray"_s);
    EXPECT_EQ(names(), (QStringList{u"alpha"_s, u"gamma_ray"_s, u"myCal"_s}));
    EXPECT_EQ(drawer.selectedRowName(), u"gamma_ray"_s);

    drawer.AddCalButton_Action();
    EXPECT_TRUE(names().contains(u"Untitled_1"_s));
    EXPECT_EQ(drawer.selectedRowName(), u"Untitled_1"_s);

    // One prepared answer for each of the three deletions below, each of which asks first.
    h.presenter.answers = {1, 1, 1};
    // Four configurations exist here: alpha, gamma_ray, myCal and Untitled_1. The loop expects 3,
    // 2 and 1 rows after its deletions, and selects row 0 again while another deletion is to
    // follow.
    for (int left = 3; left >= 1; --left) {
        drawer.RemoveCalButton_Action();
        EXPECT_EQ(names().size(), left);
        if (left > 1)
            drawer.CalsListBox_Change(0);
    }
    // One left: it cannot be deleted, and the drawer has closed.
    EXPECT_FALSE(drawer.removeEnabled());
    EXPECT_FALSE(h.main->state().g_calendarsDrawerShowing);
    // Opening the drawer again and selecting the one remaining row must not bring the delete
    // button back.
    drawer.toggle();
    drawer.CalsListBox_Change(0);
    EXPECT_FALSE(drawer.removeEnabled());
}

} // namespace
