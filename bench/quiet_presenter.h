#pragma once

#include "core/status_presenter.h"

#include <cstdio>
#include <cstdlib>

// The benchmarks' presenter. Statuses are not held: the one-second pacing is the window's, not
// the work's. A fatal message ends the run.
class QuietPresenter final : public StatusPresenter
{
public:
    void showStatusText(const QString&) override {}
    bool holdsStatus() const override { return false; }
    int runAlert(const QString&, const QString&, const QString&) override { return 0; }
    bool hasVisibleWindow() const override { return false; }
    [[noreturn]] void fatalQuit(const QString& message) override
    {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
        std::exit(1);
    }
};
