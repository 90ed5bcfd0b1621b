#include "ui/banded_rows.h"

#include <QColor>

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
    option->backgroundBrush = QColor(m_colour(index.row()));
}
