#include "sources/calendar_store.h"

#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "core/tick_clock.h"
#include "plist/xml_dictionary.h"
#include "sources/folder_listing.h"
#include "sources/folder_watch.h"
#include "sources/gnome_calendars.h"
#include "sources/item_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kCalendarSuffix = u".calendar"_s;
const QString kIcsSuffix = u".ics"_s;
const QString kInfoPlist = u"Info.plist"_s;
const QString kEvents = u"Events"_s;
const QString kCoreStorage = u"corestorage.ics"_s;
const QString kDisplayName = u"displayname"_s;

// Titles are one line of sensible length; anything else in a title file is not a title.
constexpr qsizetype kMaxTitleBytes = 1024;
// Calendar-level lines come first in a calendar file; its name is looked for in this much.
constexpr qint64 kCalendarHeadBytes = 64 * 1024;
// An Info.plist holds a title and a few settings; one far larger is not one to read whole.
constexpr qint64 kMaxInfoPlistBytes = 1024 * 1024;
// A folder changed this recently may change again within its time's resolution unseen, so its
// items are looked at again next time.
constexpr qint64 kRacySeconds = 2;

QString childPath(const QString& folder, const QString& name)
{
    return folder + u'/' + name;
}

QString fold(const QString& title)
{
    return title.toCaseFolded();
}

// A file that vanished after it was seen has no time; it then counts as 0, as for an empty
// "Events" folder.
double modificationTime(const QString& path)
{
    const std::optional<timespec> modified = modificationTimeOf(path);
    return modified ? secondsSince1904(*modified) : 0.0;
}

// The "Title" string of a calendar folder's Info.plist. A Title of another kind names nothing,
// so it is treated as missing; so is a damaged file. A file that cannot be read now (no permission,
// a pipe, far too large) hides a title that may well be there.
enum class InfoResult
{
    OutOfReach,
    Unreadable,
    NoTitle,
    Title
};

InfoResult readTitle(const QString& infoPath, QString* title, QString* why = nullptr)
{
    const SmallFile file = readSmallFile(infoPath, kMaxInfoPlistBytes, Oversize::Refuse);
    if (!file.bytes) {
        if (why)
            *why = file.error;
        return file.gone ? InfoResult::Unreadable : InfoResult::OutOfReach;
    }
    PlistDict info;
    if (!XMLDictionary::LoadXML(info, *file.bytes))
        return InfoResult::Unreadable;
    const PlistValue value = info.value(u"Title"_s);
    if (!value.isString())
        return InfoResult::NoTitle;
    *title = value.toString();
    return InfoResult::Title;
}

bool isCalendarFolderName(const QString& name)
{
    return name.endsWith(kCalendarSuffix, Qt::CaseInsensitive);
}

bool isIcsName(const QString& name)
{
    return name.endsWith(kIcsSuffix, Qt::CaseInsensitive);
}

bool isIcsName(const QByteArray& name)
{
    return name.size() >= 4 && name.right(4).toLower() == ".ics";
}

// Reads at most limit bytes of path; nullopt when it cannot be read.
std::optional<QByteArray> readHead(const QString& path, qint64 limit)
{
    return readSmallFile(path, limit, Oversize::ReadHead).bytes;
}

std::optional<QString> sensibleTitle(QByteArray text)
{
    if (text.size() > kMaxTitleBytes || text.contains('\0'))
        return std::nullopt;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.contains('\n') || text.contains('\r'))
        return std::nullopt;
    const QString title = QString::fromUtf8(text).trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

bool folderExists(const QString& path)
{
    return QFileInfo(path).isDir();
}

CalendarSource singleFileSource(const QString& path)
{
    const QFileInfo file(path);
    CalendarSource source;
    source.path = path;
    source.folder = file.path();
    source.items = {QFile::encodeName(file.fileName())};
    return source;
}

