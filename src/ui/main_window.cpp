/*
 * Builds the main window in code and joins its widgets to the logic held in m_main. Clicks, menu
 * commands and timer ticks go to one of m_main's parts; answers come back as a return value that
 * is drawn at once, or through the window's view methods, which set the widgets. The constructor
 * makes the controls, then m_main, then the connections, and start() must follow to set the views,
 * run the opening event, create the drawer and show the window. Until then m_drawer is null and
 * m_started false, which the event handlers test. m_naming is true while a calendar name is being
 * edited and keeps the start and end of an edit paired.
 */
#include "ui/main_window.h"

#include "core/tick_clock.h"
#include "session/controller.h"
#include "sources/store_settings.h"
#include "ui/about_window.h"
#include "ui/alert_dialog.h"
#include "ui/app_icon.h"
#include "ui/calendar_list_widget.h"
#include "ui/calendars_drawer.h"
#include "ui/server_dialog.h"
#include "ui/server_list_widget.h"
#include "ui/server_scan.h"
#include "ui/stores_dialog.h"
#include "ui/text_room.h"
#include "ui/turning_arrows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Point size of the small captions. The legend and the four sharing buttons go one below it, to 9.
constexpr int kSmallPoints = 10;

// Works on a copy, so family and weight stay those of the base font. The size is in points, not
// pixels, so the text follows the desktop's resolution.
QFont pointFont(const QFont& base, int points)
{
    QFont f = base;
    f.setPointSize(points);
    return f;
}

// The plain text format stays with the label, so texts set later are shown as typed too. With
// QLabel's own default, a server name containing "<b>" could be taken for markup.
QLabel* makeLabel(const QString& text, QWidget* parent, bool small, bool wrapped = false)
{
    auto* label = wrapped ? new WrappedLabel(text, parent) : new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (small)
        label->setFont(pointFont(label->font(), kSmallPoints));
    return label;
}

QFrame* makeSeparator(const QString& name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent, bool small)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    if (small)
        button->setFont(pointFont(button->font(), kSmallPoints));
    return button;
}

QCheckBox* makeCheckBox(const QString& name, const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

// The order matters: Main receives this window, so the controls exist first, and connectControls()
// and AddMenuHandlers() take references to parts of m_main, so they come after it. The window
// flags ask for a title and a minimize button only. Width is fixed; height may vary between the
// two limits.
MainWindow::MainWindow(const HostServices& host, TickClock& clock)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                           Qt::CustomizeWindowHint)
{
    setObjectName(u"Main"_s);
    setWindowTitle(u"Dizerud"_s);
    setWindowIcon(QIcon(Icon4blue()));
    buildControls();
    m_main = std::make_unique<Main>(host, clock, *this);
    connectControls();
    AddMenuHandlers();
    // The designed width, or what the widest text needs in the desktop's font.
    setFixedWidth(std::max(Main::kWindowWidth, layout()->minimumSize().width()));
    // The heights are those of the controls; the menu bar comes on top, as it has a place of its
    // own on other desktops.
    setMinimumHeight(Main::kMinHeight + menuBarHeight());
    setMaximumHeight(Main::kMaxHeight + menuBarHeight());
    resize(width(), Main::kMaxHeight + menuBarHeight());
}

// Child widgets are normally deleted by the QWidget base, after the members of this class are
// gone. The scan window's destroyed handler reads m_main, so the window is deleted here while
// m_main still exists. Deleting a null pointer does nothing.
MainWindow::~MainWindow()
{
    // A scan window closed a moment ago is still a child: gone now, before the controller it
    // reports its end to.
    delete m_scanWindow.data();
}

