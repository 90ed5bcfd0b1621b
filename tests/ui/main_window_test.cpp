/*
 * Drives the main window through its popup, buttons, menus and size, and compares what it then
 * shows with the controller's state and the saved preferences. The tests share WindowFixture,
 * which hands each one a window with the single configuration myCal. Steps that open a modal
 * dialog have their answer arranged beforehand, because the call that opens it returns only after
 * the dialog has closed. Parameterized tests cover renaming by key and deleting by answer, with
 * the expected names in the case tables.
 */
#include "window_fixture.h"

#include "ui/calendar_list_widget.h"
#include "ui/calendars_drawer.h"
#include "ui/server_scan.h"
#include "ui/turning_arrows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The ellipsis is the single character U+2026; three full stops would not equal it when the
// popup's rows are compared.
const QString kRename = u"Rename\u2026"_s;
const QString kDelete = u"Delete\u2026"_s;

TEST_F(WindowFixture, StartsWithTheControllerState)
{
    EXPECT_EQ(window->windowTitle(), u"Dizerud"_s);
    // The designed width, or more where a text needs it in the desktop font.
    EXPECT_GE(window->width(), 350);
    // The first-run size, below the menu bar.
    EXPECT_EQ(window->height() - window->MenuBar1->sizeHint().height(), 613);
    EXPECT_TRUE(window->StatusText->text().isEmpty());
    EXPECT_EQ(window->VersionText->text(), QStringLiteral(DIZERUD_SHORT_VERSION));
    EXPECT_FALSE(window->CancelButton->isEnabled());
    EXPECT_EQ(window->Tabs->tabText(0), u"&Settings"_s);
    EXPECT_EQ(window->Tabs->tabText(1), u"Se&rvers"_s);
    EXPECT_EQ(window->Tabs->currentIndex(), 0);
    EXPECT_TRUE(window->IdleTimer->isActive());
    EXPECT_EQ(window->IdleTimer->interval(), 1000);
    // No Delete row yet: it appears only while there is more than one configuration, so the last
    // one cannot be chosen for deletion.
    EXPECT_EQ(popupRows(), (QStringList{u"myCal"_s, u"-"_s, kRename, u"New"_s}));
    EXPECT_EQ(window->CalendarNamePopupMenu->currentText(), u"myCal"_s);
    // The popup and the name field take turns: the field shows only while a name is being edited,
    // yet it already holds the current name.
    EXPECT_TRUE(window->CalendarNamePopupMenu->isVisible());
    EXPECT_FALSE(window->CalendarNameEdit->isVisible());
    EXPECT_EQ(window->CalendarNameEdit->text(), u"myCal"_s);
    EXPECT_TRUE(window->LastUpdateText->text().isEmpty());
    // Nothing selected yet: nothing to publish, so nothing to publish automatically either.
    EXPECT_FALSE(window->PublishButton->isEnabled());
    EXPECT_EQ(window->PublishButton->toolTip(), u"Dimmed because no calendars are selected"_s);
    EXPECT_FALSE(window->AutoCheckbox->isEnabled());
}

TEST_F(WindowFixture, ControlsCarryTheirTexts)
{
    const struct
    {
        const char* name;
        QString text;
    } controls[] = {
        {"Text0", u"Combined calendar name:"_s},
        {"PublishButton", u"&Publish Now"_s},
        {"TestButton", u"Test"_s},
        {"CancelButton", u"&Cancel"_s},
        {"Text3", u"Last update:"_s},
        {"ShowConfigsButton", u"Show Cal Confi&gurations"_s},
        {"ShowCalScanButton", u"Show Server Sc&an"_s},
        {"Text1", u"All events in the selected calendars (C) will be combined into one calendar "
                  u"and published to enabled servers (E)."_s},
        {"Text2", u"Calendar options:\n"
                  u"   P   Prepend the calendar's prefix to event/tod subjects\n"
                  u"   S   Include subjects\n"
                  u"   N  Include notes\n"
                  u"   T  Include ToDo items (not .Mac)"_s},
        {"AutoCheckbox", u"Auto publish"_s},
        {"TodayCheckbox", u"Add a \"TODAY\" event on web view"_s},
        {"ImportCheckbox", u"Import into iCal (as a combined calendar)"_s},
    };
    // Labels, buttons and check boxes all have a Qt property named text, so one loop reads them
    // without knowing their classes. A control without that property would read as empty and fail.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        const auto* w = control<QWidget>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->property("text").toString(), c.text);
    }
}

