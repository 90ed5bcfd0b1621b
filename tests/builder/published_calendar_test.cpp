// What subscribers get, read by calendar parsers that know nothing of this program: every store
// layout, every combination of a calendar's options, the program's own small calendars and the
// sample store.
#include "assembly_fixture.h"
#include "builder/line_filter.h"
#include "calendar_check.h"

#include <QDirIterator>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

namespace {

// Gone with the notes; places, people and links also go with the subjects.
const QStringList kNotes = {u"DESCRIPTION"_s, u"X-ALT-DESC"_s, u"COMMENT"_s};
// Event h1 in kHome carries each of these ten, so the check in expectPublishedRules() that they
// are absent has something to find. A name added here should be added to h1 too, or its row proves
// nothing with the program's own calendars.
const QStringList kDetails = {u"LOCATION"_s,   u"GEO"_s,      u"X-APPLE-STRUCTURED-LOCATION"_s,
                              u"URL"_s,        u"ATTACH"_s,   u"IMAGE"_s,
                              u"CONFERENCE"_s, u"ATTENDEE"_s, u"ORGANIZER"_s,
                              u"CONTACT"_s};

// None of these lines may reach the published file as they stand: the header is compared whole, so
// the description, the colour or a second X-WR-CALNAME would show up as a difference. The
// description is folded: the first blank of its second line marks the continuation and the second
// belongs to the text, so dropping the property means dropping both lines.
const QByteArray kCalendarLines = "VERSION:2.0\r\n"
                                  "PRODID:-//Test//Source//EN\r\n"
                                  "CALSCALE:GREGORIAN\r\n"
                                  "METHOD:PUBLISH\r\n"
                                  "X-WR-CALNAME:Source\r\n"
                                  "X-WR-TIMEZONE:Europe/Berlin\r\n"
                                  "X-WR-CALDESC:Private calendar of the family, with\r\n"
                                  "  its own notes\r\n"
                                  "X-WR-RELCALID:5B8D4F3A-1\r\n"
                                  "X-APPLE-CALENDAR-COLOR:#F57802\r\n";

// Both Home and Work bring this zone, so the published file has to merge equal zones into one.
// With one file per calendar it arrives twice; with one file per item it arrives six times, once
// for each of the three components of both calendars.
const QByteArray kBerlin = "BEGIN:VTIMEZONE\r\n"
                           "TZID:Europe/Berlin\r\n"
                           "BEGIN:DAYLIGHT\r\n"
                           "TZOFFSETFROM:+0100\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                           "DTSTART:19810329T020000\r\n"
                           "TZNAME:CEST\r\n"
                           "TZOFFSETTO:+0200\r\n"
                           "END:DAYLIGHT\r\n"
                           "BEGIN:STANDARD\r\n"
                           "TZOFFSETFROM:+0200\r\n"
                           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                           "DTSTART:19961027T030000\r\n"
                           "TZNAME:CET\r\n"
                           "TZOFFSETTO:+0100\r\n"
                           "END:STANDARD\r\n"
                           "END:VTIMEZONE\r\n";
// Only Work brings this zone and only w1 refers to it. It has just the standard half, which covers
// w1 in December.
const QByteArray kNewYork = "BEGIN:VTIMEZONE\r\n"
                            "TZID:America/New_York\r\n"
                            "BEGIN:STANDARD\r\n"
                            "TZOFFSETFROM:-0400\r\n"
                            "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
                            "DTSTART:20071104T020000\r\n"
                            "TZNAME:EST\r\n"
                            "TZOFFSETTO:-0500\r\n"
                            "END:STANDARD\r\n"
                            "END:VTIMEZONE\r\n";

// Each component as the calendar program stores it, with everything private it can carry.
const QList<QByteArray> kHome = {
    "BEGIN:VEVENT\r\nUID:h1\r\nDTSTAMP:20261201T090000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20261218T190000\r\nDTEND;TZID=Europe/Berlin:20261218T213000\r\n"
    "SUMMARY:Dinner with Ann\r\nDESCRIPTION:Bring the cake\\, and the candles for the\r\n"
    "  table\r\nX-ALT-DESC;FMTTYPE=text/html:<p>Bring the cake</p>\r\nCOMMENT:Ann's idea\r\n"
    "LOCATION:Ann's flat\r\nGEO:52.5;13.4\r\n"
    "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-ADDRESS=Main Street 1\\\\n10115 Berlin;X-TITLE=\r\n"
    " Ann's flat:geo:52.5,13.4\r\nURL;VALUE=URI:http://example.org/dinner\r\n"
    "ATTACH:http://example.org/menu.pdf\r\nIMAGE;VALUE=URI:http://example.org/cake.png\r\n"
    "CONFERENCE;VALUE=URI:https://example.org/meet\r\nATTENDEE;CN=Ann:mailto:ann@example.org\r\n"
    "ORGANIZER;CN=Bob:mailto:bob@example.org\r\nCONTACT:Ann\\, +49 30 1234\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Dinner with Ann\r\nTRIGGER:-PT30M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n",
    "BEGIN:VEVENT\r\nUID:h2\r\nDTSTAMP:20261201T090000Z\r\nDTSTART;VALUE=DATE:20261224\r\n"
    "DTEND;VALUE=DATE:20261225\r\nSUMMARY:Christmas Eve\r\nEND:VEVENT\r\n",
    "BEGIN:VTODO\r\nUID:t1\r\nDTSTAMP:20261201T090000Z\r\nSUMMARY:Buy the cake\r\n"
    "DESCRIPTION:Chocolate\r\nLOCATION:Baker's\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
    "DESCRIPTION:Buy the cake\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\nEND:VTODO\r\n"};
// No component here has an alarm, so the alarm counts in kStores come from kHome alone: one in
// event h1 and one in to-do t1. Event w2 gives a DURATION in place of a DTEND and uses the Berlin
// zone, which is why Work needs both zones.
const QList<QByteArray> kWork = {
    "BEGIN:VEVENT\r\nUID:w1\r\nDTSTAMP:20261201T090000Z\r\n"
    "DTSTART;TZID=America/New_York:20261215T100000\r\n"
    "DTEND;TZID=America/New_York:20261215T110000\r\nSUMMARY:Call\\, New York\r\n"
    "ORGANIZER:mailto:boss@example.org\r\nATTENDEE:mailto:me@example.org\r\n"
    "DESCRIPTION:Figures of the\r\n  quarter\r\nEND:VEVENT\r\n",
    "BEGIN:VEVENT\r\nUID:w2\r\nDTSTAMP:20261201T090000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20261217T140000\r\nDURATION:PT1H\r\nSUMMARY:Review\r\n"
    "X-ALT-DESC;FMTTYPE=text/html:<b>private</b>\r\nEND:VEVENT\r\n",
    "BEGIN:VTODO\r\nUID:t2\r\nDTSTAMP:20261201T090000Z\r\nSUMMARY:Report\r\nEND:VTODO\r\n"};

// One file holding the calendar, or one file per component, each with the zones of its calendar:
// the calendar program writes every event file whole.
QList<QByteArray> calendarFiles(bool perItem, const QByteArray& zones,
                                const QList<QByteArray>& components)
{
    // Zones stand before the components, and every file repeats the calendar's lines and zones in
    // full. For kHome the result is one file with three components, or three files with one
    // component each.
    const QByteArray open = "BEGIN:VCALENDAR\r\n" + kCalendarLines + zones;
    const QByteArray close = "END:VCALENDAR\r\n";
    if (!perItem)
        return {open + components.join() + close};
    QList<QByteArray> files;
    for (const QByteArray& component : components)
        files << open + component + close;
    return files;
}

// What the test expects of one published event. The uid finds it in a report, the title picks its
// prefix from kPrefixes, and the summary is the decoded text: "Call\, New York" in kWork stands
// here as "Call, New York".
struct SourceEvent
{
    QString uid; // as published
    QString title;
    QString summary;
};

// One row of the store table: how to build a store and what must come out of it. The counts are
// those with nothing removed; the test works out from the options what is left of them.
struct StoreCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only, as GoogleTest demands.
    const char* name;
    const char* layout;
    // Fills the store and says which calendars it holds; the prefixes are chosen by the test.
    std::function<void(AssemblyTest&)> fill;
    QList<SourceEvent> events;
    qsizetype toDos;
    QStringList zones;
    qsizetype alarms; // with subjects and notes kept; the to-dos' among them
    qsizetype toDoAlarms;
};