// Creates and lays out the widgets but hardly connects anything, since m_main does not exist yet.
// Controls that depend on state start hidden or with stand-by texts, and the view methods fill
// them later.
void MainWindow::buildControls()
{
    CalendarNamePopupMenu = new QComboBox(this);
    CalendarNamePopupMenu->setObjectName(u"CalendarNamePopupMenu"_s);
    auto* nameLabel = makeLabel(u"Combined calendar name:"_s, this, false);
    nameLabel->setObjectName(u"Text0"_s);
    CalendarNameEdit = new QLineEdit(this);
    CalendarNameEdit->setObjectName(u"CalendarNameEdit"_s);
    CalendarNameEdit->hide();
    // The window sees the field's keys and focus changes before the field does; eventFilter()
    // turns them into the start, the typing and the end of a name edit.
    CalendarNameEdit->installEventFilter(this);
    VersionText = makeLabel(u"version"_s, this, true);
    VersionText->setObjectName(u"VersionText"_s);
    VersionText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(u"Tabs"_s);
    Tabs->addTab(buildSettingsTab(), u"&Settings"_s);
    Tabs->addTab(buildServersTab(), u"Se&rvers"_s);

    PublishButton = makeButton(u"PublishButton"_s, u"&Publish Now"_s, this, false);
    // keyPressEvent() reads this flag to decide whether Return publishes; setPublishDefault()
    // switches it later.
    PublishButton->setDefault(true);
    TestButton = makeButton(u"TestButton"_s, u"Test"_s, this, true);
    TestButton->hide();
    Progress = new TurningArrows(this);
    Progress->setObjectName(u"Progress"_s);
    Progress->setFixedSize(16, 16);
    // Hidden means that no publish is running: clearStaleStatus() reads the state of this widget,
    // not a separate flag.
    Progress->hide();
    StatusText = makeLabel(QString(), this, true, true);
    StatusText->setObjectName(u"StatusText"_s);
    StatusText->setAlignment(Qt::AlignCenter);
    // An empty or one-line status still takes 37 pixels, so the controls around it stay in place
    // when a short text comes or goes.
    StatusText->setMinimumHeight(37);
    CancelButton = makeButton(u"CancelButton"_s, u"&Cancel"_s, this, true);
    auto* lastUpdateLabel = makeLabel(u"Last update:"_s, this, true);
    lastUpdateLabel->setObjectName(u"Text3"_s);
    LastUpdateText = makeLabel(QString(), this, true);
    LastUpdateText->setObjectName(u"LastUpdateText"_s);
    LastUpdateText->setAlignment(Qt::AlignCenter);
    ShowConfigsButton =
        makeButton(u"ShowConfigsButton"_s, u"Show Cal Confi&gurations"_s, this, true);
    ShowCalScanButton = makeButton(u"ShowCalScanButton"_s, u"Show Server Sc&an"_s, this, true);

    // The popup and the name field take turns in one place.
    auto* namePlace = new QHBoxLayout;
    namePlace->setContentsMargins(0, 0, 0, 0);
    namePlace->addWidget(CalendarNamePopupMenu);
    // A hidden widget takes no room in a Qt layout, so whichever of the two is showing fills the
    // place alone. setPopupVisible() makes sure that exactly one is.
    namePlace->addWidget(CalendarNameEdit);
    auto* top = new QGridLayout;
    top->setVerticalSpacing(0);
    top->addWidget(VersionText, 0, 0, 1, 2);
    top->addWidget(nameLabel, 1, 0);
    top->addLayout(namePlace, 1, 1);
    top->setColumnStretch(1, 1);

    auto* actions = new QGridLayout;
    auto* publishRow = new QHBoxLayout;
    publishRow->addWidget(TestButton);
    publishRow->addStretch();
    publishRow->addWidget(Progress);
    actions->addWidget(PublishButton, 0, 0);
    actions->addLayout(publishRow, 0, 1);
    actions->addWidget(CancelButton, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
    actions->addWidget(StatusText, 1, 1);
    actions->setColumnStretch(1, 1);

    auto* showRow = new QHBoxLayout;
    showRow->addWidget(ShowConfigsButton);
    showRow->addStretch();
    showRow->addWidget(ShowCalScanButton);

    auto* layout = new QVBoxLayout(this);
    MenuBar1 = new QMenuBar(this);
    MenuBar1->setObjectName(u"MenuBar1"_s);
    layout->setMenuBar(MenuBar1);
    // F10 opens the first menu, where the desktop does not do it itself.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        // The bar is still empty here; AddMenuHandlers() fills it later. constFirst() must not be
        // called on an empty list.
        if (!MenuBar1->actions().isEmpty())
            MenuBar1->setActiveAction(MenuBar1->actions().constFirst());
    });
    layout->setContentsMargins(17, 0, 17, 18);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(Tabs, 1); // the tab panel takes every pixel the window gains or loses
    layout->addLayout(actions);
    layout->addWidget(lastUpdateLabel);
    layout->addWidget(LastUpdateText);
    layout->addWidget(makeSeparator(u"Separator2"_s, this));
    layout->addLayout(showRow);

    // Only the first period is set here. start() starts the timer, once the scheduler has the
    // actions it needs for a tick.
    IdleTimer = new QTimer(this);
    IdleTimer->setObjectName(u"IdleTimer"_s);
    IdleTimer->setInterval(IdleScheduler::kStartPeriodMs);
}

// Needs m_main, because the folder commands keep a reference to its FolderCommands. Those commands
// return a problem as text, empty when there is none, and reportProblem() puts it on the status
// line.
void MainWindow::AddMenuHandlers()
{
    QMenu* file = MenuBar1->addMenu(u"&File"_s);
    file->setObjectName(u"FileMenu1"_s);
    file->addAction(u"&New Calendar"_s, this, [this] { m_main->configurations().AddCal(); })
        ->setObjectName(u"File_NewCal"_s);
    // Goes through the button on the Servers tab, so the command does what a click there does, and
    // does nothing while that button is disabled.
    file->addAction(u"New &Server"_s, this, [this] { AddServerButton->click(); })
        ->setObjectName(u"File_NewServer"_s);
    file->addAction(u"Calendar S&tores…"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this,
                    [this] { showStores(); })
        ->setObjectName(u"File_Stores"_s);
    file->addSeparator();
    file->addAction(u"&Quit"_s, QKeySequence::Quit, qApp, &QApplication::quit)
        ->setObjectName(u"File_Quit"_s);

    QMenu* edit = MenuBar1->addMenu(u"&Edit"_s);
    edit->setObjectName(u"EditMenu"_s);
    // One row per edit command. The method is a slot name looked up at run time, so the same row
    // serves QLineEdit and QPlainTextEdit, which have no common class with these slots. The
    // lambdas keep only the pointer to a string literal, which outlives this local table.
    const struct
    {
        const char* name;
        QString caption;
        QKeySequence key;
        const char* method;
    } edits[] = {
        {"EditCut", u"Cu&t"_s, QKeySequence::Cut, "cut"},
        {"EditCopy", u"&Copy"_s, QKeySequence::Copy, "copy"},
        {"EditPaste", u"&Paste"_s, QKeySequence::Paste, "paste"},
        {"EditClear", u"C&lear"_s, QKeySequence(), "clear"},
    };
    for (const auto& e : edits) {
        QAction* action =
            edit->addAction(e.caption, this, [method = e.method] { editFocused(method); });
        action->setObjectName(QString::fromLatin1(e.name));
        action->setShortcut(e.key);
        // The fields handle their own keys; the menu must not take them away.
        action->setShortcutContext(Qt::WidgetShortcut);
    }

    FolderCommands& folders = m_main->folders();
    QMenu* menu = MenuBar1->addMenu(u"F&olders"_s);
    menu->setObjectName(u"FoldersMenu"_s);
    menu->addAction(u"Show &local Dizerud folder"_s, this,
                    [this, &folders] { reportProblem(folders.CalendarsShowLocalFolder_Action()); })
        ->setObjectName(u"CalendarsShowLocalFolder"_s);
    CalendarsShowlocaliCalfolder =
        menu->addAction(u"Show local &iCal folder"_s, this, [this, &folders] {
            reportProblem(folders.CalendarsShowlocaliCalfolder_Action());
        });
    CalendarsShowlocaliCalfolder->setObjectName(u"CalendarsShowlocaliCalfolder"_s);
    CalendarsShowiDiskFolder =
        menu->addAction(u"Show iDisk .&calendar folder"_s, this, [this, &folders] {
            reportProblem(folders.CalendarsShowiDiskFolder_Action());
        });
    CalendarsShowiDiskFolder->setObjectName(u"CalendarsShowiDiskFolder"_s);
    // One command per calendar store, as the stores are when the menu opens.
    m_storesSection = menu->addSeparator();
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { showStoreFolderCommands(menu); });
    menu->addSeparator();
    menu->addAction(u"&About Dizerud"_s, this,
                    [this] { AboutWindow::About_Action(m_main->updateCheck(), this); })
        ->setObjectName(u"About"_s);
}

