#include "builder/gmt_offset.h"

#include <QtEndian>

using namespace Qt::StringLiterals;

int GetTimeToGMT(const QDateTime& now)
{
    return now.toLocalTime().offsetFromUtc();
}

int GetTimeToGMTFromLocation(QByteArrayView locationRecord)
{
    if (locationRecord.size() < 12)
        return 0;
    const quint32 word = qFromBigEndian<quint32>(locationRecord.data() + 8);
    const int delta = static_cast<int>(word & 0xFFFFFFu);
    return delta < 0x800000 ? delta : delta - 0x1000000;
}

QString gmtOffsetText(int offsetSeconds)
{
    const QChar sign = offsetSeconds < 0 ? u'-' : u'+';
    const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    return u"X-WR-TIMEZONE;VALUE=TEXT:GMT"_s + sign + QString::number(magnitude / 3600) + u':' +
           QString::number(magnitude % 3600 / 60).rightJustified(2, u'0');
}

QString gmtOffsetText(const QDateTime& now)
{
    return gmtOffsetText(GetTimeToGMT(now));
}
