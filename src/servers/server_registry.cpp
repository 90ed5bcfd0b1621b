/*
 * Keeps the list of servers and each configuration's choice among them, and carries out adding,
 * editing, renaming, removing and trusting a server. Button and list handlers collect input from
 * the view and pass it to methods that check it, change the shared preference dictionaries, save
 * them with SyncPreferences and then redraw. Two in-progress flags stop a redraw from being taken
 * for a user's action. The view may be absent, so it is tested before use, while the outcome also
 * goes back to the caller as a ServerChange or a bool. Passwords go to the keychain or come from a
 * command, and are not written into the server record.
 */
#include "servers/server_registry.h"

#include "configs/configurations.h"
#include "configs/configurations_view.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "http/tls_trust.h"
#include "http/url_helpers.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "servers/account_passwords.h"
#include "servers/destination.h"
#include "servers/password_command.h"
#include "servers/server_record.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QString trueFalse(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

} // namespace

ServerRegistry::ServerRegistry(const Parts& parts)
    : m_parts(parts), m_log(parts.log), m_prefs(parts.prefs), m_current(parts.current),
      m_configurations(parts.configurations)
{}

// An empty name means that no row is selected. editServer and removeServer apply this test again
// themselves, so the rule holds even when they are called without the buttons.
bool ServerRegistry::editRemoveEnabled(const QString& selectedRowName)
{
    return !selectedRowName.isEmpty() &&
           selectedRowName.compare(kMacServer, Qt::CaseInsensitive) != 0;
}

// Works out the destination controls from the number of servers without touching the view. One
// server gives a check box with its name, none gives the box with a notice, and several give a
// text: with "Home" and "Work" ticked out of three, it reads "Servers:  Home,  Work".
ServerRegistry::DestControls ServerRegistry::destControlsNow() const
{
    const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    const DictPtr record = m_current.g_calPreferencesDict;
    const DictPtr selected = record ? record->dict(PrefKey::kSelectedServers) : nullptr;
    const int count = servers ? servers->size() : 0;

    DestControls shown;
    if (count == 1) {
        const QString name = servers->keys().constFirst();
        shown.checkboxCaption = u"Publish to "_s + name;
        shown.checkboxChecked = selected && selected->contains(name);
        shown.checkboxEnabled = true;
        shown.checkboxVisible = true;
    } else if (count == 0) {
        shown.checkboxCaption = u"Publish to (no server available)"_s;
        shown.checkboxVisible = true;
    } else {
        const QStringList names = selected ? Preferences::Keys(*selected) : QStringList();
        shown.text =
            u"Servers:  "_s + (names.isEmpty() ? u"(none selected)"_s : names.join(u",  "_s));
        shown.textVisible = true;
    }
    return shown;
}

void ServerRegistry::UpdateServerControls()
{
    // Setting the check box may make the view report a change. While this flag is up,
    // DestServerCheckbox_Action returns early, so a redraw can't store a selection or start
    // another redraw.
    g_UpdateServerControlsInProgress = true;
    m_shown = destControlsNow();
    if (m_view) {
        m_view->setDestServerCheckbox(m_shown.checkboxCaption, m_shown.checkboxChecked,
                                      m_shown.checkboxEnabled, m_shown.checkboxVisible);
        m_view->setDestServerText(m_shown.text, m_shown.textVisible);
        m_view->setEditRemoveEnabled(editRemoveEnabled(m_view->selectedServerName()));
    }
    g_UpdateServerControlsInProgress = false;
}

// Handles the check box that stands for a single server. The new choice goes into the current
// configuration's selection, is saved, and then the server list and the other controls are redrawn
// to agree with it.
void ServerRegistry::DestServerCheckbox_Action(bool checked)
{
    if (g_UpdateServerControlsInProgress) {
        m_log.Log(u"  DestServerCheckbox.Action() supress"_s);
        return;
    }
    m_log.Log(u"  state = "_s + trueFalse(checked));

    const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    const int count = servers ? servers->size() : 0;
    if (count != 1)
        m_log.Log(u"  ***insane g_serversDict.Count = "_s + QString::number(count));
    const DictPtr record = m_current.g_calPreferencesDict;
    // Without a server or a current configuration there is nothing the box could stand for.
    if (count == 0 || !record)
        return;
    const QString name = Preferences::Keys(*servers).constFirst();

    // The selection is created on first use and put into the record at once, so that the change
    // made below reaches the record that storeSelection saves.
    DictPtr selected = record->dict(PrefKey::kSelectedServers);
    if (!selected) {
        selected = PlistDict::create();
        record->set(PrefKey::kSelectedServers, selected);
    }
    if (checked)
        selected->set(name, std::int32_t(1));
    else if (!selected->remove(name))
        m_log.Log(u"  *** server missing from list (2)"_s);

    // Unlike the server list's check column, this box leaves "dirty" alone: ticking it does not
    // by itself queue a publish.
    storeSelection(m_current.g_currentCalendarName, record, false);
    m_log.Log(u"  DestServerCheckbox: calling ShowServers()"_s);
    ShowServers();
    afterSelectionChange();
}