// Acts on whichever widget has the focus, in any window of the program. If that is neither a line
// edit nor a plain text edit, or nothing has the focus, the command has no effect.
void MainWindow::editFocused(const char* method)
{
    QWidget* focused = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        // Clear takes the selection away, as the menu command does, not the whole field.
        if (qstrcmp(method, "clear") == 0)
            line->del();
        else
            QMetaObject::invokeMethod(line, method);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(focused)) {
        if (qstrcmp(method, "clear") == 0)
            text->textCursor().removeSelectedText();
        else
            QMetaObject::invokeMethod(text, method);
    }
}

// The page is made without a parent; addTab() in buildControls() takes it over and owns it from
// then on. The widgets inside are children of the page and go with it.
QWidget* MainWindow::buildSettingsTab()
{
    auto* page = new QWidget;
    page->setObjectName(u"SettingsTab"_s);

    CalendarListBox = new CalendarListWidget(page);
    CalendarListBox->setObjectName(u"CalendarListBox"_s);
    auto* explanation = makeLabel(u"All events in the selected calendars (C) will be combined "
                                  u"into one calendar and published to enabled servers (E)."_s,
                                  page, true, true);
    explanation->setObjectName(u"Text1"_s);
    explanation->setAlignment(Qt::AlignCenter);
    makeMuted(*explanation);
    auto* legend = makeLabel(u"Calendar options:\n"
                             u"   P   Prepend the calendar's prefix to event/tod subjects\n"
                             u"   S   Include subjects\n"
                             u"   N  Include notes\n"
                             u"   T  Include ToDo items (not .Mac)"_s,
                             page, true);
    legend->setObjectName(u"Text2"_s);
    // A table of options: each on one line, a point smaller; a wider font widens the window.
    legend->setFont(pointFont(legend->font(), kSmallPoints - 1));
    makeMuted(*legend);

    AutoCheckbox = makeCheckBox(u"AutoCheckbox"_s, u"Auto publish"_s, page);
    AutoDelayText = makeLabel(QString(), page, false);
    AutoDelayText->setObjectName(u"AutoDelayText"_s);
    TodayCheckbox = makeCheckBox(u"TodayCheckbox"_s, u"Add a \"TODAY\" event on web view"_s, page);
    ImportCheckbox =
        makeCheckBox(u"ImportCheckbox"_s, u"Import into iCal (as a combined calendar)"_s, page);
    // The caption is the start-up's to set, once the servers are known.
    DestServerCheckbox = makeCheckBox(u"DestServerCheckbox"_s, u"Publish to iDisk"_s, page);
    DestServerText = makeLabel(QString(), page, false, true);
    DestServerText->setObjectName(u"DestServerText"_s);
    // Lined up with the check box's caption, in the place it leaves when there are several servers.
    DestServerText->setContentsMargins(0, 2, 0, 0);
    DestServerText->hide();

    auto* boxes = new QGridLayout;
    boxes->setContentsMargins(6, 0, 0, 0);
    boxes->setVerticalSpacing(2);
    boxes->addWidget(AutoCheckbox, 0, 0);
    boxes->addWidget(AutoDelayText, 0, 1);
    boxes->addWidget(TodayCheckbox, 1, 0, 1, 2);
    boxes->addWidget(ImportCheckbox, 2, 0, 1, 2);
    // The check box and the text share the cells of row 3. Each has its own visibility, set by
    // setDestServerCheckbox() and setDestServerText(), so a caller that shows one has to hide the
    // other or they overlap.
    boxes->addWidget(DestServerCheckbox, 3, 0, 1, 2);
    boxes->addWidget(DestServerText, 3, 0, 1, 2);
    boxes->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 9, 4, 6);
    layout->addWidget(CalendarListBox, 1); // the list takes what the tab panel gains or loses
    layout->addWidget(explanation);
    layout->addWidget(legend);
    layout->addWidget(makeSeparator(u"Separator1"_s, page));
    layout->addLayout(boxes);
    return page;
}

