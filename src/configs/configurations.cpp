/*
 * Carries out the changes a user makes to configurations, from the window's controls and from
 * calls that name a configuration. The record being edited is m_current.g_calPreferencesDict;
 * LoadCalendar points it at a configuration, fills the row and checkbox copies kept here, and
 * refreshes the view. The control handlers change that one record, mark it dirty where the
 * published result is affected, save, and then refresh the drawer. Calls that take a configuration
 * name go through the same steps: they select the configuration, run the handler's code and let
 * ShownKept bring back the one shown before. The view and the drawer may be absent, so each use of
 * them is guarded.
 */
#include "configs/configurations.h"

#include "builder/calendar_assembly.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The name field's keys: code 11 ends the edit as the line end does; Escape cancels it.
constexpr char16_t kEndEditKey = 11;
constexpr char16_t kEscapeKey = 27;

// The name of the very first configuration, also given when the last one is deleted.
const QString kFirstCalendar = u"myCal"_s;
// The name field keeps the insertion point within what it shows without scrolling.
constexpr int kMaxCursor = 30;

QString withoutLeadingSpaces(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && text.at(first) == u' ')
        ++first;
    return text.mid(first);
}

// Whether typed names the title, in any letter case: as the store holds it, as it is listed, or
// as it is printed.
bool namesTitle(const QString& title, const QString& typed)
{
    return title.compare(storedTitle(typed), Qt::CaseInsensitive) == 0 ||
           escapeControls(title).compare(typed, Qt::CaseInsensitive) == 0;
}

// The pointer leads into rows itself, so it is good only until that list is changed or rebuilt.
// Rows are tried in list order and the first match wins.
const CalendarRow* rowNamed(const QList<CalendarRow>& rows, const QString& typed)
{
    for (const CalendarRow& row : rows) {
        if (namesTitle(row.title, typed))
            return &row;
    }
    return nullptr;
}

ConfigResult outcome(ConfigResult::Outcome outcome, const QString& reason = {})
{
    return {outcome, reason, {}};
}

// For operations that cannot fail once they have begun: what is left to report is whether the
// record differs from before.
ConfigResult changedIf(bool changed)
{
    return outcome(changed ? ConfigResult::Outcome::Changed : ConfigResult::Outcome::Unchanged);
}

// Strips spaces at both ends but no other white space. In a text of spaces alone first runs up to
// last, so the result is empty.
QString withoutOuterSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

// The configuration the window shows comes back once an operation is done with another one. A
// renamed or deleted one stays as the operation left it.
class Configurations::ShownKept
{
public:
    // Copies the name, because the operation that follows overwrites g_currentCalendarName.
    explicit ShownKept(Configurations& configurations)
        : m_configurations(configurations), m_name(configurations.m_current.g_currentCalendarName)
    {}
    // Runs after the operation's result has been built, so that result can still name the
    // configuration worked on. If the remembered name is gone from the dictionary, or is current
    // already, nothing is selected.
    ~ShownKept()
    {
        const DictPtr all = m_configurations.m_current.g_calendarsDict;
        if (all && all->contains(m_name) &&
            m_configurations.m_current.g_currentCalendarName.compare(m_name, Qt::CaseInsensitive) !=
                0)
            m_configurations.selectConfiguration(m_name);
    }
    // A copy would restore the selection a second time.
    Q_DISABLE_COPY_MOVE(ShownKept)

private:
    Configurations& m_configurations;
    QString m_name;
};

Configurations::Configurations(DiagnosticLog& log, Preferences& prefs,
                               CurrentConfiguration& current, StatusLine& statusLine,
                               Alerts& alerts, CalendarStore& store, RunFlags& flags,
                               const QString& programFolder)
    : m_log(log), m_prefs(prefs), m_current(current), m_statusLine(statusLine), m_alerts(alerts),
      m_store(store), m_flags(flags), m_programFolder(programFolder)
{}

// Spaces become underscores and other characters outside the set are dropped, so "Team 7 (new)"
// gives "Team_7_new". A name made up of dropped characters comes out empty, which nameRefusal then
// turns down.
QString Configurations::CleanCalName(const QString& name)
{
    QString clean;
    for (const QChar c : name) {
        // Only plain ASCII survives: a name becomes a file name and a URL path on every server.
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
            u == u'_')
            clean.append(c);
        else if (u == u' ')
            clean.append(u'_');
    }
    return clean;
}

// Zero or less stands for no update yet and gives an empty text. Otherwise the seconds are turned
// into a date and shown in the long format of the user's locale, date first.
QString Configurations::LastUpdateText(double lastUpdate)
{
    if (lastUpdate <= 0)
        return {};
    const QDateTime when = dateFromSecondsSince1904(lastUpdate);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::LongFormat) + u"  "_s +
           locale.toString(when.time(), QLocale::LongFormat);
}

// Prefers the dictionary already held in the current state and falls back to the one in the
// preferences. The result may be null, which is why callers test it.
DictPtr Configurations::calendars() const
{
    if (m_current.g_calendarsDict)
        return m_current.g_calendarsDict;
    return m_prefs.g_preferencesDict->dict(PrefKey::kCalendars);
}

// The names stand before the separator, so its index is their number. Searching from the end finds
// the real separator even if a name had the same text; before the popup is first filled the answer
// is 0.
int Configurations::popupNameCount() const
{
    const qsizetype separator = m_popupRows.lastIndexOf(kPopupSeparator);
    return separator < 0 ? 0 : int(separator);
}

