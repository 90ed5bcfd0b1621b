// dizerud_walkthrough OUTDIR: drives the real windows on a real X display through a user's first
// session on the bundled sample store (add a server, two configurations, publish, the drawer, the
// scan with the deletion of an orphaned file, About) and leaves screenshots in OUTDIR. A step
// that does not find what it expects ends the run with a message and exit status 1, so the run
// doubles as a smoke check of the windows. scripts/walkthrough.sh sets up the display and the
// keyring it needs.

#include "core/tick_clock.h"
#include "session/controller.h"
#include "support/temp_home.h"
#include "support/webdav/lighttpd_server.h"
#include "ui/about_window.h"
#include "ui/alert_dialog.h"
#include "ui/calendar_list_widget.h"
#include "ui/calendars_drawer.h"
#include "ui/fit_check.h"
#include "ui/main_window.h"
#include "ui/server_dialog.h"
#include "ui/server_list_widget.h"
#include "ui/server_scan.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSettleMs = 300;      // lets the X server draw what the windows just showed
constexpr int kStuckModalMs = 8000; // an unexpected modal window is closed after this long
constexpr int kStepWaitMs = 30000;  // the longest a scan or publish may take on loopback

const QString kAccount = u"anne"_s;
const QString kFirstConfiguration = u"Family"_s;
// Also the name of the published file, Office.ics, which later steps look for in the server's
// document root.
const QString kSecondConfiguration = u"Office"_s;

// A step that did not find what it expected.
struct StepFailed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Lets the windows catch up: X events, queued calls, paints.
void settle(int ms = kSettleMs)
{
    QTest::qWait(ms);
}

// The user's part in modal windows. Exceptions cannot cross the event loop a modal window runs,
// so a failure inside one is kept and rethrown by check() once the window has closed.
class ModalPlayer : public QObject
{
public:
    // Polling starts here and not with the first expect(), so an unexpected window is noticed
    // during the whole walk.
    ModalPlayer()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    // Runs act on the next modal window of class className that opens.
    void expect(const char* className, std::function<void(QWidget*)> act)
    {
        // To be called before the click that opens the window, because such a click does not
        // return until the window has closed. Steps are played in the order they were added.
        m_steps.append({className, std::move(act)});
    }

    // Every expected modal window came and was handled without a failure.
    void check()
    {
        // Comes before the look at m_steps because fail() empties that list; the message then
        // tells the real cause.
        if (!m_failure.isEmpty())
            throw StepFailed(m_failure.toStdString());
        if (!m_steps.isEmpty())
            throw StepFailed("a " + std::string(m_steps.constFirst().className) +
                             " window was expected but never opened");
    }

private:
    // className is compared with inherits(), so a window of a derived class is accepted too.
    struct Step
    {
        const char* className;
        std::function<void(QWidget*)> act;
    };

    // Sorts what is on screen into three cases. Without a visible dialog the stuck clock is reset;
    // a dialog of the class that is next in line gets its step; another dialog is given
    // kStuckModalMs to go away before the run is failed.
    void poll()
    {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) {
            m_stuckSince.invalidate();
            return;
        }
        if (!m_steps.isEmpty() && modal->inherits(m_steps.constFirst().className)) {
            m_stuckSince.invalidate();
            // A step may open the next modal window and wait in it: it runs from a timer of its
            // own, as this one does not fire again while its slot runs.
            QTimer::singleShot(0, modal, [this, modal, act = m_steps.takeFirst().act] {
                try {
                    act(modal);
                } catch (const StepFailed& failure) {
                    fail(QString::fromStdString(failure.what()), modal);
                }
            });
            return;
        }
        if (!m_stuckSince.isValid()) {
            // The clock starts at the first sighting. With a poll every 20 ms, the window is
            // closed on the first tick after more than 8000 ms.
            m_stuckSince.start();
        } else if (m_stuckSince.elapsed() > kStuckModalMs) {
            QString text = QString::fromLatin1(modal->metaObject()->className());
            // An alert's class name says little, so its two texts are added to the message.
            if (auto* alert = qobject_cast<AlertDialog*>(modal))
                text += u": "_s + alert->MsgText->text() + u' ' + alert->MsgText2->text();
            fail(u"an unexpected window stayed open: "_s + text, modal);
            m_stuckSince.invalidate();
        }
    }

    void fail(const QString& message, QDialog* modal)
    {
        // The first failure is kept, as later ones may merely follow from it.
        if (m_failure.isEmpty())
            m_failure = message;
        // Without this, the remaining steps would go on acting on windows after the walk has
        // failed. Closing the window lets the blocked click return, and check() then throws.
        m_steps.clear();
        // done() closes even the alert, which ignores Escape.
        modal->done(QDialog::Rejected);
    }

    QTimer m_timer;
    QList<Step> m_steps;
    QString m_failure;
    // Invalid as long as no unexpected window is open.
    QElapsedTimer m_stuckSince;
};