// Every ".ics" item of a folder, in listing order; nullopt when the folder cannot be listed.
std::optional<CalendarSource> perEventSource(const QString& folder)
{
    const ItemFolder listing(folder);
    if (!listing.isOpen())
        return std::nullopt;
    CalendarSource source;
    source.path = folder;
    source.folder = folder;
    source.perEvent = true;
    for (const ItemFolder::Entry& entry : listing.entries()) {
        if (isIcsName(entry.name))
            source.items.append(entry.name);
    }
    return source;
}

} // namespace

QStringList CalendarSource::files() const
{
    QStringList paths;
    paths.reserve(items.size());
    for (const QByteArray& item : items)
        paths.append(childPath(folder, QFile::decodeName(item)));
    return paths;
}

bool CalendarSource::present() const
{
    return !gnomeUid.isEmpty() || QFileInfo::exists(path);
}

std::optional<QString> vdirDisplayName(const QString& calendarFolder)
{
    const std::optional<QByteArray> text =
        readHead(childPath(calendarFolder, kDisplayName), kMaxTitleBytes + 1);
    if (!text)
        return std::nullopt;
    return sensibleTitle(*text);
}

QString storedTitle(const QString& title)
{
    return escapeControls(title, Kept::DirectionMarks);
}

std::optional<QString> icsCalendarName(const QString& file)
{
    const std::optional<QByteArray> head = readHead(file, kCalendarHeadBytes);
    if (!head || head->contains('\0'))
        return std::nullopt;
    for (const QByteArray& line : head->split('\n')) {
        const QByteArray upper = line.left(16).toUpper();
        if (upper.startsWith("BEGIN:VEVENT") || upper.startsWith("BEGIN:VTODO"))
            break; // past the calendar's own lines
        if (!upper.startsWith("X-WR-CALNAME"))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return std::nullopt;
        return sensibleTitle(line.mid(colon + 1));
    }
    return std::nullopt;
}

CalendarStore::CalendarStore(DiagnosticLog& log, const CurrentConfiguration* configurations)
    : m_log(log), m_configurations(configurations), m_folderWatch(std::make_unique<FolderWatch>())
{}

CalendarStore::~CalendarStore() = default;

GnomeCalendars& CalendarStore::gnome() const
{
    if (!m_gnome)
        m_gnome = std::make_unique<GnomeCalendars>();
    return *m_gnome;
}

QList<StoreLocation> CalendarStore::stores() const
{
    if (!g_stores.isEmpty())
        return g_stores;
    if (g_theUsersCalFolder.isEmpty())
        return {};
    return {{storeKindForLayout(g_sysVersion), g_theUsersCalFolder}};
}

DictPtr CalendarStore::configurationNames() const
{
    if (m_configurations && m_configurations->g_calendarsDict)
        return m_configurations->g_calendarsDict;
    return PlistDict::create();
}

