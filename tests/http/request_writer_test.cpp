/*
 * Checks the parts of an HTTP request head as exact bytes: the Basic credentials, the Host value
 * and the complete head of a PUT. Whole byte arrays are compared, so a change in header order,
 * letter case or line endings fails a test. The Host cases run a stored server record through
 * GetHostAndPath first, because hostHeaderValue takes that result and not a URL.
 */
#include "http/request_writer.h"
#include "http/url_helpers.h"
#include "plist/plist_value.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(RequestWriter, BasicAuthorizationIsOneLineOfUtf8Base64)
{
    struct Case
    {
        QString account, password;
        QByteArray expected;
    };
    // With the colon these make 81 bytes, which encode to 108 Base64 characters. That is past the
    // 76 at which MIME encoders break lines, so an inserted newline would show up here.
    const QString longAccount(40, u'a');
    const QString longPassword(40, u'p');
    const Case cases[] = {
        {u"joe"_s, u"secret"_s, "Basic am9lOnNlY3JldA=="_ba},
        // Nothing given still sends the header, with the colon alone.
        {u""_s, u""_s, "Basic Og=="_ba},
        {u"jö"_s, u"pw"_s, "Basic " + "jö:pw"_ba.toBase64()},
        {longAccount, longPassword,
         "Basic " + (longAccount + u':' + longPassword).toLatin1().toBase64()},
    };
    for (const Case& c : cases) {
        const QByteArray value = basicAuthorization(c.account, c.password);
        EXPECT_EQ(value, c.expected);
        EXPECT_FALSE(value.contains('\n'));
    }
}

TEST(RequestWriter, HostHeaderCarriesThePortOnlyWhenTheUrlHasOne)
{
    const std::pair<QString, QByteArray> cases[] = {
        {u"http://dav.example.org/cal/"_s, "dav.example.org"_ba},
        {u"https://dav.example.org/cal/"_s, "dav.example.org"_ba},
        {u"HTTPS://H:8443/x/y/"_s, "h:8443"_ba},
        {u"http://dav.example.org:80/cal/"_s, "dav.example.org:80"_ba},
        {u"http://[::1]:8080/cal/"_s, "[::1]:8080"_ba},
        {u"http://joe@dav.example.org/cal/"_s, "dav.example.org"_ba},
        {u"http://bücher.example/cal/"_s, "xn--bcher-kva.example"_ba},
    };
    // A port is kept because it was written, not because it is unusual: ":80" on an http URL
    // stays, while https without a port gains no ":443".
    for (const auto& [url, expected] : cases) {
        PlistDict servers;
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, url);
        servers.set(u"S"_s, record);
        EXPECT_EQ(hostHeaderValue(GetHostAndPath(servers, u"S"_s, u""_s)), expected)
            << url.toStdString();
    }
}

TEST(RequestWriter, PutHeadIsWrittenInTheProgramsOwnOrder)
{
    const QByteArray head =
        writeRequestHead("PUT"_ba, u"/cal/My%20Cal.ics"_s,
                         putRequestHeaders("dav.example.org:8080"_ba, "Basic Og=="_ba, 1000));
    EXPECT_EQ(head, "PUT /cal/My%20Cal.ics HTTP/1.1\r\n"
                    "Host: dav.example.org:8080\r\n"
                    "Authorization: Basic Og==\r\n"
                    "Accept-Encoding: identity;q=1.0, *;q=0\r\n"
                    "Connection: close\r\n"
                    "Content-Type: text/plain\r\n"
                    "User-Agent: Dizerud " DIZERUD_SHORT_VERSION "\r\n"
                    "Content-Length: 1000\r\n"
                    "\r\n"_ba);
}

} // namespace
