#pragma once

#include "plist/plist_value.h"
#include "servers/published_urls.h"
#include "servers/server_dialog.h"
#include "servers/server_record.h"

#include <QList>
#include <QString>

#include <optional>

class AccountPasswords;
class Alerts;
class Configurations;
class ConfigurationsDrawerLink;
class DiagnosticLog;
class Preferences;
class StatusLine;
class TickClock;
class StatusPresenter;
struct CurrentConfiguration;
struct HostingDefaults;

// What a change to the server registry did, or why it did not. The user has been told either way
// (status line, alert); front ends read the outcome instead of the screen.
struct ServerChange
{
    enum class Outcome
    {
        Done,
        NoSuchServer,
        NoSuchConfiguration,
        Reserved,        // the .Mac server, or a name kept for the program's own use
        NameTaken,       // another server has that name
        EmptyName,       // a name that could not be told apart in the list
        Unchanged,       // the name is the one the server has
        Duplicate,       // the URL and account are registered already; server names that one
        InUse,           // a configuration publishes to it; server is that configuration's name
        NoAccount,       // a password for a server without an account
        NeedsAccount,    // a password command without an account
        NoKeychain,      // no secret service to keep the password in
        KeychainRefused, // the keychain would not take or move the password
        UnknownKind,     // the record's kind is none this version knows
        NotConfirmed,    // the user said no
    };

    Outcome outcome = Outcome::Done;
    // The server's name after a change that was done; see the outcomes for the others.
    QString server{};

    bool done() const { return outcome == Outcome::Done; }
    explicit operator bool() const { return done(); }
    // The server's name when the change was done; none otherwise.
    std::optional<QString> doneName() const
    {
        return done() ? std::optional<QString>(server) : std::nullopt;
    }
    bool operator==(const ServerChange&) const = default;
};

// One row of the server list: a server and whether the current configuration publishes to it.
struct ServerRow
{
    QString name;
    bool enabled = false;
    bool operator==(const ServerRow&) const = default;
};

// The destination controls of the main window's Settings tab, as the registry drives them. A
// front end without a window leaves every call as it is.
class ServerRegistryView
{
public:
    virtual ~ServerRegistryView() = default;

    // DestServerCheckbox. Setting its state is not the user's click: the window may report it as
    // DestServerCheckbox_Action all the same, and the registry ignores it then.
    virtual void setDestServerCheckbox(const QString& /*caption*/, bool /*checked*/,
                                       bool /*enabled*/, bool /*visible*/)
    {}
    // DestServerText, which takes the check box's place when there are several servers.
    virtual void setDestServerText(const QString& /*text*/, bool /*visible*/) {}

    // ServersListBox refilled, sorted by the list's own sort column. Not the user's doing: the
    // window must not report the selection changes this causes as ServersListBox_Change.
    virtual void showServerRows(const QList<ServerRow>& /*rows*/) {}
    // The trimmed name of the list's selected row, empty without a selection.
    virtual QString selectedServerName() const { return {}; }
    virtual void setEditRemoveEnabled(bool /*enabled*/) {}
    // The selected server's details and the sharing buttons.
    virtual void showServerInfo(const PublishedUrls::ServerInfo& /*info*/) {}
    // Runs the server dialog once, modally, on values; it leaves its reply in values.reply.
    // Without a window there is no dialog: cancelled.
    virtual void runServerDialog(ServerDialogValues& values)
    {
        values.reply = ServerDialog::kCancelled;
    }
    virtual void beep() {}
};

// The WebDAV destinations (the "servers" dictionary of the preferences) and which of them the
// current configuration publishes to. Every change is saved at once.
class ServerRegistry
{
public:
    static inline const QString kMacServer = QStringLiteral(".Mac");

    struct Parts
    {
        DiagnosticLog& log;
        Preferences& prefs;
        CurrentConfiguration& current;
        Configurations& configurations;
        AccountPasswords& passwords;
        StatusLine& statusLine;
        Alerts& alerts;
        StatusPresenter& presenter;
        const HostingDefaults& hosting;
        const QString& member; // the .Mac member name, filled by the start-up
        TickClock& clock;
    };
    explicit ServerRegistry(const Parts& parts);
    Q_DISABLE_COPY_MOVE(ServerRegistry)

    // Null: no window (the default).
    void setView(ServerRegistryView* view) { m_view = view; }
    void setDrawer(ConfigurationsDrawerLink* drawer) { m_drawer = drawer; }

    // Set while UpdateServerControls changes the controls, so that their change handlers can
    // tell the program's changes from the user's.
    bool g_UpdateServerControlsInProgress = false;

    // Shows the current configuration's destinations: a check box for a single server (or none),
    // a line of the selected names for several.
    void UpdateServerControls();
    // The user ticked or cleared the single-server check box.
    void DestServerCheckbox_Action(bool checked);
    // Whether Edit and Remove apply to the server list's selected row (its trimmed name, empty
    // without a selection): the .Mac server belongs to the member name and stays as it is.
    static bool editRemoveEnabled(const QString& selectedRowName);

    // The server already registered with this URL and account (letter case ignored), or an
    // empty string. skip names a server not to compare with (the one being edited).
    static QString duplicateOf(const PlistDict& servers, const QString& url, const QString& account,
                               const QString& skip = {});
    // The name a new server takes: the host's first label and the account, or "Untitled-" and a
    // number when the URL has no dot to cut at; made unique with a numeric suffix.
    QString newServerName(const PlistDict& servers, const QString& url,
                          const QString& account) const;

