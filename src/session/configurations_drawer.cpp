/*
 * Holds the rows, selection and button states of two lists as plain data and mirrors each change
 * to a view that may be absent, so the state stays right with nothing drawn. A full ShowCals
 * rebuilds the rows from the configurations popup, and a selected row is then switched to through
 * Configurations. Cell clicks leave their place in g_row and g_column, which the double-click
 * handlers read to know what to edit. Filling a list runs the event loop, so user events can
 * arrive in the middle of it.
 */
#include "session/configurations_drawer.h"

#include "configs/auto_publish.h"
#include "configs/configurations.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "publish/publish_run.h"
#include "sources/calendar_store.h"

using namespace Qt::StringLiterals;

namespace {

QString boolText(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

// Strips just the space character, so a tab stays. Trailing spaces are kept: "  Work: " becomes
// "Work: ". Text made of spaces alone gives an empty string.
QString withoutLeadingSpaces(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && text.at(first) == u' ')
        ++first;
    return text.mid(first);
}

} // namespace

ConfigurationsDrawer::ConfigurationsDrawer(const Parts& parts) : m_parts(parts) {}

DictPtr ConfigurationsDrawer::calendars() const
{
    return m_parts.current.g_calendarsDict;
}

DictPtr ConfigurationsDrawer::prefixes() const
{
    PlistDict& all = *m_parts.prefs.g_preferencesDict;
    DictPtr found = all.dict(PrefKey::kCalPrefixes);
    if (!found) {
        // The new dictionary goes into the preferences in memory; nothing is written to disk here.
        found = PlistDict::create();
        all.set(PrefKey::kCalPrefixes, found);
    }
    return found;
}

// Ignores case and answers the first match, or -1 when no row has the name.
int ConfigurationsDrawer::rowOf(const QString& name) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void ConfigurationsDrawer::showRow(int index)
{
    if (m_view && index >= 0 && index < m_rows.size())
        m_view->showRow(index, m_rows.at(index));
}

void ConfigurationsDrawer::toggle()
{
    DiagnosticLog& log = m_parts.log;
    log.Log(u"ShowConfigsButton()"_s);
    log.Log(u"  g_calendarsDrawerShowing = "_s + boolText(m_parts.showing));
    if (m_parts.showing) {
        m_parts.showing = false;
        if (m_view)
            m_view->setOpen(false);
        m_caption = u"Show Cal Configurations"_s;
        if (m_view)
            m_view->enableNameEdit();
    } else {
        log.Log(u"about to show CalendarsDrawer..."_s);
        m_parts.showing = true;
        if (m_view)
            m_view->setOpen(true);
        // The caption names what the next click does, so it changes together with the showing
        // flag.
        m_caption = u"Hide Cal Configurations"_s;
        // Opening brings the drawer to the front; its lists must not wait for the window
        // system to say so.
        Event_Activate();
    }
    if (m_view)
        m_view->setShowConfigsCaption(m_caption);
    log.Log(u"ShowConfigsButton() return"_s);
}

void ConfigurationsDrawer::Event_Activate()
{
    if (m_view)
        m_view->fitOnScreen();
    fillPrefixes();
    ShowCals(true);
    UpdateControls();
}

void ConfigurationsDrawer::fillPrefixes()
{
    const DictPtr known = prefixes();
    // Built aside and assigned in one step: processEvents below may deliver clicks, and their
    // handlers then still find the previous complete list in m_prefixRows.
    QList<PrefixRow> rows;
    for (const QString& title : Preferences::Keys(*m_parts.store.g_iCalCalendarsDict)) {
        rows.append({title, known->value(title).toString()});
        m_parts.clock.processEvents();
    }
    m_prefixRows = rows;
    if (m_view)
        m_view->showPrefixRows(m_prefixRows);
}

