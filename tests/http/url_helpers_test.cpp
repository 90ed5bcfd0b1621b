/*
 * Tests the URL helpers: splitting a server's stored URL into what is logged and what is connected
 * to, escaping and decoding hrefs, escaping text for a mailto body, and remembering the server
 * software named in a response. Most tests walk a table of inputs and expected results, with
 * SCOPED_TRACE naming the row that failed. The header tests share a fixture in which CheckHeaders
 * writes to a log file in a temporary home and changes a servers dictionary, so their rows have to
 * reset that record between runs.
 */
#include "core/diagnostic_log.h"
#include "http/url_helpers.h"
#include "plist/plist_value.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Builds the two-level shape GetHostAndPath reads: server names on the outside, and for the name a
// record whose "URL" entry holds the address as typed.
DictPtr serversWith(const QString& name, const QString& url)
{
    auto record = PlistDict::create();
    record->set(u"URL"_s, url);
    auto servers = PlistDict::create();
    servers->set(name, record);
    return servers;
}

TEST(GetHostAndPath, SplitsServerUrls)
{
    struct Case
    {
        QString server, url, account;
        QString host, path, scheme, hostName;
        // Taken from the URL or else from the scheme, 80 for http and 443 for https. Zero means
        // there is nothing to connect to.
        quint16 port;
    };
    const Case cases[] = {
        {u"Work"_s, u"http://dav.example.org/cal/"_s, u"jdoe"_s, u"dav.example.org"_s, u"/cal/"_s,
         u"http"_s, u"dav.example.org"_s, 80},
        // The iDisk folder comes from the account; the URL's own path does not count.
        {u".Mac"_s, u"http://idisk.example.com/other/"_s, u"jdoe"_s, u"idisk.example.com"_s,
         u"/jdoe/Sites/.calendars/"_s, u"http"_s, u"idisk.example.com"_s, 80},
        {u".MAC"_s, u"http://idisk.example.com/"_s, u"ann"_s, u"idisk.example.com"_s,
         u"/ann/Sites/.calendars/"_s, u"http"_s, u"idisk.example.com"_s, 80},
        {u"Secure"_s, u"HTTPS://H:8443/x/y/"_s, u""_s, u"H:8443"_s, u"/x/y/"_s, u"https"_s, u"h"_s,
         8443},
        {u"Secure"_s, u"https://dav.example.org/cal/"_s, u""_s, u"dav.example.org"_s, u"/cal/"_s,
         u"https"_s, u"dav.example.org"_s, 443},
        {u"Port"_s, u"http://dav.example.org:8080/a b/?x=1"_s, u""_s, u"dav.example.org:8080"_s,
         u"/a b/?x=1"_s, u"http"_s, u"dav.example.org"_s, 8080},
        {u"User"_s, u"http://jdoe@dav.example.org/cal/"_s, u""_s, u"jdoe@dav.example.org"_s,
         u"/cal/"_s, u"http"_s, u"dav.example.org"_s, 80},
        {u"V6"_s, u"http://[::1]:8080/dav/"_s, u""_s, u"[::1]:8080"_s, u"/dav/"_s, u"http"_s,
         u"::1"_s, 8080},
        {u"Idn"_s, u"https://bücher.example/cal/"_s, u""_s, u"bücher.example"_s, u"/cal/"_s,
         u"https"_s, u"xn--bcher-kva.example"_s, 443},
        // Host and path as written still reach the log; there is just nowhere to connect.
        {u"BadPort"_s, u"http://dav.example.org:99999/cal/"_s, u""_s, u"dav.example.org:99999"_s,
         u"/cal/"_s, u"http"_s, u""_s, 0},
        {u"NoPath"_s, u"http://dav.example.org"_s, u""_s, u""_s, u""_s, u""_s, u""_s, 0},
        {u".Mac"_s, u"http://idisk.example.com"_s, u"jdoe"_s, u""_s, u""_s, u""_s, u""_s, 0},
        {u"NoScheme"_s, u"dav.example.org/cal/"_s, u""_s, u""_s, u""_s, u""_s, u""_s, 0},
        {u"Ftp"_s, u"ftp://dav.example.org/cal/"_s, u""_s, u""_s, u""_s, u""_s, u""_s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // The dictionary returned by serversWith is a temporary that lives until the end of this
        // full expression, so the reference passed on stays valid during the call.
        const HostAndPath result =
            GetHostAndPath(*serversWith(c.server, c.url), c.server, c.account);
        EXPECT_EQ(result.host, c.host);
        EXPECT_EQ(result.path, c.path);
        EXPECT_EQ(result.scheme, c.scheme);
        EXPECT_EQ(result.hostName, c.hostName);
        EXPECT_EQ(result.port, c.port);
        EXPECT_EQ(result.isSecure(), c.scheme == u"https"_s);
        // Port zero covers two kinds of failure. 99999 does not fit a port, so hostName is empty
        // but host and path remain; a URL without a path, or with a scheme other than http and
        // https, leaves all the fields empty.
        EXPECT_EQ(result.canConnect(), c.port != 0);
    }
}

TEST(GetHostAndPath, ServerNamesIgnoreCaseAndUnknownServersGiveNothing)
{
    const DictPtr servers = serversWith(u"Work"_s, u"http://dav.example.org/cal/"_s);
    EXPECT_EQ(GetHostAndPath(*servers, u"WORK"_s, u""_s).host, u"dav.example.org"_s);
    // An unknown name is reported through an empty result, so callers have to ask canConnect()
    // before they use it.
    const HostAndPath missing = GetHostAndPath(*servers, u"Home"_s, u""_s);
    EXPECT_TRUE(missing.host.isEmpty());
    EXPECT_TRUE(missing.path.isEmpty());
    EXPECT_FALSE(missing.canConnect());
}

QString allLatin1()
{
    QString text;
    // The counter is wider than a byte so that it can reach 0x100 and end the loop; an 8-bit one
    // would wrap to 0 and run forever. Code 0 is left out.
    for (char16_t c = 1; c <= 0xFF; ++c)
        text += QChar(c);
    return text;
}

TEST(ConvertToSafe, EscapesWhatARequestLineCannotCarry)
{
    // The separators of a URL, such as "/", "?", "&" and "=", pass through, so a complete URL can
    // be converted in one go. "%" itself becomes "%25", which means that text already escaped
    // would be escaped a second time.
    const std::pair<QString, QString> cases[] = {
        {u"/cal/My Cal.ics"_s, u"/cal/My%20Cal.ics"_s},
        {u"it's"_s, u"it%27s"_s},
        {u"a?b=c&d"_s, u"a?b=c&d"_s},
        {u"/?&=:@+,;`-_.!*()$"_s, u"/?&=:@+,;`-_.!*()$"_s},
        {u" <>\"#%{}|\\^~[]'"_s, u"%20%3C%3E%22%23%25%7B%7D%7C%5C%5E%7E%5B%5D%27"_s},
        {QString(QChar(0)) + u"\t\n\u001F\u007F"_s, u"%00%09%0A%1F\u007F"_s},
        {u"http://dav.example.org/cal/My Cal.ics"_s, u"http://dav.example.org/cal/My%20Cal.ics"_s},
        // Every character beyond ASCII by its UTF-8 bytes, surrogate pairs as one character.
        {u"Café ÿ\u0080"_s, u"Caf%C3%A9%20%C3%BF%C2%80"_s},
        {u"Ωmega"_s, u"%CE%A9mega"_s},
        {u"€ 日本"_s, u"%E2%82%AC%20%E6%97%A5%E6%9C%AC"_s},
        {u"\U0001F600"_s, u"%F0%9F%98%80"_s},
        {u"é\u0100"_s, u"%C3%A9%C4%80"_s},
        {u""_s, u""_s},
    };
    for (const auto& [text, safe] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ConvertToSafe(text), safe);
    }
}

