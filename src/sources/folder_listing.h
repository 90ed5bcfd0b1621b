#pragma once

#include <QString>
#include <QStringList>

// The names of every item of a folder (hidden ones and dangling links included, "." and ".."
// not), ordered by their UTF-8 bytes. Every walk of the calendar store goes through this, so
// which of two same-titled calendars wins never depends on the file system's own order.
// A missing or unreadable folder has no items.
QStringList folderItemsInListingOrder(const QString& folder);
