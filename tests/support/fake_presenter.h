#pragma once

#include "core/status_presenter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// Thrown by FakePresenter::fatalQuit so a test can see that the program would have ended.
struct FatalQuit : std::runtime_error
{
    explicit FatalQuit(const QString& message)
        : std::runtime_error(message.toStdString()), text(message)
    {}
    QString text;
};

// Records what the controller shows and answers alerts from a script.
class FakePresenter : public StatusPresenter
{
public:
    struct Alert
    {
        QString message, message2, caption;
    };

    void showStatusText(const QString& text) override;
    bool holdsStatus() const override { return holds; }
    int runAlert(const QString& message, const QString& message2, const QString& caption) override;
    bool hasVisibleWindow() const override { return windowVisible; }
    [[noreturn]] void fatalQuit(const QString& message) override;

    bool holds = true;
    bool windowVisible = true;
    QList<int> answers;                 // next answers to alerts; 0 when used up
    std::function<qint64()> tickSource; // when set, records the tick of every status shown
    QStringList statuses;
    QList<qint64> statusTicks;
    QList<Alert> alerts;
};
