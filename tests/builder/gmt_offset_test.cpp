/*
 * Tests the conversions between a time zone offset in seconds, its "GMT+h:mm" text, the 24-bit
 * field of a location record and the name given to a calendar's zone. The first two tests work on
 * plain values. The parameterized ones depend on the process's local zone, so each builds a
 * LocalZone before calling the code under test, and its destructor restores TZ for the next test.
 */
#include "builder/gmt_offset.h"

#include <QByteArray>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which searches the namespace of QString.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

TEST(GmtOffsetName, WritesSignHoursAndTwoDigitMinutes)
{
    // Minutes are cut toward zero and the sign comes from the seconds: -17762 is 4 h 56 min 2 s
    // behind, so it reads -4:56 and not -4:57, and -59 keeps its minus although no whole minute is
    // left.
    const std::pair<int, QString> cases[] = {
        {-5 * 3600, u"GMT-5:00"_s},
        {19800, u"GMT+5:30"_s},
        {20700, u"GMT+5:45"_s},
        {45900, u"GMT+12:45"_s},
        {0, u"GMT+0:00"_s},
        {-12600, u"GMT-3:30"_s},
        {-36000, u"GMT-10:00"_s},
        {49500, u"GMT+13:45"_s},
        // Old local mean times have seconds; the whole minutes are what is written.
        {3208, u"GMT+0:53"_s},
        {-17762, u"GMT-4:56"_s},
        {-59, u"GMT-0:00"_s},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(gmtOffsetName(seconds), text);
    }
}

// Builds a 12-byte record: two 4-byte coordinates, then the given word with its most significant
// byte first.
QByteArray locationRecord(quint32 gmtDeltaWord)
{
    // Latitude and longitude are set so that a misplaced read would show.
    QByteArray record = QByteArray::fromHex("12345678"
                                            "9abcdef0");
    // shift has to be signed, since the loop ends when it reaches -8. For 18000, which is 0x4650,
    // the bytes added are 00 00 46 50.
    for (int shift = 24; shift >= 0; shift -= 8)
        record += static_cast<char>((gmtDeltaWord >> shift) & 0xFF);
    return record;
}

TEST(TimeToGmtFromLocation, ReadsTheLow24BitsAsTwosComplement)
{
    // A set bit 23 makes the value negative: 0xFFB9B0 is 16759216, and less 2^24 that gives
    // -18000.
    const std::pair<quint32, int> cases[] = {
        {0xFFB9B0, -18000},   {18000, 18000}, {0x7FFFFF, 8388607},
        {0x800000, -8388608}, {0, 0},         {0xFFFFFF, -1},
    };
    for (const auto& [low24, seconds] : cases) {
        // The top byte must not affect the result, whether or not its own sign bit is set.
        for (const quint32 highByte : {0x00u, 0x01u, 0x80u, 0xFFu}) {
            SCOPED_TRACE(testing::Message() << std::hex << low24 << " high " << highByte);
            EXPECT_EQ(timeToGmtFromLocation(locationRecord(highByte << 24 | low24)), seconds);
        }
    }
    // One byte short of a full record, which must read as 0.
    EXPECT_EQ(timeToGmtFromLocation(locationRecord(18000).left(11)), 0);
}

