#include "servers/server_registry.h"

#include "configs/configurations.h"
#include "configs/configurations_view.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "prefs/preferences.h"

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
