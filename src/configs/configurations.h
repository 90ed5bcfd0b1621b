#pragma once

#include "configs/calendar_list.h"
#include "configs/configurations_view.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class Alerts;
class CalendarStore;
class DiagnosticLog;
class Preferences;
class StatusLine;
struct CurrentConfiguration;
struct RunFlags;

// What an operation on the configurations came to, and why not when it did not.
struct ConfigResult
{
    enum class Outcome
    {
        Changed,         // done and saved
        Unchanged,       // it was so already
        NoConfiguration, // no configuration of that name
        NoCalendar,      // no calendar of that title
        Refused,         // a rule said no: reason says which
        Failed,          // refused, and the status line said why
        NotConfirmed,    // the user declined
    };
    Outcome outcome = Outcome::Unchanged;
    QString reason;
    // The configuration's name afterwards, for new and renamed ones.
    QString name;

    bool done() const { return outcome == Outcome::Changed || outcome == Outcome::Unchanged; }
};

// What a calendar selected into a configuration publishes: its option flags, then its level
// (the level has the last word on subjects and notes). Unset parts stay as they are; a calendar
// newly selected starts with the options the others share.
struct CalendarChoice
{
    std::optional<std::int32_t> options;
    std::optional<DetailLevel> level;
};

// The calendar configurations: which one is current, creating, renaming and deleting them, and
// the main window's controls that show and change the current one (its name popup and name field,
// its calendar list, its three check boxes and the Publish Now button). Every change is saved at
// once. The window's side goes through a ConfigurationsView; without one (the command line) the
// same rules run and only the drawing is left out.
class Configurations
{
public:
    // The popup's separator row, and its command rows below it.
    static inline const QString kPopupSeparator = QStringLiteral("-");
    static inline const QString kRenameRow = QStringLiteral("Rename\u2026");
    static inline const QString kNewRow = QStringLiteral("New");
    static inline const QString kDeleteRow = QStringLiteral("Delete\u2026");

    // programFolder holds the configurations' local copies; it may be filled in after
    // construction.
    Configurations(DiagnosticLog& log, Preferences& prefs, CurrentConfiguration& current,
                   StatusLine& statusLine, Alerts& alerts, CalendarStore& store, RunFlags& flags,
                   const QString& programFolder);
    Q_DISABLE_COPY_MOVE(Configurations)

    // Operations on a configuration by name, typed in any letter case, with every rule the
    // window's controls follow. The configuration the window shows stays shown.
    ConfigResult newConfiguration(const QString& typed);
    ConfigResult renameConfiguration(const QString& name, const QString& typed);
    // Asks first.
    ConfigResult deleteConfiguration(const QString& name);
    // A calendar title as listed, stored or printed, in any letter case. Deselecting also takes a
    // selected calendar that is no longer found.
    ConfigResult selectCalendar(const QString& name, const QString& title,
                                const CalendarChoice& choice = {});
    ConfigResult deselectCalendar(const QString& name, const QString& title);
    // Refused while there is nothing to publish.
    ConfigResult setAuto(const QString& name, bool on);
    ConfigResult setToday(const QString& name, bool on);
    // Turning it on asks first.
    ConfigResult setImport(const QString& name, bool on);
    ConfigResult setBusyText(const QString& name, const QString& text);
    ConfigResult setOmitPrivate(const QString& name, bool omit);
    // The prefix of a calendar's events in every configuration; leading spaces are dropped.
    ConfigResult setPrefix(const QString& title, const QString& text);

    // Null: no window (the default).
    void setView(ConfigurationsView* view) { m_view = view; }
    void setDrawer(ConfigurationsDrawerLink* drawer) { m_drawer = drawer; }

    int g_oldPopupListIndex = 0;
    bool g_popupChangeInProgress = false;
    bool g_calRenameInProgress = false;
    bool g_calendarNameEditChanged = false;

    // Keeps the ASCII letters (in their case), digits and "_"; a space becomes "_"; everything
    // else is dropped. The result may be empty.
    static QString CleanCalName(const QString& name);
    // LastUpdateText for a stored "lastUpdate": empty when never published.
    static QString LastUpdateText(double lastUpdate);

    // Makes the record of name current, creating it with all defaults when it is missing, and
    // shows it; refreshServers also refills the server list.
    void LoadCalendar(const QString& name, bool refreshServers);
    // Rebuilds the popup's rows and selects (and so loads) the current configuration.
    void LoadCalPopUp();
    // The popup's change to the configuration name (letter case ignored).
    void selectConfiguration(const QString& name);
    // The user chose popup row listIndex; the row decides what happens.
    void CalendarNamePopupMenu_Change(int listIndex);
    // Creates "Untitled_" + the lowest free number and starts naming it.
    void AddCal();
    // Deletes the configuration name after the user confirmed; answers whether they did.
    bool DeleteCal(const QString& name);
    // Renames the current configuration to the cleaned newName, refusing empty and taken names.
    // Answers whether the configuration now has a new name.
    bool CalRename(const QString& newName);
    // Why a configuration cannot take the cleaned name (empty, taken, or too long for the file
    // name it makes): the status line's text, or an empty string when it can.
    QString nameRefusal(const QString& cleanName) const;
    // Deleting is offered only while another configuration would remain.
    bool canDelete() const;

