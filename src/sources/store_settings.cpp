/*
 * Edits the user's list of stores as read, change and write back: each change fetches the list
 * afresh, alters that copy and hands the whole of it to set(), the one place that writes. The
 * class keeps no list of its own, so an index from indexOf() holds only until the next change.
 * Failures come back as values, a text from add() and false from remove(), and in those cases
 * set() has not been reached.
 */
#include "sources/store_settings.h"

#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "sources/store_kind.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QList<StoreLocation> StoreSettings::configured() const
{
    return storesFromPlist(m_prefs.g_preferencesDict->list(PrefKey::kStores));
}

qsizetype StoreSettings::indexOf(const QString& path) const
{
    // A listed path need not be absolute, as set() takes what it is given, so two spellings are
    // tried. cleanPath() tidies the text alone ("cal/../work" becomes "work"), while
    // absoluteFilePath() also puts the current directory in front of a relative path.
    const QString given = QDir::cleanPath(path);
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QList<StoreLocation> stores = configured();
    for (qsizetype i = 0; i < stores.size(); ++i) {
        // A store of a kind without a path is named by its kind as well as by the path it is
        // listed under, in any letter case.
        const StoreKind* kind = stores.at(i).storeKind();
        if (kind && !kind->takesPath() &&
            (path.compare(kind->name(), Qt::CaseInsensitive) == 0 ||
             path.compare(kind->fixedPath(), Qt::CaseInsensitive) == 0))
            return i;
        const QString clean = QDir::cleanPath(stores.at(i).path);
        if (clean == given || clean == absolute)
            return i;
    }
    return -1;
}

QString StoreSettings::add(const QString& kindName, const QString& path)
{
    const StoreKind* known = storeKind(kindName);
    if (!known)
        return u"unknown store kind: "_s + kindName;
    const StoreKind& kind = *known;
    if (!kind.takesPath()) {
        // Added while the service is away it is read once the service answers; only a build
        // that cannot read it at all refuses it.
        if (const QString why = kind.unavailable(); !why.isEmpty())
            return why;
        // A kind without a path has one fixed place, so add() refuses to list it a second time.
        if (indexOf(kind.fixedPath()) >= 0)
            return u"the "_s + kind.caption() + u" are listed already"_s;
        QList<StoreLocation> stores = configured();
        stores.append({kind.name(), kind.fixedPath()});
        set(stores);
        return {};
    }
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Tested before existence, so that a listed store whose folder has gone is reported as listed
    // and not as missing.
    if (indexOf(absolute) >= 0)
        return u"a store is listed at "_s + absolute + u" already"_s;
    const QFileInfo info(absolute);
    if (!info.exists())
        return absolute + u" does not exist"_s;
    const bool fileToo = kind.path() == StoreKind::Path::FolderOrFile;
    if (!info.isDir() && !(fileToo && info.isFile()))
        return absolute + (fileToo ? u" is neither a folder nor a file"_s : u" is not a folder"_s);
    QList<StoreLocation> stores = configured();
    stores.append({kind.name(), absolute});
    set(stores);
    return {};
}

bool StoreSettings::remove(const QString& path)
{
    const qsizetype index = indexOf(path);
    if (index < 0)
        return false;
    QList<StoreLocation> stores = configured();
    stores.removeAt(index);
    set(stores);
    return true;
}

void StoreSettings::set(const QList<StoreLocation>& stores)
{
    // The preferences and the running calendar store get the same list here. Code that wrote just
    // one of them would leave the two apart.
    m_prefs.g_preferencesDict->set(PrefKey::kStores, storesToPlist(stores));
    m_prefs.SyncPreferences();
    m_store.chosenStores = stores;
}