// Puts the record back under its configuration's name, attaches the calendars dictionary to the
// preferences and saves. Attaching it each time matters because calendarsDict may have returned
// the one held in memory, or none may have existed yet.
void ServerRegistry::storeSelection(const QString& configuration, const DictPtr& record,
                                    bool markDirty)
{
    if (markDirty)
        record->set(PrefKey::kDirty, true);
    DictPtr calendars = calendarsDict();
    if (!calendars) {
        calendars = PlistDict::create();
        m_current.g_calendarsDict = calendars;
    }
    calendars->set(configuration, record);
    m_prefs.g_preferencesDict->set(PrefKey::kCalendars, calendars);
    m_prefs.SyncPreferences();
}

// Brings everything that depends on the ticked servers up to date: the drawer if it is open, the
// publish button and the destination controls. It does not redraw the server list itself.
void ServerRegistry::afterSelectionChange()
{
    if (m_drawer && m_drawer->isShowing())
        m_drawer->ShowCals(false);
    m_configurations.UpdatePublishButton();
    UpdateServerControls();
}

DictPtr ServerRegistry::calendarsDict() const
{
    // The dictionary held for the current session goes before the one in the preferences. The
    // result can be null when neither exists, which callers have to test.
    return m_current.g_calendarsDict ? m_current.g_calendarsDict
                                     : m_prefs.g_preferencesDict->dict(PrefKey::kCalendars);
}

// Redraws the server list with its check marks for the current configuration, then the details of
// the selected server. Without a current configuration the servers are still listed, all unticked.
void ServerRegistry::ShowServers()
{
    m_log.Log(u"ShowServers()..."_s);
    // Filling the list may make the view report a selection change. The flag keeps
    // ServersListBox_Change from redrawing the controls for a named row in the middle of this.
    g_showServersInProgress = true;
    const DictPtr record = m_current.g_calPreferencesDict;
    const DictPtr selected = record ? record->dict(PrefKey::kSelectedServers) : nullptr;
    QList<ServerRow> rows;
    if (const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers))
        for (const QString& name : Preferences::Keys(*servers))
            rows.append({name, selected && selected->contains(name)});
    if (m_view)
        m_view->showServerRows(rows);
    g_showServersInProgress = false;
    // The list keeps its selection without reporting it, but the addresses name the current
    // configuration, which may have changed or been renamed since.
    showSelectedServerInfo(m_view ? m_view->selectedServerName() : QString());
    m_log.Log(u"ShowServers() ret"_s);
}

// Handles the check column of the server list for the current configuration. It goes through
// setServerEnabled, so unlike the single check box it also marks the configuration dirty.
void ServerRegistry::setServerChecked(const QString& name, bool checked)
{
    m_log.Log(u"SeversListBox.CellAction()  col=0"_s);
    m_log.Log(u"  state = "_s + trueFalse(checked));
    if (!m_current.g_calPreferencesDict)
        return;
    setServerEnabled(m_current.g_currentCalendarName, name, checked);
    afterSelectionChange();
}

