#include "configs/configurations.h"

#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "prefs/preferences.h"

using namespace Qt::StringLiterals;

void Configurations::LoadCalendar(const QString& name, bool /*refreshServers*/)
{
    DictPtr calendars = m_prefs.g_preferencesDict->dict(u"calendars"_s);
    DictPtr record = calendars ? calendars->dict(name) : nullptr;
    m_current.g_calPreferencesDict = record ? record : PlistDict::create();
    if (m_prefs.CheckSanityCalendar(*m_current.g_calPreferencesDict, false)) {
        if (calendars)
            calendars->set(name, m_current.g_calPreferencesDict);
        m_prefs.SyncPreferences();
    }
    m_log.Log(u"LoadCalendar: "_s + name);
}

void Configurations::LoadCalPopUp()
{
    m_log.Log(u"LoadCalPopUp()"_s);
    selectConfiguration(m_current.g_currentCalendarName);
    m_log.Log(u"LoadCalPopUp() return"_s);
}

void Configurations::selectConfiguration(const QString& name)
{
    m_current.g_currentCalendarName = name;
    m_prefs.g_preferencesDict->set(u"defaultCal"_s, name);
    LoadCalendar(name, true);
    m_prefs.SyncPreferences();
}
