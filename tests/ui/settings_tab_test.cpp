/*
 * Drives the Settings tab of a started main window with simulated clicks and compares two results:
 * the rows the calendar list shows and the configuration found in the preferences file.
 * clickCell() plays the user, shownRow() reads the list back and savedSelection() reads the file
 * back. The file is read straight after a click, so the tests count on a change being saved before
 * the click returns. Tests that meet the import warning queue their answer before the click that
 * raises it.
 */
#include "window_fixture.h"

#include "ui/calendar_list_widget.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct SettingsTab : WindowFixture
{
    // Looked up through window on each call, so it stays right in a test that replaces the window.
    CalendarListWidget& list() const { return *window->CalendarListBox; }

    // The user clicks the check box of column in title's row.
    void clickCell(const QString& title, int column) const
    {
        // A missing title ends this helper but not the test that called it, as ASSERT_NE returns
        // from the enclosing function alone.
        QTreeWidgetItem* item = list().itemForTitle(title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        const QRect row = list().visualItemRect(item);
        // The middle of the cell in viewport coordinates: a 22 pixel column that starts at x = 0
        // is clicked at x = 11. The click therefore goes to the viewport and not to the list
        // widget.
        const QPoint cell(list().header()->sectionViewportPosition(column) +
                              list().header()->sectionSize(column) / 2,
                          row.center().y());
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, cell);
    }

    CalendarRow shownRow(const QString& title) const
    {
        for (const CalendarRow& row : list().rows())
            if (row.title == title)
                return row;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and a default row handed back.
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }

    // Null when the configuration or its selectedCalendars entry is absent; an empty dictionary
    // means that nothing is selected.
    DictPtr savedSelection() const
    {
        const DictPtr configuration = savedConfiguration(u"myCal"_s);
        return configuration ? configuration->dict(u"selectedCalendars"_s) : nullptr;
    }
};

TEST_F(SettingsTab, ListsTheStoreCalendars)
{
    const QTreeWidgetItem* head = list().headerItem();
    QStringList headings;
    for (int column = 0; column < list().columnCount(); ++column)
        headings << head->text(column);
    EXPECT_EQ(headings,
              (QStringList{u"C"_s, u"iCal calendar names"_s, u"P"_s, u"S"_s, u"N"_s, u"T"_s}));
    for (int column : {0, 2, 3, 4, 5})
        EXPECT_EQ(list().header()->sectionSize(column), 22) << column;
    EXPECT_EQ(list().header()->sectionResizeMode(1), QHeaderView::Stretch);

    ASSERT_EQ(list().topLevelItemCount(), 2);
    // The two leading spaces belong to the displayed text; rows() gives the bare title.
    EXPECT_EQ(list().topLevelItem(0)->text(1), u"  Home"_s);
    EXPECT_EQ(list().rows(), (QList<CalendarRow>{{.title = u"Home"_s}, {.title = u"Work"_s}}));
    EXPECT_EQ(list().visualItemRect(list().topLevelItem(0)).height(), 18);
    // Only the check columns have boxes.
    EXPECT_FALSE(list().topLevelItem(0)->data(1, Qt::CheckStateRole).isValid());
    EXPECT_TRUE(list().topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
}

// A click in one cell of an unselected calendar: the flags the calendar is then selected with.
struct TickCase
{
    int column;
    int flags;
};

struct TickACell : SettingsTab, ::testing::WithParamInterface<TickCase>
{};

// A tick in an option column selects the calendar as well: column 2 on the unselected Work stores
// flags 1 and shows the row as checked.
TEST_P(TickACell, SelectsTheCalendar)
{
    clickCell(u"Work"_s, GetParam().column);

    const DictPtr selected = savedSelection();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->keys(), QStringList{u"Work"_s});
    EXPECT_EQ(selected->value(u"Work"_s).toInt(), GetParam().flags);
    CalendarRow expected{.checked = true, .title = u"Work"_s};
    // The expected row is built from the same bits as the stored number: 14 is 2 + 4 + 8, so S, N
    // and T are on and P is off.
    expected.setOptions(GetParam().flags);
    EXPECT_EQ(shownRow(u"Work"_s), expected);
    EXPECT_EQ(shownRow(u"Home"_s), CalendarRow{.title = u"Home"_s});
    EXPECT_TRUE(savedConfiguration(u"myCal"_s)->value(u"dirty"_s).toBool());
}

INSTANTIATE_TEST_SUITE_P(Cells, TickACell,
                         ::testing::Values(TickCase{0, 14}, // S, N and T for the first calendar
                                           TickCase{2, 1}, TickCase{4, 4}));

// The context menu of a selected calendar chooses its level; the option checks follow, and the
// prefix and to-dos stay.
TEST_F(SettingsTab, ContextMenuChoosesTheLevel)
{
    // An unselected calendar has no level to choose, hence no menu. The two clicks then select it
    // with flags 14 and add P, which makes 15.
    EXPECT_EQ(list().levelMenu(u"Work"_s), nullptr);
    clickCell(u"Work"_s, 0);
    clickCell(u"Work"_s, 2);
    const struct
    {
        // P (1) and T (8) are in all three sums. Busy drops S (2) and N (4) and adds 16, giving
        // 25; Limited gives 11 and Full is back at 15.
        const char* action;
        int flags;
        DetailLevel level;
    } choices[] = {{"Busy times only", 1 | 8 | 16, DetailLevel::Busy},
                   {"Limited details: times and subjects", 1 | 2 | 8, DetailLevel::Limited},
                   {"Full details", 1 | 2 | 4 | 8, DetailLevel::Full}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.action);
        std::unique_ptr<QMenu> menu(list().levelMenu(u"Work"_s));
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromLatin1(choice.action))
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();
        EXPECT_EQ(savedSelection()->value(u"Work"_s).toInt(), choice.flags);
        EXPECT_EQ(shownRow(u"Work"_s).level(), choice.level);
        // A newly made menu has to carry the check mark on the chosen level and on no other
        // action.
        std::unique_ptr<QMenu> again(list().levelMenu(u"Work"_s));
        for (QAction* action : again->actions())
            EXPECT_EQ(action->isChecked(), action->text() == QString::fromLatin1(choice.action));
    }
}

