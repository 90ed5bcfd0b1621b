/*
 * Ties the parts of the program together and drives them through its life: start, window events,
 * the automatic publishing pass and closing. Event_Open runs the start as a chain of steps in
 * which later ones read what earlier ones put into m_state, m_current and the preferences, so
 * their order matters. Steps that alter preferences report it, and the chain saves once near its
 * end. After that, moves and resizes save themselves when the frame really changed, and an
 * automatic pass first has to win a lock shared with other running copies.
 */
#include "session/controller.h"

#include "builder/gmt_offset.h"
#include "core/private_files.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "sources/store_discovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString logFilePath(const HostServices& host)
{
    return host.logFolder() + u"/Dizerud_logfile"_s;
}

} // namespace

// C++ initialises members in the order of their declaration in the class, whatever the order
// written here. A part used by another's constructor, as m_log and m_hosting are for m_prefs, has
// to be declared before it. The member name, the folders and the preferences are filled in later
// by Event_Open.
Main::Main(const HostServices& host, TickClock& clock, StatusPresenter& presenter)
    : m_host(host), m_clock(clock), m_presenter(presenter),
      m_hosting(HostingDefaults::fromEnvironment()),
      m_log(logFilePath(host), clock, QStringLiteral(DIZERUD_SHORT_VERSION)),
      m_statusLine(clock, m_log, presenter, m_current), m_alerts(presenter, m_flags),
      m_prefs(m_log, presenter, m_hosting), m_store(m_log, &m_current),
      m_storeSettings(m_prefs, m_store),
      m_configurations(m_log, m_prefs, m_current, m_statusLine, m_alerts, m_store, m_flags,
                       m_state.g_myLocalCalFolder),
      m_autoPublisher(m_log, m_prefs, m_current, m_store, clock),
      m_idleScheduler(m_log, m_flags, m_statusLine, m_current),
      m_assembly(m_log, m_statusLine, m_prefs, m_current, m_store, clock,
                 m_state.g_myLocalCalFolder),
      m_passwords(m_log, m_statusLine, m_alerts, m_state.g_passwordsDict, m_state.g_iToolsMember,
                  m_state.g_serversDict),
      m_updateCheck({m_log, m_prefs, clock, host, m_hosting, m_state.g_iToolsMember,
                     m_state.g_timeZoneOffset, m_current.g_calendarsDict, m_state.g_serversDict}),
      m_publisher({m_log, m_statusLine, presenter, m_alerts, m_prefs, m_current, m_store,
                   m_assembly, m_passwords, m_autoPublisher, m_flags, clock, m_updateCheck,
                   m_notices, m_state.g_myLocalCalFolder, host.importCommand()}),
      m_servers({m_log, m_prefs, m_current, m_configurations, m_passwords, m_statusLine, m_alerts,
                 presenter, m_hosting, m_state.g_iToolsMember, clock}),
      m_folders(m_log, host, m_hosting, m_state.g_sysVersion, m_state.g_iToolsMember,
                m_state.g_myLocalCalFolder, m_store.g_theUsersCalFolder)
{}

int Main::snappedHeight(int storedHeight)
{
    const int height = std::max(storedHeight, kMinHeight);
    // Rounds down to the nearest height of the form 18 * n + 1. A height of 400 gives 399 % 18 = 3
    // and so 397; 397 gives 0 and stays, so snapping twice changes nothing more. The minimum is
    // applied before the rounding.
    return height - ((height - 1) % 18);
}

// The version is compared as hexadecimal digits, newest first: 0x1048 is Tiger, 0x1050 and above
// Leopard. Below 0x1030 the answer is Leopard too, with tooOld set; tooOld may be null when the
// caller does not care.
QString Main::layoutForVersion(quint16 version, bool* tooOld)
{
    if (tooOld)
        *tooOld = version < 0x1030;
    if (version >= 0x1050)
        return u"Leopard"_s;
    if (version >= 0x1040)
        return u"Tiger"_s;
    if (version >= 0x1030)
        return u"Panther"_s;
    return u"Leopard"_s;
}

