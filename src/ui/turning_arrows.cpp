/*
 * Draws two opposite arcs that a timer turns by 30 degrees every 80 ms, a full turn in 12 steps,
 * and stops the timer while hidden.
 */
#include "ui/turning_arrows.h"

#include <QPainter>

TurningArrows::TurningArrows(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void TurningArrows::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void TurningArrows::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void TurningArrows::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // drawArc() counts sixteenths of a degree anticlockwise, so the negated angle turns clockwise;
    // at 30 the arcs start at -30 and 150 degrees.
    p.drawArc(box, -m_angle * 16, 120 * 16);
    p.drawArc(box, (180 - m_angle) * 16, 120 * 16);
}
