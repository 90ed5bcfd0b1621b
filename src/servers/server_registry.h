#pragma once

#include "prefs/plist_value.h"

#include <QString>

#include <optional>

class AccountPasswords;
class Alerts;
class Configurations;
class ConfigurationsDrawerLink;
class DiagnosticLog;
class Preferences;
class StatusLine;
struct CurrentConfiguration;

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
};

// The WebDAV destinations (the "servers" dictionary of the preferences) and which of them the
// current configuration publishes to. Every change is saved at once.
class ServerRegistry
{
public:
    static inline const QString kMacServer = QStringLiteral(".Mac");

    ServerRegistry(DiagnosticLog& log, Preferences& prefs, CurrentConfiguration& current,
                   Configurations& configurations);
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
    static bool EditRemoveEnabled(const QString& selectedRowName);

    // What a server dialog refuses before the values reach addServer: the alert's text, or an
    // empty string when the values will do. Front ends without the dialog check with this.
    static QString valuesProblem(const QString& url, const QString& account,
                                 const QString& password);

    // The server already registered with this URL and account (letter case ignored), or an
    // empty string.
    static QString duplicateOf(const PlistDict& servers, const QString& url,
                               const QString& account);
    // The name a new server takes: the host's first label and the account, or "Untitled-" and a
    // number when the URL has no dot to cut at; made unique with a numeric suffix.
    QString newServerName(const PlistDict& servers, const QString& url,
                          const QString& account) const;

    // Adds the server whose values the dialog (or a front end) confirmed, with the password for
    // the keychain. Answers the name it was given, or nothing when refused: no keychain, URL and
    // account already registered, or the keychain step refused. The new server is not selected
    // anywhere; the user chooses it per configuration.
    std::optional<QString> addServer(AccountPasswords& passwords, StatusLine& statusLine,
                                     Alerts& alerts, const QString& url, const QString& account,
                                     bool doesHTML, const QString& password);

    // Removes the named server once the user confirmed, unless a configuration publishes to it.
    // Its keychain item stays: another server record may come back to the same URL and account.
    // Answers whether it was removed.
    bool removeServer(AccountPasswords& passwords, Alerts& alerts, const QString& name);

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

    DiagnosticLog& m_log;
    Preferences& m_prefs;
    CurrentConfiguration& m_current;
    Configurations& m_configurations;
    ServerRegistryView* m_view = nullptr;
    ConfigurationsDrawerLink* m_drawer = nullptr;
    DestControls m_shown;
};
