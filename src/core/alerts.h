#pragma once

#include <QString>

class StatusPresenter;
struct RunFlags;

// DisplayAlert: one alert at a time; an automatic run and a program without a visible window
// never wait for the user, and such a question counts as not confirmed.
class Alerts
{
public:
    Alerts(StatusPresenter& presenter, RunFlags& flags) : m_presenter(presenter), m_flags(flags) {}

    // DisplayAlert's answers.
    static constexpr int kNotConfirmed = 0; // Cancel, or nothing was shown
    static constexpr int kConfirmed = 1;    // the alert's own button

    int g_dialogReply = kNotConfirmed;

    // Returns g_dialogReply.
    int DisplayAlert(const QString& message, const QString& message2, const QString& caption);

private:
    StatusPresenter& m_presenter;
    RunFlags& m_flags;
};
