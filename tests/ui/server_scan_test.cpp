/*
 * Drives the CalScanDrawer window through its own widgets: scans are started with the Update
 * button, results are read from the tree, a file is deleted and the window closed. SetUp builds a
 * temporary home with local copies, a running lighttpd with one remote file, a controller and then
 * the window, which works on that controller's preferences and passwords. A click on Update
 * returns when the scan has ended, so whatever must happen during a scan is put on a timer
 * beforehand. Servers registered after the window was built are followed by Event_Activate before
 * the popup selects them.
 */
#include "core/tick_clock.h"
#include "servers/account_passwords.h"
#include "session/controller.h"
#include "support/fake_presenter.h"
#include "support/fault_server.h"
#include "support/temp_home.h"
#include "support/webdav/lighttpd_server.h"
#include "ui/server_scan.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Head of a calendar file that carries its publish date, with CRLF line ends.
// ourFile(3'800'000'000) gives the line X-VT-PUBDATE;VALUE=TEXT:3800000000. Sorting by date
// depends on how these numbers compare.
QByteArray ourFile(qint64 pubDate)
{
    return "BEGIN:VCALENDAR\r\nX-WR-CALNAME;VALUE=TEXT:x\r\nMETHOD:PUBLISH\r\nX-VT-GMTOFFSET:0\r\n"
           "X-VT-PUBDATE;VALUE=TEXT:" +
           QByteArray::number(pubDate) +
           "\r\nPRODID:-//Zozuror\\, LLC//Dizerud 2.0//EN\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

QStringList popupRows(const QComboBox* popup)
{
    QStringList rows;
    for (int i = 0; i < popup->count(); ++i)
        rows << popup->itemText(i);
    return rows;
}

// Texts of one column from top to bottom, so after a sort they come in the sorted order. The tests
// read column 0 for the server, 1 for the calendar and 3 for the state.
QStringList listRows(const QTreeWidget* list, int column)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(column);
    return rows;
}

