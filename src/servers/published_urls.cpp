/*
 * Works out what the Servers tab shows for a server, and the addresses and mail text for sharing a
 * calendar published there. UpdateServerInfo fills the addresses and texts along one of two paths,
 * .Mac or an ordinary record whose Destination supplies the addresses. Both end in enableSharing,
 * which derives the button states and the prompt from the addresses alone, so it has to run last.
 * Nothing is kept between calls: the answer depends only on the arguments.
 */
#include "servers/published_urls.h"
#include "prefs/preference_keys.h"
#include "servers/destination.h"
#include "servers/server_record.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace PublishedUrls {

QString subscriptionAddress(const QString& webAddress)
{
    // A secure server keeps its subscribers on TLS: "webcal" would send them there over http.
    const qsizetype colon = webAddress.indexOf(u':');
    const bool secure = webAddress.startsWith(u"https:"_s, Qt::CaseInsensitive);
    return (secure ? u"webcals"_s : u"webcal"_s) +
           (colon < 0 ? webAddress : webAddress.mid(colon)) + u".ics"_s;
}

namespace {

// The buttons follow from the addresses alone, whichever server gave them.
void enableSharing(ServerInfo& info)
{
    info.viewAndCopyUrlEnabled = !info.webAddress.isEmpty();
    // A subscription address alone is enough here, while viewing and copying need a web page.
    info.webLocAndEmailEnabled = !info.webAddress.isEmpty() || !info.subscriptionAddress.isEmpty();
    if (!info.webAddress.isEmpty())
        info.prompt.clear();
    else if (!info.subscriptionAddress.isEmpty())
        info.prompt = u"This server does not generate HTML calendars"_s;
    else
        info.prompt = u"Dimmed because no server info is available."_s;
}

} // namespace

ServerInfo UpdateServerInfo(const QString& serverName, const Inputs& inputs)
{
    ServerInfo info;
    const QString macName = u".Mac"_s;
    // The name matches in any case, but the record is looked up below under the exact key ".Mac".
    // Without that record only the server line stays empty.
    if (serverName.compare(macName, Qt::CaseInsensitive) == 0) {
        // .Mac always has its viewer, whatever its record says about web pages.
        info.webAddress = inputs.macViewerBase + inputs.member + u'/' + inputs.currentCalendarName;
        info.subscriptionAddress = subscriptionAddress(info.webAddress);
        info.urlText =
            u"Base URL: "_s + inputs.macWebDavBase + inputs.member + u"/Sites/.calendars"_s;
        info.usernameText = u"Username: "_s + inputs.member;
        const DictPtr record = inputs.servers ? inputs.servers->dict(macName) : nullptr;
        if (record && record->contains(PrefKey::kServerHeader))
            info.serverText = u"Server: "_s + record->value(PrefKey::kServerHeader).toString();
        enableSharing(info);
        return info;
    }

    info.urlAndUsernameEnabled = true;
    const DictPtr record = inputs.servers && inputs.servers->contains(serverName)
                               ? inputs.servers->dict(serverName)
                               : nullptr;
    // Three question marks mean there is no record, two mean a record lacking one of the three
    // keys. Both addresses stay empty in either case, so the sharing buttons end up dimmed.
    if (!record) {
        info.urlText = u"???"_s;
        info.usernameText = u"Username: ???"_s;
        info.serverText = u"Server: ???"_s;
    } else if (!record->contains(PrefKey::kUserName) || !record->contains(PrefKey::kUrl) ||
               !record->contains(PrefKey::kServerHeader)) {
        info.urlText = u"Base URL: ??"_s;
        info.usernameText = u"Username: ??"_s;
        info.serverText = u"Server: ??"_s;
    } else {
        const ServerRecord server = ServerRecord::read(*record);
        // An unknown kind gives null: the record's texts are still shown, but without addresses
        // nothing can be shared.
        if (const std::unique_ptr<Destination> destination = makeDestination(server.kind)) {
            const PublishedAddresses addresses =
                destination->addresses(server, inputs.currentCalendarName);
            info.webAddress = addresses.web;
            info.subscriptionAddress = addresses.subscription;
        }
        info.urlText = u"Base URL: "_s + server.url;
        info.usernameText = u"Username: "_s + server.account;
        info.serverText = u"Server: "_s + server.serverHeader;
    }
    enableSharing(info);
    return info;
}

ServerInfo noServerSelected()
{
    ServerInfo info;
    info.urlText = u"Base URL:"_s;
    info.usernameText = u"Username:"_s;
    info.serverText = u"Server:"_s;
    // The one flag that starts out true; the others are already off by default.
    info.passwordNoteEnabled = false;
    info.prompt = u"Dimmed because no server is selected."_s;
    return info;
}

QString invitationMailto(const QString& webAddress, const QString& subscriptionAddress)
{
    const QString subject = u"My calendar is available on the Internet."_s;
    QString body = u"\n"_s;
    if (!webAddress.isEmpty())
        body += u"You can view my calendar at: \n    "_s + webAddress + u"\n \n"_s;
    body += u"You can subscribe to my calendar at:\n    "_s + subscriptionAddress + u"\n"_s;
    // Line breaks travel as CR LF, as mail addresses require; everything that is not plainly
    // safe, blanks included, is escaped.
    body.replace(u"\n"_s, u"\r\n"_s);
    // Encoding has to follow the line break replacement, which would find no "\n" in encoded text.
    // Each break ends up as %0D%0A, and an "&" inside an address becomes %26 instead of starting a
    // new mailto field.
    return u"mailto:?Subject="_s + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
           u"&Body="_s + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

} // namespace PublishedUrls