bool Configurations::drawerShowing() const
{
    return m_drawer && m_drawer->isShowing();
}

void Configurations::showStatus(const QString& text)
{
    m_statusLine.ShowStatus(text, QString(), false);
}

int Configurations::displayAlert(const QString& message, const QString& message2,
                                 const QString& caption)
{
    return m_alerts.DisplayAlert(message, message2, caption);
}

void Configurations::beep()
{
    if (m_view)
        m_view->beep();
}

void Configurations::setPopupVisible(bool visible)
{
    m_popupVisible = visible;
    if (m_view)
        m_view->setPopupVisible(visible);
}

void Configurations::showNameEdit(const QString& text)
{
    m_nameEditText = text;
    if (m_view)
        m_view->showNameEdit(text);
}

void Configurations::showCheckboxes()
{
    if (m_view)
        m_view->setCheckboxes(m_autoChecked, m_todayChecked, m_importChecked);
}

// For changes that alter what gets published. Automatic publishing is saved without this, as it
// does not affect the content.
void Configurations::markDirtyAndSave()
{
    if (m_current.g_calPreferencesDict)
        m_current.g_calPreferencesDict->set(PrefKey::kDirty, true);
    m_prefs.SyncPreferences();
}

// Makes name the record being edited and brings the window in line with it. It does not set
// g_currentCalendarName or the default configuration; callers do that first. An unknown name
// starts from an empty record.
void Configurations::LoadCalendar(const QString& name, bool refreshServers)
{
    const DictPtr all = calendars();
    const DictPtr record = all ? all->dict(name) : nullptr;
    m_current.g_calPreferencesDict = record ? record : PlistDict::create();
    // A true result means the record is to be stored: it is put under its name and saved. This is
    // how loading an unknown name can create a configuration.
    if (m_prefs.CheckSanityCalendar(*m_current.g_calPreferencesDict, false)) {
        if (all)
            all->set(name, m_current.g_calPreferencesDict);
        m_prefs.SyncPreferences();
    }
    const PlistDict& shown = *m_current.g_calPreferencesDict;

    m_log.Log(u"LoadCalendar: "_s + name);
    showNameEdit(name);
    if (m_view)
        m_view->setLastUpdateText(LastUpdateText(shown.value(PrefKey::kLastUpdate).toReal()));

    // These copies must be set before UpdatePublishButton runs at the end, since it reads
    // m_importChecked to decide whether there is anywhere to publish to.
    m_autoChecked = shown.value(PrefKey::kAuto).toBool();
    m_todayChecked = shown.value(PrefKey::kToday).toBool();
    m_importChecked = shown.value(PrefKey::kImport).toBool();
    showCheckboxes();

    m_calendarRows.clear();
    // The selected calendars are dereferenced without a test, so the record has to hold that
    // dictionary by now.
    m_calendarRows =
        CalendarList::rows(*m_store.g_iCalCalendarsDict, *shown.dict(PrefKey::kSelectedCalendars));
    if (m_view)
        m_view->showCalendarRows(m_calendarRows);

    m_log.Log(u"  LoadCalendar: calling ShowServers()"_s);
    if (refreshServers && m_view)
        m_view->showServers();
    m_log.Log(u"  LoadCalendar: calling UpdateServerControls()"_s);
    if (m_view)
        m_view->updateServerControls();
    m_log.Log(u"  LoadCalendar: calling UpdatePublishButton()"_s);
    UpdatePublishButton();
}

// Rebuilds the popup as names, separator, then commands, and selects the current configuration
// again. That selection goes through the change handler, so the configuration is loaded once more.
void Configurations::LoadCalPopUp()
{
    m_log.Log(u"LoadCalPopUp()"_s);
    const DictPtr all = calendars();
    // The window always shows a saved configuration: one that was never stored (a first start
    // over a damaged file) is created now rather than at the next activation.
    const QString& currentName = m_current.g_currentCalendarName;
    // The servers are not refreshed here, because selecting the row below loads the configuration
    // again with a refresh.
    if (all && !currentName.isEmpty() && !all->contains(currentName))
        LoadCalendar(currentName, false);
    QStringList rows;
    int selected = -1;
    if (all) {
        for (const QString& name : Preferences::Keys(*all)) {
            rows.append(name);
            if (selected < 0 &&
                name.compare(m_current.g_currentCalendarName, Qt::CaseInsensitive) == 0)
                selected = int(rows.size() - 1);
        }
    }
    rows << kPopupSeparator << kRenameRow << kNewRow;
    if (canDelete())
        rows << kDeleteRow;
    m_popupRows = rows;
    // The old index means nothing in the new rows. It stays at -1 if the current name is not among
    // them.
    m_popupListIndex = -1;
    if (m_view)
        m_view->showPopupRows(m_popupRows, -1);
    if (selected >= 0)
        selectPopupRow(selected);
    m_log.Log(u"LoadCalPopUp() return"_s);
}

// Goes through the popup row when there is one, so the popup, the drawer and the record move
// together. The match ignores letter case and covers the name rows alone, so a command row cannot
// be hit.
void Configurations::selectConfiguration(const QString& name)
{
    for (int i = 0; i < popupNameCount(); ++i) {
        if (m_popupRows.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            selectPopupRow(i);
            return;
        }
    }
    // Not listed (yet): loading it creates it, and the popup then lists it.
    m_current.g_currentCalendarName = name;
    m_prefs.g_preferencesDict->set(PrefKey::kDefaultCal, name);
    LoadCalendar(name, true);
    m_prefs.SyncPreferences();
    LoadCalPopUp();
}

