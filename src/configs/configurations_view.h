#pragma once

#include "configs/calendar_list.h"

#include <QList>
#include <QString>
#include <QStringList>

// The main window's controls for the current configuration, as Configurations drives them. A
// front end without a window leaves every call as it is. Nothing here may call back into
// Configurations while it runs, except where a method says so.
class ConfigurationsView
{
public:
    virtual ~ConfigurationsView() = default;

    // CalendarNamePopupMenu's rows (Configurations::kPopupSeparator stands for the separator) and
    // its selected row, -1 for none.
    virtual void showPopupRows(const QStringList& /*rows*/, int /*selected*/) {}
    virtual void selectPopupRow(int /*index*/) {}
    // The popup and CalendarNameEdit share one place: exactly one of them is visible.
    virtual void setPopupVisible(bool /*popupVisible*/) {}
    // CalendarNameEdit's text. Not the user's typing: must not count as
    // CalendarNameEdit_TextChange.
    virtual void showNameEdit(const QString& /*text*/) {}
    // CalendarNameEdit gets the focus with the insertion point at cursor; the window then calls
    // CalendarNameEdit_GotFocus.
    virtual void focusNameEdit(int /*cursor*/) {}
    // The window takes the focus away from CalendarNameEdit; the window then calls
    // CalendarNameEdit_LostFocus.
    virtual void takeFocus() {}
    // Whether Return presses PublishButton.
    virtual void setPublishDefault(bool /*isDefault*/) {}

    virtual void setLastUpdateText(const QString& /*text*/) {}
    virtual void setCheckboxes(bool /*autoChecked*/, bool /*todayChecked*/, bool /*importChecked*/)
    {}
    virtual void setAutoDelayText(const QString& /*text*/) {}
    // CalendarListBox refilled, or the row of one title redrawn.
    virtual void showCalendarRows(const QList<CalendarRow>& /*rows*/) {}
    virtual void showCalendarRow(const CalendarRow& /*row*/) {}
    // PublishButton's enabled state and help tag; AutoCheckbox is enabled exactly as it.
    virtual void setPublishButton(bool /*enabled*/, const QString& /*helpTag*/) {}
    virtual void beep() {}

    // The server list of the current configuration: refilled, and its buttons updated.
    virtual void showServers() {}
    virtual void updateServerControls() {}
};

// The configurations drawer, as the main window's controls reach it.
class ConfigurationsDrawerLink
{
public:
    virtual ~ConfigurationsDrawerLink() = default;

    // g_calendarsDrawerShowing
    virtual bool isShowing() const { return false; }
    // The drawer is refilling its own list; popup changes it causes are not the user's.
    virtual bool isFillingList() const { return false; }
    // Refills the list (full) or refreshes the current configuration's row.
    virtual void ShowCals(bool /*full*/) {}
    virtual void selectRow(int /*index*/) {}
    virtual int selectedRow() const { return -1; }
    // The selected row's trimmed name, empty without a selection.
    virtual QString selectedRowName() const { return {}; }
    // The selected row's name cell shows name again (after an edit that renamed nothing).
    virtual void showSelectedRowName(const QString& /*name*/) {}
    virtual void checkSelectedRowAuto(bool /*checked*/) {}
    // ShowConfigsButton: opens a closed drawer, closes an open one.
    virtual void toggle() {}
};
