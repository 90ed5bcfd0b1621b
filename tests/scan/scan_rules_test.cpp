#include "builder/assembly_fixture.h"
#include "core/tick_clock.h"
#include "http/request_writer.h"
#include "http/server_listing.h"
#include "http/url_helpers.h"
#include "plist/plist_value.h"
#include "scan/classification.h"
#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Found by argument lookup, so beside the type's own namespace.
void PrintTo(const ListedFile& f, std::ostream* os)
{
    *os << '{' << f.calendarName.toStdString() << ", " << f.filePath.toStdString() << ", "
        << f.requestPath.toStdString() << ", " << std::fixed << f.date << '}';
}

namespace {

HostAndPath folderOf(const QString& url, const QString& name = u"S"_s)
{
    PlistDict servers;
    const DictPtr record = PlistDict::create();
    record->set(u"URL"_s, url);
    servers.set(name, record);
    return GetHostAndPath(servers, name, u"joe"_s);
}

QByteArray fixture(const char* name)
{
    return readFile(QStringLiteral(DIZERUD_TEST_DATA) + u"/scan/"_s + QLatin1StringView(name));
}

// The listings' "Sun, 13 Dec 2026 23:12:51 GMT" (46 s for SabreDAV's) in local time.
double listedAt(int second)
{
    return secondsSince1904(
        QDateTime(QDate(2026, 12, 13), QTime(23, 12, second), Qt::UTC).toLocalTime());
}

struct ListingCase
{
    const char* name;
    QByteArray body;
    QList<ListedFile> expected;
};

void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Listing : public ::testing::TestWithParam<ListingCase>
{};

// Each real server's reply for a folder holding "Work.ics", "my cal.ics" and "notes.txt".
TEST_P(Listing, CalendarFilesAreReadWhateverThePrefix)
{
    const Multistatus listing = readMultistatus(GetParam().body);
    ASSERT_EQ(listing.kind, Multistatus::Kind::Listing);
    EXPECT_EQ(calendarFilesOfListing(listing.entries, folderOf(u"http://127.0.0.1:8080/dav/cal/"_s))
                  .files,
              GetParam().expected);
}

const ListedFile kWork{u"Work"_s, u"/dav/cal/Work.ics"_s, u"/dav/cal/Work.ics"_s, listedAt(51)};
const ListedFile kMyCal{u"my cal"_s, u"/dav/cal/my cal.ics"_s, u"/dav/cal/my%20cal.ics"_s,
                        listedAt(51)};

INSTANTIATE_TEST_SUITE_P(
    RealServers, Listing,
    ::testing::Values(
        // "D:" with the href on its own line and every property on one line.
        ListingCase{"lighttpd", fixture("lighttpd-D.xml"), {kMyCal, kWork}},
        // "D:" for the response, "lp1:" for the live properties.
        ListingCase{"apache", fixture("apache-lp1.xml"), {kMyCal, kWork}},
        // "d:", the whole reply on one line.
        ListingCase{
            "sabredav",
            fixture("sabredav-d.xml"),
            {ListedFile{kWork.calendarName, kWork.filePath, kWork.requestPath, listedAt(46)},
             ListedFile{kMyCal.calendarName, kMyCal.filePath, kMyCal.requestPath, listedAt(46)}}},
        // No prefix at all; a full URL of the same server as href; an upper-case extension; a
        // file of another server, which is never asked for; no date.
        ListingCase{
            "default_namespace",
            "<?xml version=\"1.0\"?>\n<multistatus xmlns=\"DAV:\"><response>"
            "<href>/dav/cal/</href></response><response>"
            "<href>\n  http://127.0.0.1:8080/dav/cal/Caf%E9.ICS\n</href><propstat>"
            "<prop><getlastmodified>Sun, 13 Dec 2026 23:12:51 GMT</getlastmodified>"
            "</prop></propstat></response><response>"
            "<href>http://elsewhere.example/dav/cal/x.ics</href></response><response>"
            "<href>/dav/cal/x.ics</href></response></multistatus>"_ba,
            {ListedFile{u"Café"_s, u"/dav/cal/Café.ICS"_s, u"/dav/cal/Caf%E9.ICS"_s, listedAt(51)},
             ListedFile{u"x"_s, u"/dav/cal/x.ics"_s, u"/dav/cal/x.ics"_s, 0}}}),
    [](const ::testing::TestParamInfo<ListingCase>& row) { return std::string(row.param.name); });

TEST(ListingRules, RepliesThatAreNoMultistatusListNothing)
{
    const QByteArray cases[] = {
        ""_ba,
        "<html><body><h1>405 Method Not Allowed</h1></body></html>"_ba,
        // SabreDAV's answer without credentials: XML of the DAV namespace, but no listing.
        "<?xml version=\"1.0\"?><d:error xmlns:d=\"DAV:\"><s:message xmlns:s=\"x\">No</s:message>"
        "</d:error>"_ba,
        // The element's name alone, in another namespace.
        "<D:multistatus xmlns:D=\"urn:other\"><D:response><D:href>/a.ics</D:href></D:response>"
        "</D:multistatus>"_ba,
        // Cut off in the middle.
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/a.ics</D:hr"_ba,
    };
    for (const QByteArray& body : cases) {
        const Multistatus listing = readMultistatus(body);
        EXPECT_EQ(listing.kind, Multistatus::Kind::NoListing) << body.toStdString();
        // Only an empty reply says nothing; anything else says why it is no listing.
        EXPECT_EQ(listing.problem.isEmpty(), body.isEmpty()) << body.toStdString();
    }
}

// A listing has no document type; one that declares it is not read, so none of its entities is
// ever expanded.
TEST(ListingRules, DocumentTypesAreRefusedBeforeTheirEntitiesAreRead)
{
    const Multistatus listing = readMultistatus(
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"a.ics\">]>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/&a;</D:href></D:response>"
        "</D:multistatus>"_ba);
    EXPECT_EQ(listing.kind, Multistatus::Kind::NoListing);
    EXPECT_EQ(listing.problem, u"it declares a document type"_s);
    EXPECT_TRUE(listing.entries.isEmpty());
}

// A hostile server's reply must not exhaust the stack or memory while it is read.
TEST(ListingRules, NestingAndTextBeyondAnyListingAreNotRead)
{
    const QByteArray open = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>"_ba;
    const QByteArray close = "</D:href></D:response></D:multistatus>"_ba;
    const auto nested = [&](int depth) -> QByteArray {
        return open + "<x>"_ba.repeated(depth) + "/dav/a.ics" + "</x>"_ba.repeated(depth) + close;
    };
    EXPECT_EQ(readMultistatus(nested(100'000)).kind, Multistatus::Kind::TooComplex);
    EXPECT_EQ(readMultistatus(open + QByteArray(Multistatus::kMaxTextChars + 1, 'a') + close).kind,
              Multistatus::Kind::TooComplex);
    // Text in elements inside the href is part of it.
    const Multistatus shallow = readMultistatus(nested(3));
    ASSERT_EQ(shallow.kind, Multistatus::Kind::Listing);
    EXPECT_EQ(shallow.entries, (QList<ListingEntry>{{u"/dav/a.ics"_s, {}}}));
}

// A listing may name anything; only members of the folder itself are ever asked for.
TEST(ListingRules, HrefsOutsideTheFolderAreLeftAlone)
{
    const QStringList outside = {
        u"/private/other-user/x.ics"_s,
        u"../x.ics"_s,
        u"/dav/x.ics"_s,
        u"/dav/cal/%2E%2E/%2E%2E/x.ics"_s,
        u"/dav/cal/%2e%2e/x.ics"_s,
        u"/dav/cal/sub/../../x.ics"_s,
        u"/dav/cal/sub/x.ics"_s,
        u"/dav/cal/a%2Fx.ics"_s,
        u"/dav/cal/..%5Cx.ics"_s,
        u"/dav/cal/%2E%2E%5C%2E%2E%5Cx.ics"_s,
        u"//elsewhere.example/dav/cal/x.ics"_s,
        u"http://elsewhere.example/dav/cal/x.ics"_s,
        u"https://127.0.0.1:8080/dav/cal/x.ics"_s,
        u"http://127.0.0.1:8081/dav/cal/x.ics"_s,
    };
    QList<ListingEntry> entries = {{u"/dav/cal/"_s, {}}, {u"/dav/cal//y.ics"_s, {}}};
    for (const QString& href : outside)
        entries.append({href, {}});
    entries.append({u"z.ics"_s, {}});

    const ListingFiles listed =
        calendarFilesOfListing(entries, folderOf(u"http://127.0.0.1:8080/dav/cal/"_s));
    EXPECT_EQ(listed.files,
              (QList<ListedFile>{{u"y"_s, u"/dav/cal//y.ics"_s, u"/dav/cal//y.ics"_s, 0},
                                 {u"z"_s, u"/dav/cal/z.ics"_s, u"/dav/cal/z.ics"_s, 0}}));
    EXPECT_EQ(listed.outside, outside);
}

TEST(ListingRules, CandidatesAndRequestPathsStayInTheFolder)
{
    const HostAndPath folder = folderOf(u"https://dav.example.org/my cal/"_s);
    EXPECT_EQ(candidateFiles({u"Home"_s, u"Work"_s}, folder),
              (QList<ListedFile>{{u"Home"_s, u"/my cal/Home.ics"_s, u"/my%20cal/Home.ics"_s, 0},
                                 {u"Work"_s, u"/my cal/Work.ics"_s, u"/my%20cal/Work.ics"_s, 0}}));
    const std::pair<QString, QString> cases[] = {
        {u"Home.ics"_s, u"/my%20cal/Home.ics"_s},
        {u"a?b.ics"_s, u"/my%20cal/a%3Fb.ics"_s},
        {u"../x.ics"_s, u"/my%20cal/..%2Fx.ics"_s},
        {u"it's #1.ics"_s, u"/my%20cal/it%27s%20%231.ics"_s},
    };
    for (const auto& [fileName, expected] : cases)
        EXPECT_EQ(fileRequestPath(folder, fileName), expected);
}

TEST(ListingRules, LastModifiedTimes)
{
    const double local = listedAt(51);
    const double dayOnly = secondsSince1904(QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    const std::pair<QString, double> cases[] = {
        {u"Sun, 13 Dec 2026 23:12:51 GMT"_s, local},
        {u"sunday, 13-dec-26 23:12:51 gmt"_s, local},
        {u"Sun, 13 Dec 2026 23:12:51"_s, local},
        // No time of day between blanks: the day at midnight, uncorrected.
        {u"Sun, 13 Dec 2026"_s, dayOnly},
        {u"Sun, 13 Dec 2026 23:12 GMT"_s, dayOnly},
        {u"Sun, 31 Feb 2026 23:12:51 GMT"_s, 0},
        {u"yesterday"_s, 0},
        {QString(), 0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseLastModified(text), expected) << text.toStdString();
}

TEST(ScanRequests, ListingAndDeletionHeadsSendCredentialsOnlyWhenGiven)
{
    EXPECT_EQ(writeRequestHead("PROPFIND"_ba, u"/dav/my%20cal/"_s,
                               propfindRequestHeaders("h:8080"_ba, "Basic Og=="_ba)),
              "PROPFIND /dav/my%20cal/ HTTP/1.1\r\nHost: h:8080\r\nAuthorization: Basic Og==\r\n"
              "Connection: close\r\nDepth: 1\r\nUser-Agent: Dizerud " DIZERUD_SHORT_VERSION
              "\r\n\r\n"_ba);
    EXPECT_EQ(writeRequestHead("PROPFIND"_ba, u"/dav/"_s, propfindRequestHeaders("h"_ba, {})),
              "PROPFIND /dav/ HTTP/1.1\r\nHost: h\r\nConnection: close\r\nDepth: 1\r\n"
              "User-Agent: Dizerud " DIZERUD_SHORT_VERSION "\r\n\r\n"_ba);
    EXPECT_EQ(writeRequestHead("DELETE"_ba, u"/dav/x.ics"_s,
                               deleteRequestHeaders("h"_ba, "Basic Og=="_ba)),
              "DELETE /dav/x.ics HTTP/1.1\r\nHost: h\r\nAuthorization: Basic Og==\r\n"
              "Connection: close\r\nUser-Agent: Dizerud " DIZERUD_SHORT_VERSION "\r\n\r\n"_ba);
}

// Configurations "Auto" and "Manual" publish to "S1" from the calendar "Home", changed at 1000;
// "Gone" selects a calendar that no longer exists.
struct Classification : ::testing::Test
{
    Classification()
    {
        addConfiguration(u"Auto"_s, true, u"Home"_s);
        addConfiguration(u"Manual"_s, false, u"Home"_s);
        addConfiguration(u"Gone"_s, false, u"Lost"_s);
        iCal.set(u"Home"_s, 1000.0);
    }

    void addConfiguration(const QString& name, bool isAuto, const QString& calendar)
    {
        const DictPtr record = PlistDict::create();
        record->set(u"auto"_s, isAuto);
        const DictPtr servers = PlistDict::create();
        servers->set(u"S1"_s, std::int32_t(1));
        record->set(u"selectedServers"_s, servers);
        const DictPtr selected = PlistDict::create();
        selected->set(calendar, std::int32_t(2));
        record->set(u"selectedCalendars"_s, selected);
        configurations.set(name, record);
    }

    std::optional<ScanRow> parse(const QString& content, const QString& server,
                                 const QString& calendar, double date) const
    {
        return ParseCalendar(content, server, calendar, date, u"/where"_s, &configurations, iCal);
    }

    PlistDict configurations;
    PlistDict iCal;
};

// The head earlier versions wrote, published at pubDate.
QString ourHead(int pubDate)
{
    return u"BEGIN:VCALENDAR\nX-WR-CALNAME;VALUE=TEXT:x\nMETHOD:PUBLISH\nX-VT-GMTOFFSET:0\n"
           "X-VT-PUBDATE;VALUE=TEXT:"_s +
           QString::number(pubDate) +
           u"\r\nPRODID:-//Zozuror\\, LLC//Dizerud 2.0//EN\r\n"
           "BEGIN:VEVENT\nSUMMARY:a\nEND:VEVENT\nEND:VCALENDAR\n"_s;
}

TEST_F(Classification, StatusSourceAndDate)
{
    struct Case
    {
        const char* what;
        QString content, server, calendar;
        double listedDate;
        QString source, status;
        double date;
    };
    const QString ical = u"BEGIN:VCALENDAR\nVERSION:2.0\nprodid:-//Apple Computer\\, Inc//iCal "
                         "1.5//EN\nX-WR-CALNAME:x\nA\nB\nC\n"_s;
    const Case cases[] = {
        {"auto", ourHead(2000), u"S1"_s, u"Auto"_s, 0, u"Dizerud 2.0"_s, u"Auto"_s, 2000},
        {"done", ourHead(2000), u"S1"_s, u"Manual"_s, 0, u"Dizerud 2.0"_s, u"Manual - done"_s,
         2000},
        {"stale", ourHead(500), u"S1"_s, u"Manual"_s, 0, u"Dizerud 2.0"_s, u"Manual - stale"_s,
         500},
        // The publish date wins over the listing's time, and letter case does not count.
        {"pubdate_first", ourHead(500), u"S1"_s, u"manual"_s, 5000, u"Dizerud 2.0"_s,
         u"Manual - stale"_s, 500},
        {"listing_date", ical, u"S1"_s, u"Manual"_s, 5000, u"iCal 1.5"_s, u"Manual - done"_s, 5000},
        {"no_date", ical, u"S1"_s, u"Manual"_s, 0, u"iCal 1.5"_s, u"Manual - stale"_s, 0},
        {"lost_calendar", ourHead(9000), u"S1"_s, u"Gone"_s, 0, u"Dizerud 2.0"_s,
         u"Manual - stale"_s, 9000},
        {"orphaned", ourHead(2000), u"S2"_s, u"Auto"_s, 0, u"Dizerud 2.0"_s, u"Orphaned"_s, 2000},
        {"local_never_orphaned", ourHead(2000), u"Local File"_s, u"Manual"_s, 0, u"Dizerud 2.0"_s,
         u"Manual - done"_s, 2000},
        {"unknown", ourHead(2000), u"S1"_s, u"Other"_s, 0, u"Dizerud 2.0"_s, u"Unknown"_s, 2000},
        {"first_version", u"BEGIN:VCALENDAR\nORIG-CALNAME:x\nPRODID:-//A//B//EN\n1\n2\n3\n4\n"_s,
         u"S1"_s, u"Other"_s, 0, u"Dizerud v1"_s, u"Unknown"_s, 0},
        {"no_product", u"BEGIN:VCALENDAR\n1\n2\n3\n4\n5\n6\n"_s, u"S1"_s, u"Auto"_s, 0, u"??"_s,
         u"Auto"_s, 0},
        // A product line below the first eleven lines is not looked for.
        {"product_too_far",
         u"BEGIN:VCALENDAR\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nPRODID:-//A//B//EN\n"_s, u"S1"_s,
         u"Auto"_s, 0, u"??"_s, u"Auto"_s, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ScanRow> row = parse(c.content, c.server, c.calendar, c.listedDate);
        ASSERT_TRUE(row.has_value()) << c.what;
        EXPECT_TRUE(row->classified) << c.what;
        EXPECT_EQ(row->server, c.server) << c.what;
        EXPECT_EQ(row->calendar, c.calendar) << c.what;
        EXPECT_EQ(row->location, u"/where"_s) << c.what;
        EXPECT_EQ(row->source, c.source) << c.what;
        EXPECT_EQ(row->status, c.status) << c.what;
        EXPECT_EQ(row->date, c.date) << c.what;
    }
}

class WrittenNow : public AssemblyTest, public ::testing::WithParamInterface<QString>
{};

// A server scan fetches the first 301 bytes of a file: the publisher and the publish date of what
// this version writes lie within them, however long the configuration's name.
TEST_P(WrittenNow, HeadGivesPublisherAndDate)
{
    const QString& name = GetParam();
    configure(name, {{u"Work"_s, kKeepAll}}, true);
    addCalendar(u"Work"_s, {kEventFile});
    ASSERT_TRUE(assemble(name));
    const QByteArray head = output(name).first(301);

    const std::optional<ScanRow> row = ParseCalendar(QString::fromUtf8(head), u"S1"_s, name, 0,
                                                     u"/where"_s, calendars.get(), PlistDict());
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->classified);
    EXPECT_EQ(row->source, u"Dizerud " DIZERUD_SHORT_VERSION ""_s);
    EXPECT_EQ(row->date, secondsSince1904(startedAt));
}

// The longest: 240 bytes in the name, as long as a file name may be.
INSTANTIATE_TEST_SUITE_P(NameLengths, WrittenNow,
                         ::testing::Values(u"N"_s, QString(40, u'N'), QString(120, u'\u00c4')));

TEST_F(Classification, OnlyCalendarsGiveRowsAndShortHeadsStayUnclassified)
{
    EXPECT_FALSE(parse(u"<html>404 Not Found</html>"_s, u"S1"_s, u"Auto"_s, 0).has_value());
    EXPECT_FALSE(parse(QString(), u"S1"_s, u"Auto"_s, 0).has_value());
    // Six lines: server and name only.
    const std::optional<ScanRow> row = parse(
        u"begin:vcalendar\nPRODID:-//A//B//EN\n2\n3\n4\nEND:VCALENDAR"_s, u"S1"_s, u"Auto"_s, 3000);
    ASSERT_TRUE(row.has_value());
    EXPECT_FALSE(row->classified);
    EXPECT_TRUE(row->source.isEmpty());
    EXPECT_TRUE(row->status.isEmpty());
    EXPECT_EQ(row->date, 0);
}

TEST(LocalHead, ElevenLinesWhateverTheLineEnds)
{
    TempHome home;
    const QString path = home.path() + u"/a.ics"_s;
    writeFile(path, "BEGIN:VCALENDAR\r\nA\rB\nC\r\n\r\nD\n1\n2\n3\n4\n5\n6\n7\n");
    EXPECT_EQ(readLocalHead(path), u"BEGIN:VCALENDAR\nA\nB\nC\n\nD\n1\n2\n3\n4\n5\n"_s);
    // Missing lines read as empty, so that a short file still counts as seven lines or more.
    writeFile(path, "BEGIN:VCALENDAR\nEND:VCALENDAR");
    EXPECT_EQ(readLocalHead(path), u"BEGIN:VCALENDAR\nEND:VCALENDAR\n\n\n\n\n\n\n\n\n\n"_s);
    EXPECT_FALSE(readLocalHead(home.path() + u"/missing.ics"_s).has_value());
    EXPECT_FALSE(readLocalHead(home.path()).has_value());
}

} // namespace
