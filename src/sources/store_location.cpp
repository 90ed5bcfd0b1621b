#include "sources/store_location.h"

#include "prefs/preference_keys.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

struct KindName
{
    StoreKind kind;
    const char16_t* name;
};

constexpr KindName kKindNames[] = {
    {StoreKind::Leopard, u"leopard"}, {StoreKind::Tiger, u"tiger"},
    {StoreKind::Panther, u"panther"}, {StoreKind::Vdir, u"vdir"},
    {StoreKind::Ics, u"ics"},         {StoreKind::Gnome, u"gnome"},
};

} // namespace

QString storeKindName(StoreKind kind)
{
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind)
            return QString::fromUtf16(entry.name);
    }
    return {};
}

std::optional<StoreKind> storeKindFromName(const QString& name)
{
    for (const KindName& entry : kKindNames) {
        if (name.compare(QString::fromUtf16(entry.name), Qt::CaseInsensitive) == 0)
            return entry.kind;
    }
    return std::nullopt;
}

StoreKind storeKindForLayout(const QString& layout)
{
    if (layout == u"Panther"_s)
        return StoreKind::Panther;
    if (layout == u"Tiger"_s)
        return StoreKind::Tiger;
    return StoreKind::Leopard;
}

bool isPerEvent(StoreKind kind)
{
    return kind == StoreKind::Leopard || kind == StoreKind::Vdir || kind == StoreKind::Gnome;
}

bool isOnDisk(StoreKind kind)
{
    return kind != StoreKind::Gnome;
}

QString storeName(const QList<StoreLocation>& stores, qsizetype index)
{
    const QString path = stores.at(index).path;
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return path;
    for (qsizetype i = 0; i < stores.size(); ++i) {
        if (i != index && QFileInfo(stores.at(i).path).fileName() == name)
            return path;
    }
    return name;
}

ListPtr storesToPlist(const QList<StoreLocation>& stores)
{
    const ListPtr list = PlistList::create();
    for (const StoreLocation& store : stores) {
        const DictPtr entry = PlistDict::create();
        entry->set(PrefKey::kStoreKind, storeKindName(store.kind));
        entry->set(PrefKey::kStorePath, store.path);
        list->append(entry);
    }
    return list;
}

QList<StoreLocation> storesFromPlist(const ListPtr& list)
{
    QList<StoreLocation> stores;
    if (!list)
        return stores;
    for (int i = 0; i < list->size(); ++i) {
        const PlistValue value = list->at(i);
        const DictPtr entry = value.isDict() ? value.toDict() : DictPtr();
        if (!entry)
            continue;
        const std::optional<StoreKind> kind =
            storeKindFromName(entry->value(PrefKey::kStoreKind).toString());
        const QString path = entry->value(PrefKey::kStorePath).toString();
        if (kind && !path.isEmpty())
            stores.append({*kind, path});
    }
    return stores;
}