// The tool tip names one reason at a time. With Home ticked it is the missing server; once Home is
// unticked no server is selected either, yet the calendars are named.
TEST_F(SettingsTab, UntickingDropsTheCalendarAndItsOptions)
{
    clickCell(u"Home"_s, 0);
    EXPECT_EQ(window->PublishButton->toolTip(), u"Dimmed because no servers are selected"_s);
    clickCell(u"Home"_s, 0);
    EXPECT_TRUE(savedSelection()->isEmpty());
    EXPECT_EQ(shownRow(u"Home"_s), CalendarRow{.title = u"Home"_s});
    EXPECT_EQ(window->PublishButton->toolTip(), u"Dimmed because no calendars are selected"_s);
}

// Home precedes Work by title, so Work can come first only because of its tick. Sorting by column
// 1 brings the title order back.
TEST_F(SettingsTab, CheckColumnSortsTickedRowsFirst)
{
    clickCell(u"Work"_s, 0);
    list().sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(list().topLevelItem(0)->text(1), u"  Work"_s);
    list().sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(list().topLevelItem(0)->text(1), u"  Home"_s);
}

// The answer to the import warning, and what the box and the record show afterwards.
struct ImportCase
{
    bool okay;
    bool imported;
};

struct ImportAnswer : SettingsTab, ::testing::WithParamInterface<ImportCase>
{};

TEST_P(ImportAnswer, DecidesTheBox)
{
    // With a calendar ticked, the missing destination is the one thing left that dims Publish Now,
    // so the button follows the import answer.
    clickCell(u"Home"_s, 0);
    answerNextAlert(GetParam().okay);
    QTest::mouseClick(window->ImportCheckbox, Qt::LeftButton);

    const bool imported = GetParam().imported;
    EXPECT_EQ(window->ImportCheckbox->isChecked(), imported);
    EXPECT_EQ(savedConfiguration(u"myCal"_s)->value(u"import"_s).toBool(), imported);
    // Importing is somewhere to publish to, even without a server.
    EXPECT_EQ(window->PublishButton->isEnabled(), imported);
    EXPECT_EQ(window->AutoCheckbox->isEnabled(), imported);
}

INSTANTIATE_TEST_SUITE_P(Answers, ImportAnswer,
                         ::testing::Values(ImportCase{false, false}, ImportCase{true, true}));

// Auto publish is disabled while there is nowhere to publish to, and a disabled box ignores
// clicks. Importing is switched on first to enable it without a server.
TEST_F(SettingsTab, OptionBoxesAreStored)
{
    clickCell(u"Home"_s, 0);
    answerNextAlert(true);
    QTest::mouseClick(window->ImportCheckbox, Qt::LeftButton);
    for (auto [box, key] : {std::pair{window->AutoCheckbox, u"auto"_s},
                            std::pair{window->TodayCheckbox, u"today"_s}}) {
        SCOPED_TRACE(key.toStdString());
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(savedConfiguration(u"myCal"_s)->value(key).toBool());
    }
}

TEST_F(SettingsTab, TheOnlyServersBoxSelectsItForPublishing)
{
    // The server must be in the file the window starts from.
    window.reset();
    // Starts from what the first window saved, so that the new window finds its usual
    // configuration with just the server added.
    PlistDict prefs = savedPrefs();
    const DictPtr record = PlistDict::create();
    record->set(u"URL"_s, u"https://dav.example.org/cal/"_s);
    record->set(u"userName"_s, u"me"_s);
    record->set(u"ServerHeader"_s, u"(unknown)"_s);
    record->set(u"doesHTML"_s, false);
    const DictPtr servers = PlistDict::create();
    servers->set(u"home"_s, record);
    prefs.set(u"servers"_s, servers);
    ASSERT_TRUE(XMLDictionary::SaveXML(prefs, home.prefsFile(), true));
    window = std::make_unique<MainWindow>(host, clock);
    window->start();

    // With a single server the tab offers a check box captioned with its name, and the
    // DestServerText label is hidden.
    QCheckBox* box = control<QCheckBox>(u"DestServerCheckbox"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u"Publish to home"_s);
    EXPECT_TRUE(box->isVisible() && box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(control<QLabel>(u"DestServerText"_s)->isVisible());

    clickCell(u"Home"_s, 0);
    EXPECT_FALSE(window->PublishButton->isEnabled());
    // On the indicator: the box is as wide as the tab, and a click past its caption misses.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));

    EXPECT_TRUE(box->isChecked());
    // Servers are selected by their key in the servers dictionary, here home, and not by their
    // address.
    EXPECT_EQ(savedConfiguration(u"myCal"_s)->dict(u"selectedServers"_s)->keys(),
              QStringList{u"home"_s});
    EXPECT_TRUE(window->PublishButton->isEnabled());
}

} // namespace
