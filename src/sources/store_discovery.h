#pragma once

#include "sources/store_location.h"

#include <QList>
#include <QString>
#include <QStringList>

// The calendar folders named in a console calendar's configuration (khal's INI-like file): the
// "path" of every entry under [calendars] whose type is a calendar or a discovery pattern, with
// "~" expanded and patterns followed. Entries of other types (birthdays from address books) are
// left out; so is anything that does not exist.
QStringList khalCalendarFolders(const QString& configFile, const QString& home);

// Where the program looks when no store has been set: the Mac store at its default path, the
// folders holding khal's calendars (each such folder a vdir), ~/.calendars and the GNOME
// calendars, in this order, each once, only those that exist (the GNOME store when gnomeAnswers).
QList<StoreLocation> findExistingStores(const StoreLocation& macStore, const QString& home,
                                        const QString& configHome, bool gnomeAnswers);