// The same six components go into the store in either form, which is why the three rows that use
// this function can share their expected values. The layout must be set before the call, since it
// decides how the files are split.
void fillOwnCalendars(AssemblyTest& test)
{
    const bool perItem = test.layout() == u"Leopard"_s;
    test.addCalendar(u"Home"_s, calendarFiles(perItem, kBerlin, kHome));
    test.addCalendar(u"Work"_s, calendarFiles(perItem, kBerlin + kNewYork, kWork));
}

// Must stay above kStores: objects at namespace scope in one file are initialised from top to
// bottom, and the table copies this list while it is being built.
const QList<SourceEvent> kOwnEvents = {{u"h1-icp"_s, u"Home"_s, u"Dinner with Ann"_s},
                                       {u"h2-icp"_s, u"Home"_s, u"Christmas Eve"_s},
                                       {u"w1-icp"_s, u"Work"_s, u"Call, New York"_s},
                                       {u"w2-icp"_s, u"Work"_s, u"Review"_s}};

const QList<StoreCase> kStores = {
    {"OwnCalendarsOneFileEach",
     "Tiger",
     fillOwnCalendars,
     kOwnEvents,
     2,
     {u"Europe/Berlin"_s, u"America/New_York"_s},
     2,
     1},
    {"OwnCalendarsAsFiles",
     "Panther",
     fillOwnCalendars,
     kOwnEvents,
     2,
     {u"Europe/Berlin"_s, u"America/New_York"_s},
     2,
     1},
    {"OwnCalendarsOneFilePerItem",
     "Leopard",
     fillOwnCalendars,
     kOwnEvents,
     2,
     {u"Europe/Berlin"_s, u"America/New_York"_s},
     2,
     1},
    {"SampleStore",
     "Leopard",
     [](AssemblyTest& test) {
         // Points the store at the project's sample folder instead of adding calendars. The four
         // events below repeat what that folder holds, so a change to its events must be made here
         // as well.
         test.store.g_theUsersCalFolder = QStringLiteral(DIZERUD_SOURCE_DIR) + u"/sample/store"_s;
     },
     {{u"home-1-icp"_s, u"Home"_s, u"Dinner with Ann"_s},
      {u"home-2-icp"_s, u"Home"_s, u"Piano lesson"_s},
      {u"work-1-icp"_s, u"Work"_s, u"Team meeting"_s},
      {u"work-2-icp"_s, u"Work"_s, u"Release review"_s}},
     0,
     {},
     0,
     0},
};