void Configurations::selectPopupRow(int index)
{
    // Selecting a row from code is a change like the user's own.
    if (m_view)
        m_view->selectPopupRow(index);
    CalendarNamePopupMenu_Change(index);
}

// Handles name rows and command rows alike. A name row loads that configuration, while a command
// row runs its command and puts the selection back on a configuration. The separator itself, at
// index names, matches neither branch, and neither does -1.
void Configurations::CalendarNamePopupMenu_Change(int listIndex)
{
    m_popupListIndex = listIndex >= 0 && listIndex < m_popupRows.size() ? listIndex : -1;
    m_log.Log(u"CalendarNamePopup.Change() ListIndex = "_s + QString::number(m_popupListIndex));
    // While the drawer fills its list the change is noted in m_popupListIndex but nothing is
    // loaded, and g_oldPopupListIndex keeps its value.
    if (drawerShowing() && m_drawer->isFillingList()) {
        m_log.Log(u"  CalendarNamePopup.Change() suppressed"_s);
        return;
    }

    // Rows are told apart by where they stand, not by their text: a configuration may well be
    // named "New".
    const int names = popupNameCount();
    const int index = m_popupListIndex;
    const int old = g_oldPopupListIndex;
    const bool oldIsName = old >= 0 && old < names;
    if (index >= 0 && index < names) {
        const QString name = m_popupRows.at(index);
        m_current.g_currentCalendarName = name;
        m_prefs.g_preferencesDict->set(PrefKey::kDefaultCal, name);
        LoadCalendar(name, true);
        m_prefs.SyncPreferences();
        if (drawerShowing()) {
            // The flag is up just for the drawer call, which moves the drawer's selection to the
            // row chosen here.
            g_popupChangeInProgress = true;
            m_drawer->selectRow(index);
            g_popupChangeInProgress = false;
        }
    } else if (index > names) {
        const QString command = m_popupRows.at(index);
        if (command == kRenameRow) {
            // The selection returns to the configuration before naming starts, because loading it
            // puts its name into the field that startNaming then opens.
            selectPopupRow(old);
            startNaming();
        } else if (command == kNewRow) {
            AddCal();
        } else if (command == kDeleteRow) {
            // A copy: deleting rebuilds the rows.
            const QString shown = oldIsName ? m_popupRows.at(old) : QString();
            // If there was no configuration selected before, or the user declined, the popup must
            // not be left standing on the Delete row.
            if (!oldIsName || !DeleteCal(shown))
                selectPopupRow(old);
        }
    }

    // The commands above select rows themselves and so move m_popupListIndex. Reading it again
    // here, rather than using index, keeps the command row from being remembered as the old
    // selection.
    g_oldPopupListIndex = m_popupListIndex;
    m_log.Log(u"CalendarNamePopup.Change() ret"_s);
}

// Hides the popup and puts the insertion point at the end of the name, or at 30 for a longer one.
// It relies on m_nameEditText already holding the right name.
void Configurations::startNaming()
{
    setPopupVisible(false);
    if (m_view)
        m_view->focusNameEdit(std::min(int(m_nameEditText.size()), kMaxCursor));
}

// Creates, saves and selects an untitled configuration, then opens its name for editing. The
// number is the lowest one free: with Untitled_1 and Untitled_3 stored, the new one is Untitled_2.
void Configurations::AddCal()
{
    {
        // The free number is the file's: another process may be adding one too.
        const Preferences::Edit edit(m_prefs);
        const DictPtr all = calendars();
        int n = 1;
        while (all && all->contains(u"Untitled_"_s + QString::number(n)))
            ++n;
        const QString name = u"Untitled_"_s + QString::number(n);

        m_current.g_currentCalendarName = name;
        m_prefs.g_preferencesDict->set(PrefKey::kDefaultCal, name);
        LoadCalendar(name, true);
        // LoadCalendar stores a record only when its check asks for that, so the new one is put in
        // explicitly before saving.
        if (all)
            all->set(name, m_current.g_calPreferencesDict);
        m_prefs.SyncPreferences();
    }

    LoadCalPopUp();
    if (drawerShowing())
        m_drawer->ShowCals(true);
    // Comes last, since rebuilding the popup loads the configuration and sets the name field
    // again.
    startNaming();
}

// Returns false when the user declines, with nothing changed. True means the deletion was
// confirmed, even if no configuration of that name was there to remove.
bool Configurations::DeleteCal(const QString& name)
{
    m_log.Log(u"DeleteCal()"_s);
    if (displayAlert(u"Delete calendar \""_s + name + u"?\""_s, QString(), u"Delete"_s) != 1)
        return false;

    const DictPtr all = calendars();
    if (all && !name.isEmpty() && all->contains(name)) {
        all->remove(name);
        m_prefs.SyncPreferences();
        // With none left, a fresh first configuration takes the place, so that the window never
        // edits a record that is no longer saved.
        const QString next = all->isEmpty() ? kFirstCalendar : all->keys().first();
        // The current name and the default are moved to the next configuration before it is
        // loaded, so neither is left pointing at the removed one.
        m_current.g_currentCalendarName = next;
        m_prefs.g_preferencesDict->set(PrefKey::kDefaultCal, next);
        LoadCalendar(next, true);
        m_prefs.SyncPreferences();
    }

    LoadCalPopUp();
    if (drawerShowing())
        m_drawer->ShowCals(true);
    // With fewer than two configurations left there is nothing to choose between in the drawer, so
    // it is toggled away.
    if (drawerShowing() && (!all || all->size() < 2))
        m_drawer->toggle();
    return true;
}

