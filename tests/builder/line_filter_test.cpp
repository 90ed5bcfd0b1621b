/*
 * Runs calendar text through a reader, a filter and a writer, and compares the bytes written, the
 * notices raised and the line counts returned with what is expected. runFilter builds that chain
 * around an in-memory sink and feeds a list of files, in order, to a single filter, so what the
 * filter learnt from one file, such as the zones already written, still holds for the next. The
 * table rows go through LineRules once per buffer size. The separate tests after the table cover
 * hold limits, the length of a reported line, line counts and very long lines.
 */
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
// The keep bits work by absence: 2 | 8 is 10, so subjects and to-dos stay and the notes bit is
// clear. The cases show that this reaches well past DESCRIPTION: alarms, journals and places go
// too.
constexpr int kNoNotes = 2 | 8;
// 4 | 8 is 12. Clearing the subject bit removes more than SUMMARY: the cases also lose LOCATION,
// ORGANIZER, URL, alarms and components of unknown kinds, while DESCRIPTION, COMMENT and journals
// stay.
constexpr int kNoSubjects = 4 | 8;
// 2 | 4 is 6. A to-do then goes with everything nested in it, and journals go as well, although
// the notes bit is set.
constexpr int kNoToDos = 2 | 4;
// Added to one of the keep sets, as in kNoNotes | kPrefix, which is 11. These low bits are spelled
// as numbers, so a change to their meaning in SourceOptions::fromBits makes the cases fail.
constexpr int kPrefix = 1;
// Taken from the header, unlike the numbers above, so the cases that use it follow the constant if
// its position changes.
constexpr int kBusy = SourceOptions::kBusyBit;
// Not a stored bit: the table's way to leave private items out.
constexpr int kOmitPrivate = 1 << 10;
// Every busy item's title in the table below.
const QByteArray kBusyText = "Busy, away";

// Lines joined with LF, each ended by one.
QByteArray lines(std::initializer_list<QByteArray> parts)
{
    QByteArray text;
    for (const QByteArray& part : parts) {
        text += part;
        // The last part gets its line feed too, so results can be joined with +, as in lines(...)
        // + zone(...), without two lines running together. Inputs with CR or CRLF, or with no line
        // end at the end of the file, are written as plain literals instead.
        text += '\n';
    }
    return text;
}

// Text with NUL bytes in it.
template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    // The length comes from the array type: N counts the terminator the compiler adds, so N - 1
    // keeps every byte of the literal, NULs included. Building the QByteArray from a plain char
    // pointer would stop at the first NUL and cut both input and expectation short.
    return QByteArray(text, N - 1);
}

// 300 bytes exceed the three small buffer sizes in LineRules (64, 67 and 101), so a line that
// contains this text cannot fit in one of those buffers. Shortening it to 101 or less would weaken
// the streaming cases.
const QByteArray kLongText(300, 'x');
// A long line is reported by its first bytes, which depend on the buffer.
constexpr qsizetype kNoticeShown = 40;

// Everything observed in one pass over a list of files: the output of all files joined, the
// notices in the order they were raised, and the counts.
struct FilterRun
{
    QByteArray output;
    QStringList notices;
    // One entry per input file, in file order, exactly as LineReader::read returned it. It can be
    // -1, which the count test expects for an empty file, so the entries must not be summed
    // blindly.
    QList<qint64> counts;
};

// Takes the option bits, the prefix, the files and a buffer size, and returns what came out.
// Writer, filter and reader are created once and shared by all the files. No call here marks the
// end of a file, so the cases with unclosed components rely on LineReader::read to have them
// closed, as in the second file of UnclosedComponentsAreClosedAndStrayEndsGo, where END:VEVENT is
// expected without being in the input.
FilterRun runFilter(int bits, const QByteArray& prefix, const QList<QByteArray>& files,
                    qsizetype capacity)
{
    FilterRun run;
    QBuffer sink(&run.output);
    sink.open(QIODevice::WriteOnly);
    {
        // The sink is declared outside this block and already open, so it outlives the writer that
        // refers to it. The same capacity goes to the writer here and to the reader below, so a
        // small value tests both sides at once.
        LineWriter out(sink, capacity);
        LineFilter filter(out, [&run](LineFilter::Notice notice, QByteArrayView line) {
            // The view does not own its bytes, so they are copied into a string during the call.
            // Latin-1 turns each byte into exactly one character, whatever the byte is, so the
            // lengths the tests compute in characters are also byte lengths of the line.
            const QString text = QString::fromLatin1(line);
            switch (notice) {
            case LineFilter::Notice::MissingCalendarBegin:
                run.notices << u"missing "_s + text;
                break;
            case LineFilter::Notice::Deleting:
                run.notices << u"deleting "_s + text;
                break;
            case LineFilter::Notice::ContinuationSkipped:
                // Recorded without the line's text. A deleted property with two folded lines
                // therefore gives two equal entries after its own, and a case can check how many
                // folds were skipped and where, but not what they held.
                run.notices << u"continuation"_s;
                break;
            case LineFilter::Notice::CalendarEndBeforeEof:
                run.notices << u"end before eof"_s;
                break;
            }
        });
        // The busy text contains a comma on purpose for the expectations: they hold "Busy\, away",
        // so a busy title written without escaping fails the comparison.
        SourceOptions options = SourceOptions::fromBits(bits, prefix, kBusyText);
        // The bit lies at 1024 and is passed to fromBits along with the rest, so it must stay
        // clear of any bit that function reads. With Omit, a private item leaves no output and a
        // single notice for its BEGIN line. Without it, the same item is written as a busy entry
        // and each removed property is reported.
        if (bits & kOmitPrivate)
            options.privateItems = SourceOptions::PrivateItems::Omit;
        // Set once, before the first read, so all files of a run are filtered under the same
        // options.
        filter.setOptions(options);
        LineReader reader(capacity);
        // A copy, because QBuffer wants a pointer to a byte array it may modify and the list is
        // const. Qt shares the data between the copies, so this stays cheap even for the files of
        // many megabytes below.
        for (QByteArray file : files) {
            QBuffer in(&file);
            in.open(QIODevice::ReadOnly);
            run.counts << reader.read(in, filter);
        }
        // Pushes out whatever the writer still buffers before the result is returned. The
        // comparison needs the last lines too, and with the default capacity a short case may fit
        // wholly in the buffer.
        out.flush();
    }
    return run;
}

