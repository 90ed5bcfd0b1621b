#pragma once

#include "core/status_presenter.h"

#include <QWidget>

#include <memory>

class HostServices;
class Main;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class TickClock;

// The main window: shows what the controller tells it and turns clicks into controller calls.
class MainWindow : public QWidget, public StatusPresenter
{
    Q_OBJECT

public:
    MainWindow(const HostServices& host, TickClock& clock);
    ~MainWindow() override;

    // Runs the start-up and shows the window.
    void start();
    Main& controller() { return *m_main; }

    // StatusPresenter
    void showStatusText(const QString& text) override;
    int runAlert(const QString& message, const QString& message2, const QString& caption) override;
    bool hasVisibleWindow() const override;
    [[noreturn]] void fatalQuit(const QString& message) override;
    void setCancelEnabled(bool enabled) override;
    void setVersionText(const QString& text) override;
    void setLastUpdateText(const QString& text) override;
    void setWindowFrame(int left, int top, int width, int height) override;

    QLabel* StatusText = nullptr;
    QLabel* VersionText = nullptr;
    QLabel* LastUpdateText = nullptr;
    QPushButton* PublishButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QTabWidget* Tabs = nullptr;
    QTimer* IdleTimer = nullptr;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();

    std::unique_ptr<Main> m_main;
    bool m_started = false; // the frame events of start-up itself are not user moves
};