TEST(ConvertFromSafeURL, DecodesListingHrefs)
{
    // A malformed escape takes the value of the hex digits before the first bad one: "%4Gx" reads
    // 4, stops at G and yields U+0004 followed by "x". In the UTF-8 rows, "%CE%20%A9" stays apart
    // because the space splits the pair, and "%ED%A0%80" because it spells a surrogate, which
    // UTF-8 does not allow.
    const std::pair<QString, QString> cases[] = {
        {u"My%20Cal.ics"_s, u"My Cal.ics"_s},
        {u"/cal/plain-name.ics"_s, u"/cal/plain-name.ics"_s},
        {u"%2Fa%2fb"_s, u"/a/b"_s},
        {u"Caf%E9 caf%e9"_s, u"Café café"_s},
        // A lone or short escape still stands for one character, down to code 0, and takes the
        // two characters after "%" with it.
        {u"abc%"_s, u"abc"_s + QChar(0)},
        {u"abc%4"_s, u"abc\u0004"_s},
        {u"%4Gx"_s, u"\u0004x"_s},
        {u"%G1x"_s, QString(QChar(0)) + u"x"_s},
        // UTF-8 of characters beyond Latin-1 is one character ...
        {u"%CE%A9mega"_s, u"Ωmega"_s},
        {u"%F0%9F%98%80!"_s, u"\U0001F600!"_s},
        {u"a%E2%82%ACb%20c"_s, u"a€b c"_s},
        // ... Latin-1 letters written as UTF-8 too ("Café Club" was listed as "CafÃ© Club") ...
        {u"%C3%A9"_s, u"é"_s},
        {u"Caf%C3%A9%20Club"_s, u"Café Club"_s},
        // ... while bytes that are no UTF-8 stay single characters.
        {u"%E2%82"_s, u"\u00E2\u0082"_s},
        {u"%CE%20%A9"_s, u"\u00CE \u00A9"_s},
        {u"%ED%A0%80"_s, u"\u00ED\u00A0\u0080"_s},
        {u"raw é and Ω"_s, u"raw é and Ω"_s},
    };
    for (const auto& [safe, text] : cases) {
        SCOPED_TRACE(safe.toStdString());
        EXPECT_EQ(ConvertFromSafeURL(safe), text);
    }
}

