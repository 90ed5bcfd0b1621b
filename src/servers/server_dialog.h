#pragma once

#include <QString>
#include <QStringList>

// The values the server dialog opens with and hands back, and its reply.
struct ServerDialogValues
{
    QString url;
    QString account;
    QString password;
    bool canRender = false;
    int reply = 0; // one of ServerDialog's replies
};

// The server dialog's rules, apart from its widgets.
namespace ServerDialog {

constexpr int kCancelled = 0;
constexpr int kConfirmed = 1;
constexpr int kCreate = 4; // running to create a server; again after "Try Again"
constexpr int kChange = 5; // running to change one

// Create (or Change) is enabled once a value differs from the one the dialog opened with;
// a change of letter case alone does not count.
bool confirmEnabled(const ServerDialogValues& opened, const ServerDialogValues& now);

// Whether the typed URL is on one of the hosting domains that show calendars as web pages: the
// dialog then ticks its HTML box (and never clears it by itself).
bool onHtmlHostingDomain(const QString& url, const QStringList& domains);

// The values as the confirm button stores them: URL and account trimmed, the password as typed.
ServerDialogValues typedValues(const QString& url, const QString& account, const QString& password,
                               bool canRender, int reply);

// The first problem of the values, as the alert shows it, or an empty string.
QString valuesProblem(const QString& url, const QString& account, const QString& password,
                      const QString& exampleUrl);

// The reply after a validation alert: Try Again reopens the dialog in its mode.
int replyAfterAlert(int alertReply, bool changing);

} // namespace ServerDialog