    // Refills the server list from the servers and the current configuration's selection, and
    // recomputes the selected server's details and addresses for that configuration.
    void ShowServers();
    bool g_showServersInProgress = false;

    // The user ticked or cleared a server in the list's check column: the current
    // configuration publishes to it or not, and is queued for publishing.
    void setServerChecked(const QString& name, bool checked);
    // The same choice for any configuration, for front ends without the list.
    ServerChange setServerEnabled(const QString& configuration, const QString& name, bool enabled);

    // The list's name cell may be edited, unless it holds the .Mac server.
    static bool canRename(const QString& name);
    // Renames the server oldName to newName (trimmed); every configuration follows it.
    ServerChange rename(const QString& oldName, const QString& newName);
    // The user ended editing a name cell that held oldName. Answers the name the cell shows
    // afterwards: newName when the server was renamed, else oldName.
    QString renameServer(const QString& oldName, const QString& newName);

    // The list's selection changed to the server of that trimmed name (empty: none).
    void ServersListBox_Change(const QString& selectedName);
    // Shows the server's details and published addresses for the current configuration.
    void UpdateServerInfo(const QString& name);
    // The same for any configuration.
    PublishedUrls::ServerInfo serverInfo(const QString& name, const QString& configuration) const;
    // The selected server's addresses for the sharing actions; empty without a selection.
    QString g_theURL_HTTP;
    QString g_theURL_WEBCAL;

    // New and Edit on the Servers tab: the dialog until the user confirms valid values or
    // cancels, then the same steps as addServer and editServer.
    void AddServerButton_Action();
    void EditServerButton_Action();
    void RemoveServerButton_Action();

    // Adds the server whose values the dialog (or a front end) confirmed, with the password for
    // the keychain (a server without an account needs none). Done names the server as it was
    // named; refused without a keychain, for a URL and account already registered, a password
    // command without an account, a kind this version does not know, or when the keychain step
    // refused. The new server is not selected anywhere; the user chooses it per configuration.
    // With a password command (server.passwordCommand) the password is that command's output at
    // each run instead: no keychain is needed or touched.
    ServerChange addServer(const ServerRecord& server, const QString& password);

    // Gives the named server the confirmed values; its keychain item moves with the URL and
    // account. False when refused (URL and account taken, keychain step refused).
    bool editServer(const QString& name, const ServerDialogValues& values);

    // What becomes of a removed server's keychain item.
    enum class StoredPassword
    {
        Ask,  // the user is asked whether to forget it
        Keep, // another server record may come back to the same URL and account
        Forget
    };
    // Removes the named server once the user confirmed, unless a configuration publishes to it.
    // Answers whether it was removed.
    ServerChange removeServer(const QString& name, StoredPassword password = StoredPassword::Ask);

    // Asks the named https server for its certificate; when no authority vouches for it, shows
    // what it is and, once the user confirmed, trusts exactly that certificate for the server.
    // True when the server's certificate is trusted afterwards.
    bool trustCertificate(const QString& name);
    // 10 seconds for the handshake.
    static constexpr qint64 kCertificateWaitTicks = 600;

    // Replaces the named server's stored password; a password command it had goes. Refused when
    // there is no such server, it has no account, or the keychain would not store it.
    ServerChange setServerPassword(const QString& name, const QString& password);
    // The named server's password comes from the command (argv) from now on, the keychain left
    // alone. Refused when there is no such server or it has no account.
    ServerChange setServerPasswordCommand(const QString& name, const QStringList& argv);

    // What the server dialog refuses: the alert's text, or an empty string when the values
    // will do. Front ends without the dialog check with this too.
    QString valuesProblem(const QString& url, const QString& account,
                          const QString& password) const;
    // The HTML hosting domains and the example for the dialog.
    const HostingDefaults& hosting() const { return m_parts.hosting; }

    // What the window shows, for front ends and tests.
    struct DestControls
    {
        QString checkboxCaption{};
        bool checkboxChecked = false;
        bool checkboxEnabled = false;
        bool checkboxVisible = false;
        QString text{};
        bool textVisible = false;
        bool operator==(const DestControls&) const = default;
    };
    const DestControls& destControls() const { return m_shown; }

private:
    DestControls destControlsNow() const;
    // The preferences' "servers" dictionary, created when missing so that an add can fill it.
    DictPtr serversDict();
    DictPtr calendarsDict() const;
    bool keychainCheck();
    // The named server's record when it has an account; else nothing, said in the status line,
    // and why in refusal.
    DictPtr recordWithAccount(const QString& name, ServerChange& refusal);
    bool refuseDuplicate(const QString& url, const QString& account, const QString& skip);
    // Tells the user that the values belong to the existing server already.
    void reportDuplicate(const QString& existing);
    // The dialog loop of New and Edit: false when it ended without confirmed values.
    bool runDialog(ServerDialogValues& values);
    void storeSelection(const QString& configuration, const DictPtr& record, bool markDirty);
    void afterSelectionChange();
    // The details and addresses of the list's selected server (cleared without one).
    void showSelectedServerInfo(const QString& selectedName);

    Parts m_parts;
    DiagnosticLog& m_log;
    Preferences& m_prefs;
    CurrentConfiguration& m_current;
    Configurations& m_configurations;
    ServerRegistryView* m_view = nullptr;
    ConfigurationsDrawerLink* m_drawer = nullptr;
    DestControls m_shown;
};
