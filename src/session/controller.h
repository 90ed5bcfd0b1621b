#pragma once

#include "builder/calendar_assembly.h"
#include "configs/auto_publish.h"
#include "configs/configurations.h"
#include "configs/idle_scheduler.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/desktop_notices.h"
#include "core/diagnostic_log.h"
#include "core/file_lock.h"
#include "core/host_services.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "prefs/preferences.h"
#include "publish/publish_run.h"
#include "scan/server_scan.h"
#include "servers/account_passwords.h"
#include "servers/server_registry.h"
#include "session/configurations_drawer.h"
#include "session/folder_commands.h"
#include "session/session_state.h"
#include "sources/calendar_store.h"
#include "sources/store_settings.h"
#include "update/update_check.h"

#include <QString>

class StatusPresenter;
class TickClock;

// The façade the windows and the command line call. It wires the parts together and runs the
// start-up; each part keeps the state it owns.
class Main
{
public:
    static constexpr int kWindowWidth = 350;
    static constexpr int kMinHeight = 613;
    static constexpr int kMaxHeight = 739;

    Main(const HostServices& host, TickClock& clock, StatusPresenter& presenter);
    Q_DISABLE_COPY_MOVE(Main)

    // The start-up, in its fixed order. A fatal failure shows its message and quits through the
    // presenter and never returns here.
    void Event_Open();

    void Event_Moved(int left, int top);
    void Event_Resized(int width, int height);
    void Event_Activate();
    void Event_Close();

    void Log(const QString& message) { m_log.Log(message); }

    // Automatic publishing runs in one process per preferences folder (`run` or a window), so
    // that two never upload the same files. Answers an empty text when this process has it, else
    // which process has.
    QString claimAutoPublishing();
    // One automatic pass, with the changes other processes saved meanwhile.
    void autoPublishPass();

    // The window height for a stored height: at least the minimum, snapped down to 613 + 18k.
    static int snappedHeight(int storedHeight);
    // The store layout for a system version; tooOld is set below 0x1030.
    static QString layoutForVersion(quint16 version, bool* tooOld = nullptr);

    const HostServices& host() const { return m_host; }
    TickClock& clock() { return m_clock; }
    StatusPresenter& presenter() { return m_presenter; }
    DiagnosticLog& log() { return m_log; }
    RunFlags& flags() { return m_flags; }
    CurrentConfiguration& current() { return m_current; }
    StatusLine& statusLine() { return m_statusLine; }
    Alerts& alerts() { return m_alerts; }
    Preferences& preferences() { return m_prefs; }
    CalendarStore& calendarStore() { return m_store; }
    StoreSettings& storeSettings() { return m_storeSettings; }
    Configurations& configurations() { return m_configurations; }
    AutoPublisher& autoPublisher() { return m_autoPublisher; }
    IdleScheduler& idleScheduler() { return m_idleScheduler; }
    CalendarAssembly& assembly() { return m_assembly; }
    AccountPasswords& passwords() { return m_passwords; }
    Publisher& publisher() { return m_publisher; }
    ServerRegistry& servers() { return m_servers; }
    UpdateCheck& updateCheck() { return m_updateCheck; }
    DesktopNotices& notices() { return m_notices; }
    FolderCommands& folders() { return m_folders; }
    const HostingDefaults& hosting() const { return m_hosting; }
    SessionState& state() { return m_state; }
    // What a scan of the published files works with.
    ServerScan::Parts scanParts()
    {
        return {m_log,       m_prefs,  m_current, m_store,
                m_passwords, m_alerts, m_clock,   m_state.g_myLocalCalFolder};
    }

    // What the configurations drawer works with; the command line uses it without a view.
    ConfigurationsDrawer::Parts drawerParts()
    {
        return {m_log,
                m_prefs,
                m_current,
                m_configurations,
                m_autoPublisher,
                m_publisher,
                m_statusLine,
                m_presenter,
                m_store,
                m_clock,
                m_state.g_calendarsDrawerShowing};
    }

private:
    // The steps of Event_Open, in their order. Those answering bool say whether the preferences
    // changed and need saving.
    void switchLogOnIfAsked();
    void detectStoreLayout();
    void findMember();
    bool openPreferences();
    bool placeWindow();
    void resetRunState();
    void findFolders();
    void requireOverriddenStore();
    void chooseStores();
    bool showFirstControls();
    void reportStores();

    // Stores [first, second] under key unless it already holds them; answers whether it changed.
    bool storeFramePair(const QString& key, int first, int second);

    // The developer's own member name also switches logging on.
    static constexpr const char* kDeveloperMember = "dizerud-dev";

    const HostServices& m_host;
    TickClock& m_clock;
    SessionState m_state;
    StatusPresenter& m_presenter;
    HostingDefaults m_hosting;
    DiagnosticLog m_log;
    RunFlags m_flags;
    CurrentConfiguration m_current;
    StatusLine m_statusLine;
    Alerts m_alerts;
    Preferences m_prefs;
    CalendarStore m_store;
    StoreSettings m_storeSettings;
    // What a first start without stores found, told once the window shows.
    QString m_firstStartNote;
    Configurations m_configurations;
    AutoPublisher m_autoPublisher;
    IdleScheduler m_idleScheduler;
    CalendarAssembly m_assembly;
    AccountPasswords m_passwords;
    UpdateCheck m_updateCheck;
    DesktopNotices m_notices;
    Publisher m_publisher;
    ServerRegistry m_servers;
    FolderCommands m_folders;
    FileLock m_autoPublishLock{m_host.preferencesFolder() + QStringLiteral("/auto-publish.lock")};
};
