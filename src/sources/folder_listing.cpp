/*
 * Turns the entries ItemFolder gives for a folder into decoded QString names, keeping the order it
 * lists them in.
 */
#include "sources/folder_listing.h"

#include "sources/item_folder.h"

#include <QFile>

QStringList folderItemsInListingOrder(const QString& folder)
{
    const ItemFolder listing(folder);
    QStringList names;
    names.reserve(qsizetype(listing.entries().size()));
    for (const ItemFolder::Entry& entry : listing.entries())
        names.append(QFile::decodeName(entry.name));
    return names;
}
