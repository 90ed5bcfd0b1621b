/*
 * Tests the server tab of the main window with simulated mouse and key events: adding, renaming
 * and removing servers, and handing their addresses to browser, clipboard and mail. have() writes
 * servers into the controller's preferences and refreshes the list, the click helpers turn a name
 * and a column into a point in the list's viewport, and names() and savedServers() read back what
 * is shown and what was saved. Dialogs block the click that opens them, so their handlers are
 * queued with playModals beforehand and expectModalsPlayed follows. Sharing works on the selected
 * server, so a row is clicked first.
 */
#include "window_fixture.h"

#include "ui/url_catcher.h"

#include "ui/server_dialog.h"
#include "ui/server_list_widget.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// Fixture for a window with its server tab in front. The helpers are const because they change the
// window and its controller, not the fixture itself.
struct ServersTab : WindowFixture
{
    // Tab 1 must be in front before any row is clicked: the helpers compute real positions in the
    // list, which need it laid out and visible.
    ServersTab() { window->Tabs->setCurrentIndex(1); }

    ServerListWidget& list() const { return *window->ServersListBox; }

    // Servers in the preferences, as earlier runs left them; the list shows them.
    void have(const QList<std::pair<QString, bool>>& servers) const
    {
        // Starts from an empty dictionary, so the given servers replace whatever was there. The
        // pair {"web", true} becomes a record whose URL ends in "/web/" and whose doesHTML is
        // true.
        const DictPtr dict = PlistDict::create();
        for (const auto& [name, html] : servers) {
            const DictPtr record = PlistDict::create();
            record->set(u"URL"_s, QString(u"https://dav.example.org/"_s + name + u'/'));
            record->set(u"userName"_s, u"me"_s);
            record->set(u"ServerHeader"_s, u"lighttpd"_s);
            record->set(u"doesHTML"_s, html);
            dict->set(name, record);
        }
        // The new dictionary has to be in place before the other two calls, and ShowServers comes
        // last so that the list is filled from it.
        window->controller().preferences().g_preferencesDict->set(u"servers"_s, dict);
        window->controller().preferences().SyncPreferences();
        window->controller().servers().ShowServers();
    }

    // Middle of a cell in viewport coordinates, which is where an item view takes its mouse
    // events. A column that starts at 30 and is 100 wide gives x = 30 + 100 / 2 = 80; y is the
    // middle of the row. For an unknown name the failure is recorded and an empty rectangle stands
    // in, so that no null item is used. An ASSERT would not compile in a function that returns a
    // value.
    QPoint cellCentre(const QString& name, int column) const
    {
        QTreeWidgetItem* item = list().itemForName(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        const QRect row = item ? list().visualItemRect(item) : QRect();
        return {list().header()->sectionViewportPosition(column) +
                    list().header()->sectionSize(column) / 2,
                row.center().y()};
    }
    // As a mouse does it: the first click's press, then the double click.
    void doubleClick(const QString& name) const
    {
        const QPoint at = cellCentre(name, ServerListWidget::kNameColumn);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, at);
    }
    void click(const QString& name, int column) const
    {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, cellCentre(name, column));
        QCoreApplication::processEvents(); // a check is handled after its own change
    }
    // Names in the order of the list's rows, so comparing them checks the sorting as well.
    QStringList names() const
    {
        QStringList shown;
        for (const ServerRow& row : list().rows())
            shown << row.name;
        return shown;
    }
    // Goes through savedPrefs instead of the controller's dictionary that have() fills, so a
    // change that was never saved shows up here.
    DictPtr savedServers() const { return savedPrefs().dict(u"servers"_s); }
};

