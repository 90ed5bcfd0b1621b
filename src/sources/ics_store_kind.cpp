// A folder of ".ics" files, or one such file; each file is one calendar.
#include "sources/calendar_store.h"
#include "sources/folder_listing.h"
#include "sources/item_folder.h"
#include "sources/store_kind.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace storekind;

namespace {

// Calendar-level lines come first in a calendar file; its name is looked for in this much.
constexpr qint64 kCalendarHeadBytes = 64 * 1024;

class IcsKind final : public StoreKind
{
public:
    QString name() const override { return u"ics"_s; }
    QString caption() const override { return u".ics files"_s; }
    QString addLabel() const override { return u"Add .ics F&ile…"_s; }
    QString help() const override
    {
        return u"a\nfolder of .ics files or one .ics file, each a calendar"_s;
    }
    Path path() const override { return Path::FolderOrFile; }

    std::vector<ListedCalendar> list(StoreContext& context, const QString& path,
                                     const DictPtr& names, bool withTimes) const override;
    std::optional<CalendarSource> find(StoreContext& context, const QString& path,
                                       const QString& title, const QString& location) const override
    {
        // A location from an earlier listing is used as it is; only without one is the title
        // looked up again.
        const QString found = location.isEmpty() ? listedLocation(context, path, title) : location;
        if (found.isEmpty() || !QFileInfo(found).isFile())
            return std::nullopt;
        return singleFileSource(found);
    }
};

std::vector<ListedCalendar> IcsKind::list(StoreContext&, const QString& path, const DictPtr& names,
                                          bool withTimes) const
{
    std::vector<ListedCalendar> listed;
    QStringList files;
    if (folderExists(path)) {
        for (const QString& name : folderItemsInListingOrder(path)) {
            const QString file = childPath(path, name);
            if (!isIcsName(name) || QFileInfo(file).isDir())
                continue;
            // A pipe, socket or device stays in the list with its reason instead of vanishing from
            // it. A dangling link gives an empty kind and then fails isFile(), so it is left out.
            if (const QString kind = notARegularFileAt(file); !kind.isEmpty())
                listed.push_back(ListedCalendar::unreachable(file, file, kind));
            else if (QFileInfo(file).isFile())
                files.append(file);
        }
    } else {
        // What is not a folder is taken as the one calendar file, whatever its suffix.
        files.append(path);
    }

    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        // Without a name of its own, "Work.ics" is titled "Work", while a directly chosen
        // "Work.txt" keeps its whole name.
        const QString title =
            icsCalendarName(file).value_or(isIcsName(name) ? name.chopped(4) : name);
        if (names->contains(title))
            continue;
        // Two files of one title are both listed, because names is not added to here; the file
        // name goes along to tell them apart.
        listed.push_back({title, file, name, withTimes ? modificationTime(file) : 0.0, {}});
    }
    return listed;
}

} // namespace

std::optional<QString> icsCalendarName(const QString& file)
{
    const std::optional<QByteArray> head = readHead(file, kCalendarHeadBytes);
    if (!head || head->contains('\0'))
        return std::nullopt;
    for (const QByteArray& line : head->split('\n')) {
        // Upper case is only for the comparison: 16 bytes cover the longest keyword (12), and the
        // title is cut from the untouched line.
        const QByteArray upper = line.left(16).toUpper();
        if (upper.startsWith("BEGIN:VEVENT") || upper.startsWith("BEGIN:VTODO"))
            break; // past the calendar's own lines
        if (!upper.startsWith("X-WR-CALNAME"))
            continue;
        // The first colon ends the property name and its parameters, so
        // "X-WR-CALNAME;VALUE=TEXT:Work" gives "Work". A name line without a colon ends the search
        // with no title.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return std::nullopt;
        return sensibleTitle(line.mid(colon + 1));
    }
    return std::nullopt;
}

std::unique_ptr<StoreKind> makeIcsKind()
{
    return std::make_unique<IcsKind>();
}
