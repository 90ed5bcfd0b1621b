#pragma once

#include <QtGlobal>

#include <functional>

class DiagnosticLog;
class StatusLine;
struct CurrentConfiguration;
struct RunFlags;

// What IdleTimer does on each tick: nothing but count for a start-up delay, then an automatic
// publish pass every 55 seconds unless an alert is open. The timer itself belongs to the window;
// this class only decides, so a test can step through the ticks without waiting.
class IdleScheduler
{
public:
    static constexpr int kStartDelayTicks = 60;
    static constexpr int kStartPeriodMs = 1000;
    static constexpr int kPeriodMs = 55000;

    // What a tick does outside this class; any of them may be empty.
    struct Actions
    {
        std::function<void(int periodMs)> setPeriod;
        std::function<bool()> drawerShowing; // g_calendarsDrawerShowing
        std::function<void()> openDrawer;    // pressing ShowConfigsButton
        std::function<void()> publishAll;    // PublishAll(true)
    };

    // What a tick did.
    struct Tick
    {
        int periodMs = kStartPeriodMs;
        bool openedDrawer = false;
        bool publishedAll = false;
        bool operator==(const Tick&) const = default;
    };

    IdleScheduler(DiagnosticLog& log, const RunFlags& flags, StatusLine& statusLine,
                  const CurrentConfiguration& current);
    Q_DISABLE_COPY_MOVE(IdleScheduler)

    void setActions(Actions actions) { m_actions = std::move(actions); }

    // Ticks left before the first automatic pass; start-up sets it again.
    int g_justStartingDelay = kStartDelayTicks;
    bool g_start1 = false;

    // One tick of the timer: the start-up delay, then an automatic pass when one is due.
    Tick tick();
    Tick IdleTimer_Action() { return tick(); }

private:
    DiagnosticLog& m_log;
    const RunFlags& m_flags;
    StatusLine& m_statusLine;
    const CurrentConfiguration& m_current;
    Actions m_actions;
};
