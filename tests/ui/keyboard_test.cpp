/*
 * Checks that the windows can be worked from the keyboard: Alt letters that do not clash, F10 for
 * the menu bar, Space in the calendar list, and new names that can be typed over at once.
 * altLetters gathers the captions of one window and splits them into marked and unmarked ones, and
 * expectOwnAltLetters turns both results into failures. Two tests wait for a window to become
 * active before they go on, since keyboard focus follows the active window.
 */
#include "window_fixture.h"

#include "ui/calendar_list_widget.h"
#include "ui/calendars_drawer.h"
#include "ui/server_scan.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The Alt letters of a window: its menus, tabs and buttons, each with the caption it marks.
QMultiMap<QChar, QString> altLetters(const QWidget& shown, QStringList& unmarked)
{
    QStringList captions;
    if (const auto* bar = shown.findChild<QMenuBar*>())
        for (const QAction* menu : bar->actions())
            captions << menu->text();
    for (const QTabWidget* tabs : shown.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
    // findChildren also reaches into child windows, so the window() test leaves a drawer's buttons
    // to the drawer's own check. isHidden() is false for a button on a tab page that is not in
    // front, so its letter counts too.
    for (const QPushButton* button : shown.findChildren<QPushButton*>())
        if (button->window() == &shown && !button->isHidden())
            captions << button->text();
    QMultiMap<QChar, QString> letters;
    for (const QString& caption : captions) {
        // The letter after the first & is the shortcut, in lower case because Alt does not tell
        // cases apart: "Show Cal Confi&gurations" files under g. A & at the very end marks nothing
        // and counts as unmarked.
        const qsizetype at = caption.indexOf(u'&');
        if (at < 0 || at + 1 >= caption.size())
            unmarked << caption;
        else
            letters.insert(caption.at(at + 1).toLower(), caption);
    }
    return letters;
}

void expectOwnAltLetters(const QString& what, const QWidget& shown)
{
    SCOPED_TRACE(what.toStdString());
    QStringList unmarked;
    const QMultiMap<QChar, QString> letters = altLetters(shown, unmarked);
    EXPECT_TRUE(unmarked.isEmpty()) << "no Alt letter: " << qPrintable(unmarked.join(u", "_s));
    for (const QChar letter : letters.uniqueKeys())
        EXPECT_EQ(letters.count(letter), 1)
            << "Alt+" << QString(letter).toStdString() << " for "
            << qPrintable(QStringList(letters.values(letter)).join(u", "_s));
}

TEST_F(WindowFixture, EveryWindowGivesEachCommandItsOwnAltLetter)
{
    expectOwnAltLetters(u"main window"_s, *window);
    // Letters inside a menu only have to differ from each other, so each menu starts with an empty
    // map.
    for (const QAction* menu : window->MenuBar1->actions()) {
        QStringList unmarked;
        QMultiMap<QChar, QString> letters;
        for (const QAction* item : menu->menu()->actions()) {
            if (item->isSeparator() || !item->isVisible())
                continue;
            const qsizetype at = item->text().indexOf(u'&');
            if (at < 0)
                unmarked << item->text();
            else
                letters.insert(item->text().at(at + 1).toLower(), item->text());
        }
        EXPECT_TRUE(unmarked.isEmpty()) << qPrintable(unmarked.join(u", "_s));
        // A multimap keeps repeats, so letters n, s and s give 2 keys against 3 entries and fail.
        EXPECT_EQ(letters.uniqueKeys().size(), letters.size()) << qPrintable(menu->text());
    }

    window->ShowConfigsButton->click();
    expectOwnAltLetters(u"drawer"_s, *window->drawer());
    window->ShowCalScanButton->click();
    expectOwnAltLetters(u"scan window"_s, *window->scanWindow());
}

TEST_F(WindowFixture, F10OpensTheFirstMenu)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F10);
    EXPECT_EQ(window->MenuBar1->activeAction(), window->MenuBar1->actions().constFirst());
    QMenu* file = window->MenuBar1->actions().constFirst()->menu();
    EXPECT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }));
    file->close();
}

TEST_F(WindowFixture, SpaceTicksTheCellUnderTheFocus)
{
    CalendarListWidget& list = *window->CalendarListBox;
    QTreeWidgetItem* row = list.itemForTitle(u"Home"_s);
    ASSERT_NE(row, nullptr);
    list.setFocus();
    list.setCurrentItem(row, CalendarList::kCheckColumn);
    QTest::keyClick(&list, Qt::Key_Space);
    // Right, right: past the title to the first option, P.
    QTest::keyClick(&list, Qt::Key_Right);
    QTest::keyClick(&list, Qt::Key_Right);
    // Stops here if the cursor is elsewhere, or Space would tick some other cell.
    ASSERT_EQ(list.currentIndex().column(), CalendarList::kFirstOptionColumn);
    QTest::keyClick(&list, Qt::Key_Space);

    // Looked up again, as the old pointer is good only while the list keeps its items.
    row = list.itemForTitle(u"Home"_s);
    EXPECT_EQ(row->checkState(CalendarList::kCheckColumn), Qt::Checked);
    EXPECT_EQ(row->checkState(CalendarList::kFirstOptionColumn), Qt::Checked);
}

TEST_F(WindowFixture, NewCalendarOffersItsNameToBeTypedOver)
{
    window->findChild<QAction*>(u"File_NewCal"_s)->trigger();
    ASSERT_TRUE(window->CalendarNameEdit->isVisible());
    EXPECT_EQ(window->CalendarNameEdit->selectedText(), u"Untitled_1"_s);
    QTest::keyClicks(window->CalendarNameEdit, u"Trip"_s);
    EXPECT_EQ(window->CalendarNameEdit->text(), u"Trip"_s);
}

TEST_F(WindowFixture, DrawerNewOffersItsNameToBeTypedOver)
{
    window->ShowConfigsButton->click();
    // The drawer takes the focus first, so the wait below proves that the New button hands it back
    // to the main window.
    window->drawer()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->drawer()));
    window->drawer()->AddCalButton->click();
    // The keys go to the name, in the main window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->CalendarNameEdit);
    EXPECT_EQ(window->CalendarNameEdit->selectedText(), u"Untitled_1"_s);
    QTest::keyClicks(QApplication::focusWidget(), u"Trip"_s);
    EXPECT_EQ(window->CalendarNameEdit->text(), u"Trip"_s);
}

} // namespace
