#include "sources/store_settings.h"

#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "sources/gnome_calendars.h"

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
    // The GNOME store is named by its kind as well as by its path, in any letter case.
    const bool gnome = path.compare(QString::fromUtf16(kGnomeStorePath), Qt::CaseInsensitive) == 0;
    for (qsizetype i = 0; i < stores.size(); ++i) {
        if (gnome && stores.at(i).kind == StoreKind::Gnome)
            return i;
        const QString clean = QDir::cleanPath(stores.at(i).path);
        if (clean == given || clean == absolute)
            return i;
    }
    return -1;
}

QString StoreSettings::add(StoreKind kind, const QString& path)
{
    if (!isOnDisk(kind)) {
        // Added while the service is away it is read once the service answers; only a build
        // that cannot read it at all refuses it.
        if (!GnomeCalendars::built())
            return GnomeCalendars().errorString();
        const QString gnome = QString::fromUtf16(kGnomeStorePath);
        if (indexOf(gnome) >= 0)
            return u"the GNOME calendars are listed already"_s;
        QList<StoreLocation> stores = configured();
        stores.append({kind, gnome});
        set(stores);
        return {};
    }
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
