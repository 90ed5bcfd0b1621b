#include "sources/store_discovery.h"

#include "sources/item_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glob.h>

using namespace Qt::StringLiterals;

namespace {

QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    // An unquoted value ends at a comment.
    const qsizetype hash = value.indexOf(u'#');
    return hash < 0 ? value : value.left(hash).trimmed();
}

QString expandedHome(const QString& path, const QString& home)
{
    if (path == u"~"_s || path.startsWith(u"~/"_s))
        return home + path.mid(1);
    return path;
}

// The existing paths a pattern names, in sorted order; a plain path names itself if it exists.
QStringList matches(const QString& pattern)
{
    QStringList found;
    glob_t result{};
    if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &result) == 0) {
        for (size_t i = 0; i < result.gl_pathc; ++i)
            found.append(QFile::decodeName(result.gl_pathv[i]));
    }
    ::globfree(&result);
    return found;
}

void addStore(QList<StoreLocation>& stores, StoreKind kind, const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    for (const StoreLocation& store : stores) {
        if (QDir::cleanPath(store.path) == clean)
            return;
    }
    if (QFileInfo(clean).isDir())
        stores.append({kind, clean});
}

} // namespace

QStringList khalCalendarFolders(const QString& configFile, const QString& home)
{
    // A settings file is small; a pipe or something huge in its place is not one.
    const SmallFile file = readSmallFile(configFile, 1024 * 1024, Oversize::Refuse);
    if (!file.bytes)
        return {};

    struct Entry
    {
        QString path;
        QString type = u"calendar"_s;
    };
    QList<Entry> entries;
    bool inCalendars = false;
    bool inEntry = false;
    for (const QByteArray& text : file.bytes->split('\n')) {
        const QString line = QString::fromUtf8(text).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u"[["_s)) {
            inEntry = inCalendars;
            if (inEntry)
                entries.append(Entry{});
            continue;
        }
        if (line.startsWith(u'[')) {
            inCalendars = line == u"[calendars]"_s;
            inEntry = false;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = unquoted(line.mid(equals + 1));
        if (key == u"path"_s)
            entries.last().path = value;
        else if (key == u"type"_s)
            entries.last().type = value;
    }

    QStringList folders;
    for (const Entry& entry : entries) {
        if (entry.path.isEmpty() || (entry.type != u"calendar"_s && entry.type != u"discover"_s))
            continue;
        for (const QString& match : matches(expandedHome(entry.path, home))) {
            if (QFileInfo(match).isDir() && !folders.contains(match))
                folders.append(match);
        }
    }
    return folders;
}

QList<StoreLocation> findExistingStores(const StoreLocation& macStore, const QString& home,
                                        const QString& configHome, bool gnomeAnswers)
{
    QList<StoreLocation> stores;
    addStore(stores, macStore.kind, macStore.path);
    // khal names calendars; the store is the folder that holds them.
    for (const QString& calendar : khalCalendarFolders(configHome + u"/khal/config"_s, home))
        addStore(stores, StoreKind::Vdir, QFileInfo(calendar).path());
    addStore(stores, StoreKind::Vdir, home + u"/.calendars"_s);
    if (gnomeAnswers)
        stores.append({StoreKind::Gnome, QString::fromUtf16(kGnomeStorePath)});
    return stores;
}