void ConfigurationsDrawer::ShowCals(bool full)
{
    DiagnosticLog& log = m_parts.log;
    log.Log(u"CalendarsDrawer.ShowCals( "_s + boolText(full) + u" )..."_s);
    if (full) {
        // While this is set, CalsListBox_Change records a selection but does not switch
        // configurations, so an event delivered during the fill cannot act on a half-made list.
        g_showCalsInProgress = true;
        const DictPtr all = calendars();
        // The popup's order, so that a row's index is the popup index of the same configuration.
        const QStringList popup = m_parts.configurations.popupRows();
        QList<DrawerRow> rows;
        int selected = -1;
        for (const QString& name : popup) {
            // Entries from the separator on are no configurations. Stopping here, not skipping,
            // keeps the indexes equal: a popup of Home, Work, separator and one more entry gives
            // rows 0 and 1.
            if (name == Configurations::kPopupSeparator)
                break;
            DrawerRow row;
            row.name = name;
            // A name without a record still gets its row, with Auto off; leaving it out would
            // shift the rows after it against the popup.
            if (const DictPtr record = all ? all->dict(name) : nullptr)
                row.autoOn = record->value(PrefKey::kAuto).toBool();
            else
                log.Log(u"*** ShowCals missing key ***"_s);
            row.status = m_parts.autoPublisher.GetCalendarStatus(name);
            // The row is not yet appended, so the present size is the index it will get. Once a
            // match is found, later ones are ignored.
            if (selected < 0 &&
                name.compare(m_parts.current.g_currentCalendarName, Qt::CaseInsensitive) == 0)
                selected = int(rows.size());
            rows.append(row);
            m_parts.clock.processEvents();
        }
        // Rows and selection change together after the last processEvents, so m_selected does not
        // point into a list of another length. It is -1 when the current configuration is not in
        // the popup.
        m_rows = rows;
        m_selected = selected;
        if (m_view) {
            m_view->showRows(m_rows);
            m_view->selectRow(m_selected);
        }
        g_showCalsInProgress = false;
        // The configurations counted may have changed (a new one, a deleted one).
        UpdateControls();
    } else {
        // The current configuration's row, wherever the selection stands.
        const QString& current = m_parts.current.g_currentCalendarName;
        const int index = rowOf(current);
        if (index >= 0) {
            // Just the status is refreshed here; name and Auto flag stay as the last full fill or
            // edit left them.
            m_rows[index].status = m_parts.autoPublisher.GetCalendarStatus(current);
            showRow(index);
        }
    }
    UpdatePublishAllButton();
    log.Log(u"CalendarsDrawer.ShowCals()... return"_s);
}

void ConfigurationsDrawer::UpdatePublishAllButton()
{
    // One queued row is enough to enable the button; an empty list disables it.
    m_publishAllEnabled = std::any_of(m_rows.cbegin(), m_rows.cend(), [](const DrawerRow& row) {
        return row.status == CalendarStatus::Queued;
    });
    if (m_view)
        m_view->setPublishAllEnabled(m_publishAllEnabled);
}

void ConfigurationsDrawer::UpdateControls()
{
    m_parts.log.Log(u"CalendarsDrawer.UpdateControls()"_s);
    m_removeEnabled = m_parts.configurations.canDelete() && m_selected >= 0;
    if (m_view)
        m_view->setRemoveEnabled(m_removeEnabled);
}

void ConfigurationsDrawer::selectRow(int index)
{
    // An index outside the list becomes -1, which is what lets the other methods use m_selected
    // after checking its sign alone.
    m_selected = index >= 0 && index < m_rows.size() ? index : -1;
    if (m_view)
        m_view->selectRow(m_selected);
    // The view does not report a selection made from code, so the handler is called directly. It
    // may switch the current configuration, just as a click does.
    CalsListBox_Change(m_selected);
}

QString ConfigurationsDrawer::selectedRowName() const
{
    return m_selected >= 0 ? m_rows.at(m_selected).name : QString();
}

void ConfigurationsDrawer::showSelectedRowName(const QString& name)
{
    // Changes the drawn row and not the configuration's record, as does checkSelectedRowAuto.
    if (m_selected < 0)
        return;
    m_rows[m_selected].name = name;
    showRow(m_selected);
}

void ConfigurationsDrawer::checkSelectedRowAuto(bool checked)
{
    if (m_selected < 0)
        return;
    m_rows[m_selected].autoOn = checked;
    showRow(m_selected);
}

void ConfigurationsDrawer::CalsListBox_Change(int index)
{
    m_selected = index >= 0 && index < m_rows.size() ? index : -1;
    if (g_showCalsInProgress)
        return;
    Configurations& configurations = m_parts.configurations;
    // When the popup itself is changing, the selection only follows it; sending it back would
    // start a second switch inside the first.
    if (!configurations.g_popupChangeInProgress && m_selected >= 0) {
        const QString name = m_rows.at(m_selected).name;
        const QStringList& popup = configurations.popupRows();
        if (m_selected < popup.size() &&
            popup.at(m_selected).compare(name, Qt::CaseInsensitive) == 0) {
            configurations.selectConfiguration(name);
        } else {
            // The list no longer matches the popup; choosing by its index would switch to
            // another configuration than the one clicked.
            ShowCals(true);
        }
    }
    // Forgets the clicked cell, so a double-click does nothing until a new cell click has named a
    // row of the list as it is now.
    g_row = -1;
    g_column = -1;
    UpdateControls();
}