TEST(ConvertToSafe, RoundTripsThroughConvertFromSafeURL)
{
    // These are decoded texts, not hrefs. The literal "%" in "100%" survives because it is escaped
    // first, and neighbouring Latin-1 letters cannot merge on the way back because each was
    // written as its own UTF-8 sequence.
    const QString texts[] = {
        u"My Cal.ics"_s,     u"it's 100% {odd} [x] ^~|\\\"#<>"_s,
        u"Café crème"_s,     u"Ωmega"_s,
        u"日本語の予定"_s,   u"\U0001F600 party"_s,
        u"tab\tnewline\n"_s, u"€uro"_s,
        allLatin1(),         u"/cal/?a=b&c=d"_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ConvertFromSafeURL(ConvertToSafe(text)), text);
    }
    // The other way round: a listed href, decoded and encoded again, names the same file.
    // (An href an earlier version wrote in Latin-1, "/cal/Caf%E9.ics", reads as "Café" and is
    // deleted by the href the listing gave, never by the name encoded again.)
    const QString hrefs[] = {u"/cal/My%20Cal.ics"_s, u"/cal/Caf%C3%A9.ics"_s, u"/cal/%CE%A9.ics"_s,
                             u"/cal/%F0%9F%98%80%27.ics"_s};
    for (const QString& href : hrefs) {
        SCOPED_TRACE(href.toStdString());
        EXPECT_EQ(ConvertToSafe(ConvertFromSafeURL(href)), href);
    }
}

TEST(TranslateCharacters, EscapesWhatEndsAMailtoBody)
{
    // Newlines, spaces and letters beyond ASCII are left as they are. An existing "%20" turns into
    // "%2520", so that one round of decoding by the mail program gives back the link with its
    // escape intact.
    const std::pair<QString, QString> cases[] = {
        {u"50% & more?"_s, u"50%25 %26 more%3F"_s},
        {u"\nYou can view my calendar at: \n    http://h.example.org/a?b=c&d#top\n \n"_s,
         u"\nYou can view my calendar at: \n    http://h.example.org/a%3Fb=c%26d%23top\n \n"_s},
        {u"webcal://h.example.org/My%20Cal.ics"_s, u"webcal://h.example.org/My%2520Cal.ics"_s},
        {u"Ωmega é"_s, u"Ωmega é"_s},
        {u""_s, u""_s},
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TranslateCharacters(text, true), escaped);
        EXPECT_EQ(TranslateCharacters(text, false), text);
    }
}

