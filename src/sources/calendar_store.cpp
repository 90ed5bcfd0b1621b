/*
 * Merges the calendars of several stores into one list with titles unique regardless of letter
 * case, and finds their data again later. A scan asks each store's kind for its calendars and
 * records under which listed title each came from which store; findCalendarSource follows that
 * record back, and openCalendar reads what it found. Each scan also keeps the titles of the one
 * before and the places it could not read, from which isGone and whyOutOfReach tell a deleted
 * calendar from one that is only unavailable.
 */
#include "sources/calendar_store.h"

#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "sources/item_folder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keys of m_origins and comparisons of titles go through this, so that "Work" and "work" count as
// one title, as they do in g_iCalCalendarsDict.
QString fold(const QString& title)
{
    return title.toCaseFolded();
}

} // namespace

QString storedTitle(const QString& title)
{
    return escapeControls(title, Kept::DirectionMarks);
}

CalendarStore::CalendarStore(DiagnosticLog& log, const CurrentConfiguration* configurations)
    : m_log(log), m_configurations(configurations), m_context(log)
{}

CalendarStore::~CalendarStore() = default;

bool CalendarStore::answers(const StoreKind& kind) const
{
    return kind.answers(m_context);
}

QList<StoreLocation> CalendarStore::stores() const
{
    if (!chosenStores.isEmpty())
        return chosenStores;
    if (g_theUsersCalFolder.isEmpty())
        return {};
    return {{storeKindForLayout(g_sysVersion), g_theUsersCalFolder}};
}

DictPtr CalendarStore::configurationNames() const
{
    // Answers an empty dictionary rather than null when there are no configurations, so the kinds
    // can be handed the result as it is.
    if (m_configurations && m_configurations->g_calendarsDict)
        return m_configurations->g_calendarsDict;
    return PlistDict::create();
}

void CalendarStore::GetCurrentCalendarList()
{
    // This has to run before the clearing below, while the dictionary and m_outOfReach still
    // describe the previous scan. If that scan missed anything, or there was none, no titles are
    // kept and isGone answers false.
    m_previousTitles.reset();
    if (m_readOnce && m_outOfReach.empty())
        m_previousTitles = g_iCalCalendarsDict->keys();
    m_readOnce = true;
    const DictPtr names = configurationNames();
    g_iCalCalendarsDict->clear();
    m_found.clear();
    m_problems.clear();
    m_outOfReach.clear();
    // m_titleAt is deliberately not among the cleared members: whyOutOfReach needs the titles that
    // earlier scans saw at places now unreadable.
    m_origins.clear();
    const QList<StoreLocation> all = stores();
    for (qsizetype index = 0; index < all.size(); ++index) {
        if (!storeReadable(all, index))
            continue;
        const QString storeTitle = storeName(all, index);
        for (const ListedCalendar& calendar : listStore(all.at(index), names, true)) {
            // A calendar that fails is left out of the list, but its location is kept as out of
            // reach, which stops isGone from reporting any title as gone after this scan.
            if (!calendar.problem.isEmpty()) {
                const QString problem = u"Calendar at '"_s + escapeControls(calendar.location) +
                                        u"' cannot be read now: "_s + calendar.problem;
                m_log.Log(problem);
                m_problems.append(problem);
                m_outOfReach.push_back({calendar.location, calendar.problem});
                continue;
            }
            m_titleAt.insert(calendar.location, calendar.title);
            QString key = calendar.title;
            // With "Work" listed from the first store, a "Work" from a second store named Home
            // becomes "Work (Home)". A second "Work" inside one store uses its own qualifier
            // instead. If the longer title is taken as well, the calendar is skipped.
            const auto held = m_origins.constFind(fold(key));
            if (held != m_origins.cend()) {
                const bool sameStore = held->store == index;
                if (sameStore && calendar.qualifier.isEmpty()) {
                    // The folder layouts list one calendar per title; the later one's time counts.
                    g_iCalCalendarsDict->set(key, calendar.time);
                    // m_found holds its own copy of the time, so it is brought in line with the
                    // dictionary.
                    for (FoundCalendar& found : m_found) {
                        if (fold(found.title) == fold(key))
                            found.time = calendar.time;
                    }
                    continue;
                }
                key =
                    calendar.title + u" ("_s + (sameStore ? calendar.qualifier : storeTitle) + u')';
                if (m_origins.contains(fold(key))) {
                    m_log.Log(u"Same title twice, skipped: "_s + escapeControls(calendar.location));
                    continue;
                }
            }
            g_iCalCalendarsDict->set(key, calendar.time);
            // The origin keeps the store's own title, because the listed one may carry a suffix
            // the store knows nothing of. The store is kept as its index in stores().
            m_origins.insert(fold(key), {index, calendar.title, calendar.location});
            m_found.push_back({key, calendar.time, all.at(index).path});
        }
    }
}