void Main::Event_Open()
{
    // Comes first so that the following steps can be logged. The layout must be known before
    // findFolders asks for the store, and the member name before openPreferences hands it to load.
    switchLogOnIfAsked();
    detectStoreLayout();
    findMember();
    m_log.Log(u"Main.Open()"_s);
    bool changed = openPreferences();
    // The |= always makes the call; a short-circuiting || would skip placing the window once
    // changed is true.
    changed |= placeWindow();
    resetRunState();
    findFolders();
    changed |= showFirstControls();
    reportStores();
    if (changed)
        m_prefs.SyncPreferences();
    m_statusLine.g_showStatus_tickss = 0;
    m_log.Log(u"prefs 12"_s);
    m_log.Log(u"prefs 13"_s);
    // Needs the configurations from openPreferences and follows the calendar list read in
    // showFirstControls.
    m_configurations.LoadCalPopUp();
    m_presenter.setCancelEnabled(false);
    m_state.g_timeZoneOffset = GetTimeToGMT(m_clock.now());
    m_log.Log(u"end awake from nib"_s);
}

void Main::switchLogOnIfAsked()
{
    // The existence of the log file is the switch: whoever wants a log creates the file before the
    // start.
    if (QFile::exists(m_log.path())) {
        m_log.g_debugFlag = true;
        m_log.Log(u"logging on"_s);
    }
}

void Main::detectStoreLayout()
{
    const std::optional<quint16> version = m_host.systemVersion();
    if (!version) {
        m_log.Log(u"Could not determine system version"_s);
        // The lines below read *version, so they rely on fatalQuit not returning.
        m_presenter.fatalQuit(u"Could not determine system version"_s);
    }
    // Written as four hexadecimal digits, so 0x1050 appears as 1050.
    m_log.Log(u"sysVersion: "_s + QString::number(*version, 16).toUpper().rightJustified(4, u'0'));
    bool tooOld = false;
    m_state.g_sysVersion = layoutForVersion(*version, &tooOld);
    m_log.Log(tooOld ? u"System might be too old"_s : m_state.g_sysVersion);
    m_store.g_sysVersion = m_state.g_sysVersion;
}

void Main::findMember()
{
    const QString memberOutput = m_host.memberQueryOutput();
    if (memberOutput.contains(u"does not exist"_s)) {
        m_log.Log(u"iToolsMember not found"_s);
        m_state.g_iToolsMember.clear();
    } else {
        m_state.g_iToolsMember = memberNameFromQueryOutput(memberOutput);
        m_log.Log(u"g_iToolsMember = '"_s + m_state.g_iToolsMember + u"'"_s);
        // This member gets logging even without a log file in place.
        if (m_state.g_iToolsMember == QLatin1String(kDeveloperMember))
            m_log.g_debugFlag = true;
    }
}

bool Main::openPreferences()
{
    // The file is copied once from the previous major version.
    const QString prefsFolder = m_host.preferencesFolder();
    const bool folderReady = makePrivateFolder(prefsFolder);
    const QString prefsFile = prefsFolder + u"/com.zozuror.Dizerud2.plist"_s;
    // An existing file is left alone, so settings made since the copy are not overwritten by the
    // older ones.
    if (folderReady && !QFile::exists(prefsFile)) {
        const QString older = prefsFolder + u"/com.zozuror.Dizerud.plist"_s;
        if (QFile::exists(older))
            QFile::copy(older, prefsFile);
    }

    m_prefs.g_preferencesDict = PlistDict::create();
    m_log.Log(u"prefs 1"_s);
    if (!folderReady) {
        m_log.Log(u"pFile nil"_s);
        m_presenter.fatalQuit(u"pFile nil"_s);
    }
    m_prefs.g_preferecesFile = prefsFile;

    // Load also picks the current configuration; its name, its record and the dictionary of all
    // configurations go into m_current, which the other parts share. The changed flag tells
    // Event_Open that the preferences need saving.
    const Preferences::Loaded loaded = m_prefs.load(m_state.g_iToolsMember, kWindowWidth);
    m_current.g_currentCalendarName = loaded.currentName;
    m_current.g_calendarsDict = loaded.calendars;
    m_current.g_calPreferencesDict = loaded.currentRecord;
    return loaded.changed;
}