// Built like the settings page, without a parent until addTab(). "Prompt", "Username:" and
// "Server:" are only first texts: showServerInfo() replaces them. The password note keeps its
// wording and is only enabled or disabled.
QWidget* MainWindow::buildServersTab()
{
    auto* page = new QWidget;
    page->setObjectName(u"ServersTab"_s);

    ServersListBox = new ServerListWidget(page);
    ServersListBox->setObjectName(u"ServersListBox"_s);
    auto* explanation = makeLabel(u"All events in the selected calendars (C) will be combined "
                                  u"into one calendar and published to enabled servers (E).  "
                                  u"To rename a server, double-click the name."_s,
                                  page, true, true);
    explanation->setObjectName(u"Text4"_s);
    explanation->setAlignment(Qt::AlignCenter);
    makeMuted(*explanation);
    ServerPromptText = makeLabel(u"Prompt"_s, page, true, true);
    ServerPromptText->setObjectName(u"ServerPromptText"_s);
    ServerPromptText->setAlignment(Qt::AlignCenter);
    makeMuted(*ServerPromptText);
    ViewButton = makeButton(u"ViewButton"_s, u"&View Cal in Browser"_s, page, true);
    CopyURLButton = makeButton(u"CopyURLButton"_s, u"Copy &URL to Clipboard"_s, page, true);
    EmailButton = makeButton(u"EmailButton"_s, u"Create Email &Invitation"_s, page, true);
    CopyWebLocButton =
        makeButton(u"CopyWebLocButton"_s, u"Copy &Webloc to Clipboard"_s, page, true);
    ServerURLText = makeLabel(QString(), page, false, true);
    ServerURLText->setObjectName(u"ServerURLText"_s);
    ServerURLText->setMinimumHeight(32);
    ServerUsernameText = makeLabel(u"Username:"_s, page, false);
    ServerUsernameText->setObjectName(u"ServerUsernameText"_s);
    PWText = makeLabel(u"The password is kept in your keychain."_s, page, true, true);
    PWText->setObjectName(u"PWText"_s);
    makeMuted(*PWText);
    ServerSeverNameText = makeLabel(u"Server:"_s, page, false);
    ServerSeverNameText->setObjectName(u"ServerSeverNameText"_s);
    AddServerButton = makeButton(u"AddServerButton"_s, u"&New"_s, page, true);
    EditServerButton = makeButton(u"EditServerButton"_s, u"E&dit"_s, page, true);
    RemoveServerButton = makeButton(u"RemoveServerButton"_s, u"Re&move"_s, page, true);

    // Two captions side by side across the tab's width: they get every pixel there is.
    for (QPushButton* button : {ViewButton, CopyURLButton, EmailButton, CopyWebLocButton})
        button->setFont(pointFont(button->font(), kSmallPoints - 1));
    auto* sharing = new QGridLayout;
    sharing->setHorizontalSpacing(4);
    sharing->addWidget(ViewButton, 0, 0);
    sharing->addWidget(CopyURLButton, 0, 1);
    sharing->addWidget(EmailButton, 1, 0);
    sharing->addWidget(CopyWebLocButton, 1, 1);
    auto* account = new QHBoxLayout;
    account->addWidget(ServerUsernameText, 1);
    account->addWidget(PWText, 1);
    auto* edit = new QHBoxLayout;
    edit->addWidget(AddServerButton);
    edit->addStretch();
    edit->addWidget(EditServerButton);
    edit->addStretch();
    edit->addWidget(RemoveServerButton);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 9, 4, 6);
    layout->addWidget(ServersListBox, 1); // the list takes what the tab panel gains or loses
    layout->addWidget(explanation);
    layout->addWidget(ServerPromptText);
    layout->addLayout(sharing);
    layout->addWidget(makeSeparator(u"Separator3"_s, page));
    layout->addWidget(ServerURLText);
    layout->addLayout(account);
    layout->addWidget(ServerSeverNameText);
    layout->addLayout(edit);
    return page;
}

// Called from connectControls(). The lambdas hold a reference to the registry inside m_main, so
// m_main must not be replaced while the window lives. Adding, editing and removing go straight to
// the registry; the sharing buttons go to methods of this window, which use the clipboard and the
// desktop.
void MainWindow::connectServersTab()
{
    ServerRegistry& registry = m_main->servers();
    // Queued: the check runs the event loop (saving, statuses), and a refill of the list meanwhile
    // would free the item whose change is still being delivered.
    connect(
        ServersListBox, &ServerListWidget::checkChanged, this,
        [&registry](const QString& name, bool checked) {
            registry.setServerChecked(name, checked);
        },
        Qt::QueuedConnection);
    // Queued: a rename refills the list, which must not happen inside the item's own change.
    connect(
        ServersListBox, &ServerListWidget::renameEnded, this,
        [this, &registry](const QString& oldName, const QString& typed) {
            // The item that was edited may have been freed by the refill, so the row is looked up
            // again by the name that renameServer() returned. When no row has that name, the
            // current item is left as it is.
            const QString shown = registry.renameServer(oldName, typed);
            if (QTreeWidgetItem* item = ServersListBox->itemForName(shown))
                ServersListBox->setCurrentItem(item);
        },
        Qt::QueuedConnection);
    connect(ServersListBox, &ServerListWidget::selectedNameChanged, this,
            [&registry](const QString& name) { registry.ServersListBox_Change(name); });
    connect(AddServerButton, &QPushButton::clicked, this,
            [&registry] { registry.AddServerButton_Action(); });
    connect(EditServerButton, &QPushButton::clicked, this,
            [&registry] { registry.EditServerButton_Action(); });
    connect(RemoveServerButton, &QPushButton::clicked, this,
            [&registry] { registry.RemoveServerButton_Action(); });
    connect(ViewButton, &QPushButton::clicked, this, &MainWindow::ViewButton_Action);
    connect(CopyURLButton, &QPushButton::clicked, this, &MainWindow::CopyURLButton_Action);
    connect(CopyWebLocButton, &QPushButton::clicked, this, &MainWindow::CopyWebLocButton_Action);
    connect(EmailButton, &QPushButton::clicked, this, &MainWindow::EmailButton_Action);
    connect(Tabs, &QTabWidget::currentChanged, this, &MainWindow::Tabs_Change);
}

// Asks isHidden() and not !isVisible(): the arrows are also invisible while their window is not
// shown, although a publish may be under way.
void MainWindow::clearStaleStatus()
{
    // A running publish owns the status line.
    if (Progress->isHidden())
        StatusText->clear();
}

void MainWindow::Tabs_Change()
{
    clearStaleStatus();
    // Leaving a server selected would show details of whatever configuration was current then.
    ServersListBox->clearSelection();
    // clearSelection() takes away the highlight but leaves the current item. This drops that as
    // well, so no server stays current unseen.
    ServersListBox->setCurrentItem(nullptr);
}

