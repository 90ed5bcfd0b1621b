#include "core/controller.h"
#include "core/tick_clock.h"
#include "prefs/xml_dictionary.h"
#include "support/temp_home.h"
#include "ui/alert_dialog.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct WindowFixture : ::testing::Test
{
    WindowFixture()
    {
        host = HostServices::fromEnvironment();
        window = std::make_unique<MainWindow>(host, clock);
        window->start();
    }

    TempHome home;
    HostServices host;
    SystemTickClock clock;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowFixture, StartsWithTheControllerState)
{
    EXPECT_EQ(window->windowTitle(), u"Dizerud"_s);
    EXPECT_EQ(window->width(), 350);
    EXPECT_EQ(window->height(), 613); // the first-run size
    EXPECT_TRUE(window->StatusText->text().isEmpty());
    EXPECT_EQ(window->VersionText->text(), QStringLiteral(DIZERUD_SHORT_VERSION));
    EXPECT_FALSE(window->CancelButton->isEnabled());
    EXPECT_EQ(window->PublishButton->text(), u"Publish Now"_s);
    EXPECT_EQ(window->Tabs->tabText(0), u"Settings"_s);
    EXPECT_EQ(window->Tabs->tabText(1), u"Servers"_s);
    EXPECT_TRUE(window->IdleTimer->isActive());
    EXPECT_EQ(window->IdleTimer->interval(), 1000);
}

TEST_F(WindowFixture, CancelButtonSetsTheFlag)
{
    window->setCancelEnabled(true);
    QTest::mouseClick(window->CancelButton, Qt::LeftButton);
    EXPECT_TRUE(window->controller().statusLine().g_cancelled);
}

TEST_F(WindowFixture, ResizingStoresTheNewSize)
{
    window->resize(350, 721);
    QCoreApplication::processEvents();
    PlistDict saved;
    ASSERT_TRUE(XMLDictionary::LoadXMLFile(saved, home.prefsFile()));
    EXPECT_EQ(saved.list(u"wSize"_s)->at(1).toInt(), 721);
    EXPECT_GT(window->Tabs->height(), 0);
}

TEST_F(WindowFixture, AlertIsAskedOnTheWindow)
{
    QTimer::singleShot(0, window.get(), [] {
        auto* alert = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        alert->OkayButton->click();
    });
    Main& main = window->controller();
    EXPECT_EQ(main.alerts().DisplayAlert(u"Delete?"_s, QString(), u"Delete"_s), 1);
    EXPECT_FALSE(main.flags().g_inhibitAuto);
}

} // namespace