// One row of the table: a set of options, the input files and everything the run must produce.
struct FilterCase
{
    // Becomes the last part of the test's name, so googletest needs it to be unique within the
    // table and made of letters, digits and underscores only. A space or a hyphen here would be
    // rejected when the tests are registered.
    const char* name;
    int bits;
    // Given as raw text; the expected output holds its written form. "Wo\r\nrk\n, home; a\\b: "
    // comes out as "Work\\, home\\; a\\\\b: ": line ends vanish, while comma, semicolon and
    // backslash get a backslash in front. It goes before the subject of events and to-dos, not of
    // alarms, and an item without SUMMARY gets none unless it is shown as busy.
    QByteArray prefix;
    // Read in this order through one filter, so the order is part of the case: in
    // ZoneIsDefinedOnce the zone of the first file is the reason why the same zone in the second
    // and third is dropped.
    QList<QByteArray> files;
    // Holds no BEGIN:VCALENDAR or END:VCALENDAR, since the filter drops the frame of each file.
    // The UID of an item gains "-icp" at the end of its first physical line, so "UID:abc" with the
    // fold " def" becomes "UID:abc-icp" and " def". The UID of an alarm inside the item stays as
    // it was.
    QByteArray expected;
    // Left out, this means that no notice may be raised, not that notices go unchecked. Several
    // removals are silent: calendar-level lines with their folds, repeated zones, stray END lines,
    // to-dos dropped by their own bit, and a SUMMARY dropped by the subject bit. The folds of such
    // a SUMMARY are still reported, so "SUMMARY:Lunch" followed by " with Ann" gives just one
    // "continuation".
    QStringList notices = {};
};

// googletest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as FilterCase. Without it, a failing row would be printed as a dump of the object's
// raw bytes.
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
    // Output and notices must be the same at each size. In LongLinesStreamThrough the text
    // "SUMMARY;X-PARAM=" is 16 bytes and kLongText 300, so the colon comes after 316 bytes, far
    // past the first part at 64, 67 or 101. The filter then has to find the value in the streamed
    // rest. The odd sizes 67 and 101 put the cuts at other places than 64 does.
    for (const qsizetype capacity :
         {qsizetype(64), qsizetype(67), qsizetype(101), LineReader::kDefaultCapacity}) {
        SCOPED_TRACE(capacity);
        const FilterRun run = runFilter(c.bits, c.prefix, c.files, capacity);
        // Both sides become std::string so that googletest prints readable text on a mismatch. The
        // conversion keeps the full length, so NUL bytes and invalid UTF-8 are compared as well.
        EXPECT_EQ(run.output.toStdString(), c.expected.toStdString());
        QStringList notices;
        // The cut applies to the whole notice, its leading word included: "deleting " takes 9 of
        // the 40 characters, which leaves 31 for the line. Even the smallest buffer holds more
        // than that, so the cut text no longer depends on the capacity. Longer notices in the
        // table must be shortened by hand to 40 characters, as in "deleting
        // X-ALT-DESC;FMTTYPE=text/html:<p".
        for (const QString& notice : run.notices)
            notices << notice.left(kNoticeShown);
        // Joining the lists compares number, order and text of the notices in one step, and a
        // failure shows both sequences in full.
        EXPECT_EQ(notices.join(u'|').toStdString(), c.notices.join(u'|').toStdString());
    }
}

// A zone definition as the calendar program writes it into every file that uses the zone.
QByteArray zone(const QByteArray& id, const QByteArray& offset = "+0100")
{
    // The offset lets two zones with one id differ in content. ZoneIsDefinedOnce passes
    // Europe/Berlin first with +0100 and later with +0200 and expects only the first, which shows
    // that the TZID alone decides and not the text of the definition.
    return lines({"BEGIN:VTIMEZONE", "TZID:" + id, "BEGIN:STANDARD", "TZOFFSETTO:" + offset,
                  "END:STANDARD", "END:VTIMEZONE"});
}