struct CheckHeadersFixture : ::testing::Test
{
    // Tests start with a known server "Work" whose record is empty, so a ServerHeader found later
    // was put there by the test or by CheckHeaders.
    CheckHeadersFixture()
    {
        log.g_debugFlag = true;
        servers->set(u"Work"_s, PlistDict::create());
    }

    // Hands out the record held inside servers, so writing through the pointer changes what
    // CheckHeaders sees.
    DictPtr work() const { return servers->dict(u"Work"_s); }
    QString logText() const { return QString::fromUtf8(readFile(log.path())); }

    TempHome home;
    ManualTickClock clock;
    // Built from home and clock, so it must stay declared after them: members are constructed in
    // this order and destroyed in reverse, which ends the log before its folder goes away.
    DiagnosticLog log{home.path() + u"/log"_s, clock, u"2.0"_s};
    DictPtr servers = PlistDict::create();
};

TEST_F(CheckHeadersFixture, RemembersTheServerSoftwareOnlyWhenItChanged)
{
    struct Case
    {
        // No value means the key is absent from the record, which differs from an empty string
        // stored there.
        std::optional<QString> stored;
        QString headerName, headerValue, server;
        bool changed;
        std::optional<QString> after;
    };
    const Case cases[] = {
        {std::nullopt, u"Server"_s, u"lighttpd/1.4.69"_s, u"Work"_s, true, u"lighttpd/1.4.69"_s},
        {u"Apache"_s, u"server"_s, u"nginx"_s, u"work"_s, true, u"nginx"_s},
        // Letter case alone is no change, and nothing is to be saved.
        {u"Apache/2.4"_s, u"SERVER"_s, u"APACHE/2.4"_s, u"Work"_s, false, u"Apache/2.4"_s},
        // Scan requests pass no server; unknown servers get no record.
        {std::nullopt, u"Server"_s, u"nginx"_s, u""_s, false, std::nullopt},
        {std::nullopt, u"Server"_s, u"nginx"_s, u"Home"_s, false, std::nullopt},
        {std::nullopt, u"X-Server"_s, u"nginx"_s, u"Work"_s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerName.toStdString() + ": " + c.headerValue.toStdString());
        // The rows share one record. Without this, the "nginx" stored by the second row would
        // still be there for rows that expect no entry.
        work()->clear();
        if (c.stored)
            work()->set(u"ServerHeader"_s, *c.stored);
        const HttpHeaders headers = {{u"Date"_s, u"Mon, 01 Jan 2024 00:00:00 GMT"_s},
                                     {c.headerName, c.headerValue}};
        EXPECT_EQ(CheckHeaders(&headers, c.server, *servers, log), c.changed);
        // Presence is checked apart from the value, so that an entry created with an empty value
        // cannot pass for a missing one.
        EXPECT_EQ(work()->contains(u"ServerHeader"_s), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(work()->value(u"ServerHeader"_s).toString(), *c.after);
        }
        EXPECT_FALSE(servers->contains(u"Home"_s));
    }
}

TEST_F(CheckHeadersFixture, LogsEveryHeaderInOrder)
{
    const HttpHeaders headers = {{u"Server"_s, u"lighttpd"_s}, {u"Content-Length"_s, u"0"_s}};
    EXPECT_TRUE(CheckHeaders(&headers, u"Work"_s, *servers, log));
    // Just the end of the log is compared, so lines or prefixes written earlier do not matter. The
    // numbering starts at 0 and follows the order of the list.
    EXPECT_TRUE(logText().endsWith(u"\n  headers.Count() = 2  (server: Work)\n"
                                   u"    0= Server: lighttpd\n"
                                   u"    1= Content-Length: 0\n"_s))
        << logText().toStdString();
}

TEST_F(CheckHeadersFixture, AbsentHeadersAreIgnored)
{
    // An old value is stored first so that removing or overwriting it would be noticed.
    work()->set(u"ServerHeader"_s, u"old"_s);
    EXPECT_FALSE(CheckHeaders(nullptr, u"Work"_s, *servers, log));
    EXPECT_EQ(work()->value(u"ServerHeader"_s).toString(), u"old"_s);
    EXPECT_TRUE(logText().isEmpty());
}

} // namespace