// Runs once, after m_main is made. Most signals chosen here (activated, textEdited, clicked) come
// only from the user, so the view methods can set the same widgets without starting an action.
// DestServerCheckbox is the exception.
void MainWindow::connectControls()
{
    Configurations& configs = m_main->configurations();
    // activated also comes when the user picks the row that is already current, which
    // currentIndexChanged would not report. The old status goes first, so that one written by the
    // change itself stays readable.
    connect(CalendarNamePopupMenu, &QComboBox::activated, this, [this, &configs](int index) {
        clearStaleStatus();
        configs.CalendarNamePopupMenu_Change(index);
    });
    connect(CalendarNameEdit, &QLineEdit::textEdited, this,
            [&configs](const QString& text) { configs.CalendarNameEdit_TextChange(text); });
    connect(CancelButton, &QPushButton::clicked, this,
            [this] { m_main->statusLine().CancelButton_Action(); });
    // The argument tells whether Ctrl is held down at the moment the click is delivered.
    connect(PublishButton, &QPushButton::clicked, this, [this] {
        m_main->publisher().PublishButton_Action(QApplication::keyboardModifiers() &
                                                 Qt::ControlModifier);
    });
    // The logic has the last word: it returns the row as it now stands, and that row is drawn. If
    // it answers with the box unticked after the user ticked it, the tick disappears again.
    connect(CalendarListBox, &CalendarListWidget::cellChecked, this,
            [this, &configs](const QString& cellText, int column, bool checked) {
                CalendarListBox->showRow(
                    configs.CalendarListBox_CellAction(cellText, column, checked));
            });
    connect(CalendarListBox, &CalendarListWidget::levelChosen, this,
            [this, &configs](const QString& cellText, DetailLevel level) {
                CalendarListBox->showRow(configs.chooseLevel(cellText, level));
            });
    connect(AutoCheckbox, &QCheckBox::clicked, this,
            [&configs](bool checked) { configs.AutoCheckbox_Action(checked); });
    connect(TodayCheckbox, &QCheckBox::clicked, this,
            [&configs](bool checked) { configs.TodayCheckbox_Action(checked); });
    // The action returns the state to show, which can differ from the click: ticked by the user
    // and answered with false, the box goes back to unticked. The blocker keeps that correction
    // from sending signals.
    connect(ImportCheckbox, &QCheckBox::clicked, this, [this, &configs](bool checked) {
        const bool shown = configs.ImportCheckbox_Action(checked);
        const QSignalBlocker quiet(ImportCheckbox);
        ImportCheckbox->setChecked(shown);
    });
    // Every change of state is the box's action, the program's own too: the registry tells them
    // apart.
    connect(DestServerCheckbox, &QCheckBox::toggled, this,
            [this](bool checked) { m_main->servers().DestServerCheckbox_Action(checked); });
    connect(IdleTimer, &QTimer::timeout, this,
            [this] { m_main->idleScheduler().IdleTimer_Action(); });
    connectServersTab();
    connect(ShowCalScanButton, &QPushButton::clicked, this, &MainWindow::ShowCalScanButton_Action);
}

// Gives null when there is no scan window, so callers have to test the result.
CalScanDrawer* MainWindow::scanWindow() const
{
    return qobject_cast<CalScanDrawer*>(m_scanWindow.data());
}

// One button both opens and closes the scan window; g_calScanShowing decides which. Closing sets
// the flag and the caption at once instead of waiting for the destroyed signal, which may come
// later, so a quick second click already opens a new window.
void MainWindow::ShowCalScanButton_Action()
{
    if (m_main->state().g_calScanShowing) {
        if (m_scanWindow)
            m_scanWindow->close();
        m_main->state().g_calScanShowing = false;
        ShowCalScanButton->setText(u"Show Server Sc&an"_s);
        return;
    }
    m_main->state().g_calScanShowing = true;
    auto* scan = new CalScanDrawer(*m_main, this);
    m_scanWindow = scan;
    // Done in the scan window presses this button, so it takes the same closing path as above, and
    // the window, flag and caption change together.
    connect(scan, &CalScanDrawer::doneClicked, ShowCalScanButton, &QPushButton::click);
    // Closed some other way (the window manager): the button and the flag follow.
    connect(scan, &QObject::destroyed, this, [this, closing = m_scanWindow.data()] {
        // Example: window A is closed, a click opens B, and only then is A destroyed. m_scanWindow
        // is B and differs from A, so the flag and caption stay those of the open B. Without a
        // newer window the test fails and both are reset. The captured pointer is only compared,
        // never followed, as its object is going away.
        if (m_scanWindow && m_scanWindow != closing)
            return; // an older window, closed while a newer one is open
        m_main->state().g_calScanShowing = false;
        ShowCalScanButton->setText(u"Show Server Sc&an"_s);
    });
    scan->show();
    scan->raise();
    scan->activateWindow();
    ShowCalScanButton->setText(u"Hide Server Sc&an"_s);
    scan->UpdateButton->setDefault(true);
}

// To be called once, after construction. The views are set before Event_Open() so that the logic
// can draw while opening. The drawer comes next, then the timer, whose actions use the drawer, and
// last the window is shown.
void MainWindow::start()
{
    m_main->configurations().setView(this);
    m_main->servers().setView(this);
    // The scheduler knows no widgets, so it gets its timer and drawer as functions. Two of them
    // use m_drawer, which is still null at this point; that works because the timer that drives
    // them starts further down, after the drawer is made.
    m_main->idleScheduler().setActions({
        .setPeriod =
            [this](int periodMs) {
                // Setting a running timer restarts it; only a new period needs that.
                if (IdleTimer->interval() != periodMs)
                    IdleTimer->setInterval(periodMs);
            },
        .drawerShowing = [this] { return m_main->state().g_calendarsDrawerShowing; },
        .openDrawer = [this] { m_drawer->logic().toggle(); },
        .publishAll =
            [this] {
                // The pass may change what the drawer lists, so an open drawer is filled again
                // afterwards.
                m_main->autoPublishPass();
                if (m_main->state().g_calendarsDrawerShowing)
                    m_drawer->logic().ShowCals(true);
            },
    });
    m_main->notices().setEnabled(true);
    m_main->Event_Open();
    // The drawer can be null until this line, which is why setBusy() and the move, resize and
    // close handlers test it. ShowConfigsButton is connected only now because its handler does
    // not.
    m_drawer = std::make_unique<CalendarsDrawer>(*this);
    connect(ShowConfigsButton, &QPushButton::clicked, this, [this] { m_drawer->logic().toggle(); });
    // The store layout and the member are known now.
    CalendarsShowlocaliCalfolder->setVisible(m_main->folders().offersStoreFolder());
    CalendarsShowiDiskFolder->setVisible(m_main->folders().offersMemberFolder());
    // Runs the selection handler once by hand, so that the server details match the list before
    // the window is first shown.
    m_main->servers().ServersListBox_Change(ServersListBox->selectedName());
    IdleTimer->start();
    show();
    // Set last: moves and resizes made while opening and showing the window do not reach
    // Event_Moved() or Event_Resized() as if the user had made them.
    m_started = true;
}

