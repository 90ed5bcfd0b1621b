/*
 * Decides, without touching a widget, when the server dialog may be confirmed, which values it
 * hands back and what is wrong with them. valuesProblem does no trimming of its own, so it expects
 * the URL and account as typedValues returns them. After a refused entry, replyAfterAlert picks
 * the reply that either opens the dialog again or ends it.
 */
#include "servers/server_dialog.h"

#include "core/alerts.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace ServerDialog {

namespace {

bool differs(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) != 0;
}

} // namespace

bool confirmEnabled(const ServerDialogValues& opened, const ServerDialogValues& now)
{
    return differs(now.account, opened.account) || differs(now.url, opened.url) ||
           differs(now.password, opened.password) || now.canRender != opened.canRender;
}

bool onHtmlHostingDomain(const QString& url, const QStringList& domains)
{
    // The slash must follow the domain directly: "example.com" matches "example.com/cal/" but not
    // "example.com:8080/". An empty entry is skipped because it would match any URL that contains
    // a slash.
    for (const QString& domain : domains)
        if (!domain.isEmpty() && url.contains(domain + u'/', Qt::CaseInsensitive))
            return true;
    return false;
}

ServerDialogValues typedValues(const QString& url, const QString& account, const QString& password,
                               bool canRender, int reply)
{
    return {url.trimmed(), account.trimmed(), password, canRender, reply};
}

QString valuesProblem(const QString& url, const QString& account, const QString& password,
                      const QString& exampleUrl)
{
    if (url.isEmpty())
        return u"Please enter a Base URL.\n(e.g., \""_s + exampleUrl + u"\")"_s;
    if (!url.startsWith(u"http://"_s, Qt::CaseInsensitive) &&
        !url.startsWith(u"https://"_s, Qt::CaseInsensitive))
        return u"The URL must begin with \"http://\" or \"https://\"."_s;
    if (!url.endsWith(u'/'))
        return u"The URL must end with '/'."_s;
    // The URL is stored in the preferences and written to the log; a password in it would be too.
    if (!QUrl(url).password().isEmpty())
        return u"The URL must not contain a password.\nPlease remove it from the URL and enter it "
               u"in the Password field, which keeps it in your keychain."_s;
    if (account.isEmpty() && !password.isEmpty())
        return u"Please enter an user (account) name,\nor remove the password."_s;
    return {};
}

int replyAfterAlert(int alertReply, bool changing)
{
    // Returning the mode code instead of kConfirmed is what keeps ServerRegistry::runDialog
    // looping.
    if (alertReply != Alerts::kConfirmed)
        return kCancelled;
    return changing ? kChange : kCreate;
}

} // namespace ServerDialog
