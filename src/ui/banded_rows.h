#pragma once

#include <QRgb>
#include <QStyledItemDelegate>

#include <functional>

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
