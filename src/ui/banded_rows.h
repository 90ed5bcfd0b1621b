#pragma once

#include <QAbstractItemView>
#include <QRgb>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class QTreeWidget;

// Fills each row's background with the colour its place on screen calls for, so that the bands
// stay in step whatever the sort order, and keeps every row at a fixed height (0: the style's).
class BandedRowDelegate : public QStyledItemDelegate
{
public:
    BandedRowDelegate(QObject* parent, int rowHeight, std::function<QRgb(int row)> colour);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int m_rowHeight;
    std::function<QRgb(int row)> m_colour;
};

// A flat list of the program's kind: headings, no tree decoration, rows of one fixed height in
// banded colours, cells edited only when the program opens them, no horizontal scrolling.
void setUpBandedList(QTreeWidget& list, const QStringList& headings, int rowHeight,
                     std::function<QRgb(int row)> colour,
                     QAbstractItemView::SelectionMode selection);
