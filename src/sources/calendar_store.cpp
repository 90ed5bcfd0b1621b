#include "sources/calendar_store.h"

#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/tick_clock.h"
#include "plist/xml_dictionary.h"
#include "sources/folder_listing.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kCalendarSuffix = u".calendar"_s;
const QString kIcsSuffix = u".ics"_s;
const QString kInfoPlist = u"Info.plist"_s;
const QString kEvents = u"Events"_s;
const QString kCoreStorage = u"corestorage.ics"_s;

QString childPath(const QString& folder, const QString& name)
{
    return folder + u'/' + name;
}

// A file that vanished after it was seen has no time; it then counts as 0, as for an empty
// "Events" folder.
double modificationTime(const QString& path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    return modified.isValid() ? secondsSince1904(modified) : 0.0;
}

// Only the latest time matters, so the event files are visited in whatever order the file system
// gives them: one metadata look-up per event and no sorting of large folders.
double latestItemTime(const QString& folder)
{
    double latest = 0.0;
    bool any = false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QDateTime modified = it.fileInfo().lastModified();
        if (!modified.isValid())
            continue; // a dangling link or an item deleted under our feet
        const double time = secondsSince1904(modified);
        latest = any ? std::max(latest, time) : time;
        any = true;
    }
    return latest;
}

// The "Title" string of a calendar folder's Info.plist. A Title of another kind names nothing,
// so it is treated as missing.
enum class InfoResult
{
    Unreadable,
    NoTitle,
    Title
};

InfoResult readTitle(const QString& infoPath, QString* title)
{
    PlistDict info;
    if (!XMLDictionary::LoadXMLFile(info, infoPath))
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

} // namespace

CalendarStore::CalendarStore(DiagnosticLog& log, const CurrentConfiguration* configurations)
    : m_log(log), m_configurations(configurations)
{}

CalendarStore::Layout CalendarStore::layout() const
{
    if (g_sysVersion == u"Panther"_s)
        return Layout::Panther;
    if (g_sysVersion == u"Tiger"_s)
        return Layout::Tiger;
    return Layout::Leopard;
}

DictPtr CalendarStore::configurationNames() const
{
    if (m_configurations && m_configurations->g_calendarsDict)
        return m_configurations->g_calendarsDict;
    return PlistDict::create();
}

void CalendarStore::GetCurrentCalendarList()
{
    const DictPtr names = configurationNames();
    g_iCalCalendarsDict->clear();
    const Layout current = layout();
    if (current == Layout::Panther)
        scanCalendarFiles(names);
    else
        scanCalendarFolders(current, names);
}

void CalendarStore::scanCalendarFolders(Layout layout, const DictPtr& names)
{
    for (const QString& name : folderItemsInListingOrder(g_theUsersCalFolder)) {
        const QString folder = childPath(g_theUsersCalFolder, name);
        if (!isCalendarFolderName(name) || !QFileInfo(folder).isDir())
            continue;

        const QString infoPath = childPath(folder, kInfoPlist);
        const QString dataPath =
            childPath(folder, layout == Layout::Leopard ? kEvents : kCoreStorage);
        const QFileInfo data(dataPath);
        const bool dataPresent = layout == Layout::Leopard ? data.isDir() : data.exists();
        if (!dataPresent || !QFileInfo::exists(infoPath)) {
            m_log.Log(u"Bad iCal Sources folder ("_s + name + u')');
            continue;
        }

        m_log.Log(u"Found folder ("_s + name + u')');
        QString title;
        switch (readTitle(infoPath, &title)) {
        case InfoResult::Unreadable:
            m_log.Log(u"*** theInfoDict.LoadXML(pFile) ret = False"_s);
            continue;
        case InfoResult::NoTitle:
            m_log.Log(u"Missing Title key for "_s + name);
            continue;
        case InfoResult::Title:
            break;
        }
        m_log.Log(u"Cal name: "_s + title);
        if (names->contains(title))
            continue;

        double time = 0.0;
        if (layout == Layout::Leopard) {
            time = std::max(modificationTime(infoPath), modificationTime(dataPath));
            time = std::max(time, latestItemTime(dataPath));
        } else {
            time = modificationTime(dataPath);
        }
        g_iCalCalendarsDict->set(title, time);
    }
}

void CalendarStore::scanCalendarFiles(const DictPtr& names)
{
    for (const QString& name : folderItemsInListingOrder(g_theUsersCalFolder)) {
        if (!isIcsName(name))
            continue;
        const QFileInfo file(childPath(g_theUsersCalFolder, name));
        // A folder with such a name could never be read as a calendar.
        if (!file.exists() || file.isDir())
            continue;
        const QString title = name.chopped(kIcsSuffix.size());
        if (names->contains(title))
            continue;
        const QDateTime modified = file.lastModified();
        g_iCalCalendarsDict->set(title, modified.isValid() ? secondsSince1904(modified) : 0.0);
    }
}

std::optional<CalendarSource> CalendarStore::FindCalendarSource(const QString& title) const
{
    const Layout current = layout();
    if (current == Layout::Panther)
        return findCalendarFile(title);
    return findCalendarFolder(current, title);
}

std::optional<CalendarSource> CalendarStore::findCalendarFolder(Layout layout,
                                                                const QString& title) const
{
    for (const QString& name : folderItemsInListingOrder(g_theUsersCalFolder)) {
        const QString folder = childPath(g_theUsersCalFolder, name);
        const QFileInfo item(folder);
        if (!item.exists()) {
            m_log.Log(u"troublex"_s);
            continue;
        }
        if (!isCalendarFolderName(name) || !item.isDir())
            continue;

        const QString infoPath = childPath(folder, kInfoPlist);
        QString found;
        if (!QFileInfo::exists(infoPath) || readTitle(infoPath, &found) != InfoResult::Title ||
            found.compare(title, Qt::CaseInsensitive) != 0)
            continue;

        CalendarSource source;
        if (layout == Layout::Tiger) {
            source.path = childPath(folder, kCoreStorage);
            if (!QFileInfo::exists(source.path))
                continue;
            source.files = {source.path};
            return source;
        }
        source.path = childPath(folder, kEvents);
        if (!QFileInfo(source.path).isDir())
            continue;
        for (const QString& event : folderItemsInListingOrder(source.path)) {
            if (isIcsName(event))
                source.files.append(childPath(source.path, event));
        }
        return source;
    }
    return std::nullopt;
}

std::optional<CalendarSource> CalendarStore::findCalendarFile(const QString& title) const
{
    // Looking the name up in the listing rather than joining it to the folder keeps a title that
    // holds a slash from reaching outside the store.
    const QString wanted = title + kIcsSuffix;
    const QStringList names = folderItemsInListingOrder(g_theUsersCalFolder);
    const auto readable = [this](const QString& name) {
        const QFileInfo file(childPath(g_theUsersCalFolder, name));
        return file.exists() && !file.isDir();
    };

    QString chosen;
    if (names.contains(wanted) && readable(wanted)) {
        chosen = wanted;
    } else {
        for (const QString& name : names) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0 && readable(name)) {
                chosen = name;
                break;
            }
        }
    }
    if (chosen.isEmpty())
        return std::nullopt;

    CalendarSource source;
    source.path = childPath(g_theUsersCalFolder, chosen);
    source.files = {source.path};
    return source;
}