void MainWindow::showStatusText(const QString& text)
{
    StatusText->setText(text);
    // repaint() draws at once, while setText() alone waits for the event loop. A caller that goes
    // on with long work would otherwise keep its message unseen until it is done.
    StatusText->repaint();
}

// Blocks until the alert is answered and returns the dialog's result code. The parent is the
// active window if it can be seen, otherwise this window, otherwise none, as happens during
// start-up before show().
int MainWindow::runAlert(const QString& message, const QString& message2, const QString& caption)
{
    QWidget* parent = QApplication::activeWindow();
    if (!parent || !parent->isVisible())
        parent = this->isVisible() ? this : nullptr;
    AlertDialog alert(parent);
    alert.setup(message, message2, caption);
    return alert.exec();
}

// Counts the visible top-level widgets of the program, so a dialog or the drawer is enough. Qt
// also calls a minimized window visible.
bool MainWindow::hasVisibleWindow() const
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWidget* w) { return w->isVisible(); });
}

// Does not return. The box has no parent, so it can appear before the main window does, and exec()
// waits for the user to read it.
void MainWindow::fatalQuit(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, u"Dizerud"_s, message, QMessageBox::Ok);
    box.exec();
    // _Exit() runs no destructors or exit handlers and need not write out stdio buffers, so output
    // still held in them is flushed first.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

void MainWindow::setCancelEnabled(bool enabled)
{
    CancelButton->setEnabled(enabled);
}

void MainWindow::setLastUpdateText(const QString& text)
{
    LastUpdateText->setText(text);
}

void MainWindow::setVersionText(const QString& text)
{
    VersionText->setText(text);
}

// Converts between the two heights in use: the logic counts the controls alone, the window
// includes the bar. With a bar of 22, a height of 500 from the logic makes a window of 522, and
// resizeEvent() reports 522 - 22 = 500. Both directions must use this same value, or the height
// would drift.
int MainWindow::menuBarHeight() const
{
    return MenuBar1->sizeHint().height();
}

// Left and top are those of the window frame, the same as the x() and y() that moveEvent()
// reports. Qt keeps the size within the limits set in the constructor, so the width stays the
// fixed one and a height beyond a limit stops there.
void MainWindow::setWindowFrame(int left, int top, int width, int height)
{
    move(left, top);
    resize(width, height + menuBarHeight());
}

void MainWindow::setBusy(bool busy)
{
    // Besides showing activity, this is what clearStaleStatus() looks at to leave a running
    // publish's status alone.
    Progress->setVisible(busy);
    // A run has ended and may have published a configuration: the open drawer shows it at once,
    // between the configurations of Publish All too.
    if (!busy && m_drawer && m_main->state().g_calendarsDrawerShowing)
        m_drawer->logic().ShowCals(true);
}

// Example: the rows "Home", separator, "New" get the indexes 0, 1 and 2, so choosing "New" sends 2
// to CalendarNamePopupMenu_Change(), the position it has in the given list.
void MainWindow::showPopupRows(const QStringList& rows, int selected)
{
    const QSignalBlocker quiet(CalendarNamePopupMenu);
    CalendarNamePopupMenu->clear();
    for (const QString& row : rows) {
        // A separator is a row of its own, so the popup's indexes stay those of rows.
        if (row == Configurations::kPopupSeparator)
            CalendarNamePopupMenu->insertSeparator(CalendarNamePopupMenu->count());
        else
            CalendarNamePopupMenu->addItem(row);
    }
    // Set after the rows are in, because an empty combo box makes the first row it receives
    // current by itself. An index of -1 leaves nothing chosen.
    CalendarNamePopupMenu->setCurrentIndex(selected);
}

void MainWindow::selectPopupRow(int index)
{
    const QSignalBlocker quiet(CalendarNamePopupMenu);
    CalendarNamePopupMenu->setCurrentIndex(index);
}

void MainWindow::setPopupVisible(bool popupVisible)
{
    // The configuration logic hides the field itself when it is done with a name; the focus the
    // field loses on the way is not a second end of the edit.
    if (popupVisible)
        m_naming = false;
    CalendarNamePopupMenu->setVisible(popupVisible);
    // Showing the field does not begin an edit; focusNameEdit() or the focus arriving does.
    CalendarNameEdit->setVisible(!popupVisible);
}

void MainWindow::showNameEdit(const QString& text)
{
    // setText() does not emit textEdited, so this is not counted as typing. A name offered to be
    // typed over stays so when it is drawn again.
    const bool offered = !CalendarNameEdit->text().isEmpty() &&
                         CalendarNameEdit->selectedText() == CalendarNameEdit->text();
    // setText() drops the selection, hence the check made before it. An empty field is not taken
    // as offered: its text and selection are equal, but both are empty.
    CalendarNameEdit->setText(text);
    if (offered)
        CalendarNameEdit->selectAll();
}

// Begins a name edit with the cursor at the given position. With "Untitled_1", 10 characters long,
// a cursor of 10 or more selects the whole name, while 3 puts the cursor after "Unt".
void MainWindow::focusNameEdit(int cursor)
{
    // Named from the drawer too: the keys go where the name is.
    activateWindow();
    CalendarNameEdit->setFocus(Qt::OtherFocusReason);
    // A whole name at hand is selected, so that typing replaces it ("Untitled_1").
    if (cursor >= CalendarNameEdit->text().size())
        CalendarNameEdit->selectAll();
    else
        CalendarNameEdit->setCursorPosition(cursor);
    // An inactive window gets no focus event until it is activated; the edit starts now anyway.
    beginNaming();
}