// A component removed by a filter option is reported once, by its BEGIN line, and its contents are
// not listed. Nesting counts: in AlarmGoesWholeWithNotes, END:X-INNER does not end the alarm, and
// X-AFTER:1 behind END:VALARM is judged as the event's own line again. An END line closes whatever
// is still open inside its component: with VALARM open in VEVENT, END:VEVENT yields END:VALARM and
// then END:VEVENT. An END with no open partner is dropped, and so is a BEGIN without a name.
// END:VCALENDAR closes all that is open.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    ::testing::Values(
        FilterCase{
            "CalendarLevelLinesGoWithTheirFolds",
            kKeepAll,
            {},
            {lines({"BEGIN:VCALENDAR", "VERSION:2.0", "X-WR-CALNAME;VALUE=TEXT:Work",
                    "X-WR-RELCALID;VALUE=TEXT:abc", "x-wr-caldesc:desc", " folded", "PRODID:-//x",
                    "CALSCALE:GREGORIAN", "METHOD:PUBLISH", "X-WR-TIMEZONE;VALUE=TEXT:Europe/Paris",
                    "BEGIN:VEVENT", "UID:1", "END:VEVENT", "X-AFTER:1", "END:VCALENDAR"}),
             lines({"BEGIN:VCALENDAR", "X-WR-CALNAME:Home", "METHOD:PUBLISH"})},
            lines({"BEGIN:VEVENT", "UID:1-icp", "END:VEVENT"})},
        FilterCase{
            "RemovedNoteTakesItsFoldedLinesAlong",
            kNoNotes,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1", "DESCRIPTION:line one", " two",
                    "\tthree", "SUMMARY:Lunch", "\twith Ann", "END:VEVENT"})},
            lines({"BEGIN:VEVENT", "UID:1-icp", "SUMMARY:Lunch", "\twith Ann", "END:VEVENT"}),
            {u"deleting DESCRIPTION:line one"_s, u"continuation"_s, u"continuation"_s}},
        // Notes, places, people and links, in an event, a to-do and whatever lies inside them.
        FilterCase{"NotesPlacesPeopleAndLinksGoEverywhere",
                   kNoNotes,
                   {},
                   {lines({"BEGIN:VCALENDAR",
                           "BEGIN:VEVENT",
                           "DESCRIPTION:note",
                           "X-ALT-DESC;FMTTYPE=text/html:<p>note</p>",
                           "COMMENT:note",
                           "STYLED-DESCRIPTION:note",
                           "LOCATION:Home",
                           "GEO:52.5;13.4",
                           "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-ADDRESS=Main St 1",
                           " ;X-TITLE=Home:geo:52.5,13.4",
                           "URL;VALUE=URI:http://x",
                           "ATTACH:http://x/a.pdf",
                           "IMAGE;VALUE=URI:http://x/a.png",
                           "CONFERENCE;VALUE=URI:https://x/meet",
                           "ATTENDEE;CN=Ann:mailto:a@b",
                           "ORGANIZER:mailto:o@b",
                           "CONTACT:Ann",
                           "BEGIN:X-NESTED",
                           "description:nested note",
                           "Location:nested place",
                           "X-KEPT:1",
                           "END:X-NESTED",
                           "BEGIN:VLOCATION",
                           "NAME:Home",
                           "END:VLOCATION",
                           "SUMMARY:Lunch",
                           "X-DESCRIPTION:kept",
                           "DESCRIPTIONS:kept",
                           "END:VEVENT",
                           "BEGIN:VTODO",
                           "SUMMARY:Buy",
                           "DESCRIPTION:milk",
                           "LOCATION:shop",
                           "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Lunch", "END:VEVENT", "BEGIN:VTODO",
                          "SUMMARY:Buy", "END:VTODO"}),
                   {u"deleting DESCRIPTION:note"_s,
                    u"deleting X-ALT-DESC;FMTTYPE=text/html:<p"_s,
                    u"deleting COMMENT:note"_s,
                    u"deleting STYLED-DESCRIPTION:note"_s,
                    u"deleting LOCATION:Home"_s,
                    u"deleting GEO:52.5;13.4"_s,
                    u"deleting X-APPLE-STRUCTURED-LOCATION;VAL"_s,
                    u"continuation"_s,
                    u"deleting URL;VALUE=URI:http://x"_s,
                    u"deleting ATTACH:http://x/a.pdf"_s,
                    u"deleting IMAGE;VALUE=URI:http://x/a.png"_s,
                    u"deleting CONFERENCE;VALUE=URI:https://x/"_s,
                    u"deleting ATTENDEE;CN=Ann:mailto:a@b"_s,
                    u"deleting ORGANIZER:mailto:o@b"_s,
                    u"deleting CONTACT:Ann"_s,
                    u"deleting BEGIN:X-NESTED"_s,
                    u"deleting BEGIN:VLOCATION"_s,
                    u"deleting X-DESCRIPTION:kept"_s,
                    u"deleting DESCRIPTIONS:kept"_s,
                    u"deleting DESCRIPTION:milk"_s,
                    u"deleting LOCATION:shop"_s}},
        FilterCase{
            "PlacesPeopleAndLinksGoWithSubjectsNotesStay",
            kNoSubjects,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "LOCATION:Home", "ORGANIZER:mailto:o@b",
                    "URL:http://x", "DESCRIPTION:kept", "COMMENT:kept", "END:VEVENT"})},
            lines({"BEGIN:VEVENT", "DESCRIPTION:kept", "COMMENT:kept", "END:VEVENT"}),
            {u"deleting LOCATION:Home"_s, u"deleting ORGANIZER:mailto:o@b"_s,
             u"deleting URL:http://x"_s}},
        FilterCase{"RemovedSubjectGivesWayToThePrefix",
                   kNoSubjects | kPrefix,
                   "Work: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", " with Ann",
                           "LOCATION:Cafe", "DESCRIPTION:kept", "END:VEVENT", "BEGIN:VTODO",
                           "SUMMARY:Buy", "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Work: ", "DESCRIPTION:kept", "END:VEVENT",
                          "BEGIN:VTODO", "SUMMARY:Work: ", "END:VTODO"}),
                   {u"continuation"_s, u"deleting LOCATION:Cafe"_s}},
        FilterCase{"RemovedSubjectWithoutPrefixLeavesNoSummary",
                   kNoSubjects,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "END:VEVENT"})},
        FilterCase{"PrefixReplacesTheSummaryParameters",
                   kKeepAll | kPrefix,
                   "Work: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY;LANGUAGE=en:Lunch",
                           "END:VEVENT", "BEGIN:VTODO", "summary:Buy milk", "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Work: Lunch", "END:VEVENT", "BEGIN:VTODO",
                          "SUMMARY:Work: Buy milk", "END:VTODO"})},
        FilterCase{"PrefixIsWrittenAsText",
                   kKeepAll | kPrefix,
                   "Wo\r\nrk\n, home; a\\b: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:Work\\, home\\; a\\\\b: Lunch", "END:VEVENT"})},
        FilterCase{
            "IdentifiersGetTheSuffixOnTheirFirstPhysicalLine",
            kKeepAll,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:abc", " def", "END:VEVENT",
                    "BEGIN:VTODO", "uid:todo", "END:VTODO", "UID:outside", "BEGIN:VTODO",
                    "UID;X-P=" + kLongText + ":long", "END:VTODO", "BEGIN:VTODO", "UID",
                    " :folded before its value", "END:VTODO"})},
            lines({"BEGIN:VEVENT", "UID:abc-icp", " def", "END:VEVENT", "BEGIN:VTODO",
                   "uid:todo-icp", "END:VTODO", "BEGIN:VTODO", "UID;X-P=" + kLongText + ":long-icp",
                   "END:VTODO", "BEGIN:VTODO", "UID", " :folded before its value", "END:VTODO"})},
        FilterCase{
            "AlarmGoesWholeWithNotes",
            kNoNotes,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:e1", "SUMMARY:Secret", "BEGIN:VALARM",
                    "ACTION:DISPLAY", "DESCRIPTION:Secret reminder", " folded", "BEGIN:X-INNER",
                    "END:X-INNER", "TRIGGER:-PT15M", "END:VALARM", "X-AFTER:1", "END:VEVENT"})},
            lines({"BEGIN:VEVENT", "UID:e1-icp", "SUMMARY:Secret", "END:VEVENT"}),
            {u"deleting BEGIN:VALARM"_s, u"deleting X-AFTER:1"_s}},
        FilterCase{"AlarmGoesWholeWithSubjects",
                   kNoSubjects,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "BEGIN:VALARM", "ACTION:DISPLAY",
                           "DESCRIPTION:Buy", "END:VALARM", "END:VTODO"})},
                   lines({"BEGIN:VTODO", "END:VTODO"}),
                   {u"deleting BEGIN:VALARM"_s}},
        FilterCase{"AlarmStaysAsItIsWhenSubjectsAndNotesStay",
                   kKeepAll | kPrefix,
                   "W: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SUMMARY:Lunch", "BEGIN:VALARM",
                           "UID:alarm", "SUMMARY:Reminder", "DESCRIPTION:note", "END:VALARM",
                           "UID:event", "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:W: Lunch", "BEGIN:VALARM", "UID:alarm",
                          "SUMMARY:Reminder", "DESCRIPTION:note", "END:VALARM", "UID:event-icp",
                          "END:VEVENT"})},
        // The first definition of a zone is written; later ones of the same TZID go, however
        // their TZID is folded or placed.
        FilterCase{
            "ZoneIsDefinedOnce",
            kKeepAll,
            {},
            {lines({"BEGIN:VCALENDAR"}) + zone("Europe/Berlin") +
                 lines({"BEGIN:VEVENT", "UID:1", "END:VEVENT"}),
             lines({"BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "X-FIRST:1", "tzid:Europe/", " Berlin",
                    "END:VTIMEZONE"}) +
                 zone("America/Chicago", "-0600") +
                 lines({"BEGIN:VTIMEZONE", "BEGIN:STANDARD", "END:STANDARD",
                        "TZID;X-P=\"a:b\":Europe/Berlin", "END:VTIMEZONE"}),
             lines({"BEGIN:VCALENDAR"}) + zone("Europe/Berlin", "+0200") + zone("America/Chicago")},
            zone("Europe/Berlin") + lines({"BEGIN:VEVENT", "UID:1-icp", "END:VEVENT"}) +
                zone("America/Chicago", "-0600")},
        FilterCase{
            "ZoneWithoutIdGoes",
            kKeepAll,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "BEGIN:STANDARD", "TZOFFSETTO:+0100",
                    "END:STANDARD", "END:VTIMEZONE", "BEGIN:VTIMEZONE", "X-A:1"})},
            {}},
        FilterCase{"UnclosedComponentsAreClosedAndStrayEndsGo",
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "END:VEVENT", "BEGIN:VEVENT", "BEGIN:VALARM",
                           "END:VTODO", "END:VEVENT", "BEGIN:VTODO", "BEGIN:", "BEGIN:X-A  ",
                           "END:x-a", "BEGIN:X-B", "END:VCALENDAR"}),
                    lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:1"})},
                   lines({"BEGIN:VEVENT", "BEGIN:VALARM", "END:VALARM", "END:VEVENT", "BEGIN:VTODO",
                          "BEGIN:X-A  ", "END:x-a", "BEGIN:X-B", "END:X-B", "END:VTODO",
                          "BEGIN:VEVENT", "UID:1-icp", "END:VEVENT"})},
        // A calendar cut off inside an item, with a second calendar behind it in the same file:
        // the cut item ends where the next calendar begins, and the second calendar's own lines
        // stay out of it.
        FilterCase{
            "CalendarBeginInsideAnItemClosesTheItem",
            kKeepAll,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:a", "BEGIN:VALARM", "BEGIN:VCALENDAR",
                    "VERSION:2.0", "PRODID:-//Other//EN", "X-WR-CALNAME:Other", "BEGIN:VEVENT",
                    "UID:b", "END:VEVENT", "END:VCALENDAR"})},
            lines({"BEGIN:VEVENT", "UID:a-icp", "BEGIN:VALARM", "END:VALARM", "END:VEVENT",
                   "BEGIN:VEVENT", "UID:b-icp", "END:VEVENT"})},
        // A fold of a BEGIN or END line would lengthen the component's name once unfolded.
        FilterCase{"FoldsOfComponentLinesGo",
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", " x", "UID:1", "BEGIN:VALARM", "\ty",
                           "END:VALARM", " z", "END:VEVENT", " x", "BEGIN:VTODO", "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "UID:1-icp", "BEGIN:VALARM", "END:VALARM", "END:VEVENT",
                          "BEGIN:VTODO", "END:VTODO"})},
        // Without notes an item keeps only what places it: whatever else a calendar program or
        // server adds, its own X- properties included, goes with its folds.
        FilterCase{
            "WithoutNotesOnlyWhatPlacesAnItemStays",
            kNoNotes,
            {},
            {lines({"BEGIN:VCALENDAR",
                    "BEGIN:VEVENT",
                    "UID:e",
                    "DTSTAMP:20261201T090000Z",
                    "CREATED:20261101T090000Z",
                    "LAST-MODIFIED:20261102T090000Z",
                    "SEQUENCE:2",
                    "DTSTART;TZID=Europe/Berlin:20261218T190000",
                    "DTEND;TZID=Europe/Berlin:20261218T200000",
                    "DURATION:PT1H",
                    "RRULE:FREQ=WEEKLY",
                    "RDATE:20261230T190000",
                    "EXDATE:20261225T190000",
                    "RECURRENCE-ID:20261218T190000",
                    "STATUS:CONFIRMED",
                    "TRANSP:OPAQUE",
                    "X-MICROSOFT-CDO-BUSYSTATUS:BUSY",
                    "SUMMARY:Board meeting",
                    "X-GOOGLE-CONFERENCE:https://meet.example.org/abc",
                    "X-MICROSOFT-SKYPETEAMSMEETINGURL:https://teams.example.org/",
                    " l/meetup-join",
                    "X-MICROSOFT-LOCATIONDISPLAYNAME:Board room 7",
                    "X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC",
                    "RESOURCES:Board room 7",
                    "CLASS:PUBLIC",
                    "CATEGORIES:Board",
                    "PRIORITY:1",
                    "DTSTARTX:1",
                    "BEGIN:VLOCATION",
                    "NAME:Room 1",
                    "END:VLOCATION",
                    "BEGIN:X-NESTED",
                    "DTSTART:20261218T190000",
                    "END:X-NESTED",
                    "END:VEVENT",
                    "BEGIN:VTODO",
                    "UID:t",
                    "DTSTART:20261201T090000",
                    "DUE:20261202T090000",
                    "COMPLETED:20261202T080000Z",
                    "PERCENT-COMPLETE:100",
                    "STATUS:COMPLETED",
                    "TRANSP:OPAQUE",
                    "DTEND:20261202T090000",
                    "X-MICROSOFT-CDO-BUSYSTATUS:BUSY",
                    "SUMMARY:Buy",
                    "CATEGORIES:Home",
                    "END:VTODO"})},
            lines({"BEGIN:VEVENT",
                   "UID:e-icp",
                   "DTSTAMP:20261201T090000Z",
                   "CREATED:20261101T090000Z",
                   "LAST-MODIFIED:20261102T090000Z",
                   "SEQUENCE:2",
                   "DTSTART;TZID=Europe/Berlin:20261218T190000",
                   "DTEND;TZID=Europe/Berlin:20261218T200000",
                   "DURATION:PT1H",
                   "RRULE:FREQ=WEEKLY",
                   "RDATE:20261230T190000",
                   "EXDATE:20261225T190000",
                   "RECURRENCE-ID:20261218T190000",
                   "STATUS:CONFIRMED",
                   "TRANSP:OPAQUE",
                   "X-MICROSOFT-CDO-BUSYSTATUS:BUSY",
                   "SUMMARY:Board meeting",
                   "END:VEVENT",
                   "BEGIN:VTODO",
                   "UID:t-icp",
                   "DTSTART:20261201T090000",
                   "DUE:20261202T090000",
                   "COMPLETED:20261202T080000Z",
                   "PERCENT-COMPLETE:100",
                   "STATUS:COMPLETED",
                   "SUMMARY:Buy",
                   "END:VTODO"}),
            {u"deleting X-GOOGLE-CONFERENCE:https://mee"_s,
             u"deleting X-MICROSOFT-SKYPETEAMSMEETINGUR"_s, u"continuation"_s,
             u"deleting X-MICROSOFT-LOCATIONDISPLAYNAME"_s,
             u"deleting X-APPLE-TRAVEL-ADVISORY-BEHAVIO"_s, u"deleting RESOURCES:Board room 7"_s,
             u"deleting CLASS:PUBLIC"_s, u"deleting CATEGORIES:Board"_s, u"deleting PRIORITY:1"_s,
             u"deleting DTSTARTX:1"_s, u"deleting BEGIN:VLOCATION"_s, u"deleting BEGIN:X-NESTED"_s,
             u"deleting TRANSP:OPAQUE"_s, u"deleting DTEND:20261202T090000"_s,
             u"deleting X-MICROSOFT-CDO-BUSYSTATUS:BUSY"_s, u"deleting CATEGORIES:Home"_s}},
        // A journal is all notes; components of unknown kinds may be anything, so they go unless
        // everything is published.
        FilterCase{"JournalsNeedNotesAndToDosUnknownComponentsNeedEverything",
                   kNoSubjects,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VJOURNAL", "UID:j", "DESCRIPTION:Diary",
                           "END:VJOURNAL", "BEGIN:VFREEBUSY", "FREEBUSY:20261201T090000Z/PT1H",
                           "END:VFREEBUSY", "BEGIN:X-THING", "X-A:1", "END:X-THING"})},
                   lines({"BEGIN:VJOURNAL", "UID:j-icp", "DESCRIPTION:Diary", "END:VJOURNAL"}),
                   {u"deleting BEGIN:VFREEBUSY"_s, u"deleting BEGIN:X-THING"_s}},
        FilterCase{
            "JournalsGoWithTheNotes",
            kNoNotes,
            {},
            {lines({"BEGIN:VCALENDAR", "BEGIN:VJOURNAL", "UID:j", "DTSTART:20261201",
                    "SUMMARY:Diary", "END:VJOURNAL", "BEGIN:VEVENT", "UID:e", "END:VEVENT"})},
            lines({"BEGIN:VEVENT", "UID:e-icp", "END:VEVENT"}),
            {u"deleting BEGIN:VJOURNAL"_s}},
        FilterCase{"JournalsGoWithTheToDos",
                   kNoToDos,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VJOURNAL", "UID:j", "END:VJOURNAL"})},
                   {},
                   {u"deleting BEGIN:VJOURNAL"_s}},
        FilterCase{"EverythingKeptKeepsEveryComponent",
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VJOURNAL", "UID:j", "DESCRIPTION:Diary",
                           "END:VJOURNAL", "BEGIN:X-THING", "X-A:1", "BEGIN:X-IN", "END:X-IN",
                           "END:X-THING"})},
                   lines({"BEGIN:VJOURNAL", "UID:j-icp", "DESCRIPTION:Diary", "END:VJOURNAL",
                          "BEGIN:X-THING", "X-A:1", "BEGIN:X-IN", "END:X-IN", "END:X-THING"})},
        // Busy keeps the times alone, whatever the other bits say, and titles every event and
        // to-do with the busy text, after the prefix.
        FilterCase{"BusyItemsShowTheirTimesUnderTheBusyText",
                   kBusy | kKeepAll | kPrefix,
                   "W: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:e", "SUMMARY:Secret", " meeting",
                           "DTSTART:20261218T190000Z", "DESCRIPTION:x", "CATEGORIES:Work",
                           "BEGIN:VALARM", "END:VALARM", "END:VEVENT", "BEGIN:VTODO",
                           "DUE:20261218", "END:VTODO", "BEGIN:VJOURNAL", "END:VJOURNAL"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:W: Busy\\, away", "UID:e-icp",
                          "DTSTART:20261218T190000Z", "END:VEVENT", "BEGIN:VTODO",
                          "SUMMARY:W: Busy\\, away", "DUE:20261218", "END:VTODO"}),
                   {u"deleting SUMMARY:Secret"_s, u"continuation"_s, u"deleting DESCRIPTION:x"_s,
                    u"deleting CATEGORIES:Work"_s, u"deleting BEGIN:VALARM"_s,
                    u"deleting BEGIN:VJOURNAL"_s}},
        // An item its owner marked private goes out as busy time whatever the calendar's level,
        // wherever its class comes; so does one of a class unknown here. The class of a
        // component inside an item is not the item's.
        FilterCase{"PrivateItemsShowAsBusyTimes",
                   kKeepAll | kPrefix,
                   "W: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT",        "UID:p",
                           "SUMMARY:Doctor",  "DESCRIPTION:results", "DTSTART:20261218T090000Z",
                           "class:private",   "END:VEVENT",          "BEGIN:VTODO",
                           "SUMMARY:Gift",    "CLASS:CONFIDENTIAL",  "END:VTODO",
                           "BEGIN:VEVENT",    "SUMMARY:Secret",      "CLASS:X-SECRET",
                           "END:VEVENT",      "BEGIN:VJOURNAL",      "DESCRIPTION:Diary",
                           "CLASS:PRIVATE",   "END:VJOURNAL",        "BEGIN:VEVENT",
                           "SUMMARY:Lunch",   "CLASS:PUBLIC",        "BEGIN:VALARM",
                           "CLASS:PRIVATE",   "END:VALARM",          "END:VEVENT"})},
                   lines({"BEGIN:VEVENT", "SUMMARY:W: Busy\\, away", "UID:p-icp",
                          "DTSTART:20261218T090000Z", "END:VEVENT", "BEGIN:VTODO",
                          "SUMMARY:W: Busy\\, away", "END:VTODO", "BEGIN:VEVENT",
                          "SUMMARY:W: Busy\\, away", "END:VEVENT", "BEGIN:VEVENT",
                          "SUMMARY:W: Lunch", "CLASS:PUBLIC", "BEGIN:VALARM", "CLASS:PRIVATE",
                          "END:VALARM", "END:VEVENT"}),
                   {u"deleting SUMMARY:Doctor"_s, u"deleting DESCRIPTION:results"_s,
                    u"deleting class:private"_s, u"deleting SUMMARY:Gift"_s,
                    u"deleting CLASS:CONFIDENTIAL"_s, u"deleting SUMMARY:Secret"_s,
                    u"deleting CLASS:X-SECRET"_s, u"deleting BEGIN:VJOURNAL"_s}},
        FilterCase{"PrivateItemsCanBeLeftOut",
                   kNoNotes | kOmitPrivate,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:p", "SUMMARY:Doctor",
                           "BEGIN:VALARM", "END:VALARM", "CLASS:CONFIDENTIAL", "END:VEVENT",
                           "BEGIN:VEVENT", "UID:q", "SUMMARY:Lunch", "END:VEVENT", "BEGIN:VTODO",
                           "CLASS:PRIVATE", "BEGIN:VCALENDAR", "BEGIN:VTODO", "UID:t",
                           "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "UID:q-icp", "SUMMARY:Lunch", "END:VEVENT", "BEGIN:VTODO",
                          "UID:t-icp", "END:VTODO"}),
                   {u"deleting BEGIN:VEVENT"_s, u"deleting BEGIN:VTODO"_s}},
        FilterCase{"BlankLinesVanishAndABlankAfterADeletionIsItsRest",
                   kNoNotes,
                   {},
                   {lines({"BEGIN:VCALENDAR", "", "BEGIN:VEVENT", "DESCRIPTION:x", " ", "",
                           "SEQUENCE:1", " ", "END:VEVENT", ""})},
                   lines({"BEGIN:VEVENT", "SEQUENCE:1", " ", "END:VEVENT"}),
                   {u"deleting DESCRIPTION:x"_s, u"continuation"_s}},
        FilterCase{"PropertyNamesIgnoreLetterCase",
                   kNoNotes | kPrefix,
                   "P ",
                   {lines({"BEGIN:VCALENDAR", "begin:vevent", "summary:lunch", "Description:x",
                           "Uid:u", "end:vevent"})},
                   lines({"begin:vevent", "SUMMARY:P lunch", "Uid:u-icp", "end:vevent"}),
                   {u"deleting Description:x"_s}},
        FilterCase{"RemovedToDosGoWhole",
                   kNoToDos | kPrefix,
                   "P ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VTODO", "UID:t", "SUMMARY:Buy", " more",
                           "BEGIN:VALARM", "END:VALARM", "END:VTODO", "BEGIN:VEVENT", "UID:e",
                           "END:VEVENT", "BEGIN:VTODO", "UID:unclosed"})},
                   lines({"BEGIN:VEVENT", "UID:e-icp", "END:VEVENT"})},
        FilterCase{"EveryLineEndEndsALine",
                   kKeepAll,
                   {},
                   {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\rX-A:1\nX-B:2\r\n\r\n\rX-C:3\n\rEND:VEVENT",
                    "BEGIN:VCALENDAR\rBEGIN:VTODO\rX-D:4\r"},
                   lines({"BEGIN:VEVENT", "X-A:1", "X-B:2", "X-C:3", "END:VEVENT", "BEGIN:VTODO",
                          "X-D:4", "END:VTODO"})},
        FilterCase{"BytesPassUnchanged",
                   kKeepAll | kPrefix,
                   "\xc3\x84rbeit: ",
                   {bytes("BEGIN:VCALENDAR\nBEGIN:VEVENT\nX-NUL:a\0b\nX-BAD:\xff\xfe\xc3\x28\n"
                          "X-LATIN:caf\xe9\nSUMMARY:\xe9t\xe9\0!\nEND:VEVENT\n")},
                   bytes("BEGIN:VEVENT\nX-NUL:a\0b\nX-BAD:\xff\xfe\xc3\x28\nX-LATIN:caf\xe9\n"
                         "SUMMARY:\xc3\x84rbeit: \xe9t\xe9\0!\nEND:VEVENT\n")},
        FilterCase{"LinesAfterTheCalendarEndAreStillRead",
                   kKeepAll,
                   {},
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "END:VCALENDAR", "BEGIN:VTODO",
                           "END:VTODO", "END:VCALENDAR"}),
                    "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
                   lines({"BEGIN:VEVENT", "END:VEVENT", "BEGIN:VTODO", "END:VTODO"}),
                   {u"end before eof"_s}},
        FilterCase{"FileWithoutCalendarBeginIsFilteredFromItsFirstLine",
                   kNoNotes,
                   {},
                   {lines({"BEGIN:VEVENT", "UID:1", "DESCRIPTION:secret", " more", "END:VEVENT"}),
                    lines({"X-WR-CALNAME:Home", "X-A:1"}),
                    lines({"END:VCALENDAR", "BEGIN:VTODO", "END:VTODO"})},
                   lines({"BEGIN:VEVENT", "UID:1-icp", "END:VEVENT", "BEGIN:VTODO", "END:VTODO"}),
                   {u"missing BEGIN:VEVENT"_s, u"deleting DESCRIPTION:secret"_s, u"continuation"_s,
                    u"missing X-WR-CALNAME:Home"_s, u"missing END:VCALENDAR"_s,
                    u"end before eof"_s}},
        FilterCase{"ByteOrderMarkAndBlankLinesOpenAFile",
                   kKeepAll,
                   {},
                   {"\xef\xbb\xbf\r\n\nbegin:vcalendar\r\nBEGIN:X-A\r\nEND:X-A\r\n",
                    "\xef\xbb\xbf"
                    "BEGIN:VCALENDAR\nBEGIN:X-B\nEND:X-B",
                    "\n\n", "",
                    "\xef\xbb\xbf"
                    "BEGIN:X-C\n"},
                   lines({"BEGIN:X-A", "END:X-A", "BEGIN:X-B", "END:X-B", "BEGIN:X-C", "END:X-C"}),
                   {u"missing BEGIN:X-C"_s}},
        FilterCase{"LongLinesStreamThrough",
                   kNoNotes | kPrefix,
                   "P: ",
                   {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "SEQUENCE;X-P=" + kLongText + ":1",
                           "SUMMARY;X-PARAM=" + kLongText + ":Lunch " + kLongText,
                           "UID:" + kLongText, "DESCRIPTION:" + kLongText, " " + kLongText,
                           "DTSTART;TZID=Zone/" + kLongText + ":20080101T090000", "END:VEVENT"}) +
                    zone("Zone/" + kLongText) + zone("Zone/" + kLongText) +
                    lines({"BEGIN:VTIMEZONE", "X-LONG:" + kLongText, "TZID:Zone/", " " + kLongText,
                           "END:VTIMEZONE"})},
                   lines({"BEGIN:VEVENT", "SEQUENCE;X-P=" + kLongText + ":1",
                          "SUMMARY:P: Lunch " + kLongText, "UID:" + kLongText + "-icp",
                          "DTSTART;TZID=Zone/" + kLongText + ":20080101T090000", "END:VEVENT"}) +
                       zone("Zone/" + kLongText),
                   {u"deleting DESCRIPTION:"_s + QString(kNoticeShown - 21, u'x'),
                    u"continuation"_s}}),
    [](const ::testing::TestParamInfo<FilterCase>& row) { return std::string(row.param.name); });