    void CalendarNameEdit_GotFocus();
    void CalendarNameEdit_TextChange(const QString& text);
    // Return (or code 11) ends the edit, Escape cancels it; answers whether the key is consumed.
    bool CalendarNameEdit_KeyDown(QChar key);
    void CalendarNameEdit_LostFocus();

    struct PublishButtonState
    {
        bool enabled = false;
        QString helpTag;
    };
    // PublishButton and AutoCheckbox follow whether there is anything and anywhere to publish;
    // a disabled AutoCheckbox is unchecked, and that is stored.
    PublishButtonState UpdatePublishButton();
    void AutoCheckbox_Action(bool checked);
    // AutoCheckbox set from elsewhere (the drawer's "A" column): the box shows the state, then
    // its action runs.
    void setAutoCheckbox(bool checked);
    void TodayCheckbox_Action(bool checked);
    // Checking asks first (importing may overwrite a calendar of that name); declining unchecks
    // the box again and stores nothing. Answers the box's state afterwards.
    bool ImportCheckbox_Action(bool checked);
    // A check cell of the row whose column 1 shows cellText was set to checked. Answers the row as
    // it must be shown now.
    CalendarRow CalendarListBox_CellAction(const QString& cellText, int column, bool checked);
    // The user chose a level in the level column of a selected calendar's row. Answers the row as
    // it must be shown now.
    CalendarRow chooseLevel(const QString& cellText, DetailLevel level);

    // What the window shows, for front ends and tests.
    const QStringList& popupRows() const { return m_popupRows; }
    int popupListIndex() const { return m_popupListIndex; }
    bool popupVisible() const { return m_popupVisible; }
    const QString& nameEditText() const { return m_nameEditText; }
    const QList<CalendarRow>& calendarRows() const { return m_calendarRows; }
    const PublishButtonState& publishButton() const { return m_publishButton; }
    bool autoChecked() const { return m_autoChecked; }
    bool todayChecked() const { return m_todayChecked; }
    bool importChecked() const { return m_importChecked; }

private:
    class ShownKept;

    DictPtr calendars() const;
    // Runs change on the stored configuration name as if the popup had chosen it, and shows the
    // configuration shown before again afterwards.
    ConfigResult onConfiguration(const QString& name,
                                 const std::function<ConfigResult(const QString&)>& change);
    // The rules of the controls, on the current configuration.
    CalendarRow changeCell(const QString& title, int column, bool checked);
    CalendarRow changeLevel(const QString& title, DetailLevel level);
    void storeAuto(bool checked);
    bool storeToday(bool checked);
    bool storeImport(bool checked);
    // The title of the items of busy calendars; empty text means the default.
    bool storeBusyText(const QString& text);
    QString busyText() const;
    // Whether private items go out as busy times or not at all.
    bool storeOmitPrivate(bool omit);
    bool omitPrivate() const;
    // How many configuration names the popup lists above its separator.
    int popupNameCount() const;
    bool drawerShowing() const;
    void selectPopupRow(int index);
    void setPopupVisible(bool visible);
    void showNameEdit(const QString& text);
    void startNaming();
    void showStatus(const QString& text);
    int displayAlert(const QString& message, const QString& message2, const QString& caption);
    void beep();
    void showCheckboxes();
    void restoreNameAfterRefusal();
    void markDirtyAndSave();
    qsizetype rowIndex(const QString& title) const;
    void showChangedRow(qsizetype at, const CalendarRow& row);

    DiagnosticLog& m_log;
    Preferences& m_prefs;
    CurrentConfiguration& m_current;
    StatusLine& m_statusLine;
    Alerts& m_alerts;
    CalendarStore& m_store;
    RunFlags& m_flags;
    const QString& m_programFolder;
    ConfigurationsView* m_view = nullptr;
    ConfigurationsDrawerLink* m_drawer = nullptr;

    QStringList m_popupRows;
    int m_popupListIndex = -1;
    bool m_popupVisible = true;
    QString m_nameEditText;
    QList<CalendarRow> m_calendarRows;
    PublishButtonState m_publishButton;
    bool m_autoChecked = false;
    bool m_todayChecked = false;
    bool m_importChecked = false;
};
