#pragma once

#include "core/current_configuration.h"

#include <QString>

class DiagnosticLog;
class StatusPresenter;
class TickClock;

// ShowStatus with its one-second hold, and the cancellation test that long operations call
// between their steps. Both let the event loop run, which is how socket replies and the Cancel
// click reach a running operation.
class StatusLine
{
public:
    StatusLine(TickClock& clock, DiagnosticLog& log, StatusPresenter& presenter,
               const CurrentConfiguration& current);

    bool g_cancelled = false;
    qint64 g_showStatus_tickss = 0;

    void ShowStatus(const QString& text, const QString& name, bool hold);
    bool TestCancelButton(const QString& name);
    // Asks the running operation to stop at its next test.
    void cancel() { g_cancelled = true; }
    void CancelButton_Action() { cancel(); }

private:
    TickClock& m_clock;
    DiagnosticLog& m_log;
    StatusPresenter& m_presenter;
    const CurrentConfiguration& m_current;
};
