#pragma once

#include "configs/calendar_list.h"

#include <QList>
#include <QTreeWidget>

class QMenu;

// The calendar list of the Settings tab: one row per calendar with its selection and option
// checks. Only the user's own check changes come out as cellChecked; rows drawn from code block
// the signals, so that showing a configuration never counts as changing it.
class CalendarListWidget : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 18;
    static constexpr int kCheckColumnWidth = 22;

    explicit CalendarListWidget(QWidget* parent = nullptr);

    void showRows(const QList<CalendarRow>& rows);
    // Redraws the row of row.title; a title without a row is ignored.
    void showRow(const CalendarRow& row);
    // The rows in the order shown.
    QList<CalendarRow> rows() const;
    // The row showing title (letter case ignored), or null.
    QTreeWidgetItem* itemForTitle(const QString& title) const;
    // The menu a selected calendar's row opens with the context click: its detail level, the
    // current one checked. Null for a row that is not selected. The caller owns the menu.
    QMenu* levelMenu(const QString& title);

signals:
    // cellText is the title column's text as shown, as the configuration's rules expect it.
    void cellChecked(const QString& cellText, int column, bool checked);
    void levelChosen(const QString& cellText, DetailLevel level);

private:
    void onItemChanged(QTreeWidgetItem* item, int column);
};
