#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// The local offset from GMT at the moment now, in seconds, east positive, daylight saving
// included.
int GetTimeToGMT(const QDateTime& now);

// The offset held by a host location record: 12 bytes whose big-endian word at byte 8 carries
// the offset in seconds as a 24-bit two's-complement number in its low 24 bits. The high byte is
// a daylight-saving value and is ignored. A record shorter than 12 bytes gives 0.
int GetTimeToGMTFromLocation(QByteArrayView locationRecord);

// The zone line of a combined calendar's header, hours without leading zero and two-digit
// minutes; seconds of an offset are dropped:
//   -18000 -> "X-WR-TIMEZONE;VALUE=TEXT:GMT-5:00"    19800 -> "...GMT+5:30"    0 -> "...GMT+0:00"
QString gmtOffsetText(int offsetSeconds);
QString gmtOffsetText(const QDateTime& now);
