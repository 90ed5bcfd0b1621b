#pragma once

#include <QString>

// The keys of the preferences file. Stored files and older versions rely on these exact texts.
namespace PrefKey {

// The top level.
inline const QString kCalendars = QStringLiteral("calendars");
inline const QString kServers = QStringLiteral("servers");
inline const QString kCalPrefixes = QStringLiteral("calPrefixes");
inline const QString kDefaultCal = QStringLiteral("defaultCal");
inline const QString kWindowSize = QStringLiteral("wSize");
inline const QString kWindowPosition = QStringLiteral("wPosition");
// The calendar stores read, in their order: a list of {kind, path}.
inline const QString kStores = QStringLiteral("stores");

// A configuration, under "calendars".
inline const QString kSelectedCalendars = QStringLiteral("selectedCalendars");
inline const QString kSelectedServers = QStringLiteral("selectedServers");
inline const QString kAuto = QStringLiteral("auto");
inline const QString kToday = QStringLiteral("today");
inline const QString kImport = QStringLiteral("import");
inline const QString kStatus = QStringLiteral("status");
inline const QString kDirty = QStringLiteral("dirty");
inline const QString kLastUpdate = QStringLiteral("lastUpdate");
// The title of every item of a calendar published as busy times; absent: kDefaultBusyText.
inline const QString kBusyText = QStringLiteral("busyText");
inline const QString kDefaultBusyText = QStringLiteral("Busy");
// What becomes of private items: kPrivateBusy (also when absent) or kPrivateOmit.
inline const QString kPrivateItems = QStringLiteral("privateItems");
inline const QString kPrivateBusy = QStringLiteral("busy");
inline const QString kPrivateOmit = QStringLiteral("omit");

// A server, under "servers".
inline const QString kUrl = QStringLiteral("URL");
inline const QString kUserName = QStringLiteral("userName");
inline const QString kServerHeader = QStringLiteral("ServerHeader");
inline const QString kDoesHtml = QStringLiteral("doesHTML");
// PEM of a certificate the user trusts for this server alone.
inline const QString kTrustedCertificate = QStringLiteral("trustedCertificate");
// The program and arguments that print the server's password, used instead of the keychain.
inline const QString kPasswordCommand = QStringLiteral("passwordCommand");

// A calendar store, under "stores".
inline const QString kStoreKind = QStringLiteral("kind");
inline const QString kStorePath = QStringLiteral("path");

} // namespace PrefKey
