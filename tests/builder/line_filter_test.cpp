#include "builder/line_filter.h"

#include <QBuffer>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Option bits: 1 prefix, 2 keep subjects, 4 keep notes, 8 keep to-dos.
constexpr int kKeepAll = 2 | 4 | 8;
constexpr int kNoNotes = 2 | 8;
constexpr int kNoSubjects = 4 | 8;
constexpr int kNoNotesNoSubjects = 8;
constexpr int kNoToDos = 2 | 4;
constexpr int kPrefix = 1;

// Lines joined with LF, each ended by one.
QByteArray lines(std::initializer_list<QByteArray> parts)
{
    QByteArray text;
    for (const QByteArray& part : parts) {
        text += part;
        text += '\n';
    }
    return text;
}

// Text with NUL bytes in it.
template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

const QByteArray kLongText(300, 'x');
// A long line is reported by its first bytes, which depend on the buffer.
constexpr qsizetype kNoticeShown = 40;

struct FilterRun
{
    QByteArray output;
    QStringList notices;
    QList<qint64> counts;
};

FilterRun runFilter(SourceLayout layout, int bits, const QByteArray& prefix,
                    const QList<QByteArray>& files, qsizetype capacity)
{
    FilterRun run;
    QBuffer sink(&run.output);
    sink.open(QIODevice::WriteOnly);
    {
        LineWriter out(sink, capacity);
        LineFilter filter(out, layout, [&run](LineFilter::Notice notice, QByteArrayView line) {
            const QString text = QString::fromLatin1(line);
            switch (notice) {
            case LineFilter::Notice::MissingCalendarBegin:
                run.notices << u"missing "_s + text;
                break;
            case LineFilter::Notice::Deleting:
                run.notices << u"deleting "_s + text;
                break;
            case LineFilter::Notice::ContinuationSkipped:
                run.notices << u"continuation"_s;
                break;
            case LineFilter::Notice::CalendarEndBeforeEof:
                run.notices << u"end before eof"_s;
                break;
            }
        });
        filter.setOptions(SourceOptions::fromBits(bits, prefix));
        LineReader reader(capacity);
        for (QByteArray file : files) {
            QBuffer in(&file);
            in.open(QIODevice::ReadOnly);
            run.counts << reader.read(in, filter);
        }
        out.flush();
    }
    return run;
}

