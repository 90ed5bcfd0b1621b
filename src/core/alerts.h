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

    int g_dialogReply = 0;

    // Returns g_dialogReply: 1 after the OK button, 0 after Cancel or when nothing was shown.
    int DisplayAlert(const QString& message, const QString& message2, const QString& caption);

private:
    StatusPresenter& m_presenter;
    RunFlags& m_flags;
};
