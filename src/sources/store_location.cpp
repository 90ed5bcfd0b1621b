/*
 * Links a store's kind name to its implementation, gives stores display names and converts the
 * store list to and from its preferences form. storesToPlist() writes entries unchecked and
 * storesFromPlist() filters them, so a list can come back shorter.
 */
#include "sources/store_location.h"

#include "prefs/preference_keys.h"
#include "sources/store_kind.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

const StoreKind* StoreLocation::storeKind() const
{
    return ::storeKind(kind);
}

bool StoreLocation::onDisk() const
{
    const StoreKind* implementation = storeKind();
    // An unknown kind counts as not on disk.
    return implementation && implementation->takesPath();
}

QString storeName(const QList<StoreLocation>& stores, qsizetype index)
{
    const QString path = stores.at(index).path;
    const QString name = QFileInfo(path).fileName();
    // A path ending in a slash has no file name, so it is shown whole.
    if (name.isEmpty())
        return path;
    for (qsizetype i = 0; i < stores.size(); ++i) {
        // With /a/cal and /b/cal, both stores are called by their full paths.
        if (i != index && QFileInfo(stores.at(i).path).fileName() == name)
            return path;
    }
    return name;
}

ListPtr storesToPlist(const QList<StoreLocation>& stores)
{
    const ListPtr list = PlistList::create();
    for (const StoreLocation& store : stores) {
        const DictPtr entry = PlistDict::create();
        entry->set(PrefKey::kStoreKind, store.kind);
        entry->set(PrefKey::kStorePath, store.path);
        list->append(entry);
    }
    return list;
}

QList<StoreLocation> storesFromPlist(const ListPtr& list)
{
    QList<StoreLocation> stores;
    if (!list)
        return stores;
    for (int i = 0; i < list->size(); ++i) {
        const PlistValue value = list->at(i);
        const DictPtr entry = value.isDict() ? value.toDict() : DictPtr();
        if (!entry)
            continue;
        const StoreKind* kind = storeKind(entry->value(PrefKey::kStoreKind).toString());
        const QString path = entry->value(PrefKey::kStorePath).toString();
        // Storing kind->name() restores the kind's own spelling, whatever letter case the
        // preferences held.
        if (kind && !path.isEmpty())
            stores.append({kind->name(), path});
    }
    return stores;
}