// Switches a server on or off for any configuration, not just the current one, and leaves the
// redrawing to the caller. An unknown configuration is reported before an unknown server, and
// neither refusal changes or saves anything.
ServerChange ServerRegistry::setServerEnabled(const QString& configuration, const QString& name,
                                              bool enabled)
{
    using Outcome = ServerChange::Outcome;
    const DictPtr calendars = calendarsDict();
    const DictPtr record =
        calendars && calendars->contains(configuration) ? calendars->dict(configuration) : nullptr;
    const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    if (!record)
        return {Outcome::NoSuchConfiguration};
    if (!servers || !servers->contains(name))
        return {Outcome::NoSuchServer};
    // Stored under the server's own spelling, which publishing looks up.
    const QString stored = servers->storedKey(name);
    DictPtr selected = record->dict(PrefKey::kSelectedServers);
    if (!selected) {
        selected = PlistDict::create();
        record->set(PrefKey::kSelectedServers, selected);
    }
    if (enabled) {
        selected->set(stored, std::int32_t(1));
        m_log.Log(u"   "_s + stored + u"  on"_s);
    } else {
        // Switching off a server that was not ticked is logged but not refused: the record is
        // still marked dirty and saved, and the outcome is Done.
        if (!selected->remove(stored))
            m_log.Log(u"*** server missing from list (1)"_s);
        m_log.Log(u"   "_s + stored + u"  off"_s);
    }
    // A changed destination is a reason to publish again.
    storeSelection(calendars->storedKey(configuration), record, true);
    return {Outcome::Done, stored};
}

bool ServerRegistry::canRename(const QString& name)
{
    return name.compare(kMacServer, Qt::CaseInsensitive) != 0;
}

// Renames a server and carries the new name into the selection of each configuration that uses it.
// The checks come before the first change, so a refusal leaves the dictionaries' entries as they
// were and returns the old name.
ServerChange ServerRegistry::rename(const QString& oldName, const QString& newName)
{
    using Outcome = ServerChange::Outcome;
    const QString wanted = newName.trimmed();
    if (!canRename(oldName))
        return {Outcome::Reserved, oldName};
    // Compared without regard to case, so turning "Home" into "HOME" counts as unchanged and the
    // stored spelling stays.
    if (wanted.compare(oldName, Qt::CaseInsensitive) == 0)
        return {Outcome::Unchanged, oldName};
    // Whether the new name is free is the file's answer, kept until the rename is saved.
    const Preferences::Edit edit(m_prefs);
    // Fetched after the edit has begun, so that the checks below see the file's servers and not an
    // earlier state of them.
    const DictPtr servers = serversDict();
    if (servers->contains(wanted)) {
        if (m_view)
            m_view->beep();
        m_log.Log(u"oops, server exists"_s);
        m_parts.statusLine.ShowStatus(u"Server '"_s + wanted + u"' already exists"_s, QString(),
                                      false);
        return {Outcome::NameTaken, oldName};
    }
    // The scan lists the local folder under one name; the other belongs to the member account,
    // and start-up drops such a server when no member is set.
    if (wanted.compare(u"Local File"_s, Qt::CaseInsensitive) == 0 ||
        (wanted.compare(kMacServer, Qt::CaseInsensitive) == 0 && m_parts.member.isEmpty())) {
        if (m_view)
            m_view->beep();
        m_parts.statusLine.ShowStatus(u"Server '"_s + wanted + u"' is a reserved name"_s, QString(),
                                      false);
        return {Outcome::Reserved, oldName};
    }
    // An empty name could never be told apart in the list, nor be published to.
    if (wanted.isEmpty())
        return {Outcome::EmptyName, oldName};
    m_log.Log(u"okay, new server name does not exist"_s);
    if (!servers->contains(oldName)) {
        m_log.Log(u"***insane server "_s + oldName + u" does not exist"_s);
        return {Outcome::NoSuchServer, oldName};
    }
    const QString stored = servers->storedKey(oldName);
    // The record is stored under the new name before the old entry goes. Removing the old key
    // can't hit the new one, because names that differ in case alone were turned away above.
    servers->set(wanted, servers->value(stored));
    servers->remove(stored);
    if (const DictPtr calendars = calendarsDict()) {
        for (const QString& calName : Preferences::Keys(*calendars)) {
            const DictPtr record = calendars->dict(calName);
            const DictPtr selected = record ? record->dict(PrefKey::kSelectedServers) : nullptr;
            if (!selected || !selected->contains(stored))
                continue;
            // The value moves along with the key: a selection holding "Home" with 1 ends up
            // holding "Office" with 1. Without this step the configuration would go on naming a
            // server that no longer exists.
            const PlistValue value = selected->value(stored);
            selected->remove(stored);
            selected->set(wanted, value);
            m_log.Log(u"changed server "_s + wanted + u" in cal "_s + calName);
        }
    }
    // Redrawn once every configuration follows the new name, so that its check stays.
    ShowServers();
    // The keychain item belongs to the URL and account, so it stays where it is; a new name is
    // no reason to publish again either.
    m_prefs.SyncPreferences();
    UpdateServerControls();
    return {Outcome::Done, wanted};
}

