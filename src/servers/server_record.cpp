/*
 * Converts between a server's dictionary in the preferences and a ServerRecord, with toDict
 * building a new dictionary and storeChoices updating an existing one without touching its
 * password command or server header.
 */
#include "servers/server_record.h"

#include "prefs/preference_keys.h"
#include "servers/password_command.h"

ServerRecord ServerRecord::read(const PlistDict& record)
{
    ServerRecord read;
    read.url = record.value(PrefKey::kUrl).toString();
    read.account = record.value(PrefKey::kUserName).toString();
    read.doesHtml = record.value(PrefKey::kDoesHtml).toBool();
    read.passwordCommand = PasswordCommand::of(record);
    // A missing key gives an empty header, not the "(unknown)" that a newly made ServerRecord
    // starts with.
    read.serverHeader = record.contains(PrefKey::kServerHeader)
                            ? record.value(PrefKey::kServerHeader).toString()
                            : QString();
    const QString kind = record.value(kKindKey).toString();
    read.kind = kind.isEmpty() ? kWebDavFolder : kind;
    return read;
}

DictPtr ServerRecord::toDict() const
{
    const DictPtr record = PlistDict::create();
    record->set(PrefKey::kServerHeader, serverHeader);
    record->set(PrefKey::kUserName, account);
    record->set(PrefKey::kUrl, url);
    record->set(PrefKey::kDoesHtml, doesHtml);
    PasswordCommand::store(*record, passwordCommand);
    if (kind != kWebDavFolder)
        record->set(kKindKey, kind);
    return record;
}

void ServerRecord::storeChoices(PlistDict& record) const
{
    record.set(PrefKey::kUserName, account);
    record.set(PrefKey::kUrl, url);
    record.set(PrefKey::kDoesHtml, doesHtml);
    // A record changed back to the default kind must lose its old key, or read would still return
    // the former kind.
    if (kind != kWebDavFolder)
        record.set(kKindKey, kind);
    else
        record.remove(kKindKey);
}
