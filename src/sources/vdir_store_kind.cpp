// A folder whose subfolders are calendars (one ".ics" per item, an optional "displayname"), as
// synchronisation tools and console calendars keep them.
#include "sources/item_folder.h"
#include "sources/store_discovery.h"
#include "sources/store_kind.h"

#include "core/diagnostic_log.h"
#include "core/outside_text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace storekind;

namespace {

const QString kDisplayName = u"displayname"_s;

// A calendar folder's "displayname": its first line when it is a sensible title.
std::optional<QString> displayName(const QString& calendarFolder)
{
    // The limit is one byte more than the longest title, so that a text over kMaxTitleBytes still
    // shows itself as too long instead of arriving cut down to a length that would pass.
    const std::optional<QByteArray> text =
        readHead(childPath(calendarFolder, kDisplayName), kMaxTitleBytes + 1);
    // An unreadable or missing file gives no title, just as an unsuitable text does. list() tells
    // the cases apart afterwards by asking whether the file exists.
    if (!text)
        return std::nullopt;
    return sensibleTitle(*text);
}

// Has no fields, so each call works from its arguments and from what is on the disk at that
// moment. list() goes from the store's folder to its calendars, find() from a title or a location
// to the one calendar to read.
class VdirKind final : public StoreKind
{
public:
    // StoreSettings::add() saves this text with each store of the kind, so it has to stay the same
    // for saved lists to keep their meaning.
    QString name() const override { return u"vdir"_s; }
    QString caption() const override { return u"vdir (a folder per calendar)"_s; }
    QString help() const override
    {
        return u"a folder of calendar folders (one .ics file per\nevent, an optional "
               u"\"displayname\"), as vdirsyncer and khal keep them"_s;
    }

    QStringList firstStartPaths(const StoreSearch& search) const override
    {
        // khal names calendars; the store is the folder that holds them.
        QStringList folders;
        // Each calendar gives its parent folder: "/home/u/cal/work" gives "/home/u/cal". Two
        // calendars side by side give the same parent twice, and the repeats are left in the list.
        for (const QString& calendar :
             khalCalendarFolders(search.configHome + u"/khal/config"_s, search.home))
            folders.append(QFileInfo(calendar).path());
        folders.append(search.home + u"/.calendars"_s);
        return folders;
    }
    // The same places in the same order as firstStartPaths() looks in them, but worded for people.
    // The two have to be changed together.
    QStringList firstStartPlaces(const StoreSearch& search) const override
    {
        return {u"khal's calendars in "_s + search.configHome + u"/khal/config"_s,
                search.home + u"/.calendars"_s};
    }

    std::vector<ListedCalendar> list(StoreContext& context, const QString& folder,
                                     const DictPtr& names, bool withTimes) const override;
    std::optional<CalendarSource> find(StoreContext& context, const QString& folder,
                                       const QString& title, const QString& location) const override
    {
        // A location that is already known is used as it stands; the search by title is made only
        // when there is none.
        const QString found =
            location.isEmpty() ? listedLocation(context, folder, title) : location;
        if (found.isEmpty())
            return std::nullopt;
        return perEventSource(found);
    }
};

std::vector<ListedCalendar> VdirKind::list(StoreContext& context, const QString& folder,
                                           const DictPtr& names, bool withTimes) const
{
    std::vector<ListedCalendar> listed;
    const ItemFolder listing(folder);
    // A store that cannot be read gives an entry carrying the error, so that it does not look like
    // an empty one. The loop below still takes whatever entries were read.
    if (!listing.errorString().isEmpty())
        listed.push_back(ListedCalendar::unreachable(folder, folder, listing.errorString()));
    for (const ItemFolder::Entry& entry : listing.entries()) {
        const QString name = QFile::decodeName(entry.name);
        const QString calendar = childPath(folder, name);
        // Hidden folders hold the synchronisation tools' own state, not calendars.
        if (name.startsWith(u'.'))
            continue;
        // Tested before the folder check further down, because a calendar that cannot be opened
        // has to be reported and not silently dropped. A plain file cannot be opened as a folder
        // either; isDir() keeps it from being reported as a broken calendar.
        const std::optional<QString> why = outOfReach(calendar);
        const ItemFolder contents(calendar, ItemFolder::Listing::Skip);
        if (why || (!contents.isOpen() && QFileInfo(calendar).isDir())) {
            listed.push_back(ListedCalendar::unreachable(calendar, calendar,
                                                         why.value_or(contents.errorString())));
            continue;
        }
        // An entry not marked as a folder gets a second look by its path, and is passed over if
        // that finds no folder either.
        if (!entry.folder && !folderExists(calendar))
            continue;
        std::optional<QString> title = displayName(calendar);
        // A calendar without a "displayname" is ordinary and goes unlogged. Only a file that
        // exists and yields no title is worth a line in the log.
        if (!title) {
            if (QFileInfo::exists(childPath(calendar, kDisplayName)))
                context.log().Log(u"Unusable title in '"_s +
                                  escapeControls(childPath(calendar, kDisplayName)) +
                                  u"'; the calendar is called by its folder's name"_s);
            title = name;
        }
        // Compared with the final title, so a calendar called by its folder's name is matched too.
        // Standing before the times, it spares the reading of items for a calendar that is left
        // out. names must not be null.
        if (names->contains(*title))
            continue;
        double time = 0.0;
        if (withTimes) {
            // The newest of three times counts, since each misses changes the others show: a
            // folder's time moves when items come and go, the title file's when its text is
            // written, an item's when it is edited in place. Times of 100, 250 and 180 give 250.
            // Without withTimes the time stays 0.
            time = std::max(modificationTime(calendar),
                            modificationTime(childPath(calendar, kDisplayName)));
            if (const std::optional<timespec> items = context.latestItemTime(calendar))
                time = std::max(time, secondsSince1904(*items));
        }
        listed.push_back({*title, calendar, name, time, {}});
    }
    return listed;
}

} // namespace

// VdirKind is local to its source, so other code gets one only through here and sees it as a
// StoreKind.
std::unique_ptr<StoreKind> makeVdirKind()
{
    return std::make_unique<VdirKind>();
}
