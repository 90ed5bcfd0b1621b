#pragma once

#include <QByteArray>

#include <optional>

// A 207 Multi-Status answer to a PUT or DELETE says nothing by itself: its inner statuses tell
// whether the server did it. Answers the first inner status outside 2xx, 0 when every inner
// status is 2xx, and none when the body holds no status that can be read.
std::optional<int> failedInnerStatus(const QByteArray& body);

// Whether a PROPFIND answer describes a CalDAV calendar collection or a principal (where CalDAV
// servers keep calendar homes) rather than a plain WebDAV folder.
bool describesCalendarCollection(const QByteArray& body);