bool CalendarStore::storeReadable(const QList<StoreLocation>& all, qsizetype index)
{
    const StoreLocation& store = all.at(index);
    const StoreKind* kind = store.storeKind();
    const QFileInfo info(store.path);
    const auto samePath = [&store](const StoreLocation& other) {
        return QDir::cleanPath(other.path) == QDir::cleanPath(store.path);
    };
    QString problem;
    // Only the entries before this one are compared, so the first listing of a path is read and
    // later ones are refused.
    if (std::any_of(all.cbegin(), all.cbegin() + index, samePath)) {
        problem = u"Calendar store '"_s + store.path + u"' is listed twice; read once"_s;
    } else if (kind && !kind->takesPath()) {
        // The calendars listed before stay listed while the service is away; reading them then
        // says why it cannot.
        problem = kind->refresh(m_context);
        if (!problem.isEmpty()) {
            m_log.Log(problem);
            m_problems.append(problem);
            m_outOfReach.push_back({store.path, problem});
        }
        // True even after a failed refresh: the problem is recorded, and the store is still
        // listed.
        return true;
    } else if (store.path.isEmpty() || !info.exists()) {
        problem = u"Calendar store '"_s + store.path + u"' ("_s + store.kind + u") is missing"_s;
    } else if (!info.isDir() && !(kind && kind->path() == StoreKind::Path::FolderOrFile)) {
        // A plain file passes only for a kind that accepts a folder or a file; an unknown kind
        // needs a folder.
        problem =
            u"Calendar store '"_s + store.path + u"' ("_s + store.kind + u") is not a folder"_s;
    } else if (!info.isReadable()) {
        problem =
            u"Calendar store '"_s + store.path + u"' ("_s + store.kind + u") cannot be read"_s;
    }
    if (problem.isEmpty())
        return true;
    m_log.Log(problem);
    // A repeated path is reported but not counted as out of reach, since its first listing already
    // settled that. Counting it would keep isGone false for good.
    m_problems.append(problem);
    // A store away for now (an unmounted disk, a sync not yet run) still holds its calendars.
    if (!std::any_of(all.cbegin(), all.cbegin() + index, samePath))
        m_outOfReach.push_back({store.path, problem});
    return false;
}

bool CalendarStore::isGone(const QString& title) const
{
    // If "Work" is listed by scan one and missing from scans two and three, this is false after
    // scan two, whose previous titles still hold it, and true after scan three.
    return m_previousTitles && !m_previousTitles->contains(title, Qt::CaseInsensitive) &&
           !g_iCalCalendarsDict->contains(title) && m_outOfReach.empty();
}

QString CalendarStore::whyOutOfReach(const QString& title) const
{
    if (m_outOfReach.empty())
        return {};
    // A place matches when the title was once seen at it or beneath it. The added slash keeps
    // /cal/a from matching /cal/ab.
    for (const Unreachable& place : m_outOfReach) {
        for (auto seen = m_titleAt.cbegin(); seen != m_titleAt.cend(); ++seen) {
            if (fold(seen.value()) == fold(title) &&
                (seen.key() == place.location || seen.key().startsWith(place.location + u'/')))
                return place.problem;
        }
    }
    // Nothing tells where the title was: any calendar that could not be read may be it.
    QStringList problems;
    for (const Unreachable& place : m_outOfReach)
        problems.append(place.problem);
    return problems.join(u"; "_s);
}

std::vector<ListedCalendar> CalendarStore::listStore(const StoreLocation& store,
                                                     const DictPtr& names, bool withTimes) const
{
    const StoreKind* kind = store.storeKind();
    // A store of unknown kind contributes no calendars, and findIn likewise finds nothing in it.
    if (!kind)
        return {};
    std::vector<ListedCalendar> listed = kind->list(m_context, store.path, names, withTimes);
    for (ListedCalendar& calendar : listed)
        calendar.title = storedTitle(calendar.title);
    return listed;
}

std::optional<CalendarSource> CalendarStore::findCalendarSource(const QString& title) const
{
    const QList<StoreLocation> all = stores();
    const auto origin = m_origins.constFind(fold(title));
    // The index is checked because the list of stores may have become shorter since the scan.
    if (origin != m_origins.cend() && origin->store < all.size()) {
        // The folder layouts are searched again by title, in the letter case asked for.
        const QString stored = fold(origin->title) == fold(title) ? title : origin->title;
        return findIn(all.at(origin->store), stored, origin->location);
    }
    // A title the last scan did not list is looked for in each store in order, without a known
    // location, and the first match wins.
    for (const StoreLocation& store : all) {
        if (std::optional<CalendarSource> source = findIn(store, title, QString()))
            return source;
    }
    return std::nullopt;
}

std::optional<CalendarSource> CalendarStore::findIn(const StoreLocation& store,
                                                    const QString& title,
                                                    const QString& location) const
{
    const StoreKind* kind = store.storeKind();
    if (!kind)
        return std::nullopt;
    std::optional<CalendarSource> source = kind->find(m_context, store.path, title, location);
    // Stamping the kind on the source lets openCalendar pass the reading to the same kind that
    // found it.
    if (source)
        source->kind = kind;
    return source;
}

std::unique_ptr<CalendarReader> CalendarStore::openCalendar(const CalendarSource& source,
                                                            const QString& title,
                                                            CalendarReader::Problem problem) const
{
    // A source without a kind is read directly from its folder and item list.
    if (source.kind)
        return source.kind->open(m_context, source, title, std::move(problem));
    return std::make_unique<CalendarItems>(source.folder, source.items, std::move(problem));
}