// A started controller with the configuration "Plan", which publishes nowhere, and a real
// lighttpd registered as "Dav" that still holds an old "Plan.ics": an orphaned file.
struct CalScanDrawerTest : ::testing::Test
{
    // The home is filled before Main is created on it. Preferences and passwords are reached
    // through Main, so they follow Event_Open, and the window comes last so that its popups
    // already offer Dav and Plan.
    void SetUp() override
    {
        // The skip leaves SetUp here and the test body does not run, but TearDown still does, with
        // window null.
        if (!LighttpdServer::isInstalled())
            GTEST_SKIP() << "lighttpd is not installed";
        writeFile(home.storeDir() + u"/h.calendar/Info.plist"_s,
                  "<plist version=\"1.0\"><dict><key>Title</key><string>Home</string></dict>"
                  "</plist>");
        writeFile(home.storeDir() + u"/h.calendar/Events/e.ics"_s, "BEGIN:VCALENDAR\r\n");
        writeFile(server.documentRoot() + u"/dav/cal/Plan.ics"_s, ourFile(3'800'000'000));
        QString error;
        ASSERT_TRUE(server.start(&error)) << qPrintable(error);

        host = std::make_unique<HostServices>(HostServices::fromEnvironment());
        main = std::make_unique<Main>(*host, clock, presenter);
        main->Event_Open();
        PlistDict& prefs = *main->preferences().g_preferencesDict;
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, server.url(u"/dav/cal/"_s));
        record->set(u"userName"_s, u"joe"_s);
        prefs.dict(u"servers"_s)->set(u"Dav"_s, record);
        // The key is made from address and account, so both must equal the URL and userName in the
        // record above. The password is the one the server member was built with.
        main->state().g_passwordsDict->set(
            AccountPasswords::cacheKey(server.url(u"/dav/cal/"_s), u"joe"_s), u"secret"_s);
        const DictPtr plan = PlistDict::create();
        main->preferences().CheckSanityCalendar(*plan, false);
        main->current().g_calendarsDict->set(u"Plan"_s, plan);
        // Local copies in another order than their dates, so that sorting has something to do.
        writeFile(main->state().g_myLocalCalFolder + u"/Plan.ics"_s, ourFile(3'900'000'000));
        writeFile(main->state().g_myLocalCalFolder + u"/Old.ics"_s, ourFile(3'700'000'000));
        writeFile(main->state().g_myLocalCalFolder + u"/Fresh.ics"_s, "BEGIN:VCALENDAR\r\n");

        window = new CalScanDrawer(*main, nullptr);
        window->show();
    }

    // Runs before the members are destroyed, so the window goes while the controller it was given
    // still exists. After a skipped SetUp or a test that closed the window the pointer is null,
    // and deleting null does nothing.
    void TearDown() override { delete window.data(); }

    // Needs server and calendar together, because Plan is listed under both Local File and Dav.
    // Gives null when no row matches. A row's pointer ends with the row, so after a deletion the
    // row is looked up again.
    QTreeWidgetItem* rowOf(const QString& serverName, const QString& calendar) const
    {
        QTreeWidget* list = window->CalendarsListBox;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->text(0) == serverName && item->text(1) == calendar)
                return item;
        }
        return nullptr;
    }

    TempHome home;
    LighttpdServer server{u"joe"_s, u"secret"_s};
    SystemTickClock clock{20};
    FakePresenter presenter;
    // Members are destroyed in reverse order: main, declared after host, clock and presenter, goes
    // before the objects it was given.
    std::unique_ptr<HostServices> host;
    std::unique_ptr<Main> main;
    // Turns null when the window is deleted, which is how the tests see that a closed window is
    // really gone.
    QPointer<CalScanDrawer> window;
};

// One window goes from empty through scanned, sorted and selected to deleted file and closed. The
// steps build on each other, so moving one changes what the later ones find.
TEST_F(CalScanDrawerTest, ScanSelectSortAndDeleteTheOrphanedFile)
{
    EXPECT_EQ(window->windowTitle(), u"Server Scan"_s);
    EXPECT_EQ(window->CalendarsListBox->topLevelItemCount(), 0);
    EXPECT_EQ(popupRows(window->ServersPopup),
              (QStringList{u"All Servers"_s, u"Local Files"_s, u"Dav"_s}));
    EXPECT_EQ(popupRows(window->CalendarsPopup),
              (QStringList{u"All Calendars"_s, u"myCal"_s, u"Plan"_s}));
    EXPECT_FALSE(window->DeleteCalButton->isEnabled());
    EXPECT_EQ(window->DeleteCalButton->text(), u"&Delete from Server"_s);
    EXPECT_TRUE(window->PathMsg->text().isEmpty());
    EXPECT_TRUE(window->UpdateButton->isDefault());

    QTest::keyClick(window, Qt::Key_Return); // Update is the default button
    QTreeWidget* list = window->CalendarsListBox;
    // Three local copies and the one file on Dav. The key click returns after the scan, so the
    // rows can be read straight away.
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(window->ScanProgress->value(), window->ScanProgress->maximum());
    // The local Plan belongs to a configuration, while Old and Fresh match none. The remote Plan
    // has a configuration too, but one that does not publish there.
    EXPECT_EQ(listRows(list, 3),
              (QStringList{u"Unknown"_s, u"Unknown"_s, u"Manual - done"_s, u"Orphaned"_s}));
    // Every third row light blue.
    EXPECT_EQ(list->topLevelItem(0)->background(2).color(), QColor(230, 230, 255));
    EXPECT_EQ(list->topLevelItem(1)->background(2).color(), QColor(250, 250, 250));
    EXPECT_EQ(list->topLevelItem(3)->background(2).color(), QColor(230, 230, 255));

    // By date: the publish dates, and the file's own time for a head without one.
    window->CalendarsListBox->header()->sectionClicked(4);
    // Old has 3'700'000'000, Plan on Dav 3'800'000'000 and the local Plan 3'900'000'000. Fresh has
    // no number in its head, and its file time is expected between the last two.
    EXPECT_EQ(listRows(list, 1), (QStringList{u"Old"_s, u"Plan"_s, u"Fresh"_s, u"Plan"_s}));
    EXPECT_EQ(listRows(list, 0),
              (QStringList{u"Local File"_s, u"Dav"_s, u"Local File"_s, u"Local File"_s}));
    // Row 0 must be blue after the sort as well, whichever calendar has moved there.
    EXPECT_EQ(list->topLevelItem(0)->background(0).color(), QColor(230, 230, 255));

    QTreeWidgetItem* local = rowOf(u"Local File"_s, u"Old"_s);
    ASSERT_NE(local, nullptr);
    list->setCurrentItem(local);
    EXPECT_EQ(window->DeleteCalButton->text(), u"&Delete local file"_s);
    EXPECT_EQ(window->ScanMsg->text(), u"Not all servers support remote deletions.  If Delete "
                                       "fails, you should login and do it manually."_s);
    EXPECT_EQ(window->PathMsg->text(), main->state().g_myLocalCalFolder + u"/Old.ics"_s);

    QTreeWidgetItem* orphan = rowOf(u"Dav"_s, u"Plan"_s);
    ASSERT_NE(orphan, nullptr);
    list->setCurrentItem(orphan);
    // The caption now has a small "server", while the button without a selection said "Server";
    // both are compared letter by letter.
    EXPECT_EQ(window->DeleteCalButton->text(), u"&Delete from server"_s);
    EXPECT_TRUE(window->DeleteCalButton->isEnabled());
    EXPECT_EQ(window->PathMsg->text(), server.url(u"/dav/cal/Plan.ics"_s));

    // Cancel sends nothing and leaves the button disabled until the selection changes.
    presenter.answers = {0};
    window->DeleteCalButton->click();
    EXPECT_FALSE(window->DeleteCalButton->isEnabled());
    EXPECT_NE(rowOf(u"Dav"_s, u"Plan"_s), nullptr);

    // The row is still selected after the cancel, and selecting it again would change nothing and
    // send no signal. Clearing first makes the next line a real change, which enables the button
    // again.
    list->clearSelection();
    list->setCurrentItem(rowOf(u"Dav"_s, u"Plan"_s));
    presenter.answers = {1};
    window->DeleteCalButton->click();
    EXPECT_EQ(presenter.alerts.last().message, u"Delete calendar \"Plan\" from server \"Dav?\""_s);
    EXPECT_EQ(rowOf(u"Dav"_s, u"Plan"_s), nullptr);
    // A vanished row is not enough: the file must be gone from the server's disk, while the local
    // copy of the same name stays listed.
    EXPECT_FALSE(QFile::exists(server.documentRoot() + u"/dav/cal/Plan.ics"_s));
    EXPECT_NE(rowOf(u"Local File"_s, u"Plan"_s), nullptr);
    EXPECT_TRUE(window->StatusText->text().isEmpty());
    // No other row takes the deleted one's place: a second Delete needs a row the user chose.
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(window->DeleteCalButton->isEnabled());
    EXPECT_TRUE(window->PathMsg->text().isEmpty());

    // Choosing a filter makes Update the default button again.
    window->ServersPopup->setCurrentIndex(1);
    // QComboBox sends activated for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit window->ServersPopup->activated(1);
    EXPECT_TRUE(window->UpdateButton->isDefault());
    EXPECT_EQ(window->ScanProgress->value(), 0);

    QSignalSpy done(window.data(), &CalScanDrawer::doneClicked);
    window->DoneButton->click();
    EXPECT_EQ(done.count(), 1);
    window->close();
    // No event loop is running here to carry out the deferred deletion, so it is delivered by hand
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace

namespace {

// Closing the window while the scan waits on a silent server must not pull its sockets out from
// under the wait: the scan ends, and the window goes once the wait has returned.
TEST_F(CalScanDrawerTest, ClosingDuringAScanEndsItAndTheWindowGoesAfterwards)
{
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    const DictPtr record = PlistDict::create();
    record->set(u"URL"_s, silent.url(u"/dav/"_s));
    record->set(u"userName"_s, QString());
    main->preferences().g_preferencesDict->dict(u"servers"_s)->set(u"Mute"_s, record);
    // Refreshes the popup first: on a popup that cannot be edited, setCurrentText selects nothing
    // when the text is not among its rows.
    window->Event_Activate();
    window->ServersPopup->setCurrentText(u"Mute"_s);

    // Must be set before the click, which does not return until the scan ends. The timer fires
    // after 300 ms, inside the scan's own wait.
    QTimer::singleShot(300, window, [this] { window->close(); });
    window->UpdateButton->click();

    // Hidden but not yet deleted: the object has to outlive the scan that was running in it.
    EXPECT_FALSE(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace

namespace {

// The button that started a scan stops it; a server that could not be listed keeps a row that
// says why and cannot be deleted.
TEST_F(CalScanDrawerTest, UpdateTurnsIntoCancelAndAFailedServerKeepsItsReason)
{
    FaultServer silent(FaultServer::Mode::NeverAnswer);
    FaultServer refusing(FaultServer::Mode::Answer, 403);
    const auto addServer = [this](const QString& name, const QString& url) {
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, url);
        record->set(u"userName"_s, QString());
        main->preferences().g_preferencesDict->dict(u"servers"_s)->set(name, record);
    };
    addServer(u"Mute"_s, silent.url(u"/dav/"_s));
    window->Event_Activate();
    window->ServersPopup->setCurrentText(u"Mute"_s);
    QString during;
    // Runs in the middle of the outer click below, so the caption is read while the scan waits.
    // The inner click reaches the same button, which now cancels.
    QTimer::singleShot(300, window, [&] {
        during = window->UpdateButton->text();
        window->UpdateButton->click();
    });
    window->UpdateButton->click();
    EXPECT_EQ(during, u"&Cancel"_s);
    EXPECT_EQ(window->UpdateButton->text(), u"&Update"_s);
    EXPECT_EQ(window->StatusText->text(), u"Scan cancelled"_s);

    addServer(u"Closed"_s, refusing.url(u"/dav/"_s));
    window->Event_Activate();
    window->ServersPopup->setCurrentText(u"Closed"_s);
    window->UpdateButton->click();
    // Mute is still registered, but the popup limits the scan to Closed, hence one row.
    ASSERT_EQ(window->CalendarsListBox->topLevelItemCount(), 1);
    EXPECT_EQ(listRows(window->CalendarsListBox, 3), QStringList{u"Not listed"_s});
    window->CalendarsListBox->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(window->DeleteCalButton->isEnabled());
    // PathMsg shows a path or address for rows that were listed; here it gives the reason, with
    // the 403 that the refusing server was set to answer.
    EXPECT_TRUE(window->PathMsg->text().startsWith(u"Failure (403) on \"Closed\": no permission"_s))
        << qPrintable(window->PathMsg->text());
}

} // namespace