// Ends a name edit even when the window is inactive and no focus event would come. m_naming is
// cleared before the focus goes, so a focus event that does come finds no edit to end, and
// CalendarNameEdit_LostFocus() runs once, or not at all if no name was being edited.
void MainWindow::takeFocus()
{
    const bool wasNaming = m_naming;
    m_naming = false;
    CalendarNameEdit->clearFocus();
    if (wasNaming)
        m_main->configurations().CalendarNameEdit_LostFocus();
}

void MainWindow::setPublishDefault(bool isDefault)
{
    PublishButton->setDefault(isDefault);
}

// Sets the boxes to the state of the logic without reporting it back as a change.
// DestServerCheckbox is left out, as its changes are meant to reach the registry.
void MainWindow::setCheckboxes(bool autoChecked, bool todayChecked, bool importChecked)
{
    for (const auto& [box, checked] :
         {std::pair{AutoCheckbox, autoChecked}, std::pair{TodayCheckbox, todayChecked},
          std::pair{ImportCheckbox, importChecked}}) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
}

void MainWindow::setAutoDelayText(const QString& text)
{
    AutoDelayText->setText(text);
}

void MainWindow::showCalendarRows(const QList<CalendarRow>& rows)
{
    CalendarListBox->showRows(rows);
}

void MainWindow::showCalendarRow(const CalendarRow& row)
{
    CalendarListBox->showRow(row);
}

void MainWindow::setPublishButton(bool enabled, const QString& helpTag)
{
    PublishButton->setEnabled(enabled);
    PublishButton->setToolTip(helpTag);
    // Auto publish is available under the same condition as publishing by hand. Its tick is kept
    // while it is disabled.
    AutoCheckbox->setEnabled(enabled);
}

void MainWindow::beep()
{
    QApplication::beep();
}

void MainWindow::showServers()
{
    m_main->servers().ShowServers();
}

void MainWindow::updateServerControls()
{
    m_main->servers().UpdateServerControls();
}

void MainWindow::setDestServerCheckbox(const QString& caption, bool checked, bool enabled,
                                       bool visible)
{
    DestServerCheckbox->setText(caption);
    // Signals are not blocked. If the state differs, toggled calls DestServerCheckbox_Action()
    // right here, before the two lines below have run; if it is the same, nothing is sent.
    DestServerCheckbox->setChecked(checked);
    DestServerCheckbox->setEnabled(enabled);
    DestServerCheckbox->setVisible(visible);
}

void MainWindow::setDestServerText(const QString& text, bool visible)
{
    DestServerText->setText(text);
    DestServerText->setVisible(visible);
}

void MainWindow::showServerRows(const QList<ServerRow>& rows)
{
    ServersListBox->showRows(rows);
}

QString MainWindow::selectedServerName() const
{
    return ServersListBox->selectedName();
}

void MainWindow::setEditRemoveEnabled(bool enabled)
{
    EditServerButton->setEnabled(enabled);
    RemoveServerButton->setEnabled(enabled);
}

// One call sets texts and enabled states together, so the tab does not mix the details of two
// servers. Some controls share a flag: View with Copy URL, and Webloc with Email.
void MainWindow::showServerInfo(const PublishedUrls::ServerInfo& info)
{
    ServerURLText->setText(info.urlText);
    ServerUsernameText->setText(info.usernameText);
    ServerSeverNameText->setText(info.serverText);
    ServerURLText->setEnabled(info.urlAndUsernameEnabled);
    ServerUsernameText->setEnabled(info.urlAndUsernameEnabled);
    ServerSeverNameText->setEnabled(info.serverTextEnabled);
    PWText->setEnabled(info.passwordNoteEnabled);
    ViewButton->setEnabled(info.viewAndCopyUrlEnabled);
    CopyURLButton->setEnabled(info.viewAndCopyUrlEnabled);
    CopyWebLocButton->setEnabled(info.webLocAndEmailEnabled);
    EmailButton->setEnabled(info.webLocAndEmailEnabled);
    ServerPromptText->setText(info.prompt);
}

// Blocks until the dialog closes. Its result code is not used, so the caller can learn the outcome
// only from the values it passed by reference. The function handed over lets the dialog show its
// complaints as the program's own alert, with "Try Again" as the caption.
void MainWindow::runServerDialog(ServerDialogValues& values)
{
    const HostingDefaults& hosting = m_main->servers().hosting();
    WebDavDialog dialog(
        values,
        {hosting.htmlHostingDomains, hosting.examplePrivateFolderUrl,
         hosting.examplePublicFolderUrl},
        [this](const QString& message) {
            return m_main->alerts().DisplayAlert(message, QString(), u"Try Again"_s);
        },
        this);
    dialog.exec();
}

void MainWindow::SetClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

// Opens the address that the registry holds at this moment. The status is written first, so that a
// failure message replaces it and not the other way round.
void MainWindow::ViewButton_Action()
{
    m_main->statusLine().ShowStatus(u"Opening the URL ..."_s, QString(), true);
    const QString url = m_main->servers().g_theURL_HTTP;
    // True means only that the desktop took the address, not that the page loaded.
    if (!QDesktopServices::openUrl(QUrl(url)))
        reportProblem(u"Could not open "_s + url +
                      u": the desktop has no web browser set for it (tried its default "
                      u"program for web pages)."_s);
}

void MainWindow::CopyURLButton_Action()
{
    SetClipboard(m_main->servers().g_theURL_HTTP);
    m_main->statusLine().ShowStatus(u"URL copied to clipboard"_s, QString(), true);
}

void MainWindow::CopyWebLocButton_Action()
{
    m_main->statusLine().ShowStatus(u"Webloc copied to clipboard"_s, QString(), true);
    // Puts the g_theURL_WEBCAL address on the clipboard as plain text, where
    // CopyURLButton_Action() uses g_theURL_HTTP.
    SetClipboard(m_main->servers().g_theURL_WEBCAL);
}

