#pragma once

#include "plist/plist_value.h"

#include <QList>
#include <QString>

class StoreKind;

// One store the program reads: its kind, by the name storeKinds() gives it ("vdir"), and its
// folder or file, or for a kind without one the path it is listed under.
struct StoreLocation
{
    QString kind;
    QString path;

    // The kind's implementation; null for a kind this program does not know.
    const StoreKind* storeKind() const;
    // Whether the store is a folder or file (every kind but the services).
    bool onDisk() const;

    friend bool operator==(const StoreLocation&, const StoreLocation&) = default;
};

// The kind of the store layout a system version gives ("Leopard", "Tiger", "Panther").
QString storeKindForLayout(const QString& layout);

// What a store is called where its calendars' titles need telling apart: the name of its folder,
// or its whole path when another store's folder has the same name.
QString storeName(const QList<StoreLocation>& stores, qsizetype index);

// The preferences keep the stores as a list of {kind, path} dictionaries; entries of an unknown
// kind or without a path are left out.
ListPtr storesToPlist(const QList<StoreLocation>& stores);
QList<StoreLocation> storesFromPlist(const ListPtr& list);
