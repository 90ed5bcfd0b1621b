#pragma once

#include "plist/plist_value.h"

#include <QString>

// The two addresses under which a configuration published to one server can be reached, and
// what the Servers tab shows about that server. Pure: the window and the sharing actions take
// the answer as it is.
namespace PublishedUrls {

// "webcal" ("webcals" for https) in place of the address's scheme, ".ics" appended: calendar
// programs subscribe to the same file the browser shows.
QString subscriptionAddress(const QString& webAddress);

struct ServerInfo
{
    QString webAddress{};          // empty when the server shows no web pages
    QString subscriptionAddress{}; // empty when nothing is known about the server
    QString urlText{};
    QString usernameText{};
    QString serverText{};
    bool urlAndUsernameEnabled = false;
    bool serverTextEnabled = false;
    bool viewAndCopyUrlEnabled = false; // ViewButton, CopyURLButton
    bool webLocAndEmailEnabled = false; // CopyWebLocButton, EmailButton
    QString prompt{};
    bool passwordNoteEnabled = true; // PWText
    bool operator==(const ServerInfo&) const = default;
};

struct Inputs
{
    const PlistDict* servers = nullptr; // null: no servers at all
    QString currentCalendarName{};
    QString member{};        // the .Mac member name
    QString macWebDavBase{}; // the .Mac WebDAV base, ending in "/"
    QString macViewerBase{}; // .Mac's calendar web viewer, ending in "/"
};

// UpdateServerInfo for the server of that name.
ServerInfo UpdateServerInfo(const QString& serverName, const Inputs& inputs);

// What the tab shows while no server is selected.
ServerInfo noServerSelected();

// The "mailto:" address of the e-mail invitation to a published calendar: no recipient, the
// subject and the body percent-encoded so that the mail program gets them as they are.
QString invitationMailto(const QString& webAddress, const QString& subscriptionAddress);

} // namespace PublishedUrls