// The message is put together even when the condition holds, so it must not use a pointer that the
// condition tests. Such a pointer gets a require() of its own first.
void require(bool condition, const QString& what)
{
    if (!condition)
        throw StepFailed(what.toStdString());
}

void waitUntil(const std::function<bool()>& done, const QString& what)
{
    // qWaitFor() handles events between its looks at done, so the windows stay alive while the
    // program works.
    require(QTest::qWaitFor(done, kStepWaitMs), u"timed out waiting: "_s + what);
}

// In viewport coordinates, which match what is on screen only if the row is scrolled into view;
// clickCell() sees to that.
QPoint cellCentre(const QTreeWidget& list, QTreeWidgetItem* item, int column)
{
    const QHeaderView* head = list.header();
    return {head->sectionViewportPosition(column) + head->sectionSize(column) / 2,
            list.visualItemRect(item).center().y()};
}

void clickCell(QTreeWidget& list, QTreeWidgetItem* item, int column)
{
    list.scrollToItem(item);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellCentre(list, item, column));
}

// The first row in which all the given pairs of column and text match, or null. Texts are trimmed
// because lists may pad them for display, as the calendar list does with two spaces before a
// title.
QTreeWidgetItem* rowWithText(const QTreeWidget& list, const QList<std::pair<int, QString>>& cells)
{
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list.topLevelItem(i);
        bool all = true;
        for (const auto& [column, text] : cells)
            all = all && item->text(column).trimmed() == text;
        if (all)
            return item;
    }
    return nullptr;
}

// Each step builds on the state the earlier ones left in the window and on the server, such as the
// current configuration, the server's name and the queued publish. The steps therefore cannot be
// reordered or run alone.
class Walkthrough
{
public:
    explicit Walkthrough(QString outDir) : m_outDir(std::move(outDir)) {}

    void run()
    {
        startServer();
        startWindow();
        addServer();
        setUpFirstConfiguration();
        makeSecondConfiguration();
        publishSecond();
        openDrawerAndPublishQueued();
        scanAndDeleteOrphan();
        showAbout();
    }

private:
    void startServer()
    {
        require(LighttpdServer::isInstalled(), u"lighttpd is not installed"_s);
        QString error;
        // The address is not fixed: it is taken from the server once that is running, and later
        // typed into the server dialog.
        require(m_server.start(&error), u"lighttpd did not start: "_s + error);
        m_serverUrl = m_server.url(u"/dav/cal/"_s);
    }

    void startWindow()
    {
        // The bundled sample store, read only; everything the program writes goes to the private
        // home.
        m_home.setEnv("DIZERUD_STORE", QByteArrayLiteral(DIZERUD_SOURCE_DIR "/sample/store"));
        // Reads the environment, so it has to follow setEnv(). That is why the host and the window
        // are made here and not as plain members.
        m_host = std::make_unique<HostServices>(HostServices::fromEnvironment());
        m_window = std::make_unique<MainWindow>(*m_host, m_clock);
        m_window->start();
        // The automatic pass would publish in the middle of a step; this walk publishes by hand.
        m_window->IdleTimer->stop();
        m_window->activateWindow();
        settle();
        require(m_window->CalendarListBox->itemForTitle(u"Home"_s) &&
                    m_window->CalendarListBox->itemForTitle(u"Work"_s),
                u"the sample calendars Home and Work are not listed"_s);
    }

