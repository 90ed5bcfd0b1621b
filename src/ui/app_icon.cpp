/*
 * Paints the application's picture in code, so that no image file is needed, and stretches it into
 * widgets. Icon4blue() draws on its first call and hands out the same picture afterwards;
 * IconCanvas asks for it at each paint.
 */
#include "ui/app_icon.h"

#include <QPainter>
#include <QPainterPath>

QPixmap Icon4blue()
{
    // Drawn at the first call and not at program start, because a QPixmap needs the GUI
    // application to exist.
    static const QPixmap picture = [] {
        QPixmap pm(260, 260);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF page(20, 30, 220, 210);
        p.setPen(QPen(QColor(20, 60, 140), 6));
        p.setBrush(Qt::white);
        p.drawRoundedRect(page, 24, 24);
        QPainterPath band;
        band.addRoundedRect(QRectF(20, 30, 220, 70), 24, 24);
        // Squares off the band's lower corners: the rounded shape runs from y 30 to 100, and this
        // plain rectangle covers 70 to 100.
        band.addRect(QRectF(20, 70, 220, 30));
        p.fillPath(band.simplified(), QColor(40, 100, 210));
        p.setBrush(QColor(20, 60, 140));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(70, 12, 18, 44), 8, 8);
        p.drawRoundedRect(QRectF(172, 12, 18, 44), 8, 8);
        // The week grid, one dot per day.
        p.setBrush(QColor(40, 100, 210));
        // The last dot, row 3 and column 4, starts at (197, 208) and ends at (215, 226), inside
        // the page, whose corner is at (240, 240).
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 5; ++col)
                p.drawEllipse(QRectF(45 + col * 38, 118 + row * 30, 18, 18));
        }
        return pm;
    }();
    return picture;
}

void IconCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), Icon4blue(), QRect(0, 0, 260, 260));
}