// The path through three dialogs: a URL without its last slash, the alert about it, and the first
// dialog again with the entry kept for correction.
TEST_F(ServersTab, NewTriesAgainAfterAUrlWithoutSlash)
{
    // The test enters a password that ends up in the keychain, so it runs just where the variable
    // announces a private one.
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    const QString url = u"http://localhost:9/widget-test"_s;
    // Handlers are taken in the order of the dialogs. Each cast relies on the class name given
    // beside it, so a changed name and its cast have to change together.
    playModals({
        {"WebDavDialog",
         [&](QWidget* w) {
             auto* dialog = static_cast<WebDavDialog*>(w);
             EXPECT_EQ(dialog->CreateButton->text(), u"Create"_s);
             EXPECT_FALSE(dialog->CreateButton->isEnabled());
             QTest::keyClicks(dialog->URLEdit, url);
             QTest::keyClicks(dialog->AccountEdit, u"me"_s);
             QTest::keyClicks(dialog->PwEdit, u"pw"_s);
             dialog->CreateButton->click();
         }},
        {"AlertDialog",
         [](QWidget* w) {
             auto* alert = static_cast<AlertDialog*>(w);
             EXPECT_EQ(alert->MsgText->text(), u"The URL must end with '/'."_s);
             alert->OkayButton->click(); // "Try Again"
         }},
        {"WebDavDialog",
         [&](QWidget* w) {
             auto* dialog = static_cast<WebDavDialog*>(w);
             // The refused URL is still there, but Create stays disabled until it is corrected.
             EXPECT_EQ(dialog->URLEdit->toPlainText(), url);
             EXPECT_FALSE(dialog->CreateButton->isEnabled());
             // Typed keys go in at the cursor, and the slash belongs after the last character.
             // Account and password are not typed again, yet Create is enabled after this one key.
             dialog->URLEdit->moveCursor(QTextCursor::End);
             QTest::keyClicks(dialog->URLEdit, u"/"_s);
             EXPECT_TRUE(dialog->CreateButton->isEnabled());
             dialog->CreateButton->click();
         }},
    });
    window->AddServerButton->click();
    expectModalsPlayed();

    // New servers are numbered with a hyphen, "Untitled-1", whereas a new configuration gets an
    // underscore, "Untitled_1".
    EXPECT_EQ(names(), QStringList{u"Untitled-1"_s});
    // What happened, not a bare "Done" (http: no certificate to check afterwards).
    EXPECT_EQ(window->StatusText->text(), u"Server 'Untitled-1' added"_s);
    const DictPtr saved = savedServers()->dict(u"Untitled-1"_s);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->value(u"URL"_s).toString(), url + u'/');
    // The password went to the keychain only.
    EXPECT_FALSE(readFile(home.prefsFile()).contains("pw<"));
}

