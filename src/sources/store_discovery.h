#pragma once

#include "sources/store_kind.h"
#include "sources/store_location.h"

#include <QList>
#include <QString>
#include <QStringList>

// The calendar folders named in a console calendar's configuration (khal's INI-like file): the
// "path" of every entry under [calendars] whose type is a calendar or a discovery pattern, with
// "~" expanded and patterns followed. Entries of other types (birthdays from address books) are
// left out; so is anything that does not exist.
QStringList khalCalendarFolders(const QString& configFile, const QString& home);

// Where the program looks when no store has been set: the Mac store at its default path, then
// what each kind looks for on a first start (the folders holding khal's calendars and
// ~/.calendars, each a vdir; the GNOME calendars when their service answers), in the kinds'
// order, each once, only those that exist.
QList<StoreLocation> findExistingStores(const StoreLocation& macStore, const StoreSearch& search);
// The places findExistingStores() looks in, for telling the user where nothing was found.
QStringList firstStartPlaces(const StoreLocation& macStore, const StoreSearch& search);
