#include "sources/store_settings.h"

#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QList<StoreLocation> StoreSettings::configured() const
{
    return storesFromPlist(m_prefs.g_preferencesDict->list(PrefKey::kStores));
}

qsizetype StoreSettings::indexOf(const QString& path) const
{
    const QString given = QDir::cleanPath(path);
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QList<StoreLocation> stores = configured();
    for (qsizetype i = 0; i < stores.size(); ++i) {
        const QString clean = QDir::cleanPath(stores.at(i).path);
        if (clean == given || clean == absolute)
            return i;
    }
    return -1;
}

QString StoreSettings::add(StoreKind kind, const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (indexOf(absolute) >= 0)
        return u"a store is listed at "_s + absolute + u" already"_s;
    const QFileInfo info(absolute);
    if (!info.exists())
        return absolute + u" does not exist"_s;
    if (!info.isDir() && !(kind == StoreKind::Ics && info.isFile()))
        return absolute + (kind == StoreKind::Ics ? u" is neither a folder nor a file"_s
                                                  : u" is not a folder"_s);
    QList<StoreLocation> stores = configured();
    stores.append({kind, absolute});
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
    m_prefs.g_preferencesDict->set(PrefKey::kStores, storesToPlist(stores));
    m_prefs.SyncPreferences();
    m_store.g_stores = stores;
}
