// The three layouts of the Mac calendar program's store, by the system version that wrote them.
#include "sources/calendar_store.h"
#include "sources/folder_listing.h"
#include "sources/item_folder.h"
#include "sources/store_kind.h"

#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "plist/xml_dictionary.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace storekind;

namespace {

const QString kCalendarSuffix = u".calendar"_s;
const QString kIcsSuffix = u".ics"_s;
const QString kInfoPlist = u"Info.plist"_s;
const QString kEvents = u"Events"_s;
const QString kCoreStorage = u"corestorage.ics"_s;
const QString kMacLayoutsHelp = u"the\nMac layouts"_s;

// An Info.plist holds a title and a few settings; one far larger is not one to read whole.
constexpr qint64 kMaxInfoPlistBytes = 1024 * 1024;

// The "Title" string of a calendar folder's Info.plist. A Title of another kind names nothing,
// so it is treated as missing; so is a damaged file. A file that cannot be read now (no permission,
// a pipe, far too large) hides a title that may well be there.
enum class InfoResult
{
    // The file may hold a title but cannot be read now, so list() shows the calendar as
    // unreachable instead of dropping it.
    OutOfReach,
    // The file is missing or is not a valid property list; list() logs this and leaves the
    // calendar out.
    Unreadable,
    NoTitle,
    Title
};

// title is written only when the result is Title. why, if given, is written whenever the file's
// bytes could not be had.
InfoResult readTitle(const QString& infoPath, QString* title, QString* why = nullptr)
{
    const SmallFile file = readSmallFile(infoPath, kMaxInfoPlistBytes, Oversize::Refuse);
    if (!file.bytes) {
        if (why)
            *why = file.error;
        // A file that went away since the caller looked is no passing obstacle, so it counts with
        // the damaged ones.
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

// "Leopard": a folder of "*.calendar" folders, each with Info.plist and an "Events" folder of one
// file per event. "Tiger": the same with one "corestorage.ics" per calendar.
class CalendarFoldersKind final : public StoreKind
{
public:
    // The flag decides which data a calendar folder must hold: the "Events" folder when true,
    // "corestorage.ics" when false.
    explicit CalendarFoldersKind(bool leopard) : m_leopard(leopard) {}

    QString name() const override { return m_leopard ? u"leopard"_s : u"tiger"_s; }
    QString caption() const override
    {
        return m_leopard ? u"Leopard (Library/Calendars)"_s : u"Tiger (iCal/Sources)"_s;
    }
    QString help() const override { return kMacLayoutsHelp; }

    std::vector<ListedCalendar> list(StoreContext& context, const QString& folder,
                                     const DictPtr& names, bool withTimes) const override;
    std::optional<CalendarSource> find(StoreContext& context, const QString& folder,
                                       const QString& title, const QString&) const override;

private:
    bool m_leopard;
};

// Each "*.calendar" folder ends in one of three ways: listed with its title, listed as unreachable
// with a reason, or left out. Whether something is out of reach is asked before whether it exists,
// because a plain existence test answers no in both cases and would drop a calendar that is only
// unreadable for now.
std::vector<ListedCalendar> CalendarFoldersKind::list(StoreContext& context, const QString& folder,
                                                      const DictPtr& names, bool withTimes) const
{
    DiagnosticLog& log = context.log();
    std::vector<ListedCalendar> listed;
    const ItemFolder listing(folder);
    // No early return: a listing that failed halfway still has entries, and those calendars are
    // listed after this one.
    if (!listing.errorString().isEmpty())
        listed.push_back(ListedCalendar::unreachable(folder, folder, listing.errorString()));
    for (const ItemFolder::Entry& entry : listing.entries()) {
        const QString name = QFile::decodeName(entry.name);
        const QString calendar = childPath(folder, name);
        // Tested before the reach of the item, so unrelated items that cannot be looked at are not
        // reported as calendars.
        if (!isCalendarFolderName(name))
            continue;
        if (const std::optional<QString> why = outOfReach(calendar)) {
            listed.push_back(ListedCalendar::unreachable(calendar, calendar, *why));
            continue;
        }
        // Passes over a plain file named like a calendar folder, and a dangling link, which
        // outOfReach() lets through.
        if (!folderExists(calendar))
            continue;

        const QString infoPath = childPath(calendar, kInfoPlist);
        const QString dataPath = childPath(calendar, m_leopard ? kEvents : kCoreStorage);
        const std::optional<QString> infoWhy = outOfReach(infoPath);
        const std::optional<QString> dataWhy = outOfReach(dataPath);
        // One obstacle is enough, and if both parts have one, the Info.plist is the one named.
        if (infoWhy || dataWhy) {
            listed.push_back(ListedCalendar::unreachable(calendar, infoWhy ? infoPath : dataPath,
                                                         infoWhy ? *infoWhy : *dataWhy));
            continue;
        }
        const QFileInfo data(dataPath);
        // Events are read out of a folder, so a plain file named "Events" does not count; the
        // single data file need only exist.
        const bool dataPresent = m_leopard ? data.isDir() : data.exists();
        if (!dataPresent || !QFileInfo::exists(infoPath)) {
            log.Log(u"Bad iCal Sources folder ("_s + escapeControls(name) + u')');
            continue;
        }
        if (m_leopard) {
            // A folder can be there and still refuse to be read, which only opening it shows. Its
            // items are not needed yet, so the listing is skipped.
            if (const ItemFolder events(dataPath, ItemFolder::Listing::Skip); !events.isOpen()) {
                listed.push_back(
                    ListedCalendar::unreachable(calendar, dataPath, events.errorString()));
                continue;
            }
        }

        log.Log(u"Found folder ("_s + escapeControls(name) + u')');
        QString title;
        QString why;
        // Inside this switch, continue goes on to the next calendar folder, while break only
        // leaves the switch with a title in hand.
        switch (readTitle(infoPath, &title, &why)) {
        case InfoResult::OutOfReach:
            log.Log(u"*** theInfoDict.LoadXML(pFile) ret = False"_s);
            listed.push_back(ListedCalendar::unreachable(calendar, infoPath, why));
            continue;
        case InfoResult::Unreadable:
            log.Log(u"*** theInfoDict.LoadXML(pFile) ret = False"_s);
            continue;
        case InfoResult::NoTitle:
            log.Log(u"Missing Title key for "_s + escapeControls(name));
            continue;
        case InfoResult::Title:
            break;
        }
        log.Log(u"Cal name: "_s + escapeControls(title));
        // Only titles the caller already has are passed over. Two folders of one title are both
        // listed, and find() takes the first of them that has its data.
        if (names->contains(title))
            continue;

        double time = 0.0;
        if (withTimes && m_leopard) {
            // Changing an event file in place leaves the folder's own time as it was, so the
            // latest item counts too: with 100 for the Info.plist, 200 for "Events" and 300 for
            // its newest item, the calendar's time is 300.
            time = std::max(modificationTime(infoPath), modificationTime(dataPath));
            if (const std::optional<timespec> items = context.latestItemTime(dataPath))
                time = std::max(time, secondsSince1904(*items));
        } else if (withTimes) {
            // Only the data file counts in this layout; a change to the Info.plist alone does not
            // make the calendar newer.
            time = modificationTime(dataPath);
        }
        listed.push_back({title, calendar, QString(), time, {}});
    }
    return listed;
}

std::optional<CalendarSource> CalendarFoldersKind::find(StoreContext& context,
                                                        const QString& folder, const QString& title,
                                                        const QString&) const
{
    // Searched again by title: the first qualifying folder in listing order whose data is there.
    for (const QString& name : folderItemsInListingOrder(folder)) {
        const QString calendar = childPath(folder, name);
        const QFileInfo item(calendar);
        // Not there also covers a dangling link and an item removed since the listing.
        if (!item.exists()) {
            context.log().Log(u"troublex"_s);
            continue;
        }
        if (!isCalendarFolderName(name) || !item.isDir())
            continue;

        const QString infoPath = childPath(calendar, kInfoPlist);
        QString found;
        // The title goes through storedTitle() before it is compared, and letter case is ignored:
        // "home" finds a calendar titled "Home". Here an exact match gets no preference over an
        // earlier one that differs in case.
        if (!QFileInfo::exists(infoPath) || readTitle(infoPath, &found) != InfoResult::Title ||
            storedTitle(found).compare(title, Qt::CaseInsensitive) != 0)
            continue;

        if (!m_leopard) {
            const QString data = childPath(calendar, kCoreStorage);
            // Goes on instead of giving up, since a later folder of the same title may have its
            // data.
            if (!QFileInfo::exists(data))
                continue;
            return singleFileSource(data);
        }
        // An empty result likewise leaves the search to the next folder of that title.
        if (std::optional<CalendarSource> source = perEventSource(childPath(calendar, kEvents)))
            return source;
    }
    return std::nullopt;
}

// "Panther": a folder of ".ics" files named by their titles.
class CalendarFilesKind final : public StoreKind
{
public:
    QString name() const override { return u"panther"_s; }
    QString caption() const override { return u"Panther (a folder of .ics)"_s; }
    QString help() const override { return kMacLayoutsHelp; }

    std::vector<ListedCalendar> list(StoreContext& context, const QString& folder,
                                     const DictPtr& names, bool withTimes) const override;
    std::optional<CalendarSource> find(StoreContext& context, const QString& folder,
                                       const QString& title, const QString&) const override;
};

std::vector<ListedCalendar> CalendarFilesKind::list(StoreContext&, const QString& folder,
                                                    const DictPtr& names, bool withTimes) const
{
    std::vector<ListedCalendar> listed;
    for (const QString& name : folderItemsInListingOrder(folder)) {
        if (!isIcsName(name))
            continue;
        const QString path = childPath(folder, name);
        const QFileInfo file(path);
        // A folder with such a name could never be read as a calendar.
        if (!file.exists() || file.isDir())
            continue;
        // Comes after the folder test above, so only pipes, sockets and devices are listed as
        // unreachable here.
        if (const QString kind = notARegularFileAt(path); !kind.isEmpty()) {
            listed.push_back(ListedCalendar::unreachable(path, path, kind));
            continue;
        }
        // The file name is the only source of the title: "Work.ics" is listed as "Work", and the
        // contents are not looked at.
        const QString title = name.chopped(kIcsSuffix.size());
        if (names->contains(title))
            continue;
        listed.push_back({title, path, QString(), withTimes ? modificationTime(path) : 0.0, {}});
    }
    return listed;
}

std::optional<CalendarSource> CalendarFilesKind::find(StoreContext&, const QString& folder,
                                                      const QString& title, const QString&) const
{
    // Looking the name up in the listing rather than joining it to the folder keeps a title that
    // holds a slash from reaching outside the store. The exact name first, else the first name in
    // listing order that differs only in letter case.
    const QString wanted = title + kIcsSuffix;
    const QStringList names = folderItemsInListingOrder(folder);
    // Leaves out folders and dangling links, so one of these with the exact name does not keep
    // another spelling from being found.
    const auto readable = [&folder](const QString& name) {
        const QFileInfo file(childPath(folder, name));
        return file.exists() && !file.isDir();
    };

    QString chosen;
    // contains() minds letter case. For the title "Work", "Work.ics" is chosen even if "WORK.ICS"
    // stands before it in the listing.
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

} // namespace

std::unique_ptr<StoreKind> makeLeopardKind()
{
    return std::make_unique<CalendarFoldersKind>(true);
}

std::unique_ptr<StoreKind> makeTigerKind()
{
    return std::make_unique<CalendarFoldersKind>(false);
}

std::unique_ptr<StoreKind> makePantherKind()
{
    return std::make_unique<CalendarFilesKind>();
}

// The results are the names the three kinds give themselves in name(), so the two must change
// together. Letter case counts, and whatever is neither "Panther" nor "Tiger", an empty layout
// included, becomes "leopard".
QString storeKindForLayout(const QString& layout)
{
    if (layout == u"Panther"_s)
        return u"panther"_s;
    if (layout == u"Tiger"_s)
        return u"tiger"_s;
    return u"leopard"_s;
}