// Puts the current name back in the field and in the drawer, so a refused text does not stay on
// display as if it had been accepted.
void Configurations::restoreNameAfterRefusal()
{
    showNameEdit(m_current.g_currentCalendarName);
    if (drawerShowing())
        m_drawer->showSelectedRowName(m_current.g_currentCalendarName);
}

// Returns the reason a name cannot be taken, or an empty text if it can. It expects a name already
// passed through CleanCalName; such a name is plain ASCII, so its encoded size equals its number
// of characters.
QString Configurations::nameRefusal(const QString& cleanName) const
{
    if (cleanName.isEmpty())
        return u"Invalid calendar name"_s;
    // Refused now rather than accepted and then never written.
    if (const qsizetype longest = CalendarAssembly::longestName(m_programFolder);
        QFile::encodeName(cleanName).size() > longest)
        return u"Calendar name too long: at most "_s + QString::number(longest) +
               u" characters fit in a file name"_s;
    const DictPtr all = calendars();
    if (all && all->contains(cleanName))
        return u"Calendar '"_s + cleanName + u"' already exists"_s;
    return {};
}

bool Configurations::canDelete() const
{
    const DictPtr all = calendars();
    return all && all->size() >= 2;
}

// Renames the current configuration and returns true only if it was really renamed. An unchanged
// name, a refused one and a missing record all put the old name back and return false. Both the
// name field and the calls by name end up here.
bool Configurations::CalRename(const QString& newName)
{
    m_log.Log(u"CalRename("_s + newName + u")"_s);
    // Refreshing the window during a rename can take the focus from the name field, and losing the
    // focus asks for a rename. The nested call must leave without touching anything.
    if (g_calRenameInProgress) {
        m_log.Log(u"  g_calRenameInProgress"_s);
        return false;
    }
    g_calRenameInProgress = true;
    bool renamed = false;

    const QString name = CleanCalName(newName);
    const QString old = m_current.g_currentCalendarName;
    setPopupVisible(true);
    showStatus(QString());
    // Whether the name is free is the file's answer, kept until the rename is saved.
    std::optional<Preferences::Edit> edit(std::in_place, m_prefs);
    const DictPtr all = calendars();

    // Checked ahead of nameRefusal, which would otherwise report the configuration's own name as
    // already existing. A change of letter case alone also ends here, so "work" does not become
    // "Work".
    if (name.compare(old, Qt::CaseInsensitive) == 0) {
        restoreNameAfterRefusal();
        m_log.Log(u"  CalRename() no change return"_s);
    } else if (const QString refusal = nameRefusal(name); !refusal.isEmpty()) {
        beep();
        m_log.Log(u"  oops, "_s + refusal);
        restoreNameAfterRefusal();
        showStatus(refusal);
    } else {
        m_log.Log(u"  okay, cal does not exist"_s);
        const DictPtr record = all ? all->dict(old) : nullptr;
        if (!record) {
            m_log.Log(u"***insane cal "_s + old + u" does not exist"_s);
            restoreNameAfterRefusal();
        } else {
            // The record itself moves, with every setting it holds; the names differ beyond
            // letter case, so the removal cannot hit the new entry.
            all->set(name, record);
            all->remove(old);
            m_current.g_currentCalendarName = name;
            m_current.g_calPreferencesDict = record;
            m_prefs.g_preferencesDict->set(PrefKey::kDefaultCal, name);
            record->set(PrefKey::kDirty, true);
            m_prefs.SyncPreferences();
            // The new name is saved, so the hold on the file ends before the slower refresh of the
            // window and the calendar list.
            edit.reset();
            showNameEdit(name);
            LoadCalPopUp();
            if (drawerShowing())
                m_drawer->ShowCals(true);
            // A calendar named like the old configuration was skipped as its own output until now.
            m_store.GetCurrentCalendarList();
            // Loaded again after the calendar list was read, so that a calendar which has just
            // become available gets its row.
            LoadCalendar(name, true);
            showStatus(u"'"_s + old + u"' renamed to '"_s + name + u"'"_s);
            renamed = true;
        }
        m_log.Log(u"  g_calendars.Count = "_s + QString::number(all ? all->size() : 0));
    }

    g_calRenameInProgress = false;
    return renamed;
}

// Clears the changed flag, so that entering and leaving the field without typing does not start a
// rename.
void Configurations::CalendarNameEdit_GotFocus()
{
    m_log.Log(u"CalendarNameEdit.GotFocus()"_s);
    g_calendarNameEditChanged = false;
    if (m_view)
        m_view->setPublishDefault(false);
}

void Configurations::CalendarNameEdit_TextChange(const QString& text)
{
    m_log.Log(u"CalendarNameEdit.TextChange()"_s);
    m_nameEditText = text;
    g_calendarNameEditChanged = true;
    if (m_view)
        m_view->setPublishDefault(false);
}