bool Main::placeWindow()
{
    // The height snaps to the list's row grid.
    PlistDict& prefs = *m_prefs.g_preferencesDict;
    // Both lists are used without a check, so this step has to run after openPreferences, with two
    // numbers stored under each key.
    const ListPtr position = prefs.list(PrefKey::kWindowPosition);
    const ListPtr size = prefs.list(PrefKey::kWindowSize);
    const int storedHeight = size->at(1).toInt();
    const int height = snappedHeight(storedHeight);
    const bool changed = height != storedHeight;
    if (changed)
        prefs.set(PrefKey::kWindowSize,
                  Preferences::IntegerArrayToCollection({kWindowWidth, height}));
    // The upper limit applies to the window alone; a stored height above kMaxHeight is snapped but
    // stays that large in the preferences.
    m_presenter.setWindowFrame(position->at(0).toInt(), position->at(1).toInt(), kWindowWidth,
                               std::min(height, kMaxHeight));
    return changed;
}

void Main::resetRunState()
{
    m_state.g_passwordsDict = PlistDict::create();
    m_log.Log(u"prefs 10"_s);
    m_flags.g_inhibitAuto = false;
    m_flags.g_updateInProgress = false;
    m_flags.g_doingAuto = false;
    // Set anew at each start, so that idle work waits until the start delay has passed.
    m_idleScheduler.g_justStartingDelay = IdleScheduler::kStartDelayTicks;
}

void Main::findFolders()
{
    // The calendar store must exist; the program's own folder is made when missing.
    m_store.g_theUsersCalFolder = m_host.calendarStore(m_state.g_sysVersion);
    m_state.g_myLocalCalFolder = m_host.programFolder();
    // A store named for this run replaces the configured ones: chooseStores is skipped, so no
    // search is made and no stores are saved.
    if (m_host.storeOverridden())
        requireOverriddenStore();
    else
        chooseStores();
    m_log.Log(u"g_theUsersCalFolder.ShellPath = "_s + m_store.g_theUsersCalFolder);
    m_log.Log(u"g_myLocalCalFolder.ShellPath = "_s + m_state.g_myLocalCalFolder);
    if (m_state.g_myLocalCalFolder.isEmpty()) {
        m_log.Log(u"*** big trouble 2 -- g_myLocalCalFolder nil"_s);
        m_presenter.fatalQuit(u"*** Could create Dizerud folder item ***"_s);
    }
    if (!QFileInfo::exists(m_state.g_myLocalCalFolder)) {
        // The outcome is only logged, 0 for success and -1 for failure; the start goes on either
        // way.
        const int code = makePrivateFolder(m_state.g_myLocalCalFolder) ? 0 : -1;
        m_log.Log(u"creating... g_myLocalCalFolder.LastErrorCode = "_s + QString::number(code));
    } else {
        m_log.Log(u"g_myLocalCalFolder.Exists = True"_s);
    }
}

void Main::requireOverriddenStore()
{
    // The one store named for this run must exist.
    const QFileInfo store(m_store.g_theUsersCalFolder);
    // isDir is false for a missing path as well as for a plain file, so both end the start.
    if (m_store.g_theUsersCalFolder.isEmpty() || !store.isDir()) {
        m_log.Log(u"*** big trouble 1  Could not find iCal's files"_s);
        m_presenter.fatalQuit(u"Oops!  Dizerud could not find iCal's calendar files ("_s +
                              m_store.g_theUsersCalFolder + u")"_s);
    }
}

// Configured stores are taken as they are. Only when there are none does a search run, and what it
// finds is handed to m_storeSettings. A search that finds nothing saves nothing, so the next start
// looks again unless a store was added meanwhile.
void Main::chooseStores()
{
    // Of several stores some may be missing for a while (an unmounted disk, a sync not yet run):
    // the scan names them and the others are read.
    QList<StoreLocation> stores = m_storeSettings.configured();
    if (stores.isEmpty()) {
        const StoreLocation mac{storeKindForLayout(m_state.g_sysVersion),
                                m_store.g_theUsersCalFolder};
        const StoreSearch search{m_host.homeFolder(), m_host.configHome(),
                                 [this](const StoreKind& kind) { return m_store.answers(kind); }};
        stores = findExistingStores(mac, search);
        const QString addOne = u"dizerud store add "_s + storeKindNames().join(u'|') + u" PATH"_s;
        if (stores.isEmpty()) {
            QStringList places = firstStartPlaces(mac, search);
            // Takes the last place off so that the rest can be joined by commas: places a, b and c
            // read "a, b and c". The list must not be empty here.
            const QString last = places.takeLast();
            m_firstStartNote = u"No calendars found (looked in "_s + places.join(u", "_s) +
                               u" and "_s + last + u"). Add a store with: "_s + addOne;
            // The default folder was among the places searched without success, so it is not kept
            // as the store.
            m_store.g_theUsersCalFolder.clear();
        } else {
            QStringList found;
            for (const StoreLocation& store : stores)
                found.append(store.kind + u' ' + store.path);
            m_firstStartNote = u"Calendar stores found: "_s + found.join(u", "_s) +
                               u". Add another with: "_s + addOne;
            m_storeSettings.set(stores);
        }
    }
    m_store.chosenStores = stores;
}