struct FilterCase
{
    const char* name;
    SourceLayout layout;
    int bits;
    QByteArray prefix;
    QList<QByteArray> files;
    QByteArray expected;
    QStringList notices = {};
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineRules : public ::testing::TestWithParam<FilterCase>
{};

// Small buffers make ordinary lines arrive as a first part and a streamed rest, so every rule
// is also checked across buffer boundaries.
TEST_P(LineRules, WritesTheExpectedLines)
{
    const FilterCase& c = GetParam();
    for (const qsizetype capacity :
         {qsizetype(64), qsizetype(67), qsizetype(101), LineReader::kDefaultCapacity}) {
        SCOPED_TRACE(capacity);
        const FilterRun run = runFilter(c.layout, c.bits, c.prefix, c.files, capacity);
        EXPECT_EQ(run.output.toStdString(), c.expected.toStdString());
        QStringList notices;
        for (const QString& notice : run.notices)
            notices << notice.left(kNoticeShown);
        EXPECT_EQ(notices.join(u'|').toStdString(), c.notices.join(u'|').toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    ::testing::Values(
        FilterCase{
            "CalendarLinesKeepTheirOriginalNames",
            SourceLayout::SingleFile,
            kKeepAll,
            {},
            {lines({"BEGIN:VCALENDAR", "VERSION:2.0", "X-WR-CALNAME;VALUE=TEXT:Work",
                    "X-WR-RELCALID;VALUE=TEXT:abc", "x-wr-caldesc:desc", "PRODID:-//x",
                    "CALSCALE:GREGORIAN", "END:VCALENDAR"})},
            lines({"VERSION:2.0", "ORIG-CALNAME;VALUE=TEXT:Work", "ORIG-RELCALID;VALUE=TEXT:abc",
                   "ORIG-CALDESC:desc", "CALSCALE:GREGORIAN"})},
        FilterCase{"FirstSourceZoneStaysTheOthersAreRenamed",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris"}),
                    lines({"BEGIN:VCALENDAR", "X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris"})},
                   lines({"X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris",
                          "ORIG-TIMEZONE;VALUE=TEXT:Europe/Paris"})},
        FilterCase{
            "RemovedNoteTakesItsFoldedLinesAlong",
            SourceLayout::SingleFile,
            kNoNotes,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "DESCRIPTION:line one", " two",
                    "\tthree", "SUMMARY:Lunch", "\twith Ann", "END:VEVENT"})},
            lines({"BEGIN:VEVENT", "UID:1-icp", "SUMMARY:Lunch", "\twith Ann", "END:VEVENT"}),
            {u"deleting DESCRIPTION:line one"_s, u"continuation"_s, u"continuation"_s}},
        FilterCase{
            "DetailsGoWithNotesOrSubjects",
            SourceLayout::SingleFile,
            kNoNotes,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "LOCATION:Home", "URL;VALUE=URI:http://x",
                    "ATTENDEE;CN=Ann:mailto:a@b", "END:VEVENT", "LOCATION:outside any event"})},
            lines({"BEGIN:VEVENT", "END:VEVENT", "LOCATION:outside any event"}),
            {u"deleting LOCATION:Home"_s, u"deleting URL;VALUE=URI:http://x"_s,
             u"deleting ATTENDEE;CN=Ann:mailto:a@b"_s}},
        FilterCase{"RemovedSubjectGivesWayToThePrefix",
                   SourceLayout::SingleFile,
                   kNoSubjects | kPrefix,
                   "Work: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", " with Ann",
                           "LOCATION:Cafe", "DESCRIPTION:kept", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Work: ", "DESCRIPTION:kept", "END:VEVENT"}),
                   {u"continuation"_s, u"deleting LOCATION:Cafe"_s}},
        FilterCase{"RemovedSubjectWithoutPrefixLeavesNoSummary",
                   SourceLayout::SingleFile,
                   kNoSubjects,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "END:VEVENT"})},
        FilterCase{"PrefixReplacesTheSummaryParameters",
                   SourceLayout::SingleFile,
                   kKeepAll | kPrefix,
                   "Work: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY;LANGUAGE=en:Lunch",
                           "END:VEVENT", "BEGIN:VTODO", "summary:Buy milk", "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Work: Lunch", "END:VEVENT", "BEGIN:VTODO",
                          "SUMMARY:Work: Buy milk", "END:VTODO"})},
        FilterCase{"LineBreaksInThePrefixAreDropped",
                   SourceLayout::SingleFile,
                   kKeepAll | kPrefix,
                   "Wo\r\nrk\n: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Work: Lunch", "END:VEVENT"})},
        FilterCase{"IdentifiersGetTheSuffixOnTheirFirstPhysicalLine",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:abc", " def", "END:VEVENT",
                           "BEGIN:VTODO", "uid:todo", "END:VTODO", "UID:outside"})},
                   lines({"BEGIN:VEVENT", "UID:abc-icp", " def", "END:VEVENT", "BEGIN:VTODO",
                          "uid:todo-icp", "END:VTODO", "UID:outside"})},
        FilterCase{"AlarmLosesNotesAndSubjectsWithItsEvent",
                   SourceLayout::SingleFile,
                   kNoNotesNoSubjects,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:e1", "SUMMARY:Secret",
                           "BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Secret reminder",
                           "SUMMARY:Secret too", " folded", "ATTENDEE:mailto:a@b", "TRIGGER:-PT15M",
                           "END:VALARM", "LOCATION:Home", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "UID:e1-icp", "BEGIN:VALARM", "ACTION:DISPLAY",
                          "TRIGGER:-PT15M", "END:VALARM", "END:VEVENT"}),
                   {u"deleting DESCRIPTION:Secret reminder"_s, u"deleting SUMMARY:Secret too"_s,
                    u"continuation"_s, u"deleting ATTENDEE:mailto:a@b"_s,
                    u"deleting LOCATION:Home"_s}},
        FilterCase{"AlarmSubjectIsNeitherPrefixedNorItsIdentifierSuffixed",
                   SourceLayout::SingleFile,
                   kNoNotes | kPrefix,
                   "W: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "BEGIN:VALARM",
                           "UID:alarm", "SUMMARY:Reminder", "DESCRIPTION:note", "END:VALARM",
                           "UID:event", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:W: Lunch", "BEGIN:VALARM", "UID:alarm",
                          "SUMMARY:Reminder", "END:VALARM", "UID:event-icp", "END:VEVENT"}),
                   {u"deleting DESCRIPTION:note"_s}},
        FilterCase{"ZoneLineFollowsTheEventsOwnEnd",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT",
                           "DTSTART;TZID=America/Chicago:20080101T090000", "BEGIN:VALARM",
                           "TRIGGER:-PT5M", "END:VALARM", "END:VEVENT", "BEGIN:VEVENT",
                           "DTSTART;TZID=Europe/Paris:20080101T090000", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "DTSTART;TZID=America/Chicago:20080101T090000",
                          "BEGIN:VALARM", "TRIGGER:-PT5M", "END:VALARM", "END:VEVENT",
                          "X-WR-TIMEZONE;VALUE=TEXT:America/Chicago", "BEGIN:VEVENT",
                          "DTSTART;TZID=Europe/Paris:20080101T090000", "END:VEVENT"})},
        FilterCase{"NoZoneLineAfterASourceZoneLine",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "X-WR-TIMEZONE:Europe/Paris", "BEGIN:VEVENT",
                           "DTSTART;TZID=America/Chicago:20080101T090000", "END:VEVENT"})},
                   lines({"X-WR-TIMEZONE:Europe/Paris", "BEGIN:VEVENT",
                          "DTSTART;TZID=America/Chicago:20080101T090000", "END:VEVENT"})},
        FilterCase{"StartWithoutZoneNameSetsNoZone",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "DTSTART;TZID=:", "END:VEVENT",
                           "BEGIN:VEVENT", "DTSTART;TZID=::x", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "DTSTART;TZID=:", "END:VEVENT", "BEGIN:VEVENT",
                          "DTSTART;TZID=::x", "END:VEVENT", "X-WR-TIMEZONE;VALUE=TEXT::"})},
        FilterCase{"BlankLinesVanishAndABlankAfterADeletionIsItsRest",
                   SourceLayout::SingleFile,
                   kNoNotes,
                   {},
                   {lines({"BEGIN:VCALENDAR", "", "BEGIN:VEVENT", "DESCRIPTION:x", " ", "",
                           "X-KEPT:y", " ", "END:VEVENT", ""})},
                   lines({"BEGIN:VEVENT", "X-KEPT:y", " ", "END:VEVENT"}),
                   {u"deleting DESCRIPTION:x"_s, u"continuation"_s}},
        FilterCase{"PropertyNamesIgnoreLetterCase",
                   SourceLayout::SingleFile,
                   kNoNotes | kPrefix,
                   "P ",
                   {lines({"BEGIN:VCALENDAR", "begin:vevent", "summary:lunch", "Description:x",
                           "Uid:u", "end:vevent"})},
                   lines({"begin:vevent", "SUMMARY:P lunch", "Uid:u-icp", "end:vevent"}),
                   {u"deleting Description:x"_s}},
        FilterCase{"RemovedToDosGoWhole",
                   SourceLayout::SingleFile,
                   kNoToDos | kPrefix,
                   "P ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "UID:t", "SUMMARY:Buy", " more",
                           "BEGIN:VALARM", "END:VALARM", "END:VTODO", "BEGIN:VEVENT", "UID:e",
                           "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "UID:e-icp", "END:VEVENT"})},
        FilterCase{"ToDosKeepTheirNotesAndSubjects",
                   SourceLayout::SingleFile,
                   kNoNotesNoSubjects,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "SUMMARY:Buy", "DESCRIPTION:milk",
                           "LOCATION:shop", "END:VTODO"})},
                   lines({"BEGIN:VTODO", "SUMMARY:Buy", "DESCRIPTION:milk", "LOCATION:shop",
                          "END:VTODO"})},
        FilterCase{"EventFilesShareOneVersionScaleAndZone",
                   SourceLayout::PerEvent,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//a", "CALSCALE:GREGORIAN",
                           "X-WR-TIMEZONE:Europe/Paris", "BEGIN:VEVENT", "UID:1", "END:VEVENT",
                           "END:VCALENDAR"}),
                    lines({"BEGIN:VCALENDAR", "VERSION:2.0", "CALSCALE:GREGORIAN",
                           "X-WR-TIMEZONE:Europe/Berlin", "X-WR-CALNAME:Kept", "BEGIN:VEVENT",
                           "UID:2", "END:VEVENT", "END:VCALENDAR", "BEGIN:VCALENDAR"})},
                   lines({"VERSION:2.0", "CALSCALE:GREGORIAN", "X-WR-TIMEZONE:Europe/Paris",
                          "BEGIN:VEVENT", "UID:1-icp", "END:VEVENT", "X-WR-CALNAME:Kept",
                          "BEGIN:VEVENT", "UID:2-icp", "END:VEVENT"})},
        FilterCase{"EveryLineEndEndsALine",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\rX-A:1\nX-B:2\r\n\r\n\rX-C:3\n\rEND:VEVENT",
                    "BEGIN:VCALENDAR\rX-D:4\r"},
                   lines({"BEGIN:VEVENT", "X-A:1", "X-B:2", "X-C:3", "END:VEVENT", "X-D:4"})},
        FilterCase{"BytesPassUnchanged",
                   SourceLayout::SingleFile,
                   kKeepAll | kPrefix,
                   "\xc3\x84rbeit: ",
                   {bytes("BEGIN:VCALENDAR\nX-NUL:a\0b\nX-BAD:\xff\xfe\xc3\x28\n"
                          "X-LATIN:caf\xe9\nBEGIN:VEVENT\nSUMMARY:\xe9t\xe9\0!\nEND:VEVENT\n")},
                   bytes("X-NUL:a\0b\nX-BAD:\xff\xfe\xc3\x28\nX-LATIN:caf\xe9\nBEGIN:VEVENT\n"
                         "SUMMARY:\xc3\x84rbeit: \xe9t\xe9\0!\nEND:VEVENT\n")},
        FilterCase{"LinesAfterTheCalendarEndAreStillRead",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "X-A:1", "END:VCALENDAR", "X-B:2", "END:VCALENDAR"}),
                    "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
                   lines({"X-A:1", "X-B:2"}),
                   {u"end before eof"_s}},
        FilterCase{"FileWithoutCalendarBeginIsFilteredFromItsFirstLine",
                   SourceLayout::SingleFile,
                   kNoNotes,
                   {},
                   {lines({"BEGIN:VEVENT", "UID:1", "DESCRIPTION:secret", " more", "END:VEVENT"}),
                    lines({"X-WR-CALNAME:Home", "X-A:1"}), lines({"END:VCALENDAR", "X-B:2"})},
                   lines({"BEGIN:VEVENT", "UID:1-icp", "END:VEVENT", "ORIG-CALNAME:Home", "X-A:1",
                          "X-B:2"}),
                   {u"missing BEGIN:VEVENT"_s, u"deleting DESCRIPTION:secret"_s, u"continuation"_s,
                    u"missing X-WR-CALNAME:Home"_s, u"missing END:VCALENDAR"_s,
                    u"end before eof"_s}},
        FilterCase{"ByteOrderMarkAndBlankLinesOpenAFile",
                   SourceLayout::PerEvent,
                   kKeepAll,
                   {},
                   {"\xef\xbb\xbf\r\n\nbegin:vcalendar\r\nX-A:1\r\n",
                    "\xef\xbb\xbf"
                    "BEGIN:VCALENDAR\nX-B:2",
                    "\n\n", "", "\xef\xbb\xbfX-C:3\n"},
                   lines({"X-A:1", "X-B:2", "X-C:3"}),
                   {u"missing X-C:3"_s}},
        FilterCase{"LongLinesStreamThrough",
                   SourceLayout::SingleFile,
                   kNoNotes | kPrefix,
                   "P: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "X-LONG:" + kLongText,
                           "SUMMARY;X-PARAM=" + kLongText + ":Lunch " + kLongText,
                           "UID:" + kLongText, "DESCRIPTION:" + kLongText, " " + kLongText,
                           "DTSTART;TZID=Zone/" + kLongText + ":20080101T090000", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "X-LONG:" + kLongText, "SUMMARY:P: Lunch " + kLongText,
                          "UID:" + kLongText + "-icp",
                          "DTSTART;TZID=Zone/" + kLongText + ":20080101T090000", "END:VEVENT",
                          "X-WR-TIMEZONE;VALUE=TEXT:Zone/" + kLongText}),
                   {u"deleting DESCRIPTION:"_s + QString(kNoticeShown - 21, u'x'),
                    u"continuation"_s}},
        // A name of 64 KiB is the longest taken, however the line arrives.
        FilterCase{"OverlongZoneNameSetsNoZone",
                   SourceLayout::SingleFile,
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT",
                           "DTSTART;TZID=" + QByteArray(64 * 1024 + 1, 'z') + ":1", "END:VEVENT",
                           "BEGIN:VEVENT", "DTSTART;TZID=" + QByteArray(64 * 1024, 'y') + ":1",
                           "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "DTSTART;TZID=" + QByteArray(64 * 1024 + 1, 'z') + ":1",
                          "END:VEVENT", "BEGIN:VEVENT",
                          "DTSTART;TZID=" + QByteArray(64 * 1024, 'y') + ":1", "END:VEVENT",
                          "X-WR-TIMEZONE;VALUE=TEXT:" + QByteArray(64 * 1024, 'y')})}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