// GoogleTest finds this by the type's namespace and uses it when it prints a test's parameter; a
// plain struct without it would be printed as raw bytes.
void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

// Work's prefix has a comma and a semicolon, which iCalendar text must escape, and both end in a
// blank. With the prefix on, w2 has to read "Work, Inc; Review" once a parser has decoded it.
const std::map<QString, QString> kPrefixes = {{u"Home"_s, u"Home: "_s},
                                              {u"Work"_s, u"Work, Inc; "_s}};

// Turns the map into one line in key order, so that two maps compare as text and a failure shows
// both in full. A key that occurs twice is listed twice, so a repeated header line is seen as
// well.
QString describe(const QMultiMap<QString, QString>& map)
{
    QStringList items;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        items << it.key() + u'=' + it.value();
    return items.join(u" | "_s);
}

// Publishes one configuration of calendars with the same options, and reads the result with every
// installed parser.
class PublishedCalendar : public AssemblyTest
{
protected:
    // Both switches of the configuration take both values across the option rows.
    void publish(const QString& titles, int bits)
    {
        // The options and both switches are kept in the fixture because expectPublishedRules() and
        // the tests derive their expectations from them; publish() has to run first.
        options = SourceOptions::fromBits(bits);
        // Dividing by 3 and by 2 gives all four pairs of switches within the sixteen rows: 0 is no
        // TODAY event and automatic, 1 is TODAY and not automatic, 2 is both, 3 is neither.
        today = bits % 3 != 0;
        automatic = bits % 2 == 0;
        // Titles are separated by blanks, so a calendar title must not contain one. "Home Work"
        // selects two calendars, each with the same bits.
        std::map<QString, int> selection;
        for (const QString& title : titles.split(u' '))
            selection[title] = bits;
        configure(name, selection, today, automatic);
        ASSERT_TRUE(assemble(name));
    }

    // What one parser read; nullopt with a failure recorded when it could not be run.
    std::optional<CalendarReport> read(const CalendarParser& parser, const QString& path)
    {
        QString failure;
        std::optional<CalendarReport> report = readCalendar(parser, path, &failure);
        // ASSERT macros return nothing and so cannot be used in a function with a result. The
        // failure is only recorded here, and callers must check the optional before they read from
        // it.
        if (!report)
            ADD_FAILURE() << failure.toStdString();
        return report;
    }