// Runs after showFirstControls, which blanks the status line; a note shown from chooseStores
// directly would be wiped out. That is why the note waits in m_firstStartNote.
void Main::reportStores()
{
    if (!m_firstStartNote.isEmpty()) {
        m_log.Log(m_firstStartNote);
        m_presenter.showStatusText(m_firstStartNote);
    }
    for (const QString& problem : m_store.storeProblems())
        m_presenter.showStatusText(problem);
}

bool Main::showFirstControls()
{
    // The status line, the version, the calendar list and the server records.
    m_log.Log(u"prefs 11"_s);
    m_presenter.showStatusText(QString());
    m_presenter.setVersionText(QStringLiteral(DIZERUD_SHORT_VERSION));
    // Reads the stores settled by findFolders, so it cannot move ahead of that step.
    m_store.GetCurrentCalendarList();
    m_state.g_serversDict = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    return m_prefs.repairServers();
}

// Answers whether the pair was new, so that callers write the file only then. With 40 and 60
// stored, 40 and 60 give false, while 40 and 61 are stored and give true. A missing or too short
// list counts as new.
bool Main::storeFramePair(const QString& key, int first, int second)
{
    PlistDict& prefs = *m_prefs.g_preferencesDict;
    const ListPtr stored = prefs.list(key);
    if (stored && stored->size() >= 2 && stored->at(0).toInt() == first &&
        stored->at(1).toInt() == second) {
        m_log.Log(u"no change: "_s + key);
        return false;
    }
    prefs.set(key, Preferences::IntegerArrayToCollection({first, second}));
    return true;
}

void Main::Event_Moved(int left, int top)
{
    if (storeFramePair(PrefKey::kWindowPosition, left, top))
        m_prefs.SyncPreferences();
}

void Main::Event_Resized(int width, int height)
{
    // The height is stored as given; placeWindow snaps it at the next start, for example 400 to
    // 397.
    if (storeFramePair(PrefKey::kWindowSize, width, height))
        m_prefs.SyncPreferences();
}

void Main::Event_Activate()
{
    m_log.Log(u"Main.Activate()"_s);
    // Leaves before anything is reread, so the current configuration stays as it is while
    // activation is inhibited.
    if (m_flags.g_inhibitActivate)
        return;
    m_store.GetCurrentCalendarList();
    m_configurations.LoadCalendar(m_current.g_currentCalendarName, false);
}

// An empty answer means that this process may publish; otherwise the answer is the message to
// show. A holder above 0 is named by its process number, else the path of the lock stands in for
// it.
QString Main::claimAutoPublishing()
{
    if (m_autoPublishLock.tryLock())
        return {};
    const qint64 holder = m_autoPublishLock.holder();
    const QString who = holder > 0 ? u"process "_s + QString::number(holder)
                                   : u"the holder of "_s + m_autoPublishLock.path();
    return u"Automatic publishing is already done by another Dizerud ("_s + who +
           u"); stop it first."_s;
}

void Main::autoPublishPass()
{
    if (const QString problem = claimAutoPublishing(); !problem.isEmpty()) {
        m_presenter.showStatusText(problem);
        return;
    }
    // Comes after the lock is won and before publishing, so that the pass works with settings
    // changed outside this process, not with those read at the start.
    m_prefs.reloadIfChangedOutside();
    m_publisher.PublishAll(true);
}

void Main::Event_Close()
{
    m_log.Log(u"Main.Close()"_s);
    // Just the two showing flags are reset. The window frame needs no saving here, as Event_Moved
    // and Event_Resized save it when it changes.
    m_state.g_calendarsDrawerShowing = false;
    m_state.g_calScanShowing = false;
}