    void addServer()
    {
        m_window->Tabs->setCurrentIndex(1);
        // Registered before AddServerButton is clicked, as the click waits in the dialog. The cast
        // is sound because the step runs just for a window whose class name matched.
        m_modals.expect("WebDavDialog", [this](QWidget* w) {
            auto* dialog = static_cast<WebDavDialog*>(w);
            QTest::keyClicks(dialog->URLEdit, m_serverUrl);
            QTest::keyClicks(dialog->AccountEdit, kAccount);
            QTest::keyClicks(dialog->PwEdit, m_password);
            require(dialog->CreateButton->isEnabled(), u"Create stays dimmed"_s);
            // Taken while the dialog is still filled in and open; the Create click that follows
            // closes it.
            shoot(u"server-dialog.png"_s, {dialog});
            dialog->CreateButton->click();
        });
        m_window->AddServerButton->click();
        m_modals.check();
        settle();
        const QList<ServerRow> rows = m_window->ServersListBox->rows();
        require(rows.size() == 1, u"the new server is not listed"_s);
        // The program chooses the name, nobody types it, so it is read from the list. Later steps
        // find the server by it.
        m_serverName = rows.constFirst().name;
    }

    // Popup rows are chosen as the user does: the row is shown and its activation reported.
    void choose(const QString& text)
    {
        QComboBox* popup = m_window->CalendarNamePopupMenu;
        // findText() gives -1 for an unknown text.
        const int row = popup->findText(text);
        require(row >= 0, u"no popup row "_s + text);
        popup->setCurrentIndex(row);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // it is sent by hand.
        emit popup->activated(row);
        settle(50);
    }

    // Types name into the configuration name field the popup opened, ending with Return.
    void typeName(const QString& name)
    {
        QLineEdit* edit = m_window->CalendarNameEdit;
        require(edit->isVisible(), u"the name field did not open"_s);
        // With the old name selected, the first key typed replaces it instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
        settle(50);
        require(m_window->CalendarNamePopupMenu->currentText() == name,
                u"the configuration is not named "_s + name);
    }

    void tickCalendar(const QString& title)
    {
        m_window->Tabs->setCurrentIndex(0);
        CalendarListWidget& list = *m_window->CalendarListBox;
        QTreeWidgetItem* item = list.itemForTitle(title);
        require(item != nullptr, u"no calendar "_s + title);
        clickCell(list, item, CalendarList::kCheckColumn);
        // Looked up afresh, since an item pointer from before the click would be stale if the list
        // had refilled itself.
        item = list.itemForTitle(title);
        require(item && item->checkState(CalendarList::kCheckColumn) == Qt::Checked,
                u"calendar "_s + title + u" did not take the tick"_s);
    }

    // Clicks the server's check ("E") column until it shows checked.
    void setServerEnabled(bool enabled)
    {
        // A single click flips the box, so the call succeeds only if the box showed the opposite
        // of enabled before.
        m_window->Tabs->setCurrentIndex(1);
        ServerListWidget& list = *m_window->ServersListBox;
        QTreeWidgetItem* item = list.itemForName(m_serverName);
        require(item != nullptr, u"server "_s + m_serverName + u" is not listed"_s);
        clickCell(list, item, ServerListWidget::kCheckColumn);
        settle(50);
        item = list.itemForName(m_serverName);
        const Qt::CheckState wanted = enabled ? Qt::Checked : Qt::Unchecked;
        require(item && item->checkState(ServerListWidget::kCheckColumn) == wanted,
                u"the server's E column did not change"_s);
    }

    void selectServer()
    {
        ServerListWidget& list = *m_window->ServersListBox;
        // The name column selects the row without flipping the check that setServerEnabled() has
        // set. The Servers tab must be in front already.
        clickCell(list, list.itemForName(m_serverName), ServerListWidget::kNameColumn);
        settle(50);
        require(m_window->ServerURLText->text().contains(m_serverUrl),
                u"the Servers tab does not show the server's address"_s);
    }