TEST_F(WindowFixture, HiddenControlsStayOutOfTheWay)
{
    for (const char* name : {"TestButton", "Progress", "DestServerText"}) {
        SCOPED_TRACE(name);
        const auto* w = control<QWidget>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr);
        // isHidden() means hidden by itself, not merely by sitting on a tab page behind another,
        // so these stay away whichever tab is in front.
        EXPECT_TRUE(w->isHidden());
    }
    // Taken before the run so that the end can show the status line back at its height, not pushed
    // aside by the indicator.
    const int statusTop = window->StatusText->y();
    window->setBusy(true);
    EXPECT_TRUE(window->Progress->isVisible());
    // The indicator moves while a run goes on: a still one reads as a hang.
    const int angle = window->Progress->angle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Progress->angle() != angle; }));
    window->setBusy(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->Progress->isVisible());
    EXPECT_EQ(window->StatusText->y(), statusTop);
}

TEST_F(WindowFixture, CancelButtonSetsTheFlag)
{
    // The button starts disabled, and a disabled button ignores the click.
    window->setCancelEnabled(true);
    QTest::mouseClick(window->CancelButton, Qt::LeftButton);
    EXPECT_TRUE(window->controller().statusLine().g_cancelled);
}

TEST_F(WindowFixture, ResizingStoresTheNewSize)
{
    // The stored height is that of the controls, without the menu bar.
    window->resize(350, 721 + window->MenuBar1->sizeHint().height());
    QCoreApplication::processEvents();
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::loadFile(saved, home.prefsFile()));
    // wSize holds the height at index 1. The window is 721 plus the menu bar high, so a stored
    // total height would fail here.
    EXPECT_EQ(saved.list(u"wSize"_s)->at(1).toInt(), 721);
    EXPECT_GT(window->Tabs->height(), 0);
}

TEST_F(WindowFixture, ShorterWindowMovesTheBottomAndShrinksTheList)
{
    // Controls in different parents cannot be compared by their own y() values; mapTo() puts them
    // all in window coordinates.
    const auto top = [this](const QWidget* w) { return w->mapTo(window.get(), QPoint()).y(); };
    const QList<QWidget*> topRow = {window->CalendarNamePopupMenu, window->VersionText,
                                    control<QWidget>(u"Text0"_s)};
    const QList<QWidget*> bottom = {
        window->PublishButton,        window->CancelButton,         window->StatusText,
        window->LastUpdateText,       window->ShowConfigsButton,    window->ShowCalScanButton,
        control<QWidget>(u"Text1"_s), control<QWidget>(u"Text2"_s), window->AutoCheckbox,
        window->TodayCheckbox,        window->ImportCheckbox,       window->DestServerCheckbox};
    // Top row first, then the bottom controls: the comparison below relies on this order to tell
    // by index which group a control is in.
    const auto place = [&] {
        QList<int> tops;
        for (const QWidget* w : topRow + bottom)
            tops << top(w);
        return tops;
    };

    const int menu = window->MenuBar1->sizeHint().height();
    window->resize(350, 739 + menu);
    QCoreApplication::processEvents();
    ASSERT_EQ(window->height(), 739 + menu);
    const QList<int> tall = place();
    const int tallTabs = window->Tabs->height();
    const int tallList = window->CalendarListBox->height();

    window->resize(350, 600); // below the minimum: stops at 613
    QCoreApplication::processEvents();
    ASSERT_EQ(window->height(), 613 + menu);
    // 126 pixels, the whole difference between the two heights; the menu bar is in both and
    // cancels out.
    const int shrink = 739 - 613;
    const QList<int> shortTops = place();
    for (qsizetype i = 0; i < tall.size(); ++i) {
        // topRow has 3 controls, so from index 3 on each is expected 126 pixels higher, while the
        // first 3 must not move.
        const bool isBottom = i >= topRow.size();
        SCOPED_TRACE((topRow + bottom).at(i)->objectName().toStdString());
        EXPECT_EQ(shortTops.at(i), tall.at(i) - (isBottom ? shrink : 0));
    }
    // The tabs and the list both lose the full 126 pixels, so the list alone gives way and the
    // rest of the page keeps its room.
    EXPECT_EQ(window->Tabs->height(), tallTabs - shrink);
    EXPECT_EQ(window->CalendarListBox->height(), tallList - shrink);
    // Still room for a few rows at the smallest size.
    EXPECT_GE(window->CalendarListBox->height(), 4 * CalendarListWidget::kRowHeight);
}

