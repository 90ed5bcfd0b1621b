#pragma once

#include "session/controller.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <memory>

// A controller in a private home with a scripted presenter; the manual clock makes waits free,
// a fast system clock lets real sockets answer inside them.
template <typename Clock> struct ControllerHarnessWith
{
    template <typename... ClockArgs>
    explicit ControllerHarnessWith(ClockArgs... args) : clock(args...)
    {}

    TempHome home;
    Clock clock;
    FakePresenter presenter;
    std::unique_ptr<HostServices> host;
    std::unique_ptr<Main> main;

    // Turns the diagnostic log on for the next start.
    void enableLog() { writeFile(logPath(), {}); }
    QString logPath() const { return home.configDir() + QStringLiteral("/Dizerud_logfile"); }
    QString logText() const { return QString::fromUtf8(readFile(logPath())); }

    // Builds a fresh controller from the current environment and runs its start-up.
    Main& start(const HostOverrides& overrides = {})
    {
        host = std::make_unique<HostServices>(HostServices::fromEnvironment(overrides));
        main = std::make_unique<Main>(*host, clock, presenter);
        main->Event_Open();
        return *main;
    }
};

using ControllerHarness = ControllerHarnessWith<ManualTickClock>;
