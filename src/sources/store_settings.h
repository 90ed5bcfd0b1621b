#pragma once

#include "sources/store_location.h"

#include <QList>
#include <QString>

class CalendarStore;
class Preferences;

// The stores the user chose, kept in the preferences and handed to the calendar list. The
// command line and the window change them only through here.
class StoreSettings
{
public:
    StoreSettings(Preferences& prefs, CalendarStore& store) : m_prefs(prefs), m_store(store) {}
    Q_DISABLE_COPY_MOVE(StoreSettings)

    QList<StoreLocation> configured() const;
    // Where the store at path (as given or made absolute; a kind's name for the store of a kind
    // without a path) is in configured(); -1: not listed.
    qsizetype indexOf(const QString& path) const;

    // Adds a store at the end and saves; the path is made absolute (a kind without a path
    // ignores it). An error text (and nothing changed) when the path is listed already, missing,
    // or of the wrong kind of item, or the kind is unknown.
    QString add(const QString& kind, const QString& path);
    // Removes the store at path and saves; false when none is listed there.
    bool remove(const QString& path);

    // Keeps stores as the configured list (saved), and as the stores read.
    void set(const QList<StoreLocation>& stores);

private:
    Preferences& m_prefs;
    CalendarStore& m_store;
};