    // What holds for every published calendar, whatever its sources bring: the program's header
    // alone, each zone once, a valid TODAY event, nothing the options drop.
    void expectPublishedRules(const CalendarReport& report) const
    {
        // Seconds since the start of 1904, counted in the local date and time of startedAt, with
        // milliseconds cut off. Midnight on 13 December 2026 is 44907 days, or 3879964800 seconds,
        // which is more than a signed 32-bit number holds; daysTo() gives 64 bits, so the product
        // fits.
        const qint64 published = QDate(1904, 1, 1).daysTo(startedAt.date()) * 86400 +
                                 startedAt.time().msecsSinceStartOfDay() / 1000;
        const QString refresh = automatic ? u"PT1H"_s : u"P1D"_s;
        // The complete header, not a selection: a missing line, an extra one or one carried over
        // from a source calendar all make the comparison fail. A new header line in the program
        // needs an entry here.
        const QMultiMap<QString, QString> header = {
            {u"VERSION"_s, u"2.0"_s},
            {u"PRODID"_s, u"-//Zozuror, LLC//Dizerud " DIZERUD_SHORT_VERSION "//EN"_s},
            {u"X-VT-PUBDATE"_s, QString::number(published)},
            {u"METHOD"_s, u"PUBLISH"_s},
            {u"CALSCALE"_s, u"GREGORIAN"_s},
            {u"X-WR-CALNAME"_s, name},
            {u"X-WR-TIMEZONE"_s, zone},
            {u"REFRESH-INTERVAL"_s, refresh},
            {u"X-PUBLISHED-TTL"_s, refresh}};
        EXPECT_EQ(describe(report.calendar).toStdString(), describe(header).toStdString());

        // A set drops duplicates, so a zone listed twice makes it smaller than the list: Berlin,
        // Berlin and New York give 2 against 3.
        EXPECT_EQ(QSet<QString>(report.zones.cbegin(), report.zones.cend()).size(),
                  report.zones.size())
            << report.zones.join(u", "_s).toStdString();

        // The event is known by its subject alone, so the sources must not have an event called
        // exactly TODAY. The end is the day after the start because the end date of an all-day
        // event is exclusive.
        qsizetype todays = 0;
        for (const CalendarReport::Event& event : report.events) {
            if (event.summary != u"TODAY"_s)
                continue;
            ++todays;
            EXPECT_EQ(event.start, u"date:20261213"_s);
            EXPECT_EQ(event.end, u"date:20261214"_s);
            EXPECT_EQ(event.stamp,
                      u"utc:"_s + startedAt.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s));
        }
        EXPECT_EQ(todays, today ? 1 : 0);

        // Removing the notes takes the details along, whatever the subjects option says. With only
        // the subjects removed the details must be gone, while the notes are not checked. With
        // neither, the list is empty and the loop does nothing.
        const QStringList dropped = options.removeNotes      ? kNotes + kDetails
                                    : options.removeSubjects ? kDetails
                                                             : QStringList();
        for (const QString& property : dropped)
            EXPECT_FALSE(report.properties.contains(property)) << property.toStdString();
        // Either option must take the alarms out too: an alarm has a text of its own, and in h1 it
        // repeats the subject word for word.
        if (options.removeNotes || options.removeSubjects) {
            EXPECT_FALSE(report.nested.contains(u"VALARM"_s));
        }
    }

    // Comma and semicolon must be escaped in the header and the umlaut takes two bytes in UTF-8.
    // The name is compared with the decoded X-WR-CALNAME, so it has to survive the whole way there
    // and back.
    const QString name = u"Family, friends; \u00c4"_s;
    SourceOptions options;
    bool today = false;
    bool automatic = false;
};

using Row = std::tuple<StoreCase, int>;

class PublishedCalendarTest : public PublishedCalendar, public ::testing::WithParamInterface<Row>
{
protected:
    // The layout is set while the fixture is built, so it is in place before the test body calls
    // the row's fill function, which may ask for it.
    PublishedCalendarTest() { store.g_sysVersion = QString::fromLatin1(storeCase().layout); }

    const StoreCase& storeCase() const { return std::get<0>(GetParam()); }
    int bits() const { return std::get<1>(GetParam()); }
};