// Returns true when the key has been dealt with here and the field should not see it. Return and
// Escape both give up the focus, so both lead to CalendarNameEdit_LostFocus.
bool Configurations::CalendarNameEdit_KeyDown(QChar key)
{
    const char16_t code = key.unicode();
    if (code == u'\r' || code == u'\n' || code == kEndEditKey) {
        // The line end is left to the field; losing the focus is what ends the edit.
        if (m_view)
            m_view->takeFocus();
        return false;
    }
    if (code == kEscapeKey) {
        // Restoring the text is what cancels the edit: if the changed flag is still set, losing
        // the focus calls CalRename with the current name, which ends as no change.
        showNameEdit(m_current.g_currentCalendarName);
        if (m_view)
            m_view->takeFocus();
        return true;
    }
    return false;
}

void Configurations::CalendarNameEdit_LostFocus()
{
    m_log.Log(u"CalendarNameEdit.LostFocus()"_s);
    if (g_calendarNameEditChanged) {
        // CalRename shows the popup itself, so this path needs no check on the number of
        // configurations.
        CalRename(withoutOuterSpaces(m_nameEditText));
        return;
    }
    const DictPtr all = calendars();
    // A single configuration has nothing to choose in the popup; its name stays editable.
    if (all && all->size() >= 2)
        setPopupVisible(true);
}

// Publishing needs a selected calendar and somewhere to go, and importing counts as a destination
// just as a server does. With no calendar selected that reason is given first, whatever the
// servers are. The state is kept in m_publishButton, where setAuto reads it.
Configurations::PublishButtonState Configurations::UpdatePublishButton()
{
    PublishButtonState state;
    const DictPtr record = m_current.g_calPreferencesDict;
    const DictPtr calendarsSelected = record ? record->dict(PrefKey::kSelectedCalendars) : nullptr;
    const DictPtr serversSelected = record ? record->dict(PrefKey::kSelectedServers) : nullptr;
    if (!calendarsSelected || calendarsSelected->isEmpty())
        state.helpTag = u"Dimmed because no calendars are selected"_s;
    else if (m_importChecked || (serversSelected && !serversSelected->isEmpty()))
        state.enabled = true;
    else
        state.helpTag = u"Dimmed because no servers are selected"_s;

    m_publishButton = state;
    if (m_view)
        m_view->setPublishButton(state.enabled, state.helpTag);
    if (!state.enabled) {
        // Nothing could be published automatically either; the record must not claim otherwise.
        m_autoChecked = false;
        showCheckboxes();
        // Takes effect on loading as well: opening a configuration that cannot publish switches
        // off its stored automatic setting and saves that.
        storeAuto(false);
    }
    return state;
}

void Configurations::AutoCheckbox_Action(bool checked)
{
    storeAuto(checked);
}

void Configurations::storeAuto(bool checked)
{
    m_autoChecked = checked;
    const DictPtr record = m_current.g_calPreferencesDict;
    // An equal value ends it here, with nothing saved and the drawer left alone. This keeps
    // UpdatePublishButton, which calls this on every refresh of a dimmed button, from saving each
    // time.
    if (!record || record->value(PrefKey::kAuto).toBool() == checked)
        return;
    // Publishing automatically changes nothing in what is published: not a reason to publish.
    record->set(PrefKey::kAuto, checked);
    m_prefs.SyncPreferences();
    if (drawerShowing()) {
        // The check is set on the drawer's selected row, so that row has to be the current
        // configuration; otherwise another one would be marked.
        if (m_drawer->selectedRowName().compare(m_current.g_currentCalendarName,
                                                Qt::CaseInsensitive) == 0) {
            m_drawer->checkSelectedRowAuto(checked);
            m_drawer->ShowCals(false);
        } else {
            m_log.Log(u"***cal name missmatch ("_s + m_current.g_currentCalendarName +
                      u")  ListIndex="_s + QString::number(m_drawer->selectedRow()));
        }
    }
    if (!checked && m_view)
        m_view->setAutoDelayText(QString());
}

void Configurations::setAutoCheckbox(bool checked)
{
    m_autoChecked = checked;
    showCheckboxes();
    storeAuto(checked);
}

void Configurations::TodayCheckbox_Action(bool checked)
{
    storeToday(checked);
}

// Returns whether the stored value changed, which setToday reports as its result. The copy in
// m_todayChecked is updated either way.
bool Configurations::storeToday(bool checked)
{
    m_todayChecked = checked;
    const DictPtr record = m_current.g_calPreferencesDict;
    if (!record || record->value(PrefKey::kToday).toBool() == checked)
        return false;
    record->set(PrefKey::kToday, checked);
    markDirtyAndSave();
    if (drawerShowing())
        m_drawer->ShowCals(false);
    return true;
}

bool Configurations::ImportCheckbox_Action(bool checked)
{
    return storeImport(checked);
}

// Returns the setting that holds afterwards, not whether it changed. Switching on asks the user
// first; switching off does not.
bool Configurations::storeImport(bool checked)
{
    m_importChecked = checked;
    const DictPtr record = m_current.g_calPreferencesDict;
    if (!record || record->value(PrefKey::kImport).toBool() == checked)
        return checked;
    if (checked) {
        // Raised just while the question is open and lowered again before the answer is looked at,
        // so that both answers leave it down.
        m_flags.g_inhibitActivate = true;
        const int reply = displayAlert(
            u"Warning: This will allow a calendar named '"_s + m_current.g_currentCalendarName +
                u"' "_s +
                u"to be imported into iCal.  If that calendar already exists in iCal, events "
                u"therein will be overwritten."_s,
            u"Avoid conflicts by always using unique names for your combined calendars"_s,
            u"Continue"_s);
        m_flags.g_inhibitActivate = false;
        if (reply != Alerts::kConfirmed) {
            beep();
            // The copy was already set at the top, so declining has to take it back and redraw the
            // box. The record has not been touched yet.
            m_importChecked = false;
            showCheckboxes();
            return false;
        }
    }
    record->set(PrefKey::kImport, checked);
    markDirtyAndSave();
    if (drawerShowing())
        m_drawer->ShowCals(false);
    // Import may be the sole destination. Switching it off with no server selected dims the
    // button, which in turn switches off automatic publishing.
    UpdatePublishButton();
    return checked;
}