bool ConfigurationsDrawer::CalsListBox_CellClick(int row, int column)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // Refuses only switching Auto on for a configuration with nothing to publish; switching it off
    // is let through. A refused click leaves g_row and g_column as they were.
    if (column == kAutoColumn && !m_rows.at(row).autoOn) {
        if (nothingToPublish(m_parts.autoPublisher.GetCalendarStatus(m_rows.at(row).name)))
            return true;
    }
    g_row = row;
    g_column = column;
    return false;
}

void ConfigurationsDrawer::CalsListBox_DoubleClick()
{
    if (g_column != kNameColumn || g_row < 0 || g_row >= m_rows.size())
        return;
    g_value = m_rows.at(g_row).name.trimmed();
    if (m_view)
        m_view->editNameCell(g_row, g_value);
}

void ConfigurationsDrawer::CalsListBox_CellAction(int row, bool checked)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].autoOn = checked;
    const QString name = m_rows.at(row).name.trimmed();
    if (name.compare(m_parts.current.g_currentCalendarName, Qt::CaseInsensitive) == 0) {
        // Through the main window's box, which stores it and redraws this list.
        m_parts.configurations.setAutoCheckbox(checked);
    } else if (const DictPtr record = calendars() ? calendars()->dict(name) : nullptr) {
        // Other configurations have no box in the main window, so their record is changed and
        // saved directly.
        record->set(PrefKey::kAuto, checked);
        m_parts.prefs.SyncPreferences();
    } else {
        m_parts.log.Log(u"***insane  cal missing"_s);
    }
    UpdatePublishAllButton();
}

void ConfigurationsDrawer::renameRow(int row, const QString& text)
{
    Q_UNUSED(row) // CalRename renames the current configuration, which is the selected row
    m_parts.configurations.CalRename(text);
}

void ConfigurationsDrawer::PublishAllButton_Action()
{
    DiagnosticLog& log = m_parts.log;
    log.Log(u"PUBLISH ALL"_s);
    m_parts.presenter.setCancelEnabled(true);
    // Cleared before the run starts, so that a cancel left from earlier does not count against
    // this one.
    m_parts.statusLine.g_cancelled = false;
    // False marks a run asked for by the user; the automatic pass in Main gives true.
    m_parts.publisher.PublishAll(false);
    m_parts.presenter.setCancelEnabled(false);
    // The statuses the run changed.
    if (isShowing())
        ShowCals(true);
    log.Log(u"END PUBLISH ALL"_s);
}

void ConfigurationsDrawer::AddCalButton_Action()
{
    m_parts.configurations.AddCal();
    // A new configuration may shift the rows, so a full refill is needed to match the popup again.
    ShowCals(true);
}

void ConfigurationsDrawer::RemoveCalButton_Action()
{
    // The name is empty when no row is selected; UpdateControls keeps the button disabled in that
    // case.
    m_parts.configurations.DeleteCal(selectedRowName());
}

bool ConfigurationsDrawer::CalPrefix_CellClick(int row, int column)
{
    // Stored before the checks, even for a row out of range, which is why CalPrefix_DoubleClick
    // tests the range again.
    g_row = row;
    g_column = column;
    if (column != kPrefixColumn || row < 0 || row >= m_prefixRows.size())
        return false;
    g_value = m_prefixRows.at(row).prefix.trimmed();
    m_parts.log.Log(u"CellClick()  prefix = '"_s + g_value + u"'"_s);
    // The trimmed text is tested, so a prefix of spaces alone counts as empty and opens for
    // editing at the first click.
    if (!g_value.isEmpty())
        return false;
    // Nothing to lose: an empty prefix is typed at once.
    if (m_view)
        m_view->editPrefixCell(row, g_value);
    return true;
}

void ConfigurationsDrawer::CalPrefix_DoubleClick()
{
    if (g_column != kPrefixColumn || g_row < 0 || g_row >= m_prefixRows.size())
        return;
    g_value = m_prefixRows.at(g_row).prefix.trimmed();
    // Trailing spaces are part of the prefix (they part it from the subject); the edit starts
    // from the prefix as stored.
    if (m_view)
        m_view->editPrefixCell(g_row, withoutLeadingSpaces(m_prefixRows.at(g_row).prefix));
}

void ConfigurationsDrawer::CalPrefix_CellAction(int row, const QString& text)
{
    if (row < 0 || row >= m_prefixRows.size())
        return;
    PrefixRow& shown = m_prefixRows[row];
    // The list shows the prefix without leading spaces, while setPrefix below is handed the text
    // as it was typed.
    shown.prefix = withoutLeadingSpaces(text);
    if (m_view)
        m_view->showPrefixRow(row, shown);
    m_parts.configurations.setPrefix(shown.title, text);
}