// URLEdit is a text field of several lines, where Return would normally insert a line break. Here
// it must confirm the dialog, or do nothing while the entries are incomplete.
TEST_F(ServersTab, ReturnConfirmsTheDialogAndNeverBreaksTheUrl)
{
    if (!qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING"))
        GTEST_SKIP() << "needs the private keyring of scripts/with-keyring.sh";
    const QString url = u"http://localhost:9/keys/"_s;
    playModals({{"WebDavDialog", [&](QWidget* w) {
                     auto* dialog = static_cast<WebDavDialog*>(w);
                     // Its designed width: no caption in the desktop font needs more.
                     EXPECT_EQ(dialog->width(), 515);
                     // Nothing to confirm yet: Return does nothing at all.
                     QTest::keyClick(dialog->URLEdit, Qt::Key_Return);
                     EXPECT_TRUE(dialog->URLEdit->toPlainText().isEmpty());
                     EXPECT_TRUE(dialog->isVisible());
                     QTest::keyClicks(dialog->URLEdit, url);
                     QTest::keyClicks(dialog->AccountEdit, u"me"_s);
                     QTest::keyClicks(dialog->PwEdit, u"pw"_s);
                     // Key_Enter is the keypad's key, a different code from the Key_Return tried
                     // above; both must be kept out of the text.
                     QTest::keyClick(dialog->URLEdit, Qt::Key_Enter);
                     EXPECT_EQ(dialog->URLEdit->toPlainText(), url);
                     if (dialog->isVisible()) { // not confirmed: ended here, not by a timeout
                         ADD_FAILURE() << "Return did not confirm the dialog";
                         dialog->CancelButton->click();
                     }
                 }}});
    window->AddServerButton->click();
    expectModalsPlayed();
    ASSERT_EQ(names(), QStringList{u"Untitled-1"_s});
    // The saved URL equals the typed one exactly, so no line break came with it.
    EXPECT_EQ(savedServers()->dict(u"Untitled-1"_s)->value(u"URL"_s).toString(), url);
}

// Covers three outcomes of an edit in the list: not allowed for .Mac, accepted for a new name, and
// refused for a name that is taken.
TEST_F(ServersTab, DoubleClickRenamesInPlace)
{
    have({{u"home"_s, false}, {u"work"_s, false}, {u".Mac"_s, false}});
    doubleClick(u".Mac"_s);
    // .Mac keeps its name: no editor opens.
    EXPECT_EQ(list().viewport()->findChild<QLineEdit*>(), nullptr);

    doubleClick(u"home"_s);
    // The editor for a cell is created as a child of the viewport while the edit lasts, so finding
    // one means that editing has begun.
    auto* editor = list().viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Without the selection the typed text would be added to the old name instead of replacing it.
    editor->selectAll();
    QTest::keyClicks(editor, u"cottage"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename is handled after the edit's own change, however slow the machine.
    const QStringList renamed{u".Mac"_s, u"cottage"_s, u"work"_s};
    EXPECT_TRUE(QTest::qWaitFor([&] { return names() == renamed; }, 5000));
    EXPECT_TRUE(savedServers()->contains(u"cottage"_s));
    EXPECT_FALSE(savedServers()->contains(u"home"_s));
    // The selection follows the server to its new name.
    EXPECT_EQ(list().selectedName(), u"cottage"_s);

    // Another server's name, in other letter case, is refused and the cell shows the old name.
    doubleClick(u"work"_s);
    editor = list().viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, u"COTTAGE"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    // The message quotes the name as typed, "COTTAGE", although the server it collides with is
    // "cottage". Waiting for it also makes sure that the refusal has been handled before the names
    // are compared.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->StatusText->text() == u"Server 'COTTAGE' already exists"_s; }, 5000));
    EXPECT_EQ(names(), renamed);
}

// The same removal is tried twice, first with the server ticked for myCal and then without the
// tick.
TEST_F(ServersTab, RemoveRefusesWhileInUseThenRemovesOnceUnticked)
{
    have({{u"home"_s, false}, {u"work"_s, false}});
    // A click in the check column ticks the server for the current configuration, which is
    // recorded under selectedServers. Selecting the row is a separate click in the name column.
    click(u"home"_s, ServerListWidget::kCheckColumn);
    EXPECT_TRUE(savedConfiguration(u"myCal"_s)->dict(u"selectedServers"_s)->contains(u"home"_s));
    click(u"home"_s, ServerListWidget::kNameColumn);
    ASSERT_TRUE(window->RemoveServerButton->isEnabled());

    // The question comes first and the refusal second, so even a confirmed removal does not go
    // through while a calendar uses the server.
    playModals(
        {{"AlertDialog", [](QWidget* w) { static_cast<AlertDialog*>(w)->OkayButton->click(); }},
         {"AlertDialog", [](QWidget* w) {
              auto* alert = static_cast<AlertDialog*>(w);
              EXPECT_EQ(alert->MsgText->text(),
                        u"Sorry, that server is enabled in calendar \"myCal\""_s);
              alert->OkayButton->click();
          }}});
    window->RemoveServerButton->click();
    expectModalsPlayed();
    EXPECT_EQ(names(), (QStringList{u"home"_s, u"work"_s}));

    // The second click on the same box takes the tick away again.
    click(u"home"_s, ServerListWidget::kCheckColumn);
    click(u"home"_s, ServerListWidget::kNameColumn);
    // Then whether its password goes too: kept here.
    playModals(
        {{"AlertDialog", [](QWidget* w) { static_cast<AlertDialog*>(w)->OkayButton->click(); }},
         {"AlertDialog", [](QWidget* w) {
              auto* alert = static_cast<AlertDialog*>(w);
              EXPECT_TRUE(alert->MsgText->text().startsWith(u"Forget the password of "_s))
                  << qPrintable(alert->MsgText->text());
              // Cancel here answers the password question alone; the server is removed all the
              // same.
              alert->CancelButton->click();
          }}});
    window->RemoveServerButton->click();
    expectModalsPlayed();
    EXPECT_EQ(names(), QStringList{u"work"_s});
    EXPECT_FALSE(savedServers()->contains(u"home"_s));
    // Nothing of the removed server stays on show or to share.
    EXPECT_EQ(window->ServerURLText->text(), u"Base URL:"_s);
    EXPECT_FALSE(window->CopyWebLocButton->isEnabled());
}

TEST_F(ServersTab, SharingHandsTheAddressesOn)
{
    have({{u"web"_s, true}, {u"plain"_s, false}});
    // Takes the https and mailto addresses the window opens and keeps them in order, so that no
    // browser or mail program is needed.
    UrlCatcher catcher({u"https"_s, u"mailto"_s});

    click(u"plain"_s, ServerListWidget::kNameColumn);
    // Without HTML there is no page to view, but the invitation can still be sent.
    EXPECT_FALSE(window->ViewButton->isEnabled());
    EXPECT_TRUE(window->EmailButton->isEnabled());
    EXPECT_EQ(window->ServerPromptText->text(), u"This server does not generate HTML calendars"_s);

    click(u"web"_s, ServerListWidget::kNameColumn);
    EXPECT_EQ(window->ServerURLText->text(), u"Base URL: https://dav.example.org/web/"_s);
    window->CopyURLButton->click();
    // The page address ends in the configuration's name, while the calendar address below has the
    // webcals scheme and adds ".ics".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"https://dav.example.org/web/myCal"_s);
    window->CopyWebLocButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"webcals://dav.example.org/web/myCal.ics"_s);
    EXPECT_EQ(window->StatusText->text(), u"Webloc copied to clipboard"_s);
    window->ViewButton->click();
    window->EmailButton->click();

    // An ASSERT, because the next lines index both entries: the View address first, then the mail.
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0].toString(), u"https://dav.example.org/web/myCal"_s);
    // The body is percent-encoded inside the mailto address and has to be decoded fully before an
    // address can be found in it.
    const QUrlQuery mail(catcher.opened[1]);
    EXPECT_TRUE(mail.queryItemValue(u"Body"_s, QUrl::FullyDecoded)
                    .contains(u"webcals://dav.example.org/web/myCal.ics"_s));

    // Another tab and back: no server selected, nothing to share.
    window->Tabs->setCurrentIndex(0);
    window->Tabs->setCurrentIndex(1);
    EXPECT_TRUE(list().selectedName().isEmpty());
    EXPECT_FALSE(window->CopyWebLocButton->isEnabled());
    EXPECT_FALSE(window->EditServerButton->isEnabled());
    EXPECT_EQ(window->ServerPromptText->text(), u"Dimmed because no server is selected."_s);
}