CalendarRow Configurations::CalendarListBox_CellAction(const QString& cellText, int column,
                                                       bool checked)
{
    return changeCell(cellText, column, checked);
}

CalendarRow Configurations::chooseLevel(const QString& cellText, DetailLevel level)
{
    return changeLevel(cellText, level);
}

// Applies one check to the stored flags and to the row, then saves. The cell's text may arrive
// with the two leading spaces of CalendarRow::text, hence the trimming. Returns the row as it now
// stands, or an empty row if no record is loaded.
CalendarRow Configurations::changeCell(const QString& cellText, int column, bool checked)
{
    const QString title = cellText.trimmed();
    const DictPtr record = m_current.g_calPreferencesDict;
    if (!record)
        return {};
    DictPtr selected = record->dict(PrefKey::kSelectedCalendars);
    if (!selected) {
        selected = PlistDict::create();
        record->set(PrefKey::kSelectedCalendars, selected);
    }

    const qsizetype at = rowIndex(title);
    // Works on a copy that showChangedRow writes back. A title without a row gets a blank one,
    // which lets deselectCalendar drop a calendar that is no longer found.
    CalendarRow row = at >= 0 ? m_calendarRows.at(at) : CalendarRow{};
    if (at < 0)
        row.title = title;
    row.setCell(column, checked);

    if (CalendarList::isOptionColumn(column)) {
        if (!selected->contains(title)) {
            // Using an option on an unselected calendar selects it with no other option on:
            // ticking notes starts at 0 and stores 4. The shared options from newCalendarFlags
            // apply only to the check column.
            selected->set(title, std::int32_t(0));
            row.checked = true;
        }
        const std::int32_t bit = CalendarList::optionBit(column);
        std::int32_t flags = selected->value(title).toInt();
        flags = checked ? (flags | bit) : (flags & ~bit);
        // Subjects or notes asked for are no longer busy times alone.
        if (checked &&
            (column == CalendarList::kSubjectsColumn || column == CalendarList::kNotesColumn))
            flags &= ~CalendarList::kBusyFlag;
        selected->set(title, flags);
        row.busy = (flags & CalendarList::kBusyFlag) != 0;
    } else if (column == CalendarList::kCheckColumn) {
        if (checked) {
            // Works out fresh flags even for a calendar that is selected already, replacing its
            // options. Callers that want to keep them must not check it again.
            const std::int32_t flags = CalendarList::newCalendarFlags(*selected, title);
            selected->set(title, flags);
            row.setOptions(flags);
        } else {
            if (!selected->remove(title))
                m_log.Log(u"*** cal missing from list"_s);
            row.setOptions(0);
        }
    }
    showChangedRow(at, row);
    // Comes after showChangedRow has marked the record dirty. Clearing the last calendar dims the
    // button here and switches off automatic publishing.
    if (column == CalendarList::kCheckColumn)
        UpdatePublishButton();
    m_prefs.SyncPreferences();
    return row;
}

// Applies to a selected calendar that has a row; otherwise the row is returned unchanged and the
// calendar is not selected by it.
CalendarRow Configurations::changeLevel(const QString& cellText, DetailLevel level)
{
    const QString title = cellText.trimmed();
    const DictPtr record = m_current.g_calPreferencesDict;
    const DictPtr selected = record ? record->dict(PrefKey::kSelectedCalendars) : nullptr;
    const qsizetype at = rowIndex(title);
    if (!selected || at < 0 || !selected->contains(title))
        return at >= 0 ? m_calendarRows.at(at) : CalendarRow{};
    const std::int32_t flags = selected->value(title).toInt();
    const std::int32_t changed = CalendarList::withLevel(flags, level);
    CalendarRow row = m_calendarRows.at(at);
    // The same level again, or Custom, leaves the flags equal. Returning here keeps the
    // configuration from being marked dirty for nothing.
    if (changed == flags)
        return row;
    selected->set(title, changed);
    row.setOptions(changed);
    showChangedRow(at, row);
    m_prefs.SyncPreferences();
    return row;
}

