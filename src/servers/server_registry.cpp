#include "servers/server_registry.h"

#include "configs/configurations.h"
#include "configs/configurations_view.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "prefs/preferences.h"
#include "servers/account_passwords.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QString trueFalse(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

} // namespace

ServerRegistry::ServerRegistry(DiagnosticLog& log, Preferences& prefs,
                               CurrentConfiguration& current, Configurations& configurations)
    : m_log(log), m_prefs(prefs), m_current(current), m_configurations(configurations)
{}

bool ServerRegistry::EditRemoveEnabled(const QString& selectedRowName)
{
    return !selectedRowName.isEmpty() &&
           selectedRowName.compare(kMacServer, Qt::CaseInsensitive) != 0;
}

ServerRegistry::DestControls ServerRegistry::destControlsNow() const
{
    const DictPtr servers = m_prefs.g_preferencesDict->dict(u"servers"_s);
    const DictPtr record = m_current.g_calPreferencesDict;
    const DictPtr selected = record ? record->dict(u"selectedServers"_s) : nullptr;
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
    g_UpdateServerControlsInProgress = true;
    m_shown = destControlsNow();
    if (m_view) {
        m_view->setDestServerCheckbox(m_shown.checkboxCaption, m_shown.checkboxChecked,
                                      m_shown.checkboxEnabled, m_shown.checkboxVisible);
        m_view->setDestServerText(m_shown.text, m_shown.textVisible);
    }
    g_UpdateServerControlsInProgress = false;
}

void ServerRegistry::DestServerCheckbox_Action(bool checked)
{
    if (g_UpdateServerControlsInProgress) {
        m_log.Log(u"  DestServerCheckbox.Action() supress"_s);
        return;
    }
    m_log.Log(u"  state = "_s + trueFalse(checked));

    const DictPtr servers = m_prefs.g_preferencesDict->dict(u"servers"_s);
    const int count = servers ? servers->size() : 0;
    if (count != 1)
        m_log.Log(u"  ***insane g_serversDict.Count = "_s + QString::number(count));
    const DictPtr record = m_current.g_calPreferencesDict;
    // Without a server or a current configuration there is nothing the box could stand for.
    if (count == 0 || !record)
        return;
    const QString name = Preferences::Keys(*servers).constFirst();

    DictPtr selected = record->dict(u"selectedServers"_s);
    if (!selected)
        selected = PlistDict::create();
    if (checked)
        selected->set(name, std::int32_t(1));
    else if (!selected->remove(name))
        m_log.Log(u"  *** server missing from list (2)"_s);

    // Unlike the server list's check column, this box leaves "dirty" alone: ticking it does not
    // by itself queue a publish.
    record->set(u"selectedServers"_s, selected);
    DictPtr calendars = m_current.g_calendarsDict;
    if (!calendars) {
        calendars = PlistDict::create();
        m_current.g_calendarsDict = calendars;
    }
    calendars->set(m_current.g_currentCalendarName, record);
    m_prefs.g_preferencesDict->set(u"calendars"_s, calendars);
    m_prefs.SyncPreferences();

    m_log.Log(u"  DestServerCheckbox: calling ShowServers()"_s);
    if (m_drawer && m_drawer->isShowing())
        m_drawer->ShowCals(false);
    m_configurations.UpdatePublishButton();
    UpdateServerControls();
}

DictPtr ServerRegistry::serversDict()
{
    DictPtr servers = m_prefs.g_preferencesDict->dict(u"servers"_s);
    if (!servers) {
        servers = PlistDict::create();
        m_prefs.g_preferencesDict->set(u"servers"_s, servers);
    }
    return servers;
}

QString ServerRegistry::valuesProblem(const QString& url, const QString& account,
                                      const QString& password)
{
    if (url.isEmpty())
        return u"Please enter a Base URL.\n(e.g., \"https://dav.example.org/calendars/\")"_s;
    if (!url.startsWith(u"http://"_s, Qt::CaseInsensitive) &&
        !url.startsWith(u"https://"_s, Qt::CaseInsensitive))
        return u"The URL must begin with \"http://\" or \"https://\"."_s;
    if (!url.endsWith(u'/'))
        return u"The URL must end with '/'."_s;
    if (account.isEmpty() && !password.isEmpty())
        return u"Please enter an user (account) name,\nor remove the password."_s;
    return {};
}

