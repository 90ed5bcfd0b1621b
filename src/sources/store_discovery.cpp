/*
 * Builds the list of stores a first start can open. khalCalendarFolders() first parses the
 * settings text into entries, then expands each entry's path, runs it through glob and keeps the
 * directories. findExistingStores() puts the Mac store ahead of what the kinds propose in
 * storeKinds() order, and addStore() drops repeats and missing directories on the way. The order
 * of the calls therefore decides which kind keeps a path that two of them name.
 */
#include "sources/store_discovery.h"

#include "sources/item_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <glob.h>

using namespace Qt::StringLiterals;

namespace {

QString unquoted(QString value)
{
    value = value.trimmed();
    // The size test keeps a lone quote from serving as both ends of a pair. Returning here also
    // keeps a # inside quotes: "/a#b" in quotes gives /a#b, while the bare text gives /a.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    // An unquoted value ends at a comment.
    const qsizetype hash = value.indexOf(u'#');
    return hash < 0 ? value : value.left(hash).trimmed();
}

// khal expands "~" and environment variables in its paths; an unknown variable stays as written,
// as there.
QString expandedPath(const QString& path, const QString& home)
{
    // Another user's home, as in ~bob/x, is left as written. mid(1) keeps the slash, so ~/cal with
    // home /h becomes /h/cal.
    QString expanded = path == u"~"_s || path.startsWith(u"~/"_s) ? home + path.mid(1) : path;
    static const QRegularExpression variable(u"\\$(?:(\\w+)|\\{(\\w+)\\})"_s);
    QRegularExpressionMatch match;
    // Each pass resumes after the text it dealt with. An unknown variable is thus not matched
    // again without end, and a $ inside an inserted value is not expanded in turn.
    for (qsizetype from = 0; (match = variable.match(expanded, from)).hasMatch();) {
        const QString name = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
        const QByteArray key = name.toLocal8Bit();
        // HOME is answered from the home argument, so it counts as set whatever the environment
        // holds.
        if (name != u"HOME"_s && !qEnvironmentVariableIsSet(key.constData())) {
            from = match.capturedEnd();
            continue;
        }
        const QString value = name == u"HOME"_s ? home : qEnvironmentVariable(key.constData());
        expanded.replace(match.capturedStart(), match.capturedLength(), value);
        from = match.capturedStart() + value.size();
    }
    return expanded;
}

// The existing paths a pattern names, in sorted order; a plain path names itself if it exists.
QStringList matches(const QString& pattern)
{
    QStringList found;
    glob_t result{};
    // glob returns non-zero when nothing matches, which leaves the list empty. The zeroed result
    // keeps globfree valid on that path too.
    if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &result) == 0) {
        for (size_t i = 0; i < result.gl_pathc; ++i)
            found.append(QFile::decodeName(result.gl_pathv[i]));
    }
    ::globfree(&result);
    return found;
}

void addStore(QList<StoreLocation>& stores, const QString& kind, const QString& path)
{
    // Paths are compared as cleaned text, so /a/b/ and /a//b are one store. The kind is not
    // compared: whichever kind adds a path first keeps it.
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
        // An entry without a type line counts as a calendar.
        QString type = u"calendar"_s;
    };
    QList<Entry> entries;
    bool inCalendars = false;
    bool inEntry = false;
    for (const QByteArray& text : file.bytes->split('\n')) {
        const QString line = QString::fromUtf8(text).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Tested before the single bracket, which would match these lines as well. A subsection
        // outside [calendars] turns inEntry off, so its keys are skipped.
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
        // inEntry is true only after an entry was appended, which is what makes entries.last()
        // valid below.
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
        // A pattern ending in "/" names the folders themselves; without the slash, so that the
        // store is the folder holding them.
        for (const QString& match : matches(expandedPath(entry.path, home))) {
            const QString folder = QDir::cleanPath(match);
            if (QFileInfo(folder).isDir() && !folders.contains(folder))
                folders.append(folder);
        }
    }
    return folders;
}

QList<StoreLocation> findExistingStores(const StoreLocation& macStore, const StoreSearch& search)
{
    QList<StoreLocation> stores;
    addStore(stores, macStore.kind, macStore.path);
    for (const StoreKind* kind : storeKinds()) {
        for (const QString& path : kind->firstStartPaths(search)) {
            // A kind without a path would fail addStore()'s directory test, so its store is
            // appended unchecked.
            if (kind->takesPath())
                addStore(stores, kind->name(), path);
            else
                stores.append({kind->name(), path});
        }
    }
    return stores;
}

QStringList firstStartPlaces(const StoreLocation& macStore, const StoreSearch& search)
{
    QStringList places{macStore.path};
    for (const StoreKind* kind : storeKinds())
        places.append(kind->firstStartPlaces(search));
    return places;
}
