/*
 * Supplies the default behaviour store kinds inherit, the look-ups by kind name and the file
 * helpers the kinds share. singleFileSource() and perEventSource() describe data as a folder plus
 * item names, which the default open() hands to CalendarItems. StoreContext carries what must
 * outlast one reading: latestItemTime() caches a folder's newest item time under the folder's own
 * time, and the FolderWatch removes entries that time alone cannot invalidate. Look-ups and help
 * text walk storeKinds(), so its order is theirs.
 */
#include "sources/store_kind.h"

#include "sources/calendar_store.h"
#include "sources/folder_watch.h"
#include "sources/item_folder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// A folder changed this recently may change again within its time's resolution unseen, so its
// items are looked at again next time.
constexpr qint64 kRacySeconds = 2;

} // namespace

QStringList CalendarSource::files() const
{
    QStringList paths;
    paths.reserve(items.size());
    for (const QByteArray& item : items)
        paths.append(storekind::childPath(folder, QFile::decodeName(item)));
    return paths;
}

bool CalendarSource::present() const
{
    // The source helpers below leave kind null; such a source is judged by its path alone.
    return kind ? kind->present(*this) : QFileInfo::exists(path);
}

ListedCalendar ListedCalendar::unreachable(const QString& location, const QString& path,
                                           const QString& why)
{
    // The title stays empty and the reason goes into problem: path /c/a with why "denied" reads
    // '/c/a': denied.
    return {QString(), location, QString(), 0.0, u"'"_s + path + u"': "_s + why};
}

bool StoreKind::present(const CalendarSource& source) const
{
    return QFileInfo::exists(source.path);
}

std::unique_ptr<CalendarReader> StoreKind::open(StoreContext&, const CalendarSource& source,
                                                const QString&,
                                                CalendarReader::Problem problem) const
{
    return std::make_unique<CalendarItems>(source.folder, source.items, std::move(problem));
}

QString StoreKind::listedLocation(StoreContext& context, const QString& path,
                                  const QString& title) const
{
    // The empty dictionary keeps list() from leaving out titles already known, and false spares
    // the change times. With several equal titles the first listed wins.
    for (const ListedCalendar& calendar : list(context, path, PlistDict::create(), false)) {
        if (storedTitle(calendar.title).toCaseFolded() == title.toCaseFolded())
            return calendar.location;
    }
    return {};
}

StoreContext::StoreContext(DiagnosticLog& log)
    : m_log(log), m_folderWatch(std::make_unique<FolderWatch>())
{}

// Defined here because the header only declares FolderWatch, and destroying the unique_ptr needs
// the complete type.
StoreContext::~StoreContext() = default;

std::optional<timespec> StoreContext::latestItemTime(const QString& folder)
{
    // The items are looked at only when the folder changed since the last look: an item added,
    // removed or renamed (the folder's time tells) or one written to in place (the watch tells).
    // An idle pass over a large store then costs one look per folder.
    const std::optional<timespec> folderTime = modificationTimeOf(folder);
    if (!folderTime)
        return std::nullopt;
    // Must come before the cache is consulted: a write into an existing item leaves the folder's
    // own time as it was, so the comparison below would still accept the stale entry.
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
    // Cached only when the folder is watched and its time is more than two seconds old: a folder
    // time of 100 is refused at 102 and kept at 103. The stored time was read before the listing,
    // so an item added meanwhile gives the folder a newer time and the next call looks again.
    if (watched && folderTime->tv_sec < QDateTime::currentSecsSinceEpoch() - kRacySeconds)
        m_folderTimes.insert(folder, {*folderTime, latest});
    else
        m_folderTimes.remove(folder);
    return latest;
}

const StoreKind* storeKind(const QString& name)
{
    for (const StoreKind* kind : storeKinds()) {
        // The pointer returned belongs to the static list in storeKinds(), so callers may keep it
        // but must not delete it.
        if (name.compare(kind->name(), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return nullptr;
}

QStringList storeKindNames()
{
    QStringList names;
    for (const StoreKind* kind : storeKinds())
        names.append(kind->name());
    return names;
}

QStringList storeKindNames(bool takingPath)
{
    QStringList names;
    for (const StoreKind* kind : storeKinds()) {
        if (kind->takesPath() == takingPath)
            names.append(kind->name());
    }
    return names;
}

QString storeAddHelp()
{
    // Kinds that say the same are named together ("leopard, tiger, panther, the Mac layouts").
    QStringList withPath;
    QStringList sameSaying;
    QString said;
    for (const StoreKind* kind : storeKinds()) {
        if (!kind->takesPath())
            continue;
        // A change of help text closes the group, so only neighbours in the list are merged. Kinds
        // a and b saying X, then c saying Y, give "a, b, X; c, Y".
        if (!sameSaying.isEmpty() && kind->help() != said) {
            withPath.append(sameSaying.join(u", "_s) + u", "_s + said);
            sameSaying.clear();
        }
        sameSaying.append(kind->name());
        said = kind->help();
    }
    // The last group has no successor to close it.
    if (!sameSaying.isEmpty())
        withPath.append(sameSaying.join(u", "_s) + u", "_s + said);
    QString text = u"add adds the store at PATH: "_s + withPath.join(u"; "_s) + u'.';
    for (const StoreKind* kind : storeKinds()) {
        if (!kind->takesPath())
            text += u' ' + kind->name() + u' ' + kind->help() + u'.';
    }
    return text;
}

namespace storekind {

QString childPath(const QString& folder, const QString& name)
{
    return folder + u'/' + name;
}

double modificationTime(const QString& path)
{
    const std::optional<timespec> modified = modificationTimeOf(path);
    return modified ? secondsSince1904(*modified) : 0.0;
}

bool isIcsName(const QString& name)
{
    return name.endsWith(u".ics"_s, Qt::CaseInsensitive);
}

// Works on the raw bytes, so perEventSource() can keep names exactly as the folder holds them,
// without a decoding round trip.
bool isIcsName(const QByteArray& name)
{
    return name.size() >= 4 && name.right(4).toLower() == ".ics";
}

bool folderExists(const QString& path)
{
    return QFileInfo(path).isDir();
}

std::optional<QByteArray> readHead(const QString& path, qint64 limit)
{
    return readSmallFile(path, limit, Oversize::ReadHead).bytes;
}

std::optional<QString> sensibleTitle(QByteArray text)
{
    // The limit counts undecoded bytes, line ends included: 1024 pass, 1025 do not.
    if (text.size() > kMaxTitleBytes || text.contains('\0'))
        return std::nullopt;
    // Line ends are cut first, so "Work\r\n" gives Work, while a break left in the middle means a
    // second line and is refused below.
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    if (text.contains('\n') || text.contains('\r'))
        return std::nullopt;
    const QString title = QString::fromUtf8(text).trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

CalendarSource singleFileSource(const QString& path)
{
    // The file need not exist; present() answers that later. perEvent keeps its default of false,
    // as the one file holds all the events.
    const QFileInfo file(path);
    CalendarSource source;
    source.path = path;
    source.folder = file.path();
    source.items = {QFile::encodeName(file.fileName())};
    return source;
}

std::optional<CalendarSource> perEventSource(const QString& folder)
{
    const ItemFolder listing(folder);
    // A folder that cannot be opened gives nullopt, whereas one without .ics items gives a source
    // with an empty list.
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

} // namespace storekind