// Gives the caller the name that now applies: the trimmed new name after a successful rename, or
// the old one after a refusal or when nothing changed.
QString ServerRegistry::renameServer(const QString& oldName, const QString& newName)
{
    return rename(oldName, newName).server;
}

PublishedUrls::ServerInfo ServerRegistry::serverInfo(const QString& name,
                                                     const QString& configuration) const
{
    const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    PublishedUrls::Inputs inputs;
    // A plain pointer, null when there is no servers dictionary. The local "servers" keeps the
    // dictionary alive until UpdateServerInfo has returned.
    inputs.servers = servers.get();
    inputs.currentCalendarName = configuration;
    inputs.member = m_parts.member;
    inputs.macWebDavBase = m_parts.hosting.macWebDavBaseUrl;
    inputs.macViewerBase = m_parts.hosting.macViewerBaseUrl;
    return PublishedUrls::UpdateServerInfo(name, inputs);
}

// Works out the addresses for this server and the current configuration, and keeps them in the two
// address members as well as showing them, so that both always come from the same result.
void ServerRegistry::UpdateServerInfo(const QString& name)
{
    const PublishedUrls::ServerInfo info = serverInfo(name, m_current.g_currentCalendarName);
    g_theURL_HTTP = info.webAddress;
    g_theURL_WEBCAL = info.subscriptionAddress;
    if (m_view)
        m_view->showServerInfo(info);
}

void ServerRegistry::showSelectedServerInfo(const QString& selectedName)
{
    if (!selectedName.isEmpty()) {
        UpdateServerInfo(selectedName);
        return;
    }
    // Cleared so that the addresses of a server selected earlier don't linger once no row is
    // selected.
    g_theURL_HTTP.clear();
    g_theURL_WEBCAL.clear();
    if (m_view)
        m_view->showServerInfo(PublishedUrls::noServerSelected());
}

// Shows the details of the new selection even during a redraw; the in-progress flag holds back
// just the update of the controls. With an empty selection the controls are updated regardless of
// the flag, since the edit and remove buttons depend on a selected row.
void ServerRegistry::ServersListBox_Change(const QString& selectedName)
{
    showSelectedServerInfo(selectedName);
    if (selectedName.isEmpty()) {
        UpdateServerControls();
        return;
    }
    m_log.Log(u"SeversListBox.Change()"_s);
    if (g_showServersInProgress) {
        m_log.Log(u"  suppressed"_s);
        return;
    }
    m_log.Log(u"  ServersListBox.Change() calling UpdateServerControls()"_s);
    UpdateServerControls();
}

// Returns the servers dictionary, creating it when missing. A new one is attached to the
// preferences straight away, so that what a caller adds to it is saved with them and the result is
// never null.
DictPtr ServerRegistry::serversDict()
{
    DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    if (!servers) {
        servers = PlistDict::create();
        m_prefs.g_preferencesDict->set(PrefKey::kServers, servers);
    }
    return servers;
}

// Adds the configured example folder URL to the dialog's own check, so that the view needs no
// access to the hosting settings.
QString ServerRegistry::valuesProblem(const QString& url, const QString& account,
                                      const QString& password) const
{
    return ServerDialog::valuesProblem(url, account, password,
                                       m_parts.hosting.examplePublicFolderUrl);
}

