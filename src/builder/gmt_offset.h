#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// The local offset from GMT at the moment now, in seconds, east positive, daylight saving
// included.
int GetTimeToGMT(const QDateTime& now);

// The offset held by a host location record: 12 bytes whose big-endian word at byte 8 carries
// the offset in seconds as a 24-bit two's-complement number in its low 24 bits. The high byte is
// a daylight-saving value and is ignored. A record shorter than 12 bytes gives 0.
int timeToGmtFromLocation(QByteArrayView locationRecord);

// An offset as a zone name, hours without leading zero and two-digit minutes; seconds of an
// offset are dropped:   -18000 -> "GMT-5:00"    19800 -> "GMT+5:30"    0 -> "GMT+0:00"
QString gmtOffsetName(int offsetSeconds);

// The zone a combined calendar names for its floating times: zoneId when it is a zone of the time
// zone database whose offset at now is the local one, otherwise the local offset as
// gmtOffsetName(). Programs that place floating times by zone know database names only; an id
// that disagrees with the local time (a fallback "UTC", say) would move every such time.
QString calendarZoneName(const QDateTime& now, const QByteArray& zoneId);
// calendarZoneName() for the system's zone.
QString systemCalendarZoneName(const QDateTime& now);