// The diagnostic shows a long deleted line by its first bytes only.
TEST(LineRulesNotices, LongDeletedLineIsReportedByItsStart)
{
    const FilterRun run = runFilter(
        SourceLayout::SingleFile, kNoNotes, {},
        {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "DESCRIPTION:" + QByteArray(200, 'n')})}, 64);
    ASSERT_EQ(run.notices.size(), 1);
    EXPECT_EQ(run.notices.first(), u"deleting DESCRIPTION:"_s + QString(64 - 12, u'n'));
}

TEST(LineReaderCounts, CountsTheLinesTakenAsContent)
{
    const std::pair<QByteArray, qint64> cases[] = {
        {"", -1},
        {"\n\r\n", 0},
        {"\xef\xbb\xbf\n\nBEGIN:VCALENDAR\nA", 1},
        {"BEGIN:VCALENDAR" + kLongText + "\nA", 1},
        {"BEGIN:VEVENT\nA", 2},
        {"X-" + kLongText + "\nA", 2},
        {"BEGIN:VCALENDAR", 0},
        {"BEGIN:VCALENDAR\n", 0},
        {"BEGIN:VCALENDAR\r\n", 0},
        {"BEGIN:VCALENDAR\r\n\r\n", 1},
        {"BEGIN:VCALENDAR\nA\nB", 2},
        {"BEGIN:VCALENDAR\rA\r\nB\n\n", 3},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(runFilter(SourceLayout::SingleFile, kKeepAll, {}, {text}, 64).counts,
                  QList<qint64>{count});
    }
}

// One line far larger than any buffer, as a calendar with an attachment inlined can have.
TEST(LineRulesLongLine, TenMegabyteLinesKeepOrLoseTheirWholeText)
{
    const QByteArray big(10 * 1024 * 1024, 'b');
    const QByteArray source = lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "ATTACH:" + big,
                                     "DESCRIPTION:" + big, "UID:" + big, "END:VEVENT"});
    const FilterRun run =
        runFilter(SourceLayout::SingleFile, kNoNotes, {}, {source}, LineReader::kDefaultCapacity);
    EXPECT_TRUE(run.output ==
                lines({"BEGIN:VEVENT", "ATTACH:" + big, "UID:" + big + "-icp", "END:VEVENT"}));
    EXPECT_EQ(run.counts, QList<qint64>{5});
}

} // namespace