    void setUpFirstConfiguration()
    {
        // Renames the configuration the program started with, so that no unnamed third one turns
        // up in the drawer or the scan.
        choose(u"Rename\u2026"_s);
        typeName(kFirstConfiguration);
        tickCalendar(u"Home"_s);
        tickCalendar(u"Work"_s);
        // Comes before the Auto publish click: that box is disabled as long as the configuration
        // has no destination.
        setServerEnabled(true);
        m_window->Tabs->setCurrentIndex(0);
        // Published automatically: queued until Publish All Queued, the drawer's button.
        m_window->AutoCheckbox->click();
        require(m_window->AutoCheckbox->isChecked(), u"Auto publish did not stay on"_s);

        m_window->Tabs->setCurrentIndex(1);
        selectServer();
        settle();
        shoot(u"servers-tab.png"_s, {m_window.get()});
    }

    void makeSecondConfiguration()
    {
        // The new configuration becomes the current one, which publishSecond() relies on. Auto
        // publish is left off, and so the scan later calls it "Manual - done".
        choose(u"New"_s);
        typeName(kSecondConfiguration);
        tickCalendar(u"Work"_s);
        setServerEnabled(true);
        m_window->Tabs->setCurrentIndex(0);
    }

    void waitForPublishEnd(const QString& what)
    {
        Main& main = m_window->controller();
        // Counts on the click having set g_updateInProgress before it returned; a flag raised
        // later would let the wait end at once.
        waitUntil([&main] { return !main.flags().g_updateInProgress; }, what);
        settle();
    }

    QString statusOf(const QString& name)
    {
        return statusText(m_window->controller().autoPublisher().GetCalendarStatus(name));
    }

    void publishSecond()
    {
        require(m_window->PublishButton->isEnabled(), u"Publish Now is dimmed"_s);
        m_window->PublishButton->click();
        waitForPublishEnd(u"the publish of "_s + kSecondConfiguration);
        // Looks in the server's own folder, so the upload is proved independently of the status
        // the program reports, which is checked next.
        require(QFile::exists(m_server.documentRoot() + u"/dav/cal/"_s + kSecondConfiguration +
                              u".ics"_s),
                u"the server did not receive "_s + kSecondConfiguration + u".ics"_s);
        require(statusOf(kSecondConfiguration) == u"Done"_s,
                kSecondConfiguration + u" is not Done but "_s + statusOf(kSecondConfiguration));
    }

