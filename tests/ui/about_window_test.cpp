/*
 * Checks the About window's text, progress bar and product page button against a running
 * controller and a local server. Each test gets its UpdateCheck from a fixture helper:
 * updatesAskingServer() first points the update address at that server, while
 * updatesFromEnvironment() takes the environment as it stands.
 */
#include "support/controller_harness.h"
#include "support/fault_server.h"
#include "support/update_parts.h"
#include "ui/about_window.h"
#include "ui/url_catcher.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class AboutWindowTest : public ::testing::Test
{
protected:
    AboutWindowTest() { h.start(); }

    UpdateCheck& updatesAskingServer()
    {
        // Must come before the helper below, which reads the environment once into hosting.
        h.home.setEnv("DIZERUD_UPDATE_URL", server.url(u"/ical/update.txt"_s).toUtf8());
        return updatesFromEnvironment();
    }
    UpdateCheck& updatesFromEnvironment()
    {
        hosting = HostingDefaults::fromEnvironment();
        updates = std::make_unique<UpdateCheck>(updateCheckParts(*h.main, hosting));
        return *updates;
    }

    const QString firstLine = u"This is Dizerud version "_s + QStringLiteral(DIZERUD_SHORT_VERSION);
    ControllerHarness h;
    // The reply is worded differently from the text expected in the window, so a match shows that
    // the number was picked out of it and not the whole line copied.
    FaultServer server{FaultServer::Mode::Answer, 200,
                       "---The cuurent version of Dizerud is: 2.7---\n"};
    HostingDefaults hosting;
    // Declared last and so destroyed first, while the controller and hosting it was built from
    // still exist.
    std::unique_ptr<UpdateCheck> updates;
};

TEST_F(AboutWindowTest, WithoutAnAddressSaysChecksAreOff)
{
    AboutWindow window(updatesFromEnvironment());
    window.show();

    EXPECT_EQ(window.windowTitle(), u"About"_s);
    EXPECT_EQ(window.size(), QSize(450, 160));
    EXPECT_EQ(window.AboutText->text(), firstLine + u"\nUpdate checks are off."_s);
    EXPECT_FALSE(window.Progress->isVisible());
    // Gives an unwanted request time to reach the server before the connections are counted.
    QTest::qWait(100);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(AboutWindowTest, ShowsTheAnnouncedVersionWhenItArrives)
{
    AboutWindow window(updatesAskingServer());
    window.show();
    EXPECT_EQ(window.AboutText->text(), firstLine + u"\n(Checking for current version ...)"_s);
    EXPECT_TRUE(window.Progress->isVisible());

    const QString expected = firstLine + u"\nThe current version is 2.7"_s;
    // The 30 seconds are only an upper limit; the wait ends as soon as the text matches, and a
    // failure prints the text actually shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.AboutText->text() == expected; }, 30000))
        << window.AboutText->text().toStdString();
    EXPECT_FALSE(window.Progress->isVisible());
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(AboutWindowTest, ProductPageButtonOpensThePageAndCloses)
{
    // Set before the window is built, since its button is expected to show this address.
    h.home.setEnv("DIZERUD_PRODUCT_URL", "https://example.invalid/dizerud");
    // Has to exist before the click, so that the https address lands in its list instead of a real
    // browser.
    UrlCatcher browser({u"https"_s});
    // QPointer turns null when the window is deleted, so the last check can see that without
    // touching a dead object.
    QPointer<AboutWindow> window = AboutWindow::About_Action(updatesFromEnvironment());
    ASSERT_EQ(window->ShowZozurorButton->text(), u"https://example.invalid/dizerud"_s);

    QTest::mouseClick(window->ShowZozurorButton, Qt::LeftButton);

    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(u"https://example.invalid/dizerud"_s)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
}

} // namespace
