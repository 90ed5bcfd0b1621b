#pragma once

#include "configs/configurations_view.h"
#include "core/status_presenter.h"
#include "servers/server_registry.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CalScanDrawer;
class CalendarsDrawer;
class CalendarListWidget;
class ServerListWidget;
class HostServices;
class Main;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class TurningArrows;
class QPushButton;
class QTabWidget;
class QTimer;
class TickClock;

// The main window: shows what the controller tells it and turns clicks into controller calls.
class MainWindow : public QWidget,
                   public StatusPresenter,
                   public ConfigurationsView,
                   public ServerRegistryView
{
    Q_OBJECT

public:
    MainWindow(const HostServices& host, TickClock& clock);
    ~MainWindow() override;

    // Runs the start-up and shows the window.
    void start();
    Main& controller() { return *m_main; }

    // StatusPresenter
    void showStatusText(const QString& text) override;
    int runAlert(const QString& message, const QString& message2, const QString& caption) override;
    bool hasVisibleWindow() const override;
    [[noreturn]] void fatalQuit(const QString& message) override;
    void setCancelEnabled(bool enabled) override;
    void setVersionText(const QString& text) override;
    void setWindowFrame(int left, int top, int width, int height) override;
    void setBusy(bool busy) override;
    // Both interfaces show the same line.
    void setLastUpdateText(const QString& text) override;

    // ConfigurationsView
    void showPopupRows(const QStringList& rows, int selected) override;
    void selectPopupRow(int index) override;
    void setPopupVisible(bool popupVisible) override;
    void showNameEdit(const QString& text) override;
    void focusNameEdit(int cursor) override;
    void takeFocus() override;
    void setPublishDefault(bool isDefault) override;
    void setCheckboxes(bool autoChecked, bool todayChecked, bool importChecked) override;
    void setAutoDelayText(const QString& text) override;
    void showCalendarRows(const QList<CalendarRow>& rows) override;
    void showCalendarRow(const CalendarRow& row) override;
    void setPublishButton(bool enabled, const QString& helpTag) override;
    void beep() override;
    void showServers() override;
    void updateServerControls() override;

    // ServerRegistryView
    void setDestServerCheckbox(const QString& caption, bool checked, bool enabled,
                               bool visible) override;
    void setDestServerText(const QString& text, bool visible) override;
    void showServerRows(const QList<ServerRow>& rows) override;
    QString selectedServerName() const override;
    void setEditRemoveEnabled(bool enabled) override;
    void showServerInfo(const PublishedUrls::ServerInfo& info) override;
    void runServerDialog(ServerDialogValues& values) override;

    // Opens the server scan window, or closes it when it is open.
    void ShowCalScanButton_Action();
    CalScanDrawer* scanWindow() const;
    // The configurations drawer, built by start().
    CalendarsDrawer* drawer() const { return m_drawer.get(); }

    // The sharing actions of the Servers tab.
    void ViewButton_Action();
    void CopyURLButton_Action();
    void CopyWebLocButton_Action();
    void EmailButton_Action();
    // A command that could not do its part says so in the status line.
    void reportProblem(const QString& problem);
    // The user has moved on: the last action's status no longer speaks of what is shown.
    void clearStaleStatus();
    static void SetClipboard(const QString& text);

    // MenuBar1 and the Folders menu's items that depend on the host.
    QMenuBar* MenuBar1 = nullptr;
    QAction* CalendarsShowlocaliCalfolder = nullptr;
    QAction* CalendarsShowiDiskFolder = nullptr;
    QAction* m_storesSection = nullptr; // the store commands follow it in the Folders menu

    // Outside the tabs.
    QComboBox* CalendarNamePopupMenu = nullptr;
    QLineEdit* CalendarNameEdit = nullptr;
    QLabel* StatusText = nullptr;
    QLabel* VersionText = nullptr;
    QLabel* LastUpdateText = nullptr;
    QPushButton* PublishButton = nullptr;
    QPushButton* TestButton = nullptr;
    TurningArrows* Progress = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* ShowConfigsButton = nullptr;
    QPushButton* ShowCalScanButton = nullptr;
    QTabWidget* Tabs = nullptr;
    QTimer* IdleTimer = nullptr;

    // The Settings tab.
    CalendarListWidget* CalendarListBox = nullptr;
    QCheckBox* AutoCheckbox = nullptr;
    QLabel* AutoDelayText = nullptr;
    QCheckBox* TodayCheckbox = nullptr;
    QCheckBox* ImportCheckbox = nullptr;
    QCheckBox* DestServerCheckbox = nullptr;
    QLabel* DestServerText = nullptr;

    // The Servers tab.
    ServerListWidget* ServersListBox = nullptr;
    QLabel* ServerPromptText = nullptr;
    QPushButton* ViewButton = nullptr;
    QPushButton* CopyURLButton = nullptr;
    QPushButton* EmailButton = nullptr;
    QPushButton* CopyWebLocButton = nullptr;
    QLabel* ServerURLText = nullptr;
    QLabel* ServerUsernameText = nullptr;
    QLabel* PWText = nullptr;
    QLabel* ServerSeverNameText = nullptr;
    QPushButton* AddServerButton = nullptr;
    QPushButton* EditServerButton = nullptr;
    QPushButton* RemoveServerButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // File > Calendar Stores: the stores dialog, modal.
    void showStores();

private:
    void showStoreFolderCommands(QMenu* menu);
    QList<QAction*> m_storeFolderActions;

    void buildControls();
    void AddMenuHandlers();
    int menuBarHeight() const;
    // The Edit menu's commands on whichever text field has the focus.
    static void editFocused(const char* method);
    QWidget* buildSettingsTab();
    QWidget* buildServersTab();
    void connectServersTab();
    void Tabs_Change();
    void connectControls();
    bool nameEditKeyPress(const QKeyEvent& event);
    void beginNaming();
    void endNaming();

    std::unique_ptr<Main> m_main;
    // Deletes itself when closed. Held as a plain widget: its destroyed() arrives when it is no
    // longer a scan window.
    QPointer<QWidget> m_scanWindow;
    // Declared after m_main: it goes first, while the controller it talks to is still there.
    std::unique_ptr<CalendarsDrawer> m_drawer;
    bool m_started = false; // the frame events of start-up itself are not user moves
    // Between the name field's getting and losing the focus. Kept here rather than read from the
    // focus, which an inactive window never gets, so that each edit starts and ends exactly once.
    bool m_naming = false;
};
