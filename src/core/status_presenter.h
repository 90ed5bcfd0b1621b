#pragma once

#include <QString>

// Whatever shows the status line, alerts and fatal messages: the main window, or the command line
// front end. The controller never talks to a widget directly.
class StatusPresenter
{
public:
    virtual ~StatusPresenter() = default;

    // StatusText shows text; it must be drawn before this returns.
    virtual void showStatusText(const QString& text) = 0;
    // Whether a held status must stay readable for a second (a window) or not (printed lines).
    virtual bool holdsStatus() const { return true; }
    // A status for a configuration other than the one shown; a window keeps only the stored
    // status, a command line prints it too.
    virtual void showOtherStatus(const QString& /*name*/, const QString& /*text*/) {}

    // Shows the alert modally and answers 1 (the OK button) or 0 (Cancel). Called only when
    // hasVisibleWindow() is true.
    virtual int runAlert(const QString& message, const QString& message2,
                         const QString& caption) = 0;
    virtual bool hasVisibleWindow() const = 0;

    // Shows message, then ends the program with a non-zero status. Nothing is saved on this path.
    [[noreturn]] virtual void fatalQuit(const QString& message) = 0;

    // Window state set during start-up; a front end without a window ignores it.
    virtual void setCancelEnabled(bool) {}
    virtual void setVersionText(const QString&) {}
    virtual void setWindowFrame(int /*left*/, int /*top*/, int /*width*/, int /*height*/) {}
    // A run is in progress (the busy indicator).
    virtual void setBusy(bool) {}
    virtual void setLastUpdateText(const QString&) {}
};

// The busy indicator for the life of a scope, hidden again on every way out.
class BusyIndicator
{
public:
    explicit BusyIndicator(StatusPresenter& presenter) : m_presenter(presenter)
    {
        m_presenter.setBusy(true);
    }
    ~BusyIndicator() { m_presenter.setBusy(false); }
    BusyIndicator(const BusyIndicator&) = delete;
    BusyIndicator& operator=(const BusyIndicator&) = delete;

private:
    StatusPresenter& m_presenter;
};