void CalendarStore::GetCurrentCalendarList()
{
    m_previousTitles.reset();
    if (m_readOnce && m_outOfReach.empty())
        m_previousTitles = g_iCalCalendarsDict->keys();
    m_readOnce = true;
    const DictPtr names = configurationNames();
    g_iCalCalendarsDict->clear();
    m_found.clear();
    m_problems.clear();
    m_outOfReach.clear();
    m_origins.clear();
    const QList<StoreLocation> all = stores();
    for (qsizetype index = 0; index < all.size(); ++index) {
        if (!storeReadable(all, index))
            continue;
        const QString storeTitle = storeName(all, index);
        for (const Listed& calendar : listStore(all.at(index), names, true)) {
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
            const auto held = m_origins.constFind(fold(key));
            if (held != m_origins.cend()) {
                const bool sameStore = held->store == index;
                if (sameStore && calendar.qualifier.isEmpty()) {
                    // The folder layouts list one calendar per title; the later one's time counts.
                    g_iCalCalendarsDict->set(key, calendar.time);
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
            m_origins.insert(fold(key), {index, calendar.title, calendar.location});
            m_found.push_back({key, calendar.time, all.at(index).path});
        }
    }
}

bool CalendarStore::storeReadable(const QList<StoreLocation>& all, qsizetype index)
{
    const StoreLocation& store = all.at(index);
    const QString kind = storeKindName(store.kind);
    const QFileInfo info(store.path);
    const auto samePath = [&store](const StoreLocation& other) {
        return QDir::cleanPath(other.path) == QDir::cleanPath(store.path);
    };
    QString problem;
    if (std::any_of(all.cbegin(), all.cbegin() + index, samePath)) {
        problem = u"Calendar store '"_s + store.path + u"' is listed twice; read once"_s;
    } else if (!isOnDisk(store.kind)) {
        // The calendars listed before stay listed while the service is away; reading them then
        // says why it cannot.
        problem = refreshGnome();
        if (!problem.isEmpty()) {
            m_log.Log(problem);
            m_problems.append(problem);
            m_outOfReach.push_back({store.path, problem});
        }
        return true;
    } else if (store.path.isEmpty() || !info.exists()) {
        problem = u"Calendar store '"_s + store.path + u"' ("_s + kind + u") is missing"_s;
    } else if (!info.isDir() && store.kind != StoreKind::Ics) {
        problem = u"Calendar store '"_s + store.path + u"' ("_s + kind + u") is not a folder"_s;
    } else if (!info.isReadable()) {
        problem = u"Calendar store '"_s + store.path + u"' ("_s + kind + u") cannot be read"_s;
    }
    if (problem.isEmpty())
        return true;
    m_log.Log(problem);
    m_problems.append(problem);
    // A store away for now (an unmounted disk, a sync not yet run) still holds its calendars.
    if (!std::any_of(all.cbegin(), all.cbegin() + index, samePath))
        m_outOfReach.push_back({store.path, problem});
    return false;
}

QString CalendarStore::refreshGnome()
{
    const std::optional<std::vector<GnomeCalendars::Calendar>> calendars = gnome().list();
    if (!calendars)
        return gnome().errorString();
    m_gnomeListed.clear();
    for (const GnomeCalendars::Calendar& calendar : *calendars) {
        // Two calendars of one title are told apart by their accounts' names.
        const QString qualifier = calendar.account.isEmpty() ? calendar.uid : calendar.account;
        m_gnomeListed.push_back({calendar.title, calendar.uid, qualifier, calendar.time, {}});
    }
    return {};
}

bool CalendarStore::isGone(const QString& title) const
{
    return m_previousTitles && !m_previousTitles->contains(title, Qt::CaseInsensitive) &&
           !g_iCalCalendarsDict->contains(title) && m_outOfReach.empty();
}

QString CalendarStore::whyOutOfReach(const QString& title) const
{
    if (m_outOfReach.empty())
        return {};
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

std::vector<CalendarStore::Listed>
CalendarStore::listStore(const StoreLocation& store, const DictPtr& names, bool withTimes) const
{
    std::vector<Listed> listed = [&]() -> std::vector<Listed> {
        switch (store.kind) {
        case StoreKind::Leopard:
        case StoreKind::Tiger:
            return listCalendarFolders(store.kind, store.path, names, withTimes);
        case StoreKind::Panther:
            return listCalendarFiles(store.path, names, withTimes);
        case StoreKind::Vdir:
            return listVdir(store.path, names, withTimes);
        case StoreKind::Ics:
            return listIcsFiles(store.path, names, withTimes);
        case StoreKind::Gnome:
            return listGnome(names);
        }
        return {};
    }();
    for (Listed& calendar : listed)
        calendar.title = storedTitle(calendar.title);
    return listed;
}

std::vector<CalendarStore::Listed> CalendarStore::listGnome(const DictPtr& names) const
{
    std::vector<Listed> listed;
    for (const Listed& calendar : m_gnomeListed) {
        if (!names->contains(calendar.title))
            listed.push_back(calendar);
    }
    return listed;
}

CalendarStore::Listed CalendarStore::unreachable(const QString& location, const QString& path,
                                                 const QString& why)
{
    return {QString(), location, QString(), 0.0, u"'"_s + path + u"': "_s + why};
}

std::vector<CalendarStore::Listed> CalendarStore::listCalendarFolders(StoreKind kind,
                                                                      const QString& folder,
                                                                      const DictPtr& names,
                                                                      bool withTimes) const
{
    const bool leopard = kind == StoreKind::Leopard;
    std::vector<Listed> listed;
    const ItemFolder listing(folder);
    if (!listing.errorString().isEmpty())
        listed.push_back(unreachable(folder, folder, listing.errorString()));
    for (const ItemFolder::Entry& entry : listing.entries()) {
        const QString name = QFile::decodeName(entry.name);
        const QString calendar = childPath(folder, name);
        if (!isCalendarFolderName(name))
            continue;
        if (const std::optional<QString> why = outOfReach(calendar)) {
            listed.push_back(unreachable(calendar, calendar, *why));
            continue;
        }
        if (!folderExists(calendar))
            continue;

        const QString infoPath = childPath(calendar, kInfoPlist);
        const QString dataPath = childPath(calendar, leopard ? kEvents : kCoreStorage);
        const std::optional<QString> infoWhy = outOfReach(infoPath);
        const std::optional<QString> dataWhy = outOfReach(dataPath);
        if (infoWhy || dataWhy) {
            listed.push_back(unreachable(calendar, infoWhy ? infoPath : dataPath,
                                         infoWhy ? *infoWhy : *dataWhy));
            continue;
        }
        const QFileInfo data(dataPath);
        const bool dataPresent = leopard ? data.isDir() : data.exists();
        if (!dataPresent || !QFileInfo::exists(infoPath)) {
            m_log.Log(u"Bad iCal Sources folder ("_s + escapeControls(name) + u')');
            continue;
        }
        if (leopard) {
            if (const ItemFolder events(dataPath, ItemFolder::Listing::Skip); !events.isOpen()) {
                listed.push_back(unreachable(calendar, dataPath, events.errorString()));
                continue;
            }
        }

        m_log.Log(u"Found folder ("_s + escapeControls(name) + u')');
        QString title;
        QString why;
        switch (readTitle(infoPath, &title, &why)) {
        case InfoResult::OutOfReach:
            m_log.Log(u"*** theInfoDict.LoadXML(pFile) ret = False"_s);
            listed.push_back(unreachable(calendar, infoPath, why));
            continue;
        case InfoResult::Unreadable:
            m_log.Log(u"*** theInfoDict.LoadXML(pFile) ret = False"_s);
            continue;
        case InfoResult::NoTitle:
            m_log.Log(u"Missing Title key for "_s + escapeControls(name));
            continue;
        case InfoResult::Title:
            break;
        }
        m_log.Log(u"Cal name: "_s + escapeControls(title));
        if (names->contains(title))
            continue;

        double time = 0.0;
        if (withTimes && leopard) {
            time = std::max(modificationTime(infoPath), modificationTime(dataPath));
            if (const std::optional<timespec> items = latestItemTime(dataPath))
                time = std::max(time, secondsSince1904(*items));
        } else if (withTimes) {
            time = modificationTime(dataPath);
        }
        listed.push_back({title, calendar, QString(), time, {}});
    }
    return listed;
}

std::vector<CalendarStore::Listed>
CalendarStore::listCalendarFiles(const QString& folder, const DictPtr& names, bool withTimes) const
{
    std::vector<Listed> listed;
    for (const QString& name : folderItemsInListingOrder(folder)) {
        if (!isIcsName(name))
            continue;
        const QString path = childPath(folder, name);
        const QFileInfo file(path);
        // A folder with such a name could never be read as a calendar.
        if (!file.exists() || file.isDir())
            continue;
        if (const QString kind = notARegularFileAt(path); !kind.isEmpty()) {
            listed.push_back(unreachable(path, path, kind));
            continue;
        }
        const QString title = name.chopped(kIcsSuffix.size());
        if (names->contains(title))
            continue;
        listed.push_back({title, path, QString(), withTimes ? modificationTime(path) : 0.0, {}});
    }
    return listed;
}

std::vector<CalendarStore::Listed>
CalendarStore::listVdir(const QString& folder, const DictPtr& names, bool withTimes) const
{
    std::vector<Listed> listed;
    const ItemFolder listing(folder);
    if (!listing.errorString().isEmpty())
        listed.push_back(unreachable(folder, folder, listing.errorString()));
    for (const ItemFolder::Entry& entry : listing.entries()) {
        const QString name = QFile::decodeName(entry.name);
        const QString calendar = childPath(folder, name);
        // Hidden folders hold the synchronisation tools' own state, not calendars.
        if (name.startsWith(u'.'))
            continue;
        const std::optional<QString> why = outOfReach(calendar);
        const ItemFolder contents(calendar, ItemFolder::Listing::Skip);
        if (why || (!contents.isOpen() && QFileInfo(calendar).isDir())) {
            listed.push_back(unreachable(calendar, calendar, why.value_or(contents.errorString())));
            continue;
        }
        if (!entry.folder && !folderExists(calendar))
            continue;
        std::optional<QString> title = vdirDisplayName(calendar);
        if (!title) {
            if (QFileInfo::exists(childPath(calendar, kDisplayName)))
                m_log.Log(u"Unusable title in '"_s +
                          escapeControls(childPath(calendar, kDisplayName)) +
                          u"'; the calendar is called by its folder's name"_s);
            title = name;
        }
        if (names->contains(*title))
            continue;
        double time = 0.0;
        if (withTimes) {
            time = std::max(modificationTime(calendar),
                            modificationTime(childPath(calendar, kDisplayName)));
            if (const std::optional<timespec> items = latestItemTime(calendar))
                time = std::max(time, secondsSince1904(*items));
        }
        listed.push_back({*title, calendar, name, time, {}});
    }
    return listed;
}

std::vector<CalendarStore::Listed>
CalendarStore::listIcsFiles(const QString& path, const DictPtr& names, bool withTimes) const
{
    std::vector<Listed> listed;
    QStringList files;
    if (folderExists(path)) {
        for (const QString& name : folderItemsInListingOrder(path)) {
            const QString file = childPath(path, name);
            if (!isIcsName(name) || QFileInfo(file).isDir())
                continue;
            if (const QString kind = notARegularFileAt(file); !kind.isEmpty())
                listed.push_back(unreachable(file, file, kind));
            else if (QFileInfo(file).isFile())
                files.append(file);
        }
    } else {
        files.append(path);
    }

    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        const QString title =
            icsCalendarName(file).value_or(isIcsName(name) ? name.chopped(4) : name);
        if (names->contains(title))
            continue;
        listed.push_back({title, file, name, withTimes ? modificationTime(file) : 0.0, {}});
    }
    return listed;
}

std::optional<timespec> CalendarStore::latestItemTime(const QString& folder) const
{
    // The items are looked at only when the folder changed since the last look: an item added,
    // removed or renamed (the folder's time tells) or one written to in place (the watch tells).
    // An idle pass over a large store then costs one look per folder.
    const std::optional<timespec> folderTime = modificationTimeOf(folder);
    if (!folderTime)
        return std::nullopt;
    m_folderWatch->takeChanges([this](const QString& changed) { m_folderTimes.remove(changed); });
    const auto cached = m_folderTimes.constFind(folder);
    if (cached != m_folderTimes.cend() && cached->folder.tv_sec == folderTime->tv_sec &&
        cached->folder.tv_nsec == folderTime->tv_nsec)
        return cached->latest;

    // Watched before the look, so that a change during it is seen at the next one.
    const bool watched = m_folderWatch->watch(folder);
    const ItemFolder listing(folder);
    std::optional<timespec> latest;
    for (const ItemFolder::Entry& entry : listing.entries()) {
        // Only the latest time matters: one look-up per item, in listing order.
        if (const std::optional<timespec> time = listing.modified(entry.name))
            latest = latest ? laterOf(*latest, *time) : *time;
    }
    if (watched && folderTime->tv_sec < QDateTime::currentSecsSinceEpoch() - kRacySeconds)
        m_folderTimes.insert(folder, {*folderTime, latest});
    else
        m_folderTimes.remove(folder);
    return latest;
}

std::optional<CalendarSource> CalendarStore::FindCalendarSource(const QString& title) const
{
    const QList<StoreLocation> all = stores();
    const auto origin = m_origins.constFind(fold(title));
    if (origin != m_origins.cend() && origin->store < all.size()) {
        // The folder layouts are searched again by title, in the letter case asked for.
        const QString stored = fold(origin->title) == fold(title) ? title : origin->title;
        return findIn(all.at(origin->store), stored, origin->location);
    }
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
    switch (store.kind) {
    case StoreKind::Leopard:
    case StoreKind::Tiger:
        return findCalendarFolder(store.kind, store.path, title);
    case StoreKind::Panther:
        return findCalendarFile(store.path, title);
    case StoreKind::Vdir:
    case StoreKind::Ics:
    case StoreKind::Gnome:
        break;
    }

    QString found = location;
    if (found.isEmpty()) {
        for (const Listed& calendar : listStore(store, PlistDict::create(), false)) {
            if (fold(calendar.title) == fold(title)) {
                found = calendar.location;
                break;
            }
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    if (store.kind == StoreKind::Ics) {
        if (!QFileInfo(found).isFile())
            return std::nullopt;
        return singleFileSource(found);
    }
    if (store.kind == StoreKind::Gnome) {
        if (!gnome().has(found))
            return std::nullopt;
        CalendarSource source;
        source.path = store.path + u'/' + found;
        source.perEvent = true;
        source.gnomeUid = found;
        return source;
    }

    return perEventSource(found);
}

std::unique_ptr<CalendarReader> CalendarStore::openCalendar(const CalendarSource& source,
                                                            const QString& title,
                                                            CalendarReader::Problem problem) const
{
    if (!source.gnomeUid.isEmpty())
        return gnome().open(source.gnomeUid, title, std::move(problem));
    return std::make_unique<CalendarItems>(source.folder, source.items, std::move(problem));
}

std::optional<CalendarSource>
CalendarStore::findCalendarFolder(StoreKind kind, const QString& folder, const QString& title) const
{
    for (const QString& name : folderItemsInListingOrder(folder)) {
        const QString calendar = childPath(folder, name);
        const QFileInfo item(calendar);
        if (!item.exists()) {
            m_log.Log(u"troublex"_s);
            continue;
        }
        if (!isCalendarFolderName(name) || !item.isDir())
            continue;

        const QString infoPath = childPath(calendar, kInfoPlist);
        QString found;
        if (!QFileInfo::exists(infoPath) || readTitle(infoPath, &found) != InfoResult::Title ||
            storedTitle(found).compare(title, Qt::CaseInsensitive) != 0)
            continue;

        if (kind == StoreKind::Tiger) {
            const QString data = childPath(calendar, kCoreStorage);
            if (!QFileInfo::exists(data))
                continue;
            return singleFileSource(data);
        }
        if (std::optional<CalendarSource> source = perEventSource(childPath(calendar, kEvents)))
            return source;
    }
    return std::nullopt;
}

std::optional<CalendarSource> CalendarStore::findCalendarFile(const QString& folder,
                                                              const QString& title) const
{
    // Looking the name up in the listing rather than joining it to the folder keeps a title that
    // holds a slash from reaching outside the store.
    const QString wanted = title + kIcsSuffix;
    const QStringList names = folderItemsInListingOrder(folder);
    const auto readable = [&folder](const QString& name) {
        const QFileInfo file(childPath(folder, name));
        return file.exists() && !file.isDir();
    };

    QString chosen;
    if (names.contains(wanted) && readable(wanted)) {
        chosen = wanted;
    } else {
        for (const QString& name : names) {
            if (storedTitle(name).compare(wanted, Qt::CaseInsensitive) == 0 && readable(name)) {
                chosen = name;
                break;
            }
        }
    }
    if (chosen.isEmpty())
        return std::nullopt;
    return singleFileSource(childPath(folder, chosen));
}
