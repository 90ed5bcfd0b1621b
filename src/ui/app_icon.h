#pragma once

#include <QPixmap>
#include <QWidget>

// The application's picture (a blue calendar page), drawn once at 260 x 260 pixels; the alert and
// the About window scale its top-left 260 x 260 pixels into their canvas.
QPixmap Icon4blue();

// A canvas showing Icon4blue scaled into its whole area (the alert's and the About window's).
class IconCanvas : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
