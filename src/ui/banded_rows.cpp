/*
 * Gives a tree widget its banded look: setUpBandedList() sets how the list behaves and installs a
 * delegate that asks the caller's function for a row's colour. The colour is worked out from the
 * row number when the view needs it and is not stored in the items, so nothing has to be
 * recoloured after a sort.
 */
#include "ui/banded_rows.h"

#include "ui/text_room.h"

#include <QColor>
#include <QTreeWidget>

BandedRowDelegate::BandedRowDelegate(QObject* parent, int rowHeight,
                                     std::function<QRgb(int row)> colour)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_colour(std::move(colour))
{}

QSize BandedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    const QSize hint = QStyledItemDelegate::sizeHint(option, index);
    return m_rowHeight > 0 ? QSize(hint.width(), m_rowHeight) : hint;
}

void BandedRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // index.row() counts within the parent, which matches the place on screen only while the list
    // stays flat.
    option->backgroundBrush = fitBackground(QColor(m_colour(index.row())), option->palette);
}

void setUpBandedList(QTreeWidget& list, const QStringList& headings, int rowHeight,
                     std::function<QRgb(int row)> colour,
                     QAbstractItemView::SelectionMode selection)
{
    list.setColumnCount(int(headings.size()));
    list.setHeaderLabels(headings);
    list.setRootIsDecorated(false);
    list.setItemsExpandable(false);
    // The view may then measure one row and use its height for the rest.
    list.setUniformRowHeights(true);
    list.setSelectionMode(selection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view does not own its delegate, so the list is made its parent and deletes it.
    list.setItemDelegate(new BandedRowDelegate(&list, rowHeight, std::move(colour)));
}
