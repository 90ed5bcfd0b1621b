#include "ui/calendars_drawer.h"
#include "ui/window_fixture.h"

#include "support/fault_server.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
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
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Hide Cal Confi&gurations"_s);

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
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Show Cal Confi&gurations"_s);
}

TEST_F(CalendarsDrawerTest, TitleBarCloseLeavesTheButtonReadyToReopen)
{
    ASSERT_TRUE(drawer.isVisible());
    drawer.close(); // as the window manager's close does it
    EXPECT_FALSE(drawer.isVisible());
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Show Cal Confi&gurations"_s);

    window->ShowConfigsButton->click();
    EXPECT_TRUE(drawer.isVisible());
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Hide Cal Confi&gurations"_s);
}

// Both configurations publish Home to an open server on loopback, and both are queued.
struct DrawerPublishTest : CalendarsDrawerTest
{
    DrawerPublishTest()
    {
        Main& main = window->controller();
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, server.url());
        record->set(u"userName"_s, QString());
        record->set(u"doesHTML"_s, false);
        const DictPtr servers = PlistDict::create();
        servers->set(u"open"_s, record);
        main.preferences().g_preferencesDict->set(u"servers"_s, servers);
        for (const QString& name : {u"myCal"_s, u"trip"_s}) {
            const DictPtr configuration = main.current().g_calendarsDict->dict(name);
            configuration->dict(u"selectedCalendars"_s)->set(u"Home"_s, std::int32_t(0));
            configuration->dict(u"selectedServers"_s)->set(u"open"_s, std::int32_t(1));
            configuration->set(u"dirty"_s, true);
        }
        main.preferences().SyncPreferences();
        main.configurations().LoadCalPopUp(); // the window shows the configurations as they are now
        drawer.logic().ShowCals(true);
    }

    QStringList statuses() const
    {
        QStringList shown;
        for (int row = 0; row < drawer.CalsListBox->topLevelItemCount(); ++row)
            shown << drawer.CalsListBox->topLevelItem(row)->text(2);
        return shown;
    }

    FaultServer server{FaultServer::Mode::Answer, 201};
};

TEST_F(DrawerPublishTest, ShowsEachPublishAtOnce)
{
    ASSERT_EQ(statuses(), (QStringList{u"Queued"_s, u"Queued"_s}));
    ASSERT_TRUE(drawer.PublishAllButton->isEnabled());

    window->PublishButton->click();
    ASSERT_GT(server.requests(), 0);
    EXPECT_EQ(statuses(), (QStringList{u"Done"_s, u"Queued"_s}));
    EXPECT_TRUE(drawer.PublishAllButton->isEnabled());

    // Publish All: while trip goes out, myCal already shows as published.
    window->controller().current().g_calendarsDict->dict(u"myCal"_s)->set(u"dirty"_s, true);
    drawer.logic().ShowCals(true);
    ASSERT_EQ(statuses(), (QStringList{u"Queued"_s, u"Queued"_s}));
    QStringList whileTripWentOut;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (whileTripWentOut.isEmpty() && server.lastRequest().contains("trip"))
            whileTripWentOut = statuses();
    });
    watch.start(1);
    drawer.PublishAllButton->click();
    watch.stop();
    EXPECT_EQ(whileTripWentOut, (QStringList{u"Done"_s, u"Queued"_s}));
    EXPECT_EQ(statuses(), (QStringList{u"Done"_s, u"Done"_s}));
    EXPECT_FALSE(drawer.PublishAllButton->isEnabled());
}

} // namespace