// Both addresses go into one mailto: link for the desktop's mail program. Strict parsing makes a
// badly encoded link invalid instead of quietly repairing it; opening it then fails and the
// problem is reported.
void MainWindow::EmailButton_Action()
{
    const ServerRegistry& registry = m_main->servers();
    if (!QDesktopServices::openUrl(
            QUrl(PublishedUrls::invitationMailto(registry.g_theURL_HTTP, registry.g_theURL_WEBCAL),
                 QUrl::StrictMode)))
        reportProblem(u"Could not start the e-mail invitation: the desktop has no mail program "
                      u"set (tried its default program for mailto: addresses)."_s);
}

// An empty text means success, so callers can pass a command's result straight in. The last
// argument is false here, while the messages of the sharing buttons pass true.
void MainWindow::reportProblem(const QString& problem)
{
    if (!problem.isEmpty())
        m_main->statusLine().ShowStatus(problem, QString(), false);
}

// Called both by focusNameEdit() and by the focus event, which may follow each other; only the
// first counts. Coming back from another window brings a new focus event as well, but m_naming is
// still true, so the edit simply goes on.
void MainWindow::beginNaming()
{
    if (m_naming)
        return;
    m_naming = true;
    m_main->configurations().CalendarNameEdit_GotFocus();
}

void MainWindow::endNaming()
{
    if (!m_naming)
        return;
    // Cleared before the call: the logic may hide the field in it, and the focus lost that way
    // would come back here as a second end.
    m_naming = false;
    m_main->configurations().CalendarNameEdit_LostFocus();
}

// Translates a Qt key into the single character that the configuration logic expects: 13 for
// Return, 3 for Enter, 27 for Escape, otherwise the first character of the typed text. True means
// the logic has used the key up.
bool MainWindow::nameEditKeyPress(const QKeyEvent& event)
{
    QChar key;
    switch (event.key()) {
    case Qt::Key_Return:
        key = u'\r';
        break;
    case Qt::Key_Enter:
        // The keypad's Enter types code 3, which does not end the edit.
        key = QChar(3);
        break;
    case Qt::Key_Escape:
        key = QChar(27);
        break;
    default:
        // Arrows, Shift and other keys without text are not shown to the logic; the field handles
        // them itself.
        if (event.text().isEmpty())
            return false;
        key = event.text().at(0);
    }
    return m_main->configurations().CalendarNameEdit_KeyDown(key);
}

// True keeps a key from the field, so a character that the logic refuses never appears in it.
// Focus events are only watched: they go on to the base class and then to the field, which needs
// them for its cursor.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CalendarNameEdit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (nameEditKeyPress(static_cast<const QKeyEvent&>(*event)))
                return true;
            break;
        case QEvent::FocusIn:
            beginNaming();
            break;
        case QEvent::FocusOut: {
            // Switching to another window or opening a menu interrupts the edit; it does not end
            // it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Tab or a click into another control gives a different reason and ends the edit;
            // switching to another program gives ActiveWindowFocusReason, so the edit is still
            // open on return.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                endNaming();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Qt presses a default button by itself only in a QDialog, and this window is a plain QWidget.
// Return or Enter gets here only if neither eventFilter() nor the focused control has used it.
// With the button disabled or not the default, the key is handled as usual.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const bool lineEnd = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (lineEnd && PublishButton->isDefault() && PublishButton->isEnabled()) {
        PublishButton->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The drawer exists before m_started is set, so it already follows the moves made while the
    // window is first shown, although they are not reported to the logic.
    if (m_drawer)
        m_drawer->followMainWindow();
    if (m_started)
        m_main->Event_Moved(x(), y());
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_drawer)
        m_drawer->followMainWindow();
    // The menu bar is taken off again, as setWindowFrame() added it.
    if (m_started)
        m_main->Event_Resized(width(), height() - menuBarHeight());
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes on losing activation as well as on gaining it; isActiveWindow() lets
    // only the gain through.
    if (m_started && event->type() == QEvent::ActivationChange && isActiveWindow())
        m_main->Event_Activate();
}

// Event_Close() runs first, while the drawer is still as the user left it. The drawer is then
// hidden, not closed, so its own closeEvent() does not run. The close is accepted in each case;
// nothing here can refuse it.
void MainWindow::closeEvent(QCloseEvent* event)
{
    m_main->Event_Close();
    if (m_drawer)
        m_drawer->hide();
    event->accept();
}

// Blocks until the dialog closes. The Folders menu needs no update afterwards, as it reads the
// stores anew when it next opens.
void MainWindow::showStores()
{
    StoresDialog dialog(*m_main, this);
    dialog.exec();
}

// Runs just before the Folders menu opens and replaces the commands of the last time. Deleting a
// QAction also takes it out of the menu, and clearing the list keeps its freed pointers from being
// deleted again.
void MainWindow::showStoreFolderCommands(QMenu* menu)
{
    qDeleteAll(m_storeFolderActions);
    m_storeFolderActions.clear();
    const QList<StoreLocation> stores = m_main->storeSettings().configured();
    // Finds the entry after the section's separator, which is the next separator once the old
    // commands are gone; looked up earlier, it could be a command about to be deleted. Inserting
    // each command before this fixed entry keeps them in the order of the stores.
    QAction* before = menu->actions().value(menu->actions().indexOf(m_storesSection) + 1);
    for (qsizetype i = 0; i < stores.size(); ++i) {
        // The GNOME calendars have no folder to show.
        if (!stores.at(i).onDisk())
            continue;
        // A copy for the lambda, which runs after the local list of stores is gone.
        const QString path = stores.at(i).path;
        auto* action = new QAction(u"Show store “"_s + storeName(stores, i) + u"”"_s, menu);
        // Numbered by the position among all stores, so skipped ones leave gaps: if only the
        // second of three is not on disk, the names end in 0 and 2.
        action->setObjectName(u"ShowStoreFolder"_s + QString::number(i));
        connect(action, &QAction::triggered, this,
                [this, path] { reportProblem(m_main->folders().showStoreFolder(path)); });
        menu->insertAction(before, action);
        m_storeFolderActions.append(action);
    }
}