TEST_P(PublishedCalendarTest, ReadsAsOneValidCalendar)
{
    const StoreCase& c = storeCase();
    // Prefixes are set in every row, also where the options do not ask for them; those rows show
    // that a stored prefix stays out of the subject unless addCalName is on.
    for (const auto& [title, prefix] : kPrefixes)
        prefixes->set(title, prefix);
    c.fill(*this);
    publish(u"Home Work"_s, bits());

    const QList<CalendarParser> parsers = installedCalendarParsers();
    if (parsers.isEmpty())
        GTEST_SKIP() << "no calendar parser installed: "
                     << expectedCalendarParsers().join(u", "_s).toStdString();
    for (const CalendarParser& parser : parsers) {
        SCOPED_TRACE(parser.name.toStdString());
        const std::optional<CalendarReport> report = read(parser, outputPath(name));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->errors.join(u'\n').toStdString(), "");
        expectPublishedRules(*report);

        EXPECT_EQ(report->count(u"VEVENT"_s), c.events.size() + (today ? 1 : 0));
        EXPECT_EQ(report->count(u"VTODO"_s), options.removeToDos ? 0 : c.toDos);
        // Counts every component at the top level, so one of another kind would break the sum.
        // With TODAY on and the to-dos kept, the own calendars give 5 events, 2 to-dos and 2
        // zones, 9 in all.
        EXPECT_EQ(report->components.size(),
                  report->count(u"VEVENT"_s) + report->count(u"VTODO"_s) + report->zones.size());
        // The order of the zones is not part of the expectation, so both lists are sorted: the
        // table names Berlin first, but sorting puts America/New_York ahead of it.
        QStringList zones = report->zones;
        zones.sort();
        QStringList expectedZones = c.zones;
        expectedZones.sort();
        EXPECT_EQ(zones, expectedZones);

        for (const CalendarReport::Event& event : report->events) {
            if (event.summary == u"TODAY"_s)
                continue;
            const auto source =
                std::find_if(c.events.cbegin(), c.events.cend(),
                             [&](const SourceEvent& e) { return e.uid == event.uid; });
            // A fatal check, since the iterator is dereferenced next. It also catches an event
            // that was published with a uid the table does not know.
            ASSERT_NE(source, c.events.cend()) << event.uid.toStdString();
            const QString prefix = options.addCalName ? kPrefixes.at(source->title) : QString();
            // libical drops the blanks that end a value; the prefix alone ends with one.
            const QString summary =
                (options.removeSubjects ? prefix : prefix + source->summary).trimmed();
            // For h1 this gives "Home: Dinner with Ann" with prefix and subject, "Home:" with the
            // prefix alone, and "-" with neither, so that no event is left without a subject.
            EXPECT_EQ(event.summary.trimmed(), summary.isEmpty() ? u"-"_s : summary);
        }
        // The own calendars have two alarms, one of them in a to-do. Both stay with nothing
        // removed, one stays when the to-dos go (2 - 1), and none when notes or subjects go.
        const qsizetype alarms = options.removeNotes || options.removeSubjects ? 0
                                 : options.removeToDos ? c.alarms - c.toDoAlarms
                                                       : c.alarms;
        EXPECT_EQ(report->nested.count(u"VALARM"_s), alarms);
    }
    // Comes last, so every installed parser has already had its say. The skip only marks the row
    // as partly checked; a failure recorded before it still counts as a failure.
    const qsizetype missing = expectedCalendarParsers().size() - parsers.size();
    if (missing > 0)
        GTEST_SKIP() << "read by " << parsers.size() << " parser(s) only; expected: "
                     << expectedCalendarParsers().join(u", "_s).toStdString();
}

// Four stores by sixteen option values make 64 tests, named like SampleStore_options7.
INSTANTIATE_TEST_SUITE_P(Stores, PublishedCalendarTest,
                         ::testing::Combine(::testing::ValuesIn(kStores), ::testing::Range(0, 16)),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             return std::string(std::get<0>(row.param).name) + "_options" +
                                    std::to_string(std::get<1>(row.param));
                         });

// Real calendars written by other programs, when the shared corpus lies beside the project, each
// published alone as a calendar file and as an event file. A file a parser finds faultless must
// stay so, with every event and to-do the options keep; a faulty one may bring its own faults
// along, but never past the rules every published calendar keeps.
bool unreadable(const CalendarReport& report)
{
    // Both must be empty. A file that yields header lines but no components was still read, and
    // goes through the checks.
    return report.calendar.isEmpty() && report.components.isEmpty();
}

class CorpusTest : public PublishedCalendar,
                   public ::testing::WithParamInterface<std::tuple<const char*, int>>
{};

