#pragma once

#include "plist/plist_value.h"

#include <QString>
#include <QStringList>

// One server record of the "servers" dictionary, read and written as a whole. A record from an
// older file has no "kind": it is a WebDAV file folder, and one of that kind is written without
// the key, so that files stay as they always were.
struct ServerRecord
{
    static inline const QString kKindKey = QStringLiteral("kind");
    // The default kind: a WebDAV folder that takes the combined calendar as one file.
    static inline const QString kWebDavFolder = QStringLiteral("webdav");
    static inline const QString kUnknownServerHeader = QStringLiteral("(unknown)");

    QString url;
    QString account;                             // empty for an open server
    bool doesHtml = false;                       // the server shows the calendar as web pages too
    QStringList passwordCommand;                 // empty: the password is in the keychain
    QString serverHeader = kUnknownServerHeader; // the server's software, as it last said
    QString kind = kWebDavFolder;

    static ServerRecord read(const PlistDict& record);
    // A new record's dictionary, its keys in the order files have always had them.
    DictPtr toDict() const;
    // Writes what the user chooses (URL, account, web pages, kind) into an existing record; its
    // other keys stay as they are.
    void storeChoices(PlistDict& record) const;

    bool operator==(const ServerRecord&) const = default;
};
