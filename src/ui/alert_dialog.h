#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The one alert: a message, a second message, an optional Cancel and a button whose caption the
// caller gives. Return answers with the OK button, Escape with Cancel (or OK when alone).
class AlertDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AlertDialog(QWidget* parent = nullptr);

    void setup(const QString& message, const QString& message2, const QString& caption);

    QLabel* MsgText = nullptr;
    QLabel* MsgText2 = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OkayButton = nullptr;

public slots:
    void reject() override; // Escape and the window's close: Cancel, or OK when alone
};
