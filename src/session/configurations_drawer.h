#pragma once

#include "configs/calendar_status.h"
#include "configs/configurations_view.h"
#include "plist/plist_value.h"

#include <QList>
#include <QString>

#include <algorithm>

class AutoPublisher;
class CalendarStore;
class Configurations;
class DiagnosticLog;
class Preferences;
class Publisher;
class StatusLine;
class StatusPresenter;
class TickClock;
struct CurrentConfiguration;

// One row of CalsListBox: "A" (publish automatically), the name, the status.
struct DrawerRow
{
    bool autoOn = false;
    QString name;
    CalendarStatus status = CalendarStatus::Insane;

    // Column 1 as the list shows it: two spaces, then the name.
    QString text() const { return QStringLiteral("  ") + name; }
    bool operator==(const DrawerRow&) const = default;
};

// One row of CalPrefix: a calendar title and the prefix its events get.
struct PrefixRow
{
    QString title;
    QString prefix;
    bool operator==(const PrefixRow&) const = default;
};

// The drawer's controls as ConfigurationsDrawer drives them. Nothing here is reported back as
// the user's doing: a row selected or a cell written from code stays quiet.
class ConfigurationsDrawerView
{
public:
    virtual ~ConfigurationsDrawerView() = default;

    // Shows or hides the drawer beside the main window.
    virtual void setOpen(bool /*open*/) {}
    // The main window moves right when the drawer would not fit on the screen beside it.
    virtual void fitOnScreen() {}
    // ShowConfigsButton's caption; the button is not the default button afterwards.
    virtual void setShowConfigsCaption(const QString& /*caption*/) {}
    // CalendarNameEdit may be used again.
    virtual void enableNameEdit() {}

    virtual void showRows(const QList<DrawerRow>& /*rows*/) {}
    virtual void showRow(int /*index*/, const DrawerRow& /*row*/) {}
    // -1: no row selected.
    virtual void selectRow(int /*index*/) {}
    // Opens row's name cell for editing, showing text.
    virtual void editNameCell(int /*index*/, const QString& /*text*/) {}
    virtual void setRemoveEnabled(bool /*enabled*/) {}
    virtual void setPublishAllEnabled(bool /*enabled*/) {}

    virtual void showPrefixRows(const QList<PrefixRow>& /*rows*/) {}
    virtual void showPrefixRow(int /*index*/, const PrefixRow& /*row*/) {}
    // Opens row's prefix cell for editing, showing text.
    virtual void editPrefixCell(int /*index*/, const QString& /*text*/) {}
};

// CalendarsDrawer without its widgets: every configuration with its "Auto publish" flag and
// status, switching, adding, deleting and renaming configurations, publishing all queued ones,
// and the event prefixes of the calendars. Row and column numbers are those of the lists as
// shown; the lists never sort.
class ConfigurationsDrawer : public ConfigurationsDrawerLink
{
public:
    static constexpr int kWidth = 249;
    // The drawer is this much shorter than the main window.
    static constexpr int kHeightLess = 52;
    // Room kept on the screen left of the drawer.
    static constexpr int kScreenMargin = 20;
    static constexpr int kAutoColumn = 0;
    static constexpr int kNameColumn = 1;
    static constexpr int kStatusColumn = 2;
    static constexpr int kTitleColumn = 0;
    static constexpr int kPrefixColumn = 1;

    struct Parts
    {
        DiagnosticLog& log;
        Preferences& prefs;
        CurrentConfiguration& current;
        Configurations& configurations;
        AutoPublisher& autoPublisher;
        Publisher& publisher;
        StatusLine& statusLine;
        StatusPresenter& presenter;
        CalendarStore& store;
        TickClock& clock;
        bool& showing; // g_calendarsDrawerShowing
    };

    explicit ConfigurationsDrawer(const Parts& parts);
    Q_DISABLE_COPY_MOVE(ConfigurationsDrawer)

    // Null: nothing drawn (the default).
    void setView(ConfigurationsDrawerView* view) { m_view = view; }

    // The main window's left edge for the drawer to fit on the screen left of it; both measured
    // from the screen's left edge.
    static int mainWindowLeft(int left) { return std::max(left, kWidth + kScreenMargin); }
    // Alternating row backgrounds of both lists as 0xRRGGBB.
    static constexpr quint32 cellBackgroundColor(int row)
    {
        return row % 2 == 0 ? 0xFFF0F0u : 0xFAFAFAu;
    }

    int g_row = -1;
    int g_column = -1;
    QString g_value;
    bool g_showCalsInProgress = false;

    // ConfigurationsDrawerLink
    bool isShowing() const override { return m_parts.showing; }
    bool isFillingList() const override { return g_showCalsInProgress; }
    void ShowCals(bool full) override;
    void selectRow(int index) override;
    int selectedRow() const override { return m_selected; }
    QString selectedRowName() const override;
    void showSelectedRowName(const QString& name) override;
    void checkSelectedRowAuto(bool checked) override;
    // ShowConfigsButton.Action
    void toggle() override;

    // Each time the drawer comes to the front: room on the screen, then both lists refilled.
    void Event_Activate();
    void UpdateControls();
    void UpdatePublishAllButton();

    // The user selected row index (-1: none).
    void CalsListBox_Change(int index);
    // A click in a cell; answers whether it is consumed (refused).
    bool CalsListBox_CellClick(int row, int column);
    void CalsListBox_DoubleClick();
    // Column 0 checked or unchecked.
    void CalsListBox_CellAction(int row, bool checked);
    // The edit of row's name cell ended with text.
    void renameRow(int row, const QString& text);
    void PublishAllButton_Action();
    void AddCalButton_Action();
    void RemoveCalButton_Action();

    bool CalPrefix_CellClick(int row, int column);
    void CalPrefix_DoubleClick();
    // The edit of row's prefix cell ended with text.
    void CalPrefix_CellAction(int row, const QString& text);

    // What the drawer shows, for the widget and tests.
    const QList<DrawerRow>& rows() const { return m_rows; }
    const QList<PrefixRow>& prefixRows() const { return m_prefixRows; }
    bool removeEnabled() const { return m_removeEnabled; }
    bool publishAllEnabled() const { return m_publishAllEnabled; }
    const QString& showConfigsCaption() const { return m_caption; }

private:
    DictPtr calendars() const;
    // "calPrefixes", created when the preferences lack it.
    DictPtr prefixes() const;
    int rowOf(const QString& name) const;
    void showRow(int index);
    void fillPrefixes();

    Parts m_parts;
    ConfigurationsDrawerView* m_view = nullptr;
    QList<DrawerRow> m_rows;
    int m_selected = -1;
    QList<PrefixRow> m_prefixRows;
    bool m_removeEnabled = false;
    bool m_publishAllEnabled = false;
    QString m_caption;
};
