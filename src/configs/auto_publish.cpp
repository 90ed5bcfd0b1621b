/*
 * Works out whether a configured calendar needs publishing, by checking its preferences record
 * against the configured servers and the calendar store. The checks run in order and the first
 * that applies gives the status, so moving one changes the answer. Asking also has side effects:
 * servers no longer configured and calendars that are gone are removed from the record, and the
 * preferences are saved.
 */
#include "configs/auto_publish.h"

#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"

using namespace Qt::StringLiterals;

AutoPublisher::AutoPublisher(DiagnosticLog& log, Preferences& prefs,
                             const CurrentConfiguration& current, const CalendarStore& store,
                             TickClock& clock)
    : m_log(log), m_prefs(prefs), m_current(current), m_store(store), m_clock(clock)
{}

void AutoPublisher::logStatus(const QString& name, const QString& text)
{
    m_log.Log(u"  GetCalendarStatus ("_s + name + u") -- "_s + text);
}

CalendarStatus AutoPublisher::GetCalendarStatus(const QString& name)
{
    const DictPtr calendars = m_current.g_calendarsDict;
    const DictPtr record = calendars ? calendars->dict(name) : nullptr;
    if (!record) {
        m_log.Log(u"*** GetCalendarStatus insane cal ("_s + name + u") -- ** insane **"_s);
        return CalendarStatus::Insane;
    }
    // Must come first: the code below dereferences the record's server and calendar selections
    // without a null test, so both must be present by then.
    m_prefs.CheckSanityCalendar(*record, true);

    const DictPtr servers = m_prefs.g_preferencesDict->dict(PrefKey::kServers);
    const DictPtr selectedServers = record->dict(PrefKey::kSelectedServers);
    for (const QString& server : Preferences::Keys(*selectedServers)) {
        // With no server dictionary at all, every selected server counts as missing and is
        // removed. Unlike the removal of a calendar below, this does not set the dirty flag.
        if (!servers || !servers->contains(server)) {
            selectedServers->remove(server);
            m_prefs.SyncPreferences();
        }
        m_clock.processEvents();
    }
    if (selectedServers->isEmpty() && !record->value(PrefKey::kImport).toBool()) {
        logStatus(name, u"no server"_s);
        return CalendarStatus::NoServer;
    }

    const DictPtr selected = record->dict(PrefKey::kSelectedCalendars);
    const double lastUpdate = record->value(PrefKey::kLastUpdate).toReal();
    const DictPtr& found = m_store.g_iCalCalendarsDict;
    for (const QString& title : Preferences::Keys(*selected)) {
        if (!found->contains(title) && !m_store.whyOutOfReach(title).isEmpty()) {
            // Not gone, only out of reach for now: the publish says why, and is tried again.
            logStatus(name, title + u" cannot be read now"_s);
            return CalendarStatus::Queued;
        }
        // The title stays selected, so if nothing else applies the status can still be Done.
        if (!found->contains(title) && !m_store.isGone(title)) {
            logStatus(name, title + u" not found; dropped if the next reading misses it too"_s);
            continue;
        }
        if (!found->contains(title)) {
            // "dirty" before the save, so the removal is never saved without the reason to
            // publish again.
            selected->remove(title);
            record->set(PrefKey::kDirty, true);
            m_prefs.SyncPreferences();
            logStatus(name, u"orphaned cal deleted"_s);
            return CalendarStatus::Queued;
        }
        // Strictly later: with a last update of 100, a source stamped 101 queues the calendar and
        // one stamped 100 does not.
        if (found->value(title).toReal() > lastUpdate) {
            logStatus(name, title + u" changed"_s);
            return CalendarStatus::Queued;
        }
    }
    // Tested before the dirty flag, so once the last selected calendar is removed above, the next
    // call gives NoCalendar, not Queued.
    if (selected->isEmpty()) {
        logStatus(name, u"no calendar"_s);
        return CalendarStatus::NoCalendar;
    }
    // The flag is only read here, not cleared, so asking again gives the same answer.
    if (record->value(PrefKey::kDirty).toBool()) {
        logStatus(name, u"dirty"_s);
        return CalendarStatus::Queued;
    }
    if (record->value(PrefKey::kToday).toBool()) {
        const QDateTime last = dateFromSecondsSince1904(lastUpdate);
        if (m_clock.now().date().dayOfYear() != last.date().dayOfYear()) {
            logStatus(name, u"Queued new day (last update "_s +
                                last.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u")"_s);
            return CalendarStatus::Queued;
        }
    }
    logStatus(name, u"done"_s);
    return CalendarStatus::Done;
}
