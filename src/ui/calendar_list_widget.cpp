/*
 * Shows calendar rows as tree items and reads them back, with no list of rows kept beside the
 * items. drawCells() writes a row into an item and rowOf() reads it out again for rows(), for
 * sorting and for the detail level menu, so a new field has to be handled in both. A tick by the
 * user passes through onItemChanged() and leaves as cellChecked. A level chosen in the menu is
 * only announced; the row stays as it is until showRow() or showRows() draws it anew.
 */
#include "ui/calendar_list_widget.h"

#include "ui/banded_rows.h"

#include <QColor>
#include <QHeaderView>
#include <QMenu>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {

// The columns with a check box. Drawing, reading back and the column widths all go by this list,
// so an option column missing here would be neither shown with a check nor read.
const QList<int> kCheckColumns = {CalendarList::kCheckColumn, CalendarList::kFirstOptionColumn,
                                  CalendarList::kFirstOptionColumn + 1,
                                  CalendarList::kFirstOptionColumn + 2,
                                  CalendarList::kLastOptionColumn};

CalendarRow rowOf(const QTreeWidgetItem& item)
{
    CalendarRow row;
    // Trimmed because the cell shows row.text(), which need not be the bare title.
    row.title = item.text(CalendarList::kTitleColumn).trimmed();
    for (int column : kCheckColumns)
        row.setCell(column, item.checkState(column) == Qt::Checked);
    // The busy flag has no column, so it travels as user data of the title cell; without that it
    // would be lost when the row is read back.
    row.busy = item.data(CalendarList::kTitleColumn, Qt::UserRole).toBool();
    return row;
}

// Each of these calls would come out as itemChanged for an item in a list, so the callers block
// the list's signals first.
void drawCells(QTreeWidgetItem& item, const CalendarRow& row)
{
    item.setText(CalendarList::kTitleColumn, row.text());
    for (int column : kCheckColumns)
        item.setCheckState(column, row.cell(column) ? Qt::Checked : Qt::Unchecked);
    item.setData(CalendarList::kTitleColumn, Qt::UserRole, row.busy);
    item.setToolTip(CalendarList::kTitleColumn,
                    row.checked ? u"Detail level: "_s + CalendarList::levelText(row.level()) +
                                      u" (context menu to change)"_s
                                : QString());
}

struct LevelChoice
{
    DetailLevel level;
    const char* text;
};
const LevelChoice kLevelChoices[] = {
    {DetailLevel::Full, "Full details"},
    {DetailLevel::Limited, "Limited details: times and subjects"},
    {DetailLevel::Busy, "Busy times only"},
};

// Sorting by a check column groups the checked rows first; by the title, letter case is ignored.
class CalendarItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // An item outside a tree has no sort column and is compared by title. Testing for less than
    // zero makes equal rows not less than each other, as sorting requires.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : CalendarList::kTitleColumn;
        return CalendarList::CompareRows(rowOf(*this), rowOf(other), column) < 0;
    }
};

} // namespace

CalendarListWidget::CalendarListWidget(QWidget* parent) : QTreeWidget(parent)
{
    // The headings stand in the order of CalendarList's column numbers; moving one here alone
    // would put it above the wrong cells.
    setUpBandedList(
        *this, {u"C"_s, u"iCal calendar names"_s, u"P"_s, u"S"_s, u"N"_s, u"T"_s}, kRowHeight,
        [](int row) { return QRgb(CalendarList::cellBackgroundColor(row)); },
        QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The arrow keys reach each cell, and Space ticks the one under the focus, as a click does.
    setSelectionBehavior(QAbstractItemView::SelectItems);

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(kCheckColumnWidth);
    head->setDefaultAlignment(Qt::AlignCenter);
    headerItem()->setTextAlignment(CalendarList::kTitleColumn, Qt::AlignLeft | Qt::AlignVCenter);
    for (int column : kCheckColumns) {
        head->setSectionResizeMode(column, QHeaderView::Fixed);
        head->resizeSection(column, kCheckColumnWidth);
    }
    head->setSectionResizeMode(CalendarList::kTitleColumn, QHeaderView::Stretch);

    setSortingEnabled(true);
    sortByColumn(CalendarList::kTitleColumn, Qt::AscendingOrder);

    connect(this, &QTreeWidget::itemChanged, this, &CalendarListWidget::onItemChanged);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QTreeWidgetItem* item = itemAt(at);
        if (!item)
            return;
        QMenu* menu = levelMenu(item->text(CalendarList::kTitleColumn));
        if (!menu)
            return;
        // levelMenu() leaves the menu to its caller, and popup() returns at once, so the menu is
        // told to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(at));
    });
}

QMenu* CalendarListWidget::levelMenu(const QString& title)
{
    const QTreeWidgetItem* item = itemForTitle(title);
    if (!item || item->checkState(CalendarList::kCheckColumn) != Qt::Checked)
        return nullptr;
    // The actions carry a copy of the text and not the item, since showRows() may have deleted the
    // item by the time an action is triggered.
    const QString cellText = item->text(CalendarList::kTitleColumn);
    const DetailLevel current = rowOf(*item).level();
    auto* menu = new QMenu(this);
    for (const LevelChoice& choice : kLevelChoices) {
        QAction* action = menu->addAction(QString::fromLatin1(choice.text));
        action->setCheckable(true);
        action->setChecked(choice.level == current);
        connect(action, &QAction::triggered, this,
                [this, cellText, level = choice.level] { emit levelChosen(cellText, level); });
    }
    return menu;
}

void CalendarListWidget::showRows(const QList<CalendarRow>& rows)
{
    // Covers the whole refill, so neither the clearing nor the new check marks come out as the
    // user's changes.
    const QSignalBlocker quiet(this);
    // Sorting each insertion would cost a sort per row; one sort at the end does.
    setSortingEnabled(false);
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const CalendarRow& row : rows) {
        auto* item = new CalendarItem;
        // Neither selectable nor editable: the check boxes are what a row offers for changing.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        drawCells(*item, row);
        items.append(item);
    }
    addTopLevelItems(items);
    // Switching sorting back on sorts at once by the column and direction the header shows, so the
    // user's choice of order lasts through a refill.
    setSortingEnabled(true);
}

void CalendarListWidget::showRow(const CalendarRow& row)
{
    QTreeWidgetItem* item = itemForTitle(row.title);
    if (!item)
        return;
    const QSignalBlocker quiet(this);
    drawCells(*item, row);
}

QList<CalendarRow> CalendarListWidget::rows() const
{
    QList<CalendarRow> shown;
    for (int i = 0; i < topLevelItemCount(); ++i)
        shown.append(rowOf(*topLevelItem(i)));
    return shown;
}

// Both sides are trimmed, so a bare title and the text of a title cell find the same row. The
// first match from the top wins.
QTreeWidgetItem* CalendarListWidget::itemForTitle(const QString& title) const
{
    const QString wanted = title.trimmed();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->text(CalendarList::kTitleColumn).trimmed().compare(wanted, Qt::CaseInsensitive) ==
            0)
            return item;
    }
    return nullptr;
}

void CalendarListWidget::onItemChanged(QTreeWidgetItem* item, int column)
{
    // A change in the title column is one of text or data, not a tick, and has nothing to report
    // here.
    if (!item || column == CalendarList::kTitleColumn)
        return;
    emit cellChecked(item->text(CalendarList::kTitleColumn), column,
                     item->checkState(column) == Qt::Checked);
}
