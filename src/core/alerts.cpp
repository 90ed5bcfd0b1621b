/*
 * Puts a question to the user, keeping g_inhibitAuto set while the presenter's modal alert runs
 * and turning every answer but kConfirmed into kNotConfirmed.
 */
#include "core/alerts.h"

#include "core/run_flags.h"
#include "core/status_presenter.h"

int Alerts::DisplayAlert(const QString& message, const QString& message2, const QString& caption)
{
    g_dialogReply = kNotConfirmed;
    if (m_flags.g_doingAuto || !m_presenter.hasVisibleWindow())
        return g_dialogReply;
    m_flags.g_inhibitAuto = true;
    g_dialogReply =
        m_presenter.runAlert(message, message2, caption) == kConfirmed ? kConfirmed : kNotConfirmed;
    m_flags.g_inhibitAuto = false;
    return g_dialogReply;
}
