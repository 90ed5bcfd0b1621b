#pragma once

#include "plist/plist_value.h"

#include <QList>
#include <QString>

#include <optional>

// The kinds of calendar store the program reads.
//   leopard  a folder of "*.calendar" folders, each with Info.plist and an "Events" folder of
//            one file per event
//   tiger    the same with one "corestorage.ics" per calendar
//   panther  a folder of ".ics" files named by their titles
//   vdir     a folder whose subfolders are calendars (one ".ics" per item, optional
//            "displayname"), as synchronisation tools and console calendars keep them
//   ics      a folder of ".ics" files, or one such file; each file is one calendar
//   gnome    the calendars and task lists of the GNOME calendar service (evolution-data-server),
//            which has no folder: its path is always kGnomeStorePath
enum class StoreKind
{
    Leopard,
    Tiger,
    Panther,
    Vdir,
    Ics,
    Gnome
};

// The path the GNOME store is listed under; it also names the store in "Title (GNOME)".
inline constexpr char16_t kGnomeStorePath[] = u"GNOME";

struct StoreLocation
{
    StoreKind kind = StoreKind::Leopard;
    QString path;

    friend bool operator==(const StoreLocation&, const StoreLocation&) = default;
};

// "leopard", "tiger", "panther", "vdir", "ics", "gnome": the names the command line and the
// preferences use.
QString storeKindName(StoreKind kind);
std::optional<StoreKind> storeKindFromName(const QString& name);
// The kind of the store layout a system version gives ("Leopard", "Tiger", "Panther").
StoreKind storeKindForLayout(const QString& layout);
// Whether each item of a calendar is a whole calendar of one event (else one file holds them all).
bool isPerEvent(StoreKind kind);
// Whether the store is a folder or file (every kind but the GNOME calendar service).
bool isOnDisk(StoreKind kind);

// What a store is called where its calendars' titles need telling apart: the name of its folder,
// or its whole path when another store's folder has the same name.
QString storeName(const QList<StoreLocation>& stores, qsizetype index);

// The preferences keep the stores as a list of {kind, path} dictionaries; entries of an unknown
// kind or without a path are left out.
ListPtr storesToPlist(const QList<StoreLocation>& stores);
QList<StoreLocation> storesFromPlist(const ListPtr& list);
