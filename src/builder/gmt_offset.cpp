#include "builder/gmt_offset.h"

#include <QTimeZone>
#include <QtEndian>

using namespace Qt::StringLiterals;

int GetTimeToGMT(const QDateTime& now)
{
    return now.toLocalTime().offsetFromUtc();
}

int timeToGmtFromLocation(QByteArrayView locationRecord)
{
    if (locationRecord.size() < 12)
        return 0;
    const quint32 word = qFromBigEndian<quint32>(locationRecord.data() + 8);
    const int delta = static_cast<int>(word & 0xFFFFFFu);
    return delta < 0x800000 ? delta : delta - 0x1000000;
}

QString gmtOffsetName(int offsetSeconds)
{
    const QChar sign = offsetSeconds < 0 ? u'-' : u'+';
    const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    return u"GMT"_s + sign + QString::number(magnitude / 3600) + u':' +
           QString::number(magnitude % 3600 / 60).rightJustified(2, u'0');
}

QString calendarZoneName(const QDateTime& now, const QByteArray& zoneId)
{
    const int local = GetTimeToGMT(now);
    // Qt also takes offsets such as "UTC+05:00" and rules such as "CET-1CEST,M3.5.0,M10.5.0/3" for
    // zones; no database holds them. Its list of zones leaves out the database's other names for a
    // zone ("Etc/UTC", "US/Central"), which the system may well use.
    const bool offsetId = zoneId.startsWith("UTC+") || zoneId.startsWith("UTC-");
    const bool databaseName =
        QTimeZone::isTimeZoneIdAvailable(zoneId) || (zoneId.contains('/') && !zoneId.contains(','));
    if (!zoneId.isEmpty() && !offsetId && databaseName) {
        const QTimeZone zone(zoneId);
        if (zone.isValid() && zone.offsetFromUtc(now) == local)
            return QString::fromLatin1(zoneId);
    }
    return gmtOffsetName(local);
}

QString systemCalendarZoneName(const QDateTime& now)
{
    return calendarZoneName(now, QTimeZone::systemTimeZoneId());
}