QString ServerRegistry::duplicateOf(const PlistDict& servers, const QString& url,
                                    const QString& account)
{
    for (const QString& name : Preferences::Keys(servers)) {
        const DictPtr record = servers.dict(name);
        if (!record)
            continue;
        if (record->value(u"URL"_s).toString().compare(url, Qt::CaseInsensitive) == 0 &&
            record->value(u"userName"_s).toString().compare(account, Qt::CaseInsensitive) == 0)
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

std::optional<QString> ServerRegistry::addServer(AccountPasswords& passwords,
                                                 StatusLine& statusLine, Alerts& alerts,
                                                 const QString& url, const QString& account,
                                                 bool doesHTML, const QString& password)
{
    if (!passwords.keychainOffered()) {
        statusLine.ShowStatus(u"No keychain found"_s, QString(), true);
        m_log.Log(u"no keychain"_s);
        return std::nullopt;
    }
    statusLine.ShowStatus(QString(), QString(), false);

    const DictPtr servers = serversDict();
    if (const QString existing = duplicateOf(*servers, url, account); !existing.isEmpty()) {
        const QString text = u"That server already exists as \""_s + existing + u'"';
        alerts.DisplayAlert(text, QString(), u"Okay"_s);
        statusLine.ShowStatus(text, QString(), true);
        return std::nullopt;
    }

    const QString name = newServerName(*servers, url, account);
    const DictPtr record = PlistDict::create();
    record->set(u"ServerHeader"_s, u"(unknown)"_s);
    record->set(u"userName"_s, account);
    record->set(u"URL"_s, url);
    record->set(u"doesHTML"_s, doesHTML);
    m_log.Log(u"g_dialogReplyURL = "_s + url);
    m_log.Log(u"g_dialogReplyAccount = "_s + account);

    // A refusal here (another password already stored for the URL and account) must leave the
    // registry as it was, so the record is stored only afterwards.
    if (!passwords.addServerPassword(url, account, password))
        return std::nullopt;

    servers->set(name, record);
    m_prefs.SyncPreferences();
    m_log.Log(u"  AddServerButton: calling ShowServers()"_s);
    UpdateServerControls();
    return name;
}

bool ServerRegistry::removeServer(AccountPasswords& passwords, Alerts& alerts, const QString& name)
{
    if (!EditRemoveEnabled(name))
        return false;
    const QString question =
        u"Remove server \""_s + name +
        u"?\"  (Note: to delete old calendars on this server, "
        "hit 'Cancel' now , then click \"Show Server Scan\" to find your calendar files.)"_s;
    if (alerts.DisplayAlert(question, QString(), u"Remove"_s) != 1)
        return false;

    const DictPtr calendars = m_current.g_calendarsDict
                                  ? m_current.g_calendarsDict
                                  : m_prefs.g_preferencesDict->dict(u"calendars"_s);
    if (calendars) {
        for (const QString& calName : Preferences::Keys(*calendars)) {
            m_log.Log(u"  aCalName = "_s + calName);
            const DictPtr record = calendars->dict(calName);
            const DictPtr selected = record ? record->dict(u"selectedServers"_s) : nullptr;
            if (selected && selected->contains(name)) {
                m_log.Log(u"  aCalName -- server in use "_s + name);
                alerts.DisplayAlert(u"Sorry, that server is enabled in calendar \""_s + calName +
                                        u'"',
                                    QString(), u"Okay"_s);
                return false;
            }
        }
    }

    bool removed = false;
    const DictPtr servers = m_prefs.g_preferencesDict->dict(u"servers"_s);
    if (servers && servers->contains(name)) {
        if (const DictPtr record = servers->dict(name))
            passwords.forgetServerPassword(record->value(u"URL"_s).toString(),
                                           record->value(u"userName"_s).toString());
        servers->remove(name);
        m_prefs.SyncPreferences();
        removed = true;
    }
    m_log.Log(u"  addCalNameCheckbox: calling ShowServers()"_s);
    UpdateServerControls();
    return removed;
}