TEST_P(CorpusTest, EveryFileBringsNoFaultOfItsOwn)
{
    const QDir corpus(QStringLiteral(DIZERUD_SOURCE_DIR) + u"/../shared/corpus"_s);
    if (!corpus.exists())
        GTEST_SKIP() << "no corpus at " << corpus.path().toStdString();
    const QList<CalendarParser> parsers = installedCalendarParsers();
    if (parsers.isEmpty())
        GTEST_SKIP() << "no calendar parser installed";
    store.g_sysVersion = QString::fromLatin1(std::get<0>(GetParam()));

    QDirIterator files(corpus.path(), {u"*.ics"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        // A hash of the path is free of the blanks and special characters a file name may have;
        // publish() would split a title at a blank.
        const QString title = u"C"_s + QString::number(qHash(path));
        addCalendar(title, {readFile(path)});
        // Each round publishes under the same name, so the output must be read before the next
        // file's turn.
        publish(title, std::get<1>(GetParam()));
        for (const CalendarParser& parser : parsers) {
            SCOPED_TRACE(parser.name.toStdString());
            // Every parser reads the source for itself, because its own verdict on the source
            // decides how strictly its reading of the published copy is judged.
            const std::optional<CalendarReport> source = read(parser, path);
            const std::optional<CalendarReport> report = read(parser, outputPath(name));
            ASSERT_TRUE(source && report);
            // Values the parser gives up on in the source stop it in the published copy too.
            if (unreadable(*source) && unreadable(*report))
                continue;
            // Stands before the check for source faults on purpose: these rules hold for faulty
            // sources as well, while the counts below are compared only for faultless ones.
            expectPublishedRules(*report);
            if (!source->errors.isEmpty())
                continue;
            EXPECT_EQ(report->errors.join(u'\n').toStdString(), "");
            EXPECT_EQ(report->count(u"VEVENT"_s), source->count(u"VEVENT"_s) + (today ? 1 : 0));
            EXPECT_EQ(report->count(u"VTODO"_s),
                      options.removeToDos ? 0 : source->count(u"VTODO"_s));
        }
    }
}

// 0 publishes without TODAY and with an hourly refresh, 7 with TODAY and a daily refresh, 14 with
// TODAY and an hourly one.
INSTANTIATE_TEST_SUITE_P(Layouts, CorpusTest,
                         ::testing::Combine(::testing::Values("Tiger", "Leopard"),
                                            ::testing::Values(0, 7, 14)));

} // namespace