// A zone definition is held back only until its TZID is known; one that brings none within a
// megabyte is passed on as it is, so memory stays bounded whatever the source holds.
TEST(LineRulesZones, OverlongZoneDefinitionIsWrittenUnheld)
{
    // As long as the limit itself, so the X-BIG line with its name already exceeds what the filter
    // will hold.
    const QByteArray big(LineFilter::kMaxHeldZone, 'z');
    // TZID:A comes after the bulk, when the definition has already been released. The small zone
    // at the end has the same id and would be dropped as a repeat if the filter had noted A from
    // the large one.
    const QByteArray source = lines({"BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "X-BIG:" + big,
                                     "X-MORE:1", "TZID:A", "END:VTIMEZONE"}) +
                              zone("A");
    const FilterRun run = runFilter(kKeepAll, {}, {source}, LineReader::kDefaultCapacity);
    // Both definitions are expected, so a zone passed on unheld does not count as defined. A plain
    // truth check is used because a failing EXPECT_EQ would print the whole of these large texts.
    EXPECT_TRUE(run.output ==
                lines({"BEGIN:VTIMEZONE", "X-BIG:" + big, "X-MORE:1", "TZID:A", "END:VTIMEZONE"}) +
                    zone("A"));
}

// The diagnostic shows a long deleted line by its first bytes only.
TEST(LineRulesNotices, LongDeletedLineIsReportedByItsStart)
{
    // The deleted line has 12 + 200 = 212 bytes and the buffer 64, so it arrives in several parts.
    // The source also ends without END lines, which must not raise a notice.
    const FilterRun run = runFilter(
        kNoNotes, {},
        {lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "DESCRIPTION:" + QByteArray(200, 'n')})}, 64);
    // Exactly one notice: the streamed rest of the line must not be reported again. The assertion
    // stops the test here on a mismatch, because first() below needs a list that is not empty.
    ASSERT_EQ(run.notices.size(), 1);
    // The reported text is one full buffer: 12 bytes of "DESCRIPTION:" and 64 - 12 = 52 of the
    // value. The word "deleting " is added by runFilter and is not part of the 64.
    EXPECT_EQ(run.notices.first(), u"deleting DESCRIPTION:"_s + QString(64 - 12, u'n'));
}