// Switches the process's local time zone for one test and puts the previous one back.
class LocalZone
{
public:
    explicit LocalZone(const char* zone)
    {
        // The value is copied before setenv runs, as that call may invalidate the pointer from
        // getenv.
        if (const char* saved = std::getenv("TZ"))
            m_saved = saved;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone()
    {
        // An unset TZ means the system's default zone, which an empty one does not, so the two are
        // restored differently.
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore TZ a second time, possibly while another zone is meant to be in force.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> m_saved;
};

struct ZoneCase
{
    const char* zone;
    QDateTime utc;
    // Seconds east of Greenwich, so zones to the west are negative.
    int seconds;
    QString text;
};

void PrintTo(const ZoneCase& c, std::ostream* os)
{
    *os << c.zone << " at " << c.utc.toString(Qt::ISODate).toStdString();
}

class LocalZoneOffset : public ::testing::TestWithParam<ZoneCase>
{};

TEST_P(LocalZoneOffset, FollowsTheLocalZoneAtThatMoment)
{
    const ZoneCase& c = GetParam();
    // Must come before the calls below, since toLocalTime also reads the local zone, and must live
    // until the test ends.
    const LocalZone zone(c.zone);
    EXPECT_EQ(GetTimeToGMT(c.utc), c.seconds);
    // The same instant given as local time must yield the same offset.
    EXPECT_EQ(GetTimeToGMT(c.utc.toLocalTime()), c.seconds);
    EXPECT_EQ(gmtOffsetName(GetTimeToGMT(c.utc)), c.text);
}

QDateTime utcAt(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// The cases cover winter and summer time, both signs, and offsets with 30 and 45 minutes; 20700 s,
// for one, is 5 h and 2700 s, hence +5:45.
INSTANTIATE_TEST_SUITE_P(
    Zones, LocalZoneOffset,
    ::testing::Values(ZoneCase{"UTC", utcAt(2024, 1, 15, 12), 0, u"GMT+0:00"_s},
                      ZoneCase{"Europe/Berlin", utcAt(2024, 1, 15, 12), 3600, u"GMT+1:00"_s},
                      ZoneCase{"Europe/Berlin", utcAt(2024, 7, 15, 12), 7200, u"GMT+2:00"_s},
                      // Either side of the spring change at 01:00 UTC.
                      ZoneCase{"Europe/Berlin", utcAt(2024, 3, 31, 0, 59, 59), 3600, u"GMT+1:00"_s},
                      ZoneCase{"Europe/Berlin", utcAt(2024, 3, 31, 1), 7200, u"GMT+2:00"_s},
                      ZoneCase{"America/New_York", utcAt(2024, 1, 15, 12), -18000, u"GMT-5:00"_s},
                      ZoneCase{"America/New_York", utcAt(2024, 7, 15, 12), -14400, u"GMT-4:00"_s},
                      ZoneCase{"America/St_Johns", utcAt(2024, 1, 15, 12), -12600, u"GMT-3:30"_s},
                      ZoneCase{"Asia/Kolkata", utcAt(2024, 7, 15, 12), 19800, u"GMT+5:30"_s},
                      ZoneCase{"Asia/Kathmandu", utcAt(2024, 1, 15, 12), 20700, u"GMT+5:45"_s},
                      ZoneCase{"Pacific/Chatham", utcAt(2024, 1, 15, 12), 49500, u"GMT+13:45"_s}));

struct ZoneNameCase
{
    const char* localZone;
    // The id the system reports for its zone, passed in separately so that it can disagree with
    // localZone.
    QByteArray systemId;
    QString name;
};

void PrintTo(const ZoneNameCase& c, std::ostream* os)
{
    *os << c.localZone << " / " << c.systemId.toStdString();
}

class CalendarZoneName : public ::testing::TestWithParam<ZoneNameCase>
{};

// The zone is named by the database when the system's id is a database zone that agrees with the
// local time, and by its offset otherwise.
TEST_P(CalendarZoneName, NamesADatabaseZoneOnlyWhenItIsTheLocalOne)
{
    const ZoneNameCase& c = GetParam();
    const LocalZone zone(c.localZone);
    // The moment is in July, so Berlin's offset is its summer one, GMT+2:00.
    EXPECT_EQ(calendarZoneName(utcAt(2024, 7, 15, 12), c.systemId), c.name);
}

// An alias such as US/Central is kept as given. America/New_York is a real zone, but at -4:00 it
// disagrees with Berlin's +2:00, so the offset is written. UTC+05:30 matches Kolkata's offset and
// still gives the GMT form.
INSTANTIATE_TEST_SUITE_P(
    Ids, CalendarZoneName,
    ::testing::Values(ZoneNameCase{"Europe/Berlin", "Europe/Berlin", u"Europe/Berlin"_s},
                      ZoneNameCase{"America/St_Johns", "America/St_Johns", u"America/St_Johns"_s},
                      ZoneNameCase{"UTC", "Etc/UTC", u"Etc/UTC"_s},
                      ZoneNameCase{"America/Chicago", "US/Central", u"US/Central"_s},
                      // Unknown to the system, which then falls back to UTC.
                      ZoneNameCase{"Europe/Berlin", "UTC", u"GMT+2:00"_s},
                      ZoneNameCase{"Asia/Kolkata", "", u"GMT+5:30"_s},
                      ZoneNameCase{"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3",
                                   u"GMT+2:00"_s},
                      ZoneNameCase{"Asia/Kolkata", "UTC+05:30", u"GMT+5:30"_s},
                      ZoneNameCase{"Europe/Berlin", "Mars/Olympus", u"GMT+2:00"_s},
                      ZoneNameCase{"Europe/Berlin", "America/New_York", u"GMT+2:00"_s}));

} // namespace
