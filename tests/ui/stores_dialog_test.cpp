/*
 * Tests the dialog that adds and removes calendar stores, and the menus that lead to it and to the
 * store folders. The fixture writes one vdir calendar where the program looks by itself and one
 * ics file where it does not, then starts a main window. Changes made through the dialog or the
 * store settings act on that window's controller, so the tests read the results from its calendar
 * list and its menus.
 */
#include "core/tick_clock.h"
#include "session/controller.h"
#include "sources/gnome_calendars.h"
#include "sources/store_settings.h"
#include "support/temp_home.h"
#include "ui/calendar_list_widget.h"
#include "ui/main_window.h"
#include "ui/stores_dialog.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A first start with a vdir in ~/.calendars and no store chosen yet.
struct StoresDialogTest : ::testing::Test
{
    StoresDialogTest()
    {
        // An empty value names no store, so the window has to find ~/.calendars by itself. It is
        // set before fromEnvironment() reads the environment.
        home.setEnv("DIZERUD_STORE", {});
        const QString family = home.path() + u"/home/.calendars/family"_s;
        writeFile(family + u"/displayname"_s, "Family");
        writeFile(
            family + u"/e1.ics"_s,
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:e1\nSUMMARY:Dinner\nEND:VEVENT\nEND:VCALENDAR\n");
        // Outside ~/.calendars, so Trips stays unlisted until a test adds the file.
        trips = home.path() + u"/exports/trips.ics"_s;
        writeFile(trips, "BEGIN:VCALENDAR\nX-WR-CALNAME:Trips\nBEGIN:VEVENT\nUID:t1\nEND:VEVENT\n"
                         "END:VCALENDAR\n");
        host = HostServices::fromEnvironment();
        window = std::make_unique<MainWindow>(host, clock);
        window->start();
    }

    QStringList listedTitles() const
    {
        QStringList titles;
        for (const CalendarRow& row : window->CalendarListBox->rows())
            titles << row.title;
        return titles;
    }

    // One string for each store, kind and place joined by a space, such as "ics" followed by the
    // path of trips.ics.
    QStringList storeRows(const StoresDialog& dialog) const
    {
        QStringList rows;
        for (int i = 0; i < dialog.storesList->topLevelItemCount(); ++i)
            rows << dialog.storesList->topLevelItem(i)->text(0) + u' ' +
                        dialog.storesList->topLevelItem(i)->text(1);
        return rows;
    }

    TempHome home;
    QString trips;
    HostServices host;
    SystemTickClock clock;
    // Declared last and so destroyed first, while the home, host and clock it was started with
    // still exist.
    std::unique_ptr<MainWindow> window;
};

TEST_F(StoresDialogTest, AddingAndRemovingAStoreChangesTheCalendarListAtOnce)
{
    const QString vdir = home.path() + u"/home/.calendars"_s;
    EXPECT_EQ(listedTitles(), QStringList{u"Family"_s});

    StoresDialog dialog(window->controller(), window.get());
    EXPECT_EQ(storeRows(dialog), QStringList{u"vdir "_s + vdir});
    EXPECT_FALSE(dialog.removeButton->isEnabled());

    // addStore() returns the message for the user; an empty string means that the store was added.
    EXPECT_EQ(dialog.addStore(u"ics"_s, trips), QString());
    EXPECT_EQ(storeRows(dialog), (QStringList{u"vdir "_s + vdir, u"ics "_s + trips}));
    EXPECT_EQ(listedTitles(), (QStringList{u"Family"_s, u"Trips"_s}));
    // The vdir that was found without being configured counts too: adding a second store must not
    // drop it.
    EXPECT_EQ(window->controller().storeSettings().configured().size(), 2);

    // A store listed already is refused with a message, and nothing changes.
    EXPECT_FALSE(dialog.addStore(u"ics"_s, trips).isEmpty());
    EXPECT_FALSE(dialog.message->text().isEmpty());
    EXPECT_EQ(storeRows(dialog).size(), 2);

    dialog.storesList->setCurrentItem(dialog.storesList->topLevelItem(1));
    // click() on a disabled button does nothing, so the checks below would mean little if this did
    // not hold.
    ASSERT_TRUE(dialog.removeButton->isEnabled());
    dialog.removeButton->click();
    EXPECT_EQ(storeRows(dialog), QStringList{u"vdir "_s + vdir});
    EXPECT_EQ(listedTitles(), QStringList{u"Family"_s});

    // The GNOME calendars are added once; with no calendar service here the rest stays listed.
    // A build without them cannot add them at all.
    ASSERT_EQ(dialog.addButton(u"gnome"_s)->isEnabled(), GnomeCalendars::built());
    if (!GnomeCalendars::built())
        return;
    dialog.addButton(u"gnome"_s)->click();
    EXPECT_EQ(storeRows(dialog), (QStringList{u"vdir "_s + vdir, u"gnome GNOME"_s}));
    EXPECT_FALSE(dialog.addButton(u"gnome"_s)->isEnabled());
    EXPECT_EQ(listedTitles(), QStringList{u"Family"_s});
}

TEST_F(StoresDialogTest, MenusReachTheStoresAndTheirFolders)
{
    const auto* stores = window->findChild<QAction*>(u"File_Stores"_s);
    ASSERT_NE(stores, nullptr);
    EXPECT_FALSE(stores->shortcut().isEmpty());

    window->controller().storeSettings().add(u"ics"_s, trips);
    window->controller().storeSettings().add(u"gnome"_s, QString()); // has no folder
    auto* folders = window->findChild<QMenu*>(u"FoldersMenu"_s);
    ASSERT_NE(folders, nullptr);
    // The store entries are made when the menu is about to show; emitting the signal builds them
    // without opening a popup.
    emit folders->aboutToShow();
    emit folders->aboutToShow(); // built anew each time, never twice
    QStringList shown;
    // The object name picks out the store entries from whatever else the menu holds. Three stores
    // give two entries, as gnome has no folder.
    for (const QAction* action : folders->actions())
        if (action->objectName().startsWith(u"ShowStoreFolder"_s))
            shown << action->text();
    EXPECT_EQ(shown, (QStringList{u"Show store “.calendars”"_s, u"Show store “trips.ics”"_s}));
}

} // namespace