namespace {

// Exports as calendar servers and programs write them, with their own X- properties, the
// standard's less common ones and components inside items.
const QByteArray kVendorEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Server export//EN\r\n"
    "X-WR-CALNAME:Board\r\n"
    "BEGIN:VEVENT\r\nUID:board-1\r\nDTSTAMP:20261201T090000Z\r\nCREATED:20261101T090000Z\r\n"
    "LAST-MODIFIED:20261102T090000Z\r\nSEQUENCE:1\r\nDTSTART:20261207T090000Z\r\n"
    "DTEND:20261207T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\nRDATE:20261231T090000Z\r\n"
    "EXDATE:20261214T090000Z\r\nSTATUS:CONFIRMED\r\nTRANSP:OPAQUE\r\nSUMMARY:Board meeting\r\n"
    "DESCRIPTION:Agenda: the figures\r\nLOCATION:Board room 7\r\nCLASS:PUBLIC\r\n"
    "CATEGORIES:Board\r\nRESOURCES:Board room 7\r\n"
    "ORGANIZER;CN=Boss:mailto:boss@example.org\r\n"
    "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.org\r\n"
    "X-GOOGLE-CONFERENCE:https://meet.example.org/abc-defg-hij\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Board meeting\r\nTRIGGER:-PT10M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:board-1\r\nDTSTAMP:20261201T090000Z\r\n"
    "RECURRENCE-ID:20261221T090000Z\r\nDTSTART:20261221T100000Z\r\nDURATION:PT1H\r\n"
    "SUMMARY:Board meeting\\, moved\r\nX-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE\r\n"
    "X-MICROSOFT-SKYPETEAMSMEETINGURL:https://teams.example.org/l/meetup-join/19%3ameeting\r\n"
    "X-MICROSOFT-LOCATIONDISPLAYNAME:Board room 7\r\n"
    "X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC\r\n"
    "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Board room 7:geo:52.5,13.4\r\n"
    "BEGIN:VLOCATION\r\nUID:room-1\r\nNAME:Room 1\r\nEND:VLOCATION\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";
// Each name in kPlacingToDos must occur here at least once, because the sets are compared exactly.
// The second item shares the first one's UID and replaces its January occurrence; it supplies
// RECURRENCE-ID and DURATION. Its busy status is kept for events only, so here it must disappear.
const QByteArray kVendorToDos =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Task list//EN\r\n"
    "BEGIN:VTODO\r\nUID:tax-1\r\nDTSTAMP:20261201T090000Z\r\nCREATED:20261101T090000Z\r\n"
    "LAST-MODIFIED:20261102T090000Z\r\nSEQUENCE:0\r\nDTSTART:20261201T090000Z\r\n"
    "DUE:20261205T090000Z\r\nCOMPLETED:20261204T090000Z\r\nPERCENT-COMPLETE:100\r\n"
    "STATUS:COMPLETED\r\nRRULE:FREQ=MONTHLY;COUNT=3\r\nRDATE:20270315T090000Z\r\n"
    "EXDATE:20270201T090000Z\r\nSUMMARY:File the taxes\r\n"
    "DESCRIPTION:Receipts in the drawer\r\nPRIORITY:1\r\nCLASS:PUBLIC\r\nCATEGORIES:Home\r\n"
    "RESOURCES:Accountant\r\nX-APPLE-SORT-ORDER:123\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Taxes\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"
    "END:VTODO\r\n"
    "BEGIN:VTODO\r\nUID:tax-1\r\nDTSTAMP:20261201T090000Z\r\n"
    "RECURRENCE-ID:20270101T090000Z\r\nDTSTART:20270102T090000Z\r\nDURATION:PT1H\r\n"
    "SUMMARY:File the taxes\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";
// Neither an event nor a to-do: it is published at full detail only, and below that nothing of it
// may be left.
const QByteArray kJournal =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Diary//EN\r\n"
    "BEGIN:VJOURNAL\r\nUID:diary-1\r\nDTSTAMP:20261201T090000Z\r\n"
    "DTSTART;VALUE=DATE:20261201\r\nSUMMARY:Diary\r\nDESCRIPTION:Private thoughts\r\n"
    "CLASS:PUBLIC\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n";

// What places an item in time, the only properties kept below full detail besides the subject.
const QSet<QString> kPlacingEvents = {
    u"UID"_s,    u"DTSTAMP"_s, u"DTSTART"_s, u"DTEND"_s,         u"DURATION"_s,
    u"RRULE"_s,  u"RDATE"_s,   u"EXDATE"_s,  u"RECURRENCE-ID"_s, u"SEQUENCE"_s,
    u"STATUS"_s, u"TRANSP"_s,  u"CREATED"_s, u"LAST-MODIFIED"_s, u"X-MICROSOFT-CDO-BUSYSTATUS"_s};
// Differs from the events' list in DUE, COMPLETED and PERCENT-COMPLETE, and lacks DTEND, TRANSP
// and the busy status.
const QSet<QString> kPlacingToDos = {
    u"UID"_s,    u"DTSTAMP"_s, u"DTSTART"_s,       u"DUE"_s,           u"DURATION"_s,
    u"RRULE"_s,  u"RDATE"_s,   u"EXDATE"_s,        u"RECURRENCE-ID"_s, u"SEQUENCE"_s,
    u"STATUS"_s, u"CREATED"_s, u"LAST-MODIFIED"_s, u"COMPLETED"_s,     u"PERCENT-COMPLETE"_s};

// The value is 14, the highest of the rows in CorpusTest. check() compares against the three
// constants by equality, so a level is the whole number and not a single bit of it.
constexpr int kFull = 2 | 4 | 8;
constexpr int kLimited = 2 | 8;
constexpr int kBusyTimes = SourceOptions::kBusyBit | 8;

struct LevelSource
{
    const char* name;
    QByteArray text;         // empty: every file of the corpus
    // An empty set is a real expectation, as for the journal: no property at all. The corpus row
    // leaves it empty too, but there it is never looked at, since check() gets a null pointer
    // instead.
    QSet<QString> belowFull; // the property names published below full detail
};

// Copies the texts and sets above while it is initialised, so it must stay below them in the file.
const LevelSource kLevelSources[] = {
    {"Events", kVendorEvents, kPlacingEvents + QSet<QString>{u"SUMMARY"_s}},
    {"ToDos", kVendorToDos, kPlacingToDos + QSet<QString>{u"SUMMARY"_s}},
    {"Journal", kJournal, {}},
    {"Corpus", {}, {}},
};

void PrintTo(const LevelSource& c, std::ostream* os)
{
    *os << c.name;
}

// The order of a QSet is not fixed and may change from run to run. Sorted text makes equal sets
// compare equal and lets a failure show the names.
QString sorted(const QSet<QString>& names)
{
    QStringList list(names.cbegin(), names.cend());
    list.sort();
    return list.join(u' ');
}

class DetailLevelTest : public PublishedCalendar,
                        public ::testing::WithParamInterface<std::tuple<LevelSource, int>>
{
protected:
    // Publishes the file alone at the row's level, and checks what each parser reads in it
    // against what it reads in the file itself.
    void check(const QString& path, const QSet<QString>* exactBelowFull)
    {
        // A null exactBelowFull stands for a corpus file, whose properties are not known
        // beforehand; the checks are then looser, at full detail as well as below it.
        const int bits = std::get<1>(GetParam());
        const QString title = u"C"_s + QString::number(qHash(path));
        addCalendar(title, {readFile(path)});
        // Does not go through publish(), so the fixture's options and switches keep their defaults
        // and expectPublishedRules() has no place here. The counts below expect no added TODAY
        // event.
        configure(name, {{title, bits}});
        ASSERT_TRUE(assemble(name));
        const QList<CalendarParser> parsers = installedCalendarParsers();
        if (parsers.isEmpty())
            GTEST_SKIP() << "no calendar parser installed";
        for (const CalendarParser& parser : parsers) {
            SCOPED_TRACE(parser.name.toStdString());
            const std::optional<CalendarReport> source = read(parser, path);
            const std::optional<CalendarReport> report = read(parser, outputPath(name));
            ASSERT_TRUE(source && report);
            if (unreadable(*source) && unreadable(*report))
                continue;
            if (source->errors.isEmpty()) {
                EXPECT_EQ(report->errors.join(u'\n').toStdString(), "");
            }
            if (bits == kFull) {
                // Damaged files of the corpus are repaired on the way, so only the whole ones
                // of the table must come out as they went in.
                if (!exactBelowFull)
                    continue;
                // Compares the names of the properties, not their values: at full detail none may
                // be lost and none added.
                EXPECT_EQ(sorted(report->properties).toStdString(),
                          sorted(source->properties).toStdString());
                EXPECT_EQ(report->components.size(), source->components.size());
                continue;
            }
            // Below full: events, to-dos and zones alone, nothing inside them, and of their
            // properties only what places them.
            if (source->errors.isEmpty()) {
                EXPECT_EQ(report->count(u"VEVENT"_s), source->count(u"VEVENT"_s));
                EXPECT_EQ(report->count(u"VTODO"_s), source->count(u"VTODO"_s));
            }
            EXPECT_EQ(report->components.size(), report->count(u"VEVENT"_s) +
                                                     report->count(u"VTODO"_s) +
                                                     report->zones.size());
            // The alarm and the VLOCATION inside the events of kVendorEvents must both be gone
            // here, as must the alarm in kVendorToDos.
            EXPECT_TRUE(report->nested.isEmpty()) << report->nested.join(u' ').toStdString();
            if (exactBelowFull) {
                EXPECT_EQ(sorted(report->properties).toStdString(),
                          sorted(*exactBelowFull).toStdString());
            } else {
                // The report gathers the names of all components in one set, so the lists for
                // events and to-dos are joined. A corpus file need not use every name; only names
                // outside the joined list are left over, and a failure prints just those.
                const QSet<QString> allowed =
                    kPlacingEvents + kPlacingToDos + QSet<QString>{u"SUMMARY"_s};
                EXPECT_EQ(sorted(report->properties - allowed).toStdString(), "");
            }
            for (const CalendarReport::Event& event : report->events) {
                // The subject is replaced and not dropped, which is why SUMMARY stays in the
                // expected set at this level and one set serves both levels below full.
                if (bits == kBusyTimes) {
                    EXPECT_EQ(event.summary.toStdString(), "Busy");
                }
            }
        }
    }
};

TEST_P(DetailLevelTest, PublishesExactlyWhatTheLevelAllows)
{
    store.g_sysVersion = u"Tiger"_s;
    const LevelSource& source = std::get<0>(GetParam());
    if (!source.text.isEmpty()) {
        // The text goes to disk first because check() hands the parsers a path, for the source
        // just as for the published copy.
        const QString path = home.configDir() + u"/source.ics"_s;
        writeFile(path, source.text);
        check(path, &source.belowFull);
        return;
    }
    const QDir corpus(QStringLiteral(DIZERUD_SOURCE_DIR) + u"/../shared/corpus"_s);
    if (!corpus.exists())
        GTEST_SKIP() << "no corpus at " << corpus.path().toStdString();
    QDirIterator files(corpus.path(), {u"*.ics"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        check(path, nullptr);
    }
}

// Four sources at three levels make twelve tests, with names such as Events_Limited.
INSTANTIATE_TEST_SUITE_P(Levels, DetailLevelTest,
                         ::testing::Combine(::testing::ValuesIn(kLevelSources),
                                            ::testing::Values(kFull, kLimited, kBusyTimes)),
                         [](const ::testing::TestParamInfo<std::tuple<LevelSource, int>>& row) {
                             const int bits = std::get<1>(row.param);
                             return std::string(std::get<0>(row.param).name) +
                                    (bits == kFull      ? "_Full"
                                     : bits == kLimited ? "_Limited"
                                                        : "_Busy");
                         });

} // namespace