// Returns the name of the first server with the same URL and account, both compared without regard
// to case, or an empty string. The same URL with another account is no duplicate. An edited server
// passes its own name as skip, or it would be found as a duplicate of itself.
QString ServerRegistry::duplicateOf(const PlistDict& servers, const QString& url,
                                    const QString& account, const QString& skip)
{
    for (const QString& name : Preferences::Keys(servers)) {
        if (!skip.isEmpty() && name.compare(skip, Qt::CaseInsensitive) == 0)
            continue;
        const DictPtr record = servers.dict(name);
        if (!record)
            continue;
        if (record->value(PrefKey::kUrl).toString().compare(url, Qt::CaseInsensitive) == 0 &&
            record->value(PrefKey::kUserName).toString().compare(account, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

QString ServerRegistry::newServerName(const PlistDict& servers, const QString& url,
                                      const QString& account) const
{
    // The unescaped dot after "www" is kept as it always was: names of existing servers were
    // derived with it.
    static const QRegularExpression hostLabel(u"https?://(www.)?(.+?)\\."_s,
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hostLabel.match(url);
    // Group 1 is optional and comes out empty for a host without "www"; the label used for the
    // name is always group 2.
    if (match.hasMatch() && match.lastCapturedIndex() == 2) {
        m_log.Log(u"regExMatch.SubExpression(1) = "_s + match.captured(1));
        m_log.Log(u"regExMatch.SubExpression(2) = "_s + match.captured(2));
        const QString name = match.captured(2) + u'-' + account;
        if (!servers.contains(name))
            return name;
        for (int n = 1;; ++n) {
            const QString numbered = name + u'-' + QString::number(n);
            if (!servers.contains(numbered))
                return numbered;
        }
    }
    for (int n = 1;; ++n) {
        const QString untitled = u"Untitled-"_s + QString::number(n);
        if (!servers.contains(untitled))
            return untitled;
    }
}

// Tells the user when no keychain is on offer, and otherwise clears the status line, which also
// removes the message of an earlier failed attempt. Callers must stop on false before they read or
// store a password.
bool ServerRegistry::keychainCheck()
{
    if (!m_parts.passwords.keychainOffered()) {
        m_parts.statusLine.ShowStatus(u"No keychain found"_s, QString(), true);
        m_log.Log(u"no keychain"_s);
        return false;
    }
    m_parts.statusLine.ShowStatus(QString(), QString(), false);
    return true;
}

// Returns true when the change has to be refused, after the user has been told which server
// already has this URL and account.
bool ServerRegistry::refuseDuplicate(const QString& url, const QString& account,
                                     const QString& skip)
{
    const QString existing = duplicateOf(*serversDict(), url, account, skip);
    if (existing.isEmpty())
        return false;
    reportDuplicate(existing);
    return true;
}

void ServerRegistry::reportDuplicate(const QString& existing)
{
    if (m_view)
        m_view->beep();
    const QString text = u"That server already exists as \""_s + existing + u'"';
    m_parts.alerts.DisplayAlert(text, QString(), u"Okay"_s);
    m_parts.statusLine.ShowStatus(text, QString(), true);
}

// Runs the dialog until its reply differs from the mode it was started in. Started with kCreate
// (4), a "Try Again" leaves 4 in place and the dialog opens again with the values typed so far; 1
// ends the loop with true and 0 with false. The caller must therefore set the reply to the mode
// first.
bool ServerRegistry::runDialog(ServerDialogValues& values)
{
    const int mode = values.reply;
    while (values.reply == mode) {
        if (!m_view)
            return false;
        m_view->runServerDialog(values);
    }
    return values.reply == ServerDialog::kConfirmed;
}

void ServerRegistry::AddServerButton_Action()
{
    ServerDialogValues values;
    values.reply = ServerDialog::kCreate;
    if (!runDialog(values))
        return;
    ServerRecord server;
    server.url = values.url;
    server.account = values.account;
    server.doesHtml = values.canRender;
    // The certificate is dealt with after the server has been added, because trustCertificate
    // looks up the record by name and stores its result there. Declining the certificate doesn't
    // undo the addition.
    if (const ServerChange added = addServer(server, values.password))
        trustCertificate(added.server);
}

// Adds a server in three stages: checks that change no server record, then the keychain, then the
// record itself. The outcome names the reason for a refusal; for a duplicate it carries the name
// of the existing server, and on success the name that was made up for the new one.
ServerChange ServerRegistry::addServer(const ServerRecord& server, const QString& password)
{
    using Outcome = ServerChange::Outcome;
    const QString& url = server.url;
    const QString& account = server.account;
    if (!server.passwordCommand.isEmpty() && account.isEmpty()) {
        m_parts.statusLine.ShowStatus(u"A password command needs an account name"_s, QString(),
                                      false);
        return {Outcome::NeedsAccount};
    }
    // The destination is made here merely to learn whether the kind is known; it is not kept.
    if (!makeDestination(server.kind))
        return {Outcome::UnknownKind};
    // An open server (no account) has no password, and one whose command prints it keeps none:
    // neither needs the keychain.
    const bool needsKeychain = !account.isEmpty() && server.passwordCommand.isEmpty();
    if (needsKeychain && !keychainCheck())
        return {Outcome::NoKeychain};
    // This early check spares the keychain an entry for a server already known here. The check
    // made later, with the file held, is the one that decides.
    if (const QString existing = duplicateOf(*serversDict(), url, account); !existing.isEmpty()) {
        reportDuplicate(existing);
        return {Outcome::Duplicate, existing};
    }

    BusyIndicator busy(m_parts.presenter);
    const DictPtr record = server.toDict();
    m_log.Log(u"g_dialogReplyURL = "_s + url);
    m_log.Log(u"g_dialogReplyAccount = "_s + account);

    // A refusal here (another password already stored for the URL and account) must leave the
    // registry as it was, so the record is stored only afterwards.
    if (needsKeychain && !m_parts.passwords.addServerPassword(url, account, password))
        return {Outcome::KeychainRefused};

    // Both are declared outside the block so that the outcome can be reported after the edit has
    // ended: reportDuplicate shows an alert, which must not wait for an answer while the file is
    // held.
    QString name;
    QString existing;
    {
        // The name and the duplicate check are the file's answers: another process may be
        // adding a server at the same time. No question is asked while the file is held.
        const Preferences::Edit edit(m_prefs);
        const DictPtr servers = serversDict();
        existing = duplicateOf(*servers, url, account);
        if (existing.isEmpty()) {
            // Choosing the name and storing the record happen within the same edit, so no other
            // process can take the name in between.
            name = newServerName(*servers, url, account);
            servers->set(name, record);
            m_prefs.SyncPreferences();
        }
    }
    if (!existing.isEmpty()) {
        reportDuplicate(existing);
        return {Outcome::Duplicate, existing};
    }
    m_log.Log(u"  AddServerButton: calling ShowServers()"_s);
    ShowServers();
    UpdateServerControls();
    m_parts.statusLine.ShowStatus(u"Server '"_s + name + u"' added"_s, QString(), false);
    return {Outcome::Done, name};
}

// Opens the dialog with the selected server's present values and hands the confirmed ones to
// editServer. It ends quietly when no row is selected, the server can't be edited or its record is
// missing.
void ServerRegistry::EditServerButton_Action()
{
    if (!m_view)
        return;
    const QString name = m_view->selectedServerName();
    const DictPtr servers = serversDict();
    if (name.isEmpty() || !servers->contains(name) || !editRemoveEnabled(name))
        return;
    const DictPtr record = servers->dict(name);
    if (!record)
        return;
    const ServerRecord server = ServerRecord::read(*record);
    ServerDialogValues values;
    values.url = server.url;
    values.account = server.account;
    values.canRender = server.doesHtml;
    // A server whose password comes from a command has none in the keychain to show.
    if (!values.account.isEmpty() && server.passwordCommand.isEmpty()) {
        if (!keychainCheck())
            return;
        const std::optional<QString> password =
            m_parts.passwords.readServerPassword(values.url, values.account);
        // No value means that the password could not be had, which differs from an empty one.
        // Opening the dialog anyway would show an empty field as if that were the stored password.
        if (!password)
            return;
        values.password = *password;
    }
    values.reply = ServerDialog::kChange;
    if (!runDialog(values))
        return;
    if (editServer(name, values))
        trustCertificate(servers->storedKey(name));
}

// Applies the dialog's values to an existing server, whose name stays the same even when its URL
// or account changes. False means refused, with the record unchanged: the duplicate check and the
// keychain both come before the first write.
bool ServerRegistry::editServer(const QString& name, const ServerDialogValues& values)
{
    const DictPtr servers = serversDict();
    const DictPtr record = servers->contains(name) ? servers->dict(name) : nullptr;
    if (!record || !editRemoveEnabled(name) || refuseDuplicate(values.url, values.account, name))
        return false;

    BusyIndicator busy(m_parts.presenter);
    m_log.Log(u"g_dialogReplyURL = "_s + values.url);
    m_log.Log(u"g_dialogReplyAccount = "_s + values.account);
    ServerRecord server = ServerRecord::read(*record);
    // A password command stays unless a password was typed; an open server (no account) has no
    // password to move.
    const bool keepsCommand =
        !values.account.isEmpty() && values.password.isEmpty() && !server.passwordCommand.isEmpty();
    // With a password command in place and account "bob", an empty password field keeps the
    // command and skips the keychain. A typed password goes to the keychain and the command is
    // dropped. An emptied account skips the keychain and drops the command too. The call needs
    // both the old and the new URL and account, so "server" must not be overwritten until it is
    // done.
    if (!values.account.isEmpty() && !keepsCommand &&
        (!keychainCheck() ||
         !m_parts.passwords.changeServerPassword(server.url, server.account, values.url,
                                                 values.account, values.password)))
        return false;

    // Cleared on its own because storeChoices leaves the command in the record alone.
    if (!keepsCommand)
        PasswordCommand::store(*record, {});
    server.url = values.url;
    server.account = values.account;
    server.doesHtml = values.canRender;
    server.storeChoices(*record);
    m_prefs.SyncPreferences();
    m_log.Log(u"  AddServerButton: calling ShowServers()"_s);
    ShowServers();
    UpdateServerInfo(servers->storedKey(name));
    UpdateServerControls();
    m_parts.statusLine.ShowStatus(u"Server '"_s + servers->storedKey(name) + u"' changed"_s,
                                  QString(), false);
    return true;
}

void ServerRegistry::RemoveServerButton_Action()
{
    if (m_view)
        removeServer(m_view->selectedServerName());
}

// Makes sure that the server's certificate can be relied on, asking the user when no authority
// vouches for it. True means that it verifies, matches the one stored for this server or has just
// been accepted. An accepted certificate is stored in this server's record, so accepting it says
// nothing about other servers.
bool ServerRegistry::trustCertificate(const QString& name)
{
    const DictPtr record = serversDict()->dict(name);
    if (!record)
        return false;
    const HostAndPath where =
        GetHostAndPath(*serversDict(), name, record->value(PrefKey::kUserName).toString());
    // Without a secure connection there is no certificate to check, and without a usable host
    // nothing to connect to. Both end without a status message.
    if (!where.isSecure() || !where.canConnect())
        return false;
    BusyIndicator busy(m_parts.presenter);
    m_parts.statusLine.ShowStatus(u"Checking the certificate of '"_s + name + u"'"_s, QString(),
                                  false);
    const PeerCertificate seen =
        fetchPeerCertificate(where.hostName, where.port, m_parts.clock, kCertificateWaitTicks);
    // Tested first so that the user isn't asked again about a certificate accepted earlier. If the
    // server later presents a different one that doesn't verify, this fails and the question comes
    // up anew.
    if (seen.verified || isTrustedPeer(seen.certificate, trustedCertificate(record.get()))) {
        m_parts.statusLine.ShowStatus(u"The certificate of '"_s + name + u"' is trusted"_s,
                                      QString(), false);
        return true;
    }
    if (!seen.reached || seen.certificate.isNull()) {
        m_parts.statusLine.ShowStatus(u"Could not reach '"_s + name + u"': "_s + seen.problem,
                                      QString(), false);
        return false;
    }
    // Only the user can tell whether this is their server's certificate or someone else's.
    if (m_parts.alerts.DisplayAlert(
            u"No authority vouches for the certificate of \""_s + name + u"\" ("_s + seen.problem +
                u"). Trust this certificate for this server only?"_s,
            certificateSummary(seen.certificate), u"Trust"_s) != Alerts::kConfirmed) {
        m_parts.statusLine.ShowStatus(u"The certificate of '"_s + name + u"' is not trusted"_s,
                                      QString(), false);
        return false;
    }
    // The record is the one held in the servers dictionary, so changing it in place and saving is
    // enough. A refusal above leaves a previously stored certificate as it was.
    setTrustedCertificate(*record, seen.certificate);
    m_prefs.SyncPreferences();
    m_parts.statusLine.ShowStatus(u"The certificate of '"_s + name + u"' is trusted"_s, QString(),
                                  false);
    return true;
}

// Finds the record for the two password setters and turns away servers for which a password makes
// no sense. refusal is filled in exactly when null is returned, and the callers pass it on as
// their own result.
DictPtr ServerRegistry::recordWithAccount(const QString& name, ServerChange& refusal)
{
    const DictPtr record = serversDict()->dict(name);
    if (!record) {
        refusal = {ServerChange::Outcome::NoSuchServer, name};
        return nullptr;
    }
    if (ServerRecord::read(*record).account.isEmpty()) {
        m_parts.statusLine.ShowStatus(u"Server '"_s + name + u"' has no account, so no password"_s,
                                      QString(), false);
        refusal = {ServerChange::Outcome::NoAccount, name};
        return nullptr;
    }
    return record;
}

// Stores a new password in the keychain under the server's URL and account, and makes it the one
// in use by dropping a password command.
ServerChange ServerRegistry::setServerPassword(const QString& name, const QString& password)
{
    using Outcome = ServerChange::Outcome;
    ServerChange refusal;
    const DictPtr record = recordWithAccount(name, refusal);
    if (!record)
        return refusal;
    if (!keychainCheck())
        return {Outcome::NoKeychain, name};
    const ServerRecord server = ServerRecord::read(*record);
    // The keychain goes first: if it refuses, the command is still in the record and the server
    // keeps its way of getting a password.
    if (!m_parts.passwords.replaceServerPassword(server.url, server.account, password))
        return {Outcome::KeychainRefused, name};
    // A command left in place would go on being asked instead of the password just stored.
    if (!server.passwordCommand.isEmpty()) {
        PasswordCommand::store(*record, {});
        m_prefs.SyncPreferences();
    }
    return {Outcome::Done, name};
}

// Switches a server to a command that supplies its password. The keychain is not needed for this,
// so no keychain check is made, and its stored item is not deleted.
ServerChange ServerRegistry::setServerPasswordCommand(const QString& name, const QStringList& argv)
{
    ServerChange refusal;
    const DictPtr record = recordWithAccount(name, refusal);
    if (!record)
        return refusal;
    PasswordCommand::store(*record, argv);
    m_prefs.SyncPreferences();
    // What the keychain gave earlier in this run must not stand in for the command's answer.
    const ServerRecord server = ServerRecord::read(*record);
    m_parts.passwords.forgetServerPassword(server.url, server.account);
    return {ServerChange::Outcome::Done, name};
}

// Removes a server after the user has confirmed it and no configuration has it ticked. The
// questions come before any change, so a refusal leaves the server and its password alone. For
// InUse the result carries the name of the calendar that uses the server, not the server's own.
ServerChange ServerRegistry::removeServer(const QString& name, StoredPassword password)
{
    using Outcome = ServerChange::Outcome;
    if (!editRemoveEnabled(name))
        return {Outcome::Reserved, name};
    const QString question =
        u"Remove server \""_s + name +
        u"?\"  (Note: to delete old calendars on this server, "
        "hit 'Cancel' now, then click \"Show Server Scan\" to find your calendar files.)"_s;
    if (m_parts.alerts.DisplayAlert(question, QString(), u"Remove"_s) != Alerts::kConfirmed)
        return {Outcome::NotConfirmed, name};

    if (const DictPtr calendars = calendarsDict()) {
        // Looks through all configurations, not just the current one, and stops at the first that
        // has the server ticked. Removing it regardless would leave that configuration pointing at
        // a server that is gone.
        for (const QString& calName : Preferences::Keys(*calendars)) {
            m_log.Log(u"  aCalName = "_s + calName);
            const DictPtr record = calendars->dict(calName);
            const DictPtr selected = record ? record->dict(PrefKey::kSelectedServers) : nullptr;
            if (selected && selected->contains(name)) {
                m_log.Log(u"  aCalName -- server in use "_s + name);
                m_parts.alerts.DisplayAlert(u"Sorry, that server is enabled in calendar \""_s +
                                                calName + u'"',
                                            QString(), u"Okay"_s);
                return {Outcome::InUse, calName};
            }
        }
    }

    ServerChange removed{Outcome::NoSuchServer, name};
    const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    if (servers && servers->contains(name)) {
        if (const DictPtr record = servers->dict(name)) {
            const ServerRecord server = ServerRecord::read(*record);
            const QString& url = server.url;
            const QString& account = server.account;
            // Asked this late so that the question doesn't come up for a removal that is refused.
            // A caller that passes Keep or Forget is not asked, and neither is anyone for an open
            // server, which has no password.
            if (password == StoredPassword::Ask && !account.isEmpty()) {
                password =
                    m_parts.alerts.DisplayAlert(
                        u"Forget the password of "_s + account + u" at "_s + url + u" too?"_s,
                        u"It stays in the keychain otherwise, and is used again if you add "
                        "this server once more."_s,
                        u"Forget"_s) == Alerts::kConfirmed
                        ? StoredPassword::Forget
                        : StoredPassword::Keep;
            }
            // Forget deletes the keychain item. In the other case the item stays, and just what
            // this run remembers of the password is dropped.
            if (password == StoredPassword::Forget)
                m_parts.passwords.deleteServerPassword(url, account);
            else
                m_parts.passwords.forgetServerPassword(url, account);
        }
        // Stands outside the test for the record, so that an entry which isn't a dictionary can be
        // removed too.
        servers->remove(name);
        m_prefs.SyncPreferences();
        removed = {Outcome::Done, name};
    }
    m_log.Log(u"  addCalNameCheckbox: calling ShowServers()"_s);
    ShowServers();
    // The removed server's row took the selection with it; its details and addresses go too.
    ServersListBox_Change(m_view ? m_view->selectedServerName() : QString());
    return removed;
}