TEST(LineReaderCounts, CountsTheLinesTakenAsContent)
{
    // An opening BEGIN:VCALENDAR line is not counted, nor are the blank lines or byte order mark
    // before it, but any other first line is: "BEGIN:VEVENT\nA" gives 2. Once the calendar has
    // begun, a blank line counts too, so the last row gives 3 for A, B and the empty line. A line
    // end closing the last line adds nothing, and a last line without one still counts. An empty
    // file gives -1, which sets it apart from a file of blank lines with 0.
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
        // Comparing with a list of one element also checks that a single file yields a single
        // count. At 64 bytes the rows with kLongText span several buffers and must still count as
        // one line.
        EXPECT_EQ(runFilter(kKeepAll, {}, {text}, 64).counts, QList<qint64>{count});
    }
}

// An item too large to hold back keeps the decision its first part allows: private items stay
// busy times to their end.
TEST(LineRulesPrivate, PrivateItemLargerThanAnyHoldStaysBusy)
{
    // The item holds this text twice, so it is more than double the limit and cannot be kept back
    // until its END line.
    const QByteArray big(LineFilter::kMaxHeldItem, 'b');
    // CLASS:PRIVATE stands before the bulk, so the item is known to be private when the limit is
    // reached. SUMMARY:Doctor comes long after that point and must still be dropped. The second
    // event shows that the busy state ends with the item.
    const QByteArray source =
        lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:p", "CLASS:PRIVATE", "X-DATA:" + big,
               "DESCRIPTION:" + big, "SUMMARY:Doctor", "DTSTART:20261218T090000Z", "END:VEVENT",
               "BEGIN:VEVENT", "UID:q", "SUMMARY:Lunch", "END:VEVENT"});
    const FilterRun run = runFilter(kKeepAll, {}, {source}, LineReader::kDefaultCapacity);
    // Of the first event only UID and DTSTART survive, under a title placed directly after
    // BEGIN:VEVENT. Both large lines are gone, so the expected text is short.
    EXPECT_EQ(
        run.output.toStdString(),
        lines({"BEGIN:VEVENT", "SUMMARY:Busy\\, away", "UID:p-icp", "DTSTART:20261218T090000Z",
               "END:VEVENT", "BEGIN:VEVENT", "UID:q-icp", "SUMMARY:Lunch", "END:VEVENT"})
            .toStdString());
}

