#pragma once

#include <QTimer>
#include <QWidget>

// Turning arrows: something is under way. They turn while shown, so showing them is all it takes.
class TurningArrows : public QWidget
{
    Q_OBJECT

public:
    explicit TurningArrows(QWidget* parent = nullptr);

    // The turn drawn last, in degrees; it moves on while the indicator is shown.
    int angle() const { return m_angle; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};
