#include "ui/calendars_drawer.h"
#include "ui/window_fixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// The main window with the configurations myCal and trip, and the drawer beside it, open.
struct CalendarsDrawerTest : WindowFixture
{
    CalendarsDrawerTest()
    {
        Main& main = window->controller();
        DictPtr record = PlistDict::create();
        main.preferences().CheckSanityCalendar(*record, false);
        main.current().g_calendarsDict->set(u"trip"_s, record);
        main.preferences().SyncPreferences();
        main.configurations().LoadCalPopUp();
        drawer.logic().toggle();
        QApplication::processEvents();
    }

    static QPoint cellCentre(QTreeWidget* list, int row, int column)
    {
        const QHeaderView* head = list->header();
        return {head->sectionViewportPosition(column) + head->sectionSize(column) / 2,
                list->visualItemRect(list->topLevelItem(row)).center().y()};
    }
    // The open cell editor of list, typed into and ended with Return.
    void typeIntoEditor(QTreeWidget* list, const QString& text) const
    {
        auto* editor = list->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "no editor open";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor hands its text over in a queued call, and the rename is queued after that.
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
    }

    // The window's own drawer, built by its start.
    CalendarsDrawer& drawer = *window->drawer();
};

TEST_F(CalendarsDrawerTest, OpensBesideTheWindowRenamesInPlaceAndTakesAPrefix)
{
    EXPECT_TRUE(drawer.isVisible());
    EXPECT_EQ(drawer.windowTitle(), u"Calendars Window"_s);
    EXPECT_EQ(drawer.width(), ConfigurationsDrawer::kWidth);
    EXPECT_EQ(drawer.height(), window->height() - ConfigurationsDrawer::kHeightLess);
    EXPECT_LE(drawer.frameGeometry().right(), window->frameGeometry().left());
    EXPECT_GE(window->frameGeometry().left(), ConfigurationsDrawer::kWidth + 20);
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Hide Cal Configurations"_s);

    QTreeWidget* list = drawer.CalsListBox;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), u"  myCal"_s);
    EXPECT_TRUE(list->topLevelItem(1)->text(2).startsWith(u"No "_s)); // nothing to publish
    EXPECT_FALSE(drawer.PublishAllButton->isEnabled());

    // "A" of a configuration without calendars stays off.
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QApplication::processEvents(); // the check is judged after its own change
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);

    // A click on trip makes it current; a double-click on its name renames it in place.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 1, 1));
    EXPECT_EQ(window->CalendarNamePopupMenu->currentText(), u"trip"_s);
    EXPECT_TRUE(drawer.RemoveCalButton->isEnabled());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellCentre(list, 1, 1));
    typeIntoEditor(list, u"road trip"_s);
    EXPECT_EQ(window->controller().current().g_currentCalendarName, u"road_trip"_s);
    EXPECT_TRUE(popupRows().contains(u"road_trip"_s));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(1), u"  road_trip"_s);
    EXPECT_NE(savedConfiguration(u"road_trip"_s), nullptr);

    // One click on the empty prefix of Work opens it for typing.
    QTreeWidget* prefixes = drawer.CalPrefix;
    ASSERT_EQ(prefixes->topLevelItemCount(), 2);
    ASSERT_EQ(prefixes->topLevelItem(1)->text(0), u"Work"_s);
    QTest::mouseClick(prefixes->viewport(), Qt::LeftButton, {}, cellCentre(prefixes, 1, 1));
    typeIntoEditor(prefixes, u"  Job: "_s);
    EXPECT_EQ(prefixes->topLevelItem(1)->text(1), u"Job: "_s);
    EXPECT_EQ(savedPrefs().dict(u"calPrefixes"_s)->value(u"Work"_s).toString(), u"Job: "_s);

    drawer.logic().toggle();
    EXPECT_FALSE(drawer.isVisible());
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Show Cal Configurations"_s);
}

} // namespace