    CalendarsDrawer* openDrawer()
    {
        // The button toggles the drawer: this click opens it, and a second one at the end of
        // openDrawerAndPublishQueued() closes it.
        m_window->ShowConfigsButton->click();
        settle();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* drawer = qobject_cast<CalendarsDrawer*>(w); drawer && drawer->isVisible())
                return drawer;
        }
        throw StepFailed("the configurations drawer did not open");
    }

    void openDrawerAndPublishQueued()
    {
        CalendarsDrawer* drawer = openDrawer();
        QTreeWidget& list = *drawer->CalsListBox;
        // Column 1 holds the configuration's name and column 2 its status. The first configuration
        // is still Queued because publishSecond() published just the current one.
        QTreeWidgetItem* first = rowWithText(list, {{1, kFirstConfiguration}});
        require(first && first->text(2) == u"Queued"_s,
                kFirstConfiguration + u" is not listed as Queued in the drawer"_s);
        require(drawer->PublishAllButton->isEnabled(), u"Publish All Queued is dimmed"_s);
        drawer->PublishAllButton->click();
        waitForPublishEnd(u"Publish All Queued"_s);
        for (const QString& name : {kFirstConfiguration, kSecondConfiguration}) {
            // The rows are fetched again after the publish instead of reusing first, which may not
            // outlive a refill of the list.
            QTreeWidgetItem* row = rowWithText(list, {{1, name}});
            require(row && row->text(2) == u"Done"_s,
                    name + u" is not Done in the drawer after Publish All Queued"_s);
        }
        list.setCurrentItem(rowWithText(list, {{1, kFirstConfiguration}}));
        settle();
        shoot(u"drawer.png"_s, {drawer, m_window.get()});
        m_window->ShowConfigsButton->click();
        settle(50);
    }

    CalScanDrawer* openScanWindow()
    {
        m_window->ShowCalScanButton->click();
        settle();
        CalScanDrawer* scan = m_window->scanWindow();
        require(scan && scan->isVisible(), u"the scan window did not open"_s);
        // Beside the main window rather than over it.
        const QRect main = m_window->frameGeometry();
        // Pictures are cut from the screen itself, so a window lying over another would hide part
        // of it.
        scan->move(main.right() + 10, main.top());
        settle();
        return scan;
    }

    void update(CalScanDrawer& scan)
    {
        scan.UpdateButton->click();
        // The button is disabled while a scan runs; its return to enabled marks the end.
        waitUntil([&scan] { return scan.UpdateButton->isEnabled(); }, u"the scan"_s);
        settle();
    }

    void scanAndDeleteOrphan()
    {
        // The second configuration stops publishing to the server: its file there is orphaned.
        choose(kSecondConfiguration);
        // Office.ics stays on the server while no configuration publishes it there any more, and
        // this is what the scan reports as Orphaned.
        setServerEnabled(false);
        m_window->Tabs->setCurrentIndex(0);

        QPointer<CalScanDrawer> scan = openScanWindow();
        update(*scan);
        QTreeWidget& list = *scan->CalendarsListBox;
        // Both configurations appear twice, on the server and as a local file. Giving up the
        // server changes just the server row of the second one; its local row keeps its publishing
        // status.
        const struct
        {
            QString server, calendar, status;
        } expected[] = {
            {m_serverName, kFirstConfiguration, u"Auto"_s},
            {m_serverName, kSecondConfiguration, u"Orphaned"_s},
            {u"Local File"_s, kFirstConfiguration, u"Auto"_s},
            {u"Local File"_s, kSecondConfiguration, u"Manual - done"_s},
        };
        for (const auto& row : expected) {
            QTreeWidgetItem* item = rowWithText(list, {{0, row.server}, {1, row.calendar}});
            // A separate check, because the message of the next one reads item->text(3) even when
            // the status is right.
            require(item != nullptr, u"no scan row for "_s + row.server + u' ' + row.calendar);
            require(item->text(3) == row.status, u"scan row "_s + row.server + u' ' + row.calendar +
                                                     u" shows \""_s + item->text(3) +
                                                     u"\", not "_s + row.status);
        }
        QTreeWidgetItem* orphan = rowWithText(list, {{0, m_serverName}, {1, kSecondConfiguration}});
        require(orphan != nullptr, u"no orphaned row"_s);
        // Selects the row, which is what enables the Delete button checked below.
        clickCell(list, orphan, 1);
        settle();
        require(scan->DeleteCalButton->isEnabled(), u"Delete from server is dimmed"_s);
        shoot(u"scan-window.png"_s, {scan.data()});

        m_modals.expect("AlertDialog", [this](QWidget* w) {
            auto* alert = static_cast<AlertDialog*>(w);
            // OK is clicked only after the question has proved to be the expected one, so a
            // different alert is never confirmed.
            require(alert->MsgText->text().startsWith(u"Delete calendar"_s),
                    u"unexpected question: "_s + alert->MsgText->text());
            settle();
            shoot(u"delete-alert.png"_s, {alert});
            alert->OkayButton->click();
        });
        scan->DeleteCalButton->click();
        m_modals.check();
        // The deletion goes on after the alert has closed, so the row may take a moment to
        // disappear.
        waitUntil(
            [&] {
                return !rowWithText(list, {{0, m_serverName}, {1, kSecondConfiguration}});
            },
            u"the orphaned row to go"_s);
        // The row going away shows what the program believes; this looks for the file in the
        // server's folder.
        require(!QFile::exists(m_server.documentRoot() + u"/dav/cal/"_s + kSecondConfiguration +
                               u".ics"_s),
                u"the orphaned file is still on the server"_s);
        m_window->ShowCalScanButton->click();
        settle(50);
    }

    void showAbout()
    {
        auto* action = m_window->findChild<QAction*>(u"About"_s);
        require(action != nullptr, u"no About menu command"_s);
        action->trigger();
        settle();
        AboutWindow* about = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The window is found by its type among the visible top-level widgets.
            if (auto* found = qobject_cast<AboutWindow*>(w); found && found->isVisible())
                about = found;
        }
        require(about != nullptr, u"the About window did not open"_s);
        // Just the beginning is compared, as the version and the state of the update check follow.
        require(about->AboutText->text().startsWith(u"This is Dizerud version"_s),
                u"About shows "_s + about->AboutText->text());
        shoot(u"about.png"_s, {about});
        about->close();
    }

    // The screen as the X server shows it, cut to the windows; a window with a text cut off
    // fails the step.
    void shoot(const QString& file, const QList<QWidget*>& windows)
    {
        settle();
        QRect area;
        for (QWidget* shown : windows) {
            // Starts from a null rectangle, whose union with a frame is that frame. For the drawer
            // picture it grows to cover the drawer and the main window.
            area = area.united(shown->frameGeometry());
            const QStringList clipped = FitCheck::clippedTexts(*shown);
            // Stands before the grab, so a window with clipped text leaves no picture of this
            // step.
            require(clipped.isEmpty(), file + u": "_s + clipped.join(u"; "_s));
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        // A part of a window beyond the screen's edge has no pixels to grab and is cut away.
        const QRect cut = area.intersected(screen->geometry());
        // Window id 0 means the whole screen, so the picture includes the window frames and
        // whatever lies on top, which rendering the widgets would not show.
        const QPixmap picture = screen->grabWindow(0, cut.x(), cut.y(), cut.width(), cut.height());
        const QString path = m_outDir + u'/' + file;
        require(!picture.isNull() && picture.save(path), u"could not write "_s + path);
        std::printf("wrote %s\n", qPrintable(path));
    }

    const QString m_outDir;
    // A fresh password for the throw-away server of each run.
    const QString m_password =
        QString::number(QRandomGenerator::system()->generate64(), 36) + u"-Pw"_s;
    TempHome m_home;
    // Takes m_password in its initializer, so the password has to be declared above it.
    LighttpdServer m_server{kAccount, m_password};
    QString m_serverUrl;
    QString m_serverName;
    SystemTickClock m_clock;
    std::unique_ptr<HostServices> m_host;
    // Declared after the home, clock and host and so destroyed before them. Null until
    // startWindow() has run.
    std::unique_ptr<MainWindow> m_window;
    ModalPlayer m_modals;
};