TEST_F(WindowFixture, NewConfigurationWaitsForItsName)
{
    choose(u"New"_s);
    EXPECT_EQ(popupRows(),
              (QStringList{u"myCal"_s, u"Untitled_1"_s, u"-"_s, kRename, u"New"_s, kDelete}));
    EXPECT_EQ(window->CalendarNamePopupMenu->currentText(), u"Untitled_1"_s);
    EXPECT_FALSE(window->CalendarNamePopupMenu->isVisible());
    EXPECT_TRUE(window->CalendarNameEdit->isVisible());
    EXPECT_EQ(window->CalendarNameEdit->text(), u"Untitled_1"_s);
    // Already saved and made the default while the name is still open for editing, so the
    // configuration does not depend on the edit being finished.
    EXPECT_EQ(savedPrefs().value(u"defaultCal"_s).toString(), u"Untitled_1"_s);
    EXPECT_NE(savedConfiguration(u"Untitled_1"_s), nullptr);
}

// How a rename typed into the name field ends: by key, the name the configuration then has.
struct RenameCase
{
    Qt::Key key;
    QString typed;
    QString name;
};

struct RenameByKey : WindowFixture, ::testing::WithParamInterface<RenameCase>
{};

TEST_P(RenameByKey, EndsTheEdit)
{
    choose(u"New"_s);
    QTest::keyClick(window->CalendarNameEdit, Qt::Key_Return); // keeps the offered name
    ASSERT_TRUE(window->CalendarNamePopupMenu->isVisible());

    choose(kRename);
    ASSERT_TRUE(window->CalendarNameEdit->isVisible());
    EXPECT_EQ(window->CalendarNamePopupMenu->currentText(), u"Untitled_1"_s);
    // Selected whole, so the typed text replaces the old name instead of joining it.
    window->CalendarNameEdit->selectAll();
    QTest::keyClicks(window->CalendarNameEdit, GetParam().typed);
    QTest::keyClick(window->CalendarNameEdit, GetParam().key);

    const QString name = GetParam().name;
    EXPECT_TRUE(window->CalendarNamePopupMenu->isVisible());
    EXPECT_FALSE(window->CalendarNameEdit->isVisible());
    EXPECT_EQ(window->CalendarNameEdit->text(), name);
    EXPECT_EQ(popupRows(), (QStringList{u"myCal"_s, name, u"-"_s, kRename, u"New"_s, kDelete}));
    EXPECT_EQ(window->CalendarNamePopupMenu->currentText(), name);
    EXPECT_EQ(savedPrefs().value(u"defaultCal"_s).toString(), name);
}

// Escape throws the typed Trip away and keeps Untitled_1. Return takes the text but makes it fit
// for a name: in "Trip 2!" the space becomes an underscore and the exclamation mark goes, giving
// Trip_2.
INSTANTIATE_TEST_SUITE_P(Keys, RenameByKey,
                         ::testing::Values(RenameCase{Qt::Key_Escape, u"Trip"_s, u"Untitled_1"_s},
                                           RenameCase{Qt::Key_Return, u"Trip 2!"_s, u"Trip_2"_s}));

// The answer to "Delete calendar ...?", and the configurations left.
struct DeleteCase
{
    bool okay;
    // Compared with both the popup's rows and the keys of the saved calendars, so the order must
    // suit both.
    QStringList names;
    QString current;
};

struct DeleteByAnswer : WindowFixture, ::testing::WithParamInterface<DeleteCase>
{};

TEST_P(DeleteByAnswer, FollowsTheAnswer)
{
    // The new configuration becomes the current one, which is the one Delete then asks about.
    choose(u"New"_s);
    QTest::keyClick(window->CalendarNameEdit, Qt::Key_Return);

    // Arranged first: the alert is modal, so choose() returns only once it has been answered.
    answerNextAlert(GetParam().okay);
    choose(kDelete);

    QStringList expected = GetParam().names;
    expected << u"-"_s << kRename << u"New"_s;
    if (GetParam().names.size() > 1)
        expected << kDelete;
    EXPECT_EQ(popupRows(), expected);
    EXPECT_EQ(window->CalendarNamePopupMenu->currentText(), GetParam().current);
    EXPECT_EQ(window->CalendarNameEdit->text(), GetParam().current);
    EXPECT_EQ(savedPrefs().dict(u"calendars"_s)->keys(), GetParam().names);
    EXPECT_EQ(savedPrefs().value(u"defaultCal"_s).toString(), GetParam().current);
}