// One line far larger than any buffer, as an inlined attachment or picture can be.
TEST(LineRulesLongLine, TenMegabyteLinesKeepOrLoseTheirWholeText)
{
    // Each place where a long text matters gets one line: a parameter before the colon in RDATE,
    // the value of a deleted DESCRIPTION, and a UID whose suffix can only be written once ten
    // megabytes have gone by. "RDATE;X-DATA=" is 13 bytes, so its colon comes after 10485773
    // bytes.
    const QByteArray big(10 * 1024 * 1024, 'b');
    const QByteArray source =
        lines({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "RDATE;X-DATA=" + big + ":20260101",
               "DESCRIPTION:" + big, "UID:" + big, "END:VEVENT"});
    const FilterRun run = runFilter(kNoNotes, {}, {source}, LineReader::kDefaultCapacity);
    // The output is about 20 MB, so the texts are compared inside EXPECT_TRUE, which does not
    // print them when they differ.
    EXPECT_TRUE(run.output == lines({"BEGIN:VEVENT", "RDATE;X-DATA=" + big + ":20260101",
                                     "UID:" + big + "-icp", "END:VEVENT"}));
    // Six lines go in and the opening BEGIN:VCALENDAR is not counted, which leaves 5. The deleted
    // DESCRIPTION is among them: the count tells what was read, not what was written.
    EXPECT_EQ(run.counts, QList<qint64>{5});
}

} // namespace