// Without a program for the address, the status line says what could not be opened and what was
// tried, instead of nothing happening.
TEST_F(ServersTab, SharingWithoutAProgramSaysSo)
{
    have({{u"web"_s, true}});
    click(u"web"_s, ServerListWidget::kNameColumn);
    // The test platform opens nothing, as a desktop without a browser or mail program.
    ASSERT_FALSE(QDesktopServices::openUrl(QUrl(u"https://dav.example.org/"_s)));

    window->ViewButton->click();
    // The browser message names the address that failed, so the user can still copy it; the mail
    // message leaves out the long mailto address.
    EXPECT_EQ(window->StatusText->text(),
              u"Could not open https://dav.example.org/web/myCal: the desktop has no web browser "
              u"set for it (tried its default program for web pages)."_s);
    window->EmailButton->click();
    EXPECT_EQ(window->StatusText->text(),
              u"Could not start the e-mail invitation: the desktop has no mail program set "
              u"(tried its default program for mailto: addresses)."_s);
}

// A status belongs to what the user just did: moving on to another tab or configuration clears it.
TEST_F(ServersTab, StatusesClearWhenTheUserMovesOn)
{
    have({{u"web"_s, true}});
    click(u"web"_s, ServerListWidget::kNameColumn);
    window->CopyURLButton->click();
    EXPECT_EQ(window->StatusText->text(), u"URL copied to clipboard"_s);
    window->Tabs->setCurrentIndex(0);
    EXPECT_TRUE(window->StatusText->text().isEmpty());

    window->Tabs->setCurrentIndex(1);
    // Changing tabs dropped the selection, so the server has to be clicked again before its URL
    // can be copied.
    click(u"web"_s, ServerListWidget::kNameColumn);
    window->CopyURLButton->click();
    // Choosing myCal counts as moving on even though it is already the current configuration.
    choose(u"myCal"_s);
    EXPECT_TRUE(window->StatusText->text().isEmpty());
}

