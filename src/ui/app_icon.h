#pragma once

#include <QPixmap>

// The application's picture (a blue calendar page), drawn once at 260 x 260 pixels; the alert and
// the About window scale its top-left 260 x 260 pixels into their canvas.
QPixmap Icon4blue();
