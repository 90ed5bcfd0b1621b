#pragma once

#include "plist/plist_value.h"
#include "sources/calendar_reader.h"
#include "sources/store_kind.h"
#include "sources/store_location.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

class DiagnosticLog;
struct CurrentConfiguration;

// One calendar as the last scan found it.
struct FoundCalendar
{
    QString title; // as listed: the stored title, told apart from another store's by its name
    double time = 0.0;
    QString store; // the store's path
};

// The user's calendars on disk, from every store: title -> last modification time. The stores are
// only ever read.
class CalendarStore
{
public:
    // configurations: whose "calendars" names are never taken as sources, because a combined
    // calendar imported back into the calendar program must not feed itself. Read at every scan,
    // so a later change of its dictionary counts. Null: no names are excluded.
    explicit CalendarStore(DiagnosticLog& log,
                           const CurrentConfiguration* configurations = nullptr);
    ~CalendarStore();
    Q_DISABLE_COPY_MOVE(CalendarStore)

    QString g_sysVersion;        // the store layout: "Leopard", "Tiger" or "Panther"
    QString g_theUsersCalFolder; // the store of that layout, when no list is given
    // The stores read, in their order; empty: g_theUsersCalFolder alone, of the layout above.
    QList<StoreLocation> chosenStores;
    // Title (keys ignore letter case) -> seconds since 1904-01-01 00:00 local time. Emptied and
    // refilled in place, so holders of this pointer see every scan. When a later store (or another
    // calendar of a store whose kind tells its calendars apart) has a title already listed, it is
    // listed as "Title (name)", name being the store's (or the calendar's own qualifier, such as
    // its folder's or file's name), so the key stays the same from run to run while the stores
    // do.
    DictPtr g_iCalCalendarsDict = PlistDict::create();

    QList<StoreLocation> stores() const;

    // Rebuilds g_iCalCalendarsDict from the stores, logging what it finds and skips. A store
    // that cannot be read leaves the others listed and is named in storeProblems().
    void GetCurrentCalendarList();

    // The calendars of the last scan, in the order listed, with their stores.
    const std::vector<FoundCalendar>& foundCalendars() const { return m_found; }
    // Why a store, or a calendar of it, gave nothing at the last scan, one message each, naming it.
    QStringList storeProblems() const { return m_problems; }
    // Why a calendar that the last scan did not list may be only out of reach for now (a store or
    // a calendar that could not be read) rather than gone; empty when nothing stood in the way,
    // so that its absence means it is gone. Names the calendar's own folder when an earlier scan
    // saw the title there.
    QString whyOutOfReach(const QString& title) const;

    // Whether the calendar title is truly gone: missed by the last two readings of the stores in
    // a row, with nothing out of reach in either. A calendar missing from one reading only may be
    // one a sync tool is rewriting, and dropping it from a configuration would lose the user's
    // choice for good. Only the readings of this process count.
    bool isGone(const QString& title) const;

    // Locates the data of the calendar listed as title (letter case ignored) now. In the folder
    // layouts: the first qualifying ".calendar" folder in listing order whose data item is
    // present, or the title's ".ics" file (the exact name first, else the first name in listing
    // order that differs only in letter case). Items that vanish while being looked at are logged
    // as "troublex" and passed over. nullopt: nothing found.
    std::optional<CalendarSource> findCalendarSource(const QString& title) const;

    // The items of a found calendar, for the assembly; problem hears what is skipped, and why
    // the whole calendar could not be read (the reader is then broken()).
    std::unique_ptr<CalendarReader> openCalendar(const CalendarSource& source, const QString& title,
                                                 CalendarReader::Problem problem) const;

    // Whether the service a kind without a path reads answers now.
    bool answers(const StoreKind& kind) const;

private:
    struct Origin
    {
        qsizetype store = 0;
        QString title;    // the title as the store gives it
        QString location; // the calendar's folder or file (vdir, ics)
    };
    struct Unreachable
    {
        QString location; // a store, or a calendar's folder or file
        QString problem;  // the path that failed and why
    };
    DictPtr configurationNames() const;
    // Whether the store at index of all can be read; a store listed before counts as read.
    bool storeReadable(const QList<StoreLocation>& all, qsizetype index);
    // The calendars of store, titles as listed.
    std::vector<ListedCalendar> listStore(const StoreLocation& store, const DictPtr& names,
                                          bool withTimes) const;
    std::optional<CalendarSource> findIn(const StoreLocation& store, const QString& title,
                                         const QString& location) const;

    DiagnosticLog& m_log;
    const CurrentConfiguration* m_configurations = nullptr;
    std::vector<FoundCalendar> m_found;
    QStringList m_problems;
    std::vector<Unreachable> m_outOfReach; // at the last scan
    // The reading before the last: its titles, when nothing was out of reach in it.
    std::optional<QStringList> m_previousTitles;
    bool m_readOnce = false;
    QHash<QString, QString> m_titleAt; // location -> the title some scan found there
    QHash<QString, Origin> m_origins;  // by case-folded listed title
    // What the kinds keep between readings.
    mutable StoreContext m_context;
};

// The X-WR-CALNAME of a calendar file, when its first part has a sensible one.
std::optional<QString> icsCalendarName(const QString& file);
// A title as calendars are listed and configurations keep it. The preferences file cannot hold
// control characters, so a title holding one would be saved as another and never be found
// again; written as its escapes (\x1b), it is saved, shown and typed as it is listed. Direction
// marks stay: the file holds them, and right-to-left titles need them.
QString storedTitle(const QString& title);