// What the sharing buttons hand on for the selected server, as a user would find it: in the
// browser, on the clipboard (both copies) and in the invitation's body.
struct Shared
{
    QString viewed, url, webLoc, mailBody;
};

// Repeats all the sharing actions for three configuration names in turn, without clicking the
// server again, to catch an address that was kept from an earlier configuration.
TEST_F(ServersTab, SharingFollowsTheCurrentConfiguration)
{
    have({{u"web"_s, true}});
    choose(u"New"_s);
    QTest::keyClick(window->CalendarNameEdit, Qt::Key_Return); // keeps "Untitled_1"
    choose(u"myCal"_s);
    click(u"web"_s, ServerListWidget::kNameColumn);

    // Each call has its own catcher, so opened starts empty. The clipboard is read after each copy
    // because the second copy overwrites the first. The size is checked again before indexing,
    // since EXPECT does not stop and this lambda returns a value, which rules out ASSERT.
    const auto shared = [this] {
        UrlCatcher catcher({u"https"_s, u"mailto"_s});
        Shared got;
        window->CopyURLButton->click();
        got.url = QGuiApplication::clipboard()->text();
        window->CopyWebLocButton->click();
        got.webLoc = QGuiApplication::clipboard()->text();
        window->ViewButton->click();
        window->EmailButton->click();
        EXPECT_EQ(catcher.opened.size(), 2);
        if (catcher.opened.size() == 2) {
            got.viewed = catcher.opened[0].toString();
            got.mailBody =
                QUrlQuery(catcher.opened[1]).queryItemValue(u"Body"_s, QUrl::FullyDecoded);
        }
        return got;
    };
    // For "Trip" the page address ends in "/web/Trip" and the calendar address in "/web/Trip.ics".
    // The trace adds the configuration's name to a failure, as the same checks run three times.
    const auto expectFor = [&](const QString& configuration) {
        SCOPED_TRACE(configuration.toStdString());
        // The selected server must survive the change of configuration; otherwise there would be
        // nothing to share.
        ASSERT_EQ(list().selectedName(), u"web"_s);
        const Shared got = shared();
        const QString web = u"https://dav.example.org/web/"_s + configuration;
        const QString webLoc = u"webcals://dav.example.org/web/"_s + configuration + u".ics"_s;
        EXPECT_EQ(got.viewed, web);
        EXPECT_EQ(got.url, web);
        EXPECT_EQ(got.webLoc, webLoc);
        EXPECT_TRUE(got.mailBody.contains(webLoc)) << got.mailBody.toStdString();
    };
    expectFor(u"myCal"_s);

    choose(u"Untitled_1"_s);
    expectFor(u"Untitled_1"_s);

    // Renaming is an entry of the same popup, spelled with the single ellipsis character rather
    // than three dots. It applies to the current configuration, so Untitled_1 becomes Trip.
    choose(u"Rename\u2026"_s);
    window->CalendarNameEdit->selectAll();
    QTest::keyClicks(window->CalendarNameEdit, u"Trip"_s);
    QTest::keyClick(window->CalendarNameEdit, Qt::Key_Return);
    expectFor(u"Trip"_s);
}

} // namespace
