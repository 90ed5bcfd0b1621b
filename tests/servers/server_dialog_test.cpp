/*
 * Tests the decisions behind the server dialog as plain functions, with no window opened: when the
 * confirm button is enabled, when the HTML box is ticked, how typed text is tidied and what reply
 * an alert leads to. The last test parses an invitation address the way a mail program would and
 * compares the decoded subject and body.
 */
#include "servers/published_urls.h"
#include "servers/server_dialog.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ServerDialogRules, ConfirmNeedsAChangeBeyondLetterCase)
{
    // Each row below changes at most the texts or the flag. The last value is 4 throughout, so no
    // row says whether changing it alone would enable the button.
    const ServerDialogValues opened{u"https://a.org/"_s, u"me"_s, u"pw"_s, false, 4};
    const struct
    {
        ServerDialogValues now;
        bool enabled;
    } cases[] = {
        {opened, false},
        {{u"HTTPS://A.ORG/"_s, u"ME"_s, u"PW"_s, false, 4}, false},
        {{u"https://a.org/x/"_s, u"me"_s, u"pw"_s, false, 4}, true},
        {{u"https://a.org/"_s, u"you"_s, u"pw"_s, false, 4}, true},
        {{u"https://a.org/"_s, u"me"_s, u"pw2"_s, false, 4}, true},
        {{u"https://a.org/"_s, u"me"_s, u"pw"_s, true, 4}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerDialog::confirmEnabled(opened, c.now), c.enabled)
            << c.now.url.toStdString();
}

TEST(ServerDialogRules, TicksHtmlOnlyForTheHostingDomainsFollowedBySlash)
{
    const QStringList domains{u"cal.example.org"_s, u"web.example.net"_s};
    EXPECT_TRUE(ServerDialog::onHtmlHostingDomain(u"https://CAL.example.org/me/"_s, domains));
    EXPECT_TRUE(ServerDialog::onHtmlHostingDomain(u"http://web.example.net/"_s, domains));
    // The host is listed but no slash follows it, so it does not match; the two addresses above
    // have one.
    EXPECT_FALSE(ServerDialog::onHtmlHostingDomain(u"https://cal.example.org"_s, domains));
    EXPECT_FALSE(ServerDialog::onHtmlHostingDomain(u"https://dav.example.org/"_s, domains));
}

TEST(ServerDialogRules, TrimsUrlAndAccountButNotThePassword)
{
    // An account of spaces alone becomes empty, while the spaces around the password survive
    // because they may be part of it.
    const ServerDialogValues v =
        ServerDialog::typedValues(u" https://a.org/ \n"_s, u"   "_s, u" pw "_s, true, 5);
    EXPECT_EQ(v.url, u"https://a.org/"_s);
    EXPECT_TRUE(v.account.isEmpty());
    EXPECT_EQ(v.password, u" pw "_s);
    // Reply 1 confirms, and the second argument then chooses between change and create; reply 0
    // cancels.
    EXPECT_EQ(ServerDialog::replyAfterAlert(1, true), ServerDialog::kChange);
    EXPECT_EQ(ServerDialog::replyAfterAlert(1, false), ServerDialog::kCreate);
    EXPECT_EQ(ServerDialog::replyAfterAlert(0, true), ServerDialog::kCancelled);
}

// What a mail program takes out of the address: the texts as written, line feeds as CR LF.
TEST(Invitation, MailProgramGetsTheSubjectAndBodyAsWritten)
{
    // With an empty web address the paragraph about viewing is left out and the body begins with
    // the subscription.
    const struct
    {
        QString web, body;
    } cases[] = {
        {u"http://x.org/My Cal&Co"_s,
         u"\nYou can view my calendar at: \n    http://x.org/My Cal&Co\n \n"
         u"You can subscribe to my calendar at:\n    webcal://x.org/My Cal&Co.ics\n"_s},
        {QString(),
         u"\nYou can subscribe to my calendar at:\n    webcal://x.org/My Cal&Co.ics\n"_s},
    };
    for (const auto& c : cases) {
        // Strict parsing rejects badly encoded characters instead of repairing them. The "&" in
        // "Cal&Co" must arrive encoded, or it would end the Body item early.
        const QUrl url(PublishedUrls::invitationMailto(c.web, u"webcal://x.org/My Cal&Co.ics"_s),
                       QUrl::StrictMode);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), u"mailto"_s);
        // No recipient is filled in; the user chooses one in the mail program.
        EXPECT_TRUE(url.path().isEmpty());
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue(u"Subject"_s, QUrl::FullyDecoded),
                  u"My calendar is available on the Internet."_s);
        EXPECT_EQ(query.queryItemValue(u"Body"_s, QUrl::FullyDecoded).replace(u"\r\n"_s, u"\n"_s),
                  c.body);
    }
}

} // namespace
