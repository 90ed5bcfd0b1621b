#pragma once

#include "plist/plist_value.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class DiagnosticLog;
struct CurrentConfiguration;

// Where one calendar's data lies, for the publish run to read.
struct CalendarSource
{
    // The data item: the "Events" folder ("Leopard"), "corestorage.ics" ("Tiger") or the
    // calendar's own file ("Panther"); the path the run reports.
    QString path;
    // The files to read, in this order: every ".ics" item of "Events" in listing order
    // ("Leopard"; possibly none), otherwise path alone.
    QStringList files;
};

// The user's calendars on disk: title -> last modification time. The store is only ever read.
class CalendarStore
{
public:
    // configurations: whose "calendars" names are never taken as sources, because a combined
    // calendar imported back into the calendar program must not feed itself. Read at every scan,
    // so a later change of its dictionary counts. Null: no names are excluded.
    explicit CalendarStore(DiagnosticLog& log,
                           const CurrentConfiguration* configurations = nullptr);
    Q_DISABLE_COPY_MOVE(CalendarStore)

    QString g_sysVersion;        // the store layout: "Leopard", "Tiger" or "Panther"
    QString g_theUsersCalFolder; // where the source calendars are read
    // Title (keys ignore letter case) -> seconds since 1904-01-01 00:00 local time. Emptied and
    // refilled in place, so holders of this pointer see every scan.
    DictPtr g_iCalCalendarsDict = PlistDict::create();

    // Rebuilds g_iCalCalendarsDict from the store, logging what it finds and skips.
    void GetCurrentCalendarList();

    // Locates the data of the calendar titled title (letter case ignored) now, independently of
    // g_iCalCalendarsDict: the first qualifying ".calendar" folder in listing order whose data
    // item is present, or the title's ".ics" file (the exact name first, else the first name in
    // listing order that differs only in letter case). Items that vanish while being looked at
    // are logged as "troublex" and passed over. nullopt: nothing found.
    std::optional<CalendarSource> FindCalendarSource(const QString& title) const;

private:
    enum class Layout
    {
        Leopard,
        Tiger,
        Panther
    };

    Layout layout() const;
    DictPtr configurationNames() const;
    void scanCalendarFolders(Layout layout, const DictPtr& names);
    void scanCalendarFiles(const DictPtr& names);
    std::optional<CalendarSource> findCalendarFolder(Layout layout, const QString& title) const;
    std::optional<CalendarSource> findCalendarFile(const QString& title) const;

    DiagnosticLog& m_log;
    const CurrentConfiguration* m_configurations = nullptr;
};
