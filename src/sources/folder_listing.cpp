#include "sources/folder_listing.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <utility>
#include <vector>

QStringList folderItemsInListingOrder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);

    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString& name : names)
        keyed.emplace_back(name.toUtf8(), name);
    // QByteArray compares as unsigned bytes, which is the order UTF-8 text sorts in by code point.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    QStringList ordered;
    ordered.reserve(names.size());
    for (auto& entry : keyed)
        ordered.append(std::move(entry.second));
    return ordered;
}