void useDarkPalette()
{
    // Fusion draws from the palette, whereas a platform's own style may ignore parts of it.
    QApplication::setStyle(u"Fusion"_s);
    QPalette dark;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // setColor() without a group sets the colour for all groups, so the greys for disabled text
    // have to come after the general colours.
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    QApplication::setPalette(dark);
}

} // namespace

// Exits with 0 after a complete walk, 1 when a step failed and 2 when the run could not begin:
// wrong arguments, another platform plugin or an output directory that cannot be made.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    if (QGuiApplication::platformName() != u"xcb"_s) {
        std::fprintf(stderr, "dizerud_walkthrough needs a real X display (QT_QPA_PLATFORM=xcb)\n");
        return 2;
    }
    // The desktop to play on: DIZERUD_WALK_FONT ("family,points") and DIZERUD_WALK_DARK=1 for a
    // dark palette, as a user's desktop may set them.
    if (const QStringList font = qEnvironmentVariable("DIZERUD_WALK_FONT").split(u',');
        font.size() == 2)
        QApplication::setFont(QFont(font.at(0), font.at(1).toInt()));
    // Palette and font are set before a window exists, so all of them are built with the chosen
    // look.
    if (qEnvironmentVariableIntValue("DIZERUD_WALK_DARK") == 1)
        useDarkPalette();
    // Made absolute here, so the path of the pictures does not depend on a later change of the
    // working directory.
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // mkpath() also succeeds if the directory exists already, so a second run can use the same
    // one.
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 2;
    }
    try {
        Walkthrough walk(outDir);
        walk.run();
    } catch (const StepFailed& failure) {
        // By now unwinding has destroyed walk, and with it the window, the server and the private
        // home.
        std::fprintf(stderr, "walk-through failed: %s\n", failure.what());
        return 1;
    }
    std::printf("walk-through done\n");
    return 0;
}