qsizetype Configurations::rowIndex(const QString& title) const
{
    for (qsizetype i = 0; i < m_calendarRows.size(); ++i) {
        if (m_calendarRows.at(i).title.compare(title, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Brings the kept row, the view and the drawer in line and marks the record dirty, but does not
// save: both callers do that afterwards. An index of -1 skips the kept rows.
void Configurations::showChangedRow(qsizetype at, const CalendarRow& row)
{
    if (at >= 0)
        m_calendarRows[at] = row;
    if (m_view)
        m_view->showCalendarRow(row);
    // "dirty" first, so that the drawer and the button below see the configuration as changed.
    if (m_current.g_calPreferencesDict)
        m_current.g_calPreferencesDict->set(PrefKey::kDirty, true);
    if (drawerShowing())
        m_drawer->ShowCals(false);
}

bool Configurations::storeBusyText(const QString& text)
{
    const DictPtr record = m_current.g_calPreferencesDict;
    // Compares the texts in effect, with empty standing for the default. Asking for the default
    // while none is stored therefore counts as no change.
    if (!record || busyText() == (text.isEmpty() ? PrefKey::kDefaultBusyText : text))
        return false;
    // The key is removed rather than stored empty, so the configuration goes back to the default
    // text.
    if (text.isEmpty())
        record->remove(PrefKey::kBusyText);
    else
        record->set(PrefKey::kBusyText, text);
    markDirtyAndSave();
    if (drawerShowing())
        m_drawer->ShowCals(false);
    return true;
}

bool Configurations::storeOmitPrivate(bool omit)
{
    const DictPtr record = m_current.g_calPreferencesDict;
    if (!record || omitPrivate() == omit)
        return false;
    record->set(PrefKey::kPrivateItems, omit ? PrefKey::kPrivateOmit : PrefKey::kPrivateBusy);
    markDirtyAndSave();
    if (drawerShowing())
        m_drawer->ShowCals(false);
    return true;
}

bool Configurations::omitPrivate() const
{
    const DictPtr record = m_current.g_calPreferencesDict;
    // A value other than the omit one, or none at all, counts as not omitting. Switching omission
    // off on a record without the key is thus no change.
    return record && record->value(PrefKey::kPrivateItems).toString() == PrefKey::kPrivateOmit;
}

QString Configurations::busyText() const
{
    const DictPtr record = m_current.g_calPreferencesDict;
    return record ? ::busyText(*record) : PrefKey::kDefaultBusyText;
}

// Runs change with the named configuration loaded, so the callback can rely on the current record,
// the rows and the button state being that configuration's. It is handed the name as stored, which
// may differ in letter case from the one given. The previous configuration returns once the result
// is made.
ConfigResult
Configurations::onConfiguration(const QString& name,
                                const std::function<ConfigResult(const QString&)>& change)
{
    const DictPtr all = calendars();
    const QString stored = all ? all->storedKey(name) : QString();
    if (stored.isEmpty())
        return outcome(ConfigResult::Outcome::NoConfiguration);
    // Created before the selection below, as it has to remember the name shown until now.
    const ShownKept kept(*this);
    if (stored.compare(m_current.g_currentCalendarName, Qt::CaseInsensitive) != 0)
        selectConfiguration(stored);
    return change(stored);
}

ConfigResult Configurations::newConfiguration(const QString& typed)
{
    // From the check of the name to the saved configuration no other process may take it, nor
    // the untitled name in between.
    const Preferences::Edit edit(m_prefs);
    // Refused before AddCal, so that a bad name leaves no untitled configuration behind.
    if (const QString refusal = nameRefusal(CleanCalName(typed)); !refusal.isEmpty())
        return outcome(ConfigResult::Outcome::Refused, refusal);
    // Declared after edit and so destroyed before it: the selection is restored while the file is
    // still held. AddCal and CalRename open edits of their own inside this one, so edits have to
    // nest.
    const ShownKept kept(*this);
    // As the popup's New does: a new untitled configuration, then named.
    AddCal();
    if (!CalRename(typed))
        return outcome(ConfigResult::Outcome::Failed);
    // The name comes from the current state because CalRename stores the cleaned form: typing "My
    // Cal" reports "My_Cal".
    return {ConfigResult::Outcome::Changed, {}, m_current.g_currentCalendarName};
}

ConfigResult Configurations::renameConfiguration(const QString& name, const QString& typed)
{
    const DictPtr all = calendars();
    const QString stored = all ? all->storedKey(name) : QString();
    if (stored.isEmpty())
        return outcome(ConfigResult::Outcome::NoConfiguration);
    // The window leaves a name that differs in letter case only as it is.
    if (CleanCalName(typed).compare(stored, Qt::CaseInsensitive) == 0)
        return {ConfigResult::Outcome::Unchanged, {}, stored};
    const ShownKept kept(*this);
    // CalRename acts on the current configuration, so the one to rename has to be selected first.
    selectConfiguration(stored);
    if (!CalRename(typed))
        return outcome(ConfigResult::Outcome::Failed);
    return {ConfigResult::Outcome::Changed, {}, m_current.g_currentCalendarName};
}

ConfigResult Configurations::deleteConfiguration(const QString& name)
{
    const DictPtr all = calendars();
    const QString stored = all ? all->storedKey(name) : QString();
    if (stored.isEmpty())
        return outcome(ConfigResult::Outcome::NoConfiguration);
    if (!canDelete())
        return outcome(ConfigResult::Outcome::Refused,
                       stored + u" is the last configuration and cannot be deleted"_s);
    // DeleteCal moves on to the first remaining configuration. If another one was shown before,
    // this brings it back; if the shown one was deleted, the move stands.
    const ShownKept kept(*this);
    return outcome(DeleteCal(stored) ? ConfigResult::Outcome::Changed
                                     : ConfigResult::Outcome::NotConfirmed);
}

ConfigResult Configurations::selectCalendar(const QString& name, const QString& typed,
                                            const CalendarChoice& choice)
{
    return onConfiguration(name, [&](const QString&) {
        const CalendarRow* row = rowNamed(m_calendarRows, typed);
        if (!row)
            return outcome(ConfigResult::Outcome::NoCalendar);
        // Copies of the row and its title are taken because changeCell overwrites the row in
        // m_calendarRows that the pointer leads to.
        const CalendarRow before = *row;
        const QString title = row->title;
        // A calendar that is already checked is skipped, since checking it again would replace its
        // options with the shared ones.
        if (!row->checked)
            changeCell(title, CalendarList::kCheckColumn, true);
        if (choice.options) {
            for (int column = CalendarList::kFirstOptionColumn;
                 column <= CalendarList::kLastOptionColumn; ++column) {
                // Options 6 ask for subjects and notes on, prefix and to-dos off. Only the checks
                // that differ are changed, each read from the list again because the previous step
                // may have altered the row.
                const bool wanted = (*choice.options & CalendarList::optionBit(column)) != 0;
                if (m_calendarRows.at(rowIndex(title)).cell(column) != wanted)
                    changeCell(title, column, wanted);
            }
        }
        // After the options, so that the level has the last word on subjects and notes.
        if (choice.level)
            changeLevel(title, *choice.level);
        // Compares the row at the end with the one at the start, so steps that cancel each other
        // out are reported as no change.
        return changedIf(m_calendarRows.at(rowIndex(title)) != before);
    });
}

ConfigResult Configurations::deselectCalendar(const QString& name, const QString& typed)
{
    return onConfiguration(name, [&](const QString&) {
        if (const CalendarRow* row = rowNamed(m_calendarRows, typed)) {
            if (!row->checked)
                return changedIf(false);
            changeCell(row->title, CalendarList::kCheckColumn, false);
            return changedIf(true);
        }
        // A calendar no longer found has no row to clear in the window; here it can still go.
        const DictPtr selected =
            m_current.g_calPreferencesDict
                ? m_current.g_calPreferencesDict->dict(PrefKey::kSelectedCalendars)
                : nullptr;
        // Looks among the stored selections instead of the rows. The key found there is passed on,
        // so changeCell removes the entry exactly as stored.
        const QString stored = selected ? selected->storedKey(typed) : QString();
        if (stored.isEmpty())
            return outcome(ConfigResult::Outcome::NoCalendar);
        changeCell(stored, CalendarList::kCheckColumn, false);
        return changedIf(true);
    });
}

ConfigResult Configurations::setAuto(const QString& name, bool on)
{
    return onConfiguration(name, [&](const QString& stored) {
        // The window's box is dimmed while there is nothing to publish.
        if (on && !m_publishButton.enabled)
            return outcome(ConfigResult::Outcome::Refused,
                           stored + u" cannot publish automatically ("_s + m_publishButton.helpTag +
                               u')');
        // Read before storing, because storeAuto does not say whether it changed anything.
        const bool was = m_current.g_calPreferencesDict &&
                         m_current.g_calPreferencesDict->value(PrefKey::kAuto).toBool();
        storeAuto(on);
        return changedIf(was != on);
    });
}

ConfigResult Configurations::setToday(const QString& name, bool on)
{
    return onConfiguration(name, [&](const QString&) { return changedIf(storeToday(on)); });
}

ConfigResult Configurations::setImport(const QString& name, bool on)
{
    return onConfiguration(name, [&](const QString&) {
        const bool was = m_current.g_calPreferencesDict &&
                         m_current.g_calPreferencesDict->value(PrefKey::kImport).toBool();
        // The result differs from the request only when the user declined the import question, so
        // switching off cannot end as not confirmed.
        if (storeImport(on) != on)
            return outcome(ConfigResult::Outcome::NotConfirmed);
        return changedIf(was != on);
    });
}

ConfigResult Configurations::setBusyText(const QString& name, const QString& text)
{
    return onConfiguration(name, [&](const QString&) { return changedIf(storeBusyText(text)); });
}

ConfigResult Configurations::setOmitPrivate(const QString& name, bool omit)
{
    return onConfiguration(name, [&](const QString&) { return changedIf(storeOmitPrivate(omit)); });
}

// Prefixes belong to calendars, not to a configuration: they sit at the top level of the
// preferences, so no configuration is selected here.
ConfigResult Configurations::setPrefix(const QString& typed, const QString& text)
{
    const QStringList titles = Preferences::Keys(*m_store.g_iCalCalendarsDict);
    // The title exactly as listed first: another may differ from it in letter case alone.
    const auto exact = std::find(titles.cbegin(), titles.cend(), typed);
    // Without an exact match the titles are tried in order and the first that matches in any
    // letter case gets the prefix.
    for (const QString& title : exact != titles.cend() ? QStringList{*exact} : titles) {
        if (!namesTitle(title, typed))
            continue;
        PlistDict& all = *m_prefs.g_preferencesDict;
        DictPtr prefixes = all.dict(PrefKey::kCalPrefixes);
        if (!prefixes) {
            prefixes = PlistDict::create();
            all.set(PrefKey::kCalPrefixes, prefixes);
        }
        // Leading spaces go but trailing ones stay, as they separate the prefix from what follows:
        // "  Work: " is stored as "Work: ".
        const QString prefix = withoutLeadingSpaces(text);
        m_log.Log(u"CellAction():  theCalName = "_s + title + u"     new prefix = "_s + prefix);
        // Compared before the new value is stored. The prefix is written and saved in either case,
        // but an equal one is reported as unchanged.
        const bool changed = prefixes->value(title).toString() != prefix;
        prefixes->set(title, prefix);
        m_prefs.SyncPreferences();
        return changedIf(changed);
    }
    return outcome(ConfigResult::Outcome::NoCalendar);
}