// Refused, both stay and Untitled_1 remains current. Confirmed, the choice falls back to myCal,
// and with one name left the Delete row is no longer expected.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteByAnswer,
    ::testing::Values(DeleteCase{false, {u"myCal"_s, u"Untitled_1"_s}, u"Untitled_1"_s},
                      DeleteCase{true, {u"myCal"_s}, u"myCal"_s}));

TEST_F(WindowFixture, AlertIsAskedOnTheWindow)
{
    answerNextAlert(true);
    Main& main = window->controller();
    // Answers 1 for the okay button, and the flag below must not stay set after the alert has
    // closed.
    EXPECT_EQ(main.alerts().DisplayAlert(u"Delete?"_s, QString(), u"Delete"_s), 1);
    EXPECT_FALSE(main.flags().g_inhibitAuto);
}

} // namespace

namespace {

TEST_F(WindowFixture, MenusOfferWhatTheHostHas)
{
    QStringList menus;
    for (QAction* action : window->MenuBar1->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList{u"&File"_s, u"&Edit"_s, u"F&olders"_s}));
    // The store's own folder belongs to the oldest layout, the member's folder to a member.
    EXPECT_FALSE(window->CalendarsShowlocaliCalfolder->isVisible());
    EXPECT_FALSE(window->CalendarsShowiDiskFolder->isVisible());

    // "New Calendar" adds a configuration as the popup's New does.
    auto* newCal = window->findChild<QAction*>(u"File_NewCal"_s);
    ASSERT_NE(newCal, nullptr);
    newCal->trigger();
    EXPECT_EQ(window->controller().current().g_calendarsDict->size(), 2);

    // "New Server" is the Servers tab's New button, dialog included.
    bool dialogShown = false;
    // The step is registered before the trigger, which blocks while the dialog is open. It rejects
    // the dialog, as Cancel would.
    playModals({{"WebDavDialog", [&](QWidget* dialog) {
                     dialogShown = true;
                     static_cast<QDialog*>(dialog)->reject();
                 }}});
    window->findChild<QAction*>(u"File_NewServer"_s)->trigger();
    expectModalsPlayed();
    // With a keychain on offer the dialog must have appeared; without one the check passes either
    // way.
    EXPECT_TRUE(dialogShown || !window->controller().passwords().keychainOffered());
}

} // namespace

namespace {

TEST_F(WindowFixture, ScanButtonOpensAndDoneClosesTheScanWindow)
{
    window->ShowCalScanButton->click();
    ASSERT_NE(window->scanWindow(), nullptr);
    EXPECT_TRUE(window->scanWindow()->isVisible());
    EXPECT_EQ(window->scanWindow()->windowTitle(), u"Server Scan"_s);
    EXPECT_EQ(window->ShowCalScanButton->text(), u"Hide Server Sc&an"_s);
    EXPECT_TRUE(window->controller().state().g_calScanShowing);

    window->scanWindow()->DoneButton->click();
    // deleteLater() events are not handled by a plain processEvents(), so they are sent by hand
    // here; until then scanWindow() could still return the closed window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->scanWindow(), nullptr);
    EXPECT_EQ(window->ShowCalScanButton->text(), u"Show Server Sc&an"_s);
    EXPECT_FALSE(window->controller().state().g_calScanShowing);

    // Closed by the window manager: the button follows all the same.
    window->ShowCalScanButton->click();
    // Goes past the Done button, so the caption and the flag must be reset by the closing itself.
    window->scanWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->ShowCalScanButton->text(), u"Show Server Sc&an"_s);
    EXPECT_FALSE(window->controller().state().g_calScanShowing);
}

} // namespace

namespace {

TEST_F(WindowFixture, ConfigurationsButtonOpensAndClosesTheDrawerBesideTheWindow)
{
    // Unlike the scan window, the drawer exists from the start and is only shown and hidden.
    ASSERT_NE(window->drawer(), nullptr);
    EXPECT_FALSE(window->drawer()->isVisible());
    window->ShowConfigsButton->click();
    EXPECT_TRUE(window->drawer()->isVisible());
    EXPECT_TRUE(window->controller().state().g_calendarsDrawerShowing);
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Hide Cal Confi&gurations"_s);
    EXPECT_LE(window->drawer()->frameGeometry().right(), window->frameGeometry().left());

    window->ShowConfigsButton->click();
    EXPECT_FALSE(window->drawer()->isVisible());
    EXPECT_EQ(window->ShowConfigsButton->text(), u"Show Cal Confi&gurations"_s);
}

} // namespace
