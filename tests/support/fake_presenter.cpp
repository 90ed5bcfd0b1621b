/*
 * Records what is shown for later checks; statuses and statusTicks grow together, so equal indexes
 * belong together, with tick 0 without a tickSource.
 */
#include "support/fake_presenter.h"

void FakePresenter::showStatusText(const QString& text)
{
    statuses.append(text);
    statusTicks.append(tickSource ? tickSource() : 0);
}

int FakePresenter::runAlert(const QString& message, const QString& message2, const QString& caption)
{
    alerts.append({message, message2, caption});
    return answers.isEmpty() ? 0 : answers.takeFirst();
}

void FakePresenter::fatalQuit(const QString& message)
{
    throw FatalQuit(message);
}
