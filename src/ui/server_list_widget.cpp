/*
 * Shows the servers as a sortable two-column list and reports what the user does to it. showRows
 * fills it with signals blocked; afterwards a tick, a selection or a finished name edit reaches
 * the owner through a signal. Renaming runs from beginRename, which stores the old name and opens
 * the cell, to onItemChanged, which puts the old name back and emits both texts. The list never
 * adopts a typed name itself. Names are padded for display, so code reads them back through
 * trimmedName.
 */
#include "ui/server_list_widget.h"

#include "configs/calendar_list.h"
#include "ui/banded_rows.h"

#include <QHeaderView>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {

QString trimmedName(const QTreeWidgetItem& item)
{
    return item.text(ServerListWidget::kNameColumn).trimmed();
}

// By the check column, checked rows come first and the others keep their relative order; by the
// name, the list's own text order.
class ServerItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        // An item outside a tree has no sort column, so it compares by name.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 1;
        // Two checked rows, or two unchecked ones, are not less than each other either way, so
        // they count as equal.
        if (column == ServerListWidget::kCheckColumn)
            return checkState(column) == Qt::Checked && other.checkState(column) != Qt::Checked;
        return QTreeWidgetItem::operator<(other);
    }
};

} // namespace

ServerListWidget::ServerListWidget(QWidget* parent) : QTreeWidget(parent)
{
    setUpBandedList(
        *this, {u"E"_s, u"Server name"_s}, kRowHeight,
        [](int row) { return QRgb(CalendarList::cellBackgroundColor(row)); },
        QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QHeaderView* head = header();
    head->setStretchLastSection(true);
    // Keeps the header's minimum from exceeding the 22 pixels fixed for the check column below.
    head->setMinimumSectionSize(kCheckColumnWidth);
    head->setSectionResizeMode(kCheckColumn, QHeaderView::Fixed);
    head->resizeSection(kCheckColumn, kCheckColumnWidth);
    headerItem()->setTextAlignment(kCheckColumn, Qt::AlignCenter);

    setSortingEnabled(true);
    sortByColumn(kNameColumn, Qt::AscendingOrder);

    connect(this, &QTreeWidget::itemChanged, this, &ServerListWidget::onItemChanged);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column == kNameColumn)
            beginRename(item);
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this,
            [this] { emit selectedNameChanged(selectedName()); });
}

void ServerListWidget::setName(QTreeWidgetItem& item, const QString& name)
{
    // The two spaces only indent the text: "Home" is stored as "  Home", and trimmedName gives
    // "Home" again.
    item.setText(kNameColumn, u"  "_s + name);
}

void ServerListWidget::showRows(const QList<ServerRow>& rows)
{
    // Must be read before clear() drops the selection.
    const QString selected = selectedName();
    const QSignalBlocker quiet(this);
    // With sorting on, a row could move as soon as its check state or name is set; turning it back
    // on below sorts once by the current column.
    setSortingEnabled(false);
    clear();
    for (const ServerRow& row : rows) {
        auto* item = new ServerItem(this);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(kCheckColumn, row.enabled ? Qt::Checked : Qt::Unchecked);
        setName(*item, row.name);
        if (!selected.isEmpty() && row.name.compare(selected, Qt::CaseInsensitive) == 0)
            item->setSelected(true);
    }
    setSortingEnabled(true);
}

// Rows come in the order displayed, which depends on the current sorting, with names unpadded.
QList<ServerRow> ServerListWidget::rows() const
{
    QList<ServerRow> shown;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = topLevelItem(i);
        shown.append({trimmedName(*item), item->checkState(kCheckColumn) == Qt::Checked});
    }
    return shown;
}

QString ServerListWidget::selectedName() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : trimmedName(*selected.constFirst());
}

QTreeWidgetItem* ServerListWidget::itemForName(const QString& name) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (trimmedName(*topLevelItem(i)).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return topLevelItem(i);
    return nullptr;
}

void ServerListWidget::beginRename(QTreeWidgetItem* item)
{
    if (!item || !ServerRegistry::canRename(trimmedName(*item)))
        return;
    m_editedName = trimmedName(*item);
    {
        // Changing an item's flags also raises itemChanged, which onItemChanged would take for a
        // finished edit.
        const QSignalBlocker quiet(this);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    editItem(item, kNameColumn);
}

void ServerListWidget::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    if (column == kCheckColumn) {
        emit checkChanged(trimmedName(*item), item->checkState(kCheckColumn) == Qt::Checked);
        return;
    }
    // The name cell's edit ended. The receiver may refill the list, so the item is not touched
    // after the signal unless it is still there.
    const QString oldName = m_editedName;
    // Taken before setName overwrites the cell, and passed on untrimmed, so it may still carry the
    // padding.
    const QString typed = item->text(kNameColumn);
    {
        // Without the block, restoring the name would call this handler again.
        const QSignalBlocker quiet(this);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        setName(*item, oldName);
    }
    emit renameEnded(oldName, typed);
}
