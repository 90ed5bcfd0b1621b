#include "window_fixture.h"

#include "ui/fit_check.h"

#include "ui/about_window.h"
#include "ui/calendars_drawer.h"
#include "ui/server_dialog.h"
#include "ui/server_list_widget.h"
#include "ui/server_scan.h"
#include "ui/stores_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

struct FontCase
{
    const char* family;
    int points;
};

// The desktop's font, set before any window is built, as a session with that font starts.
struct ApplicationFont
{
    explicit ApplicationFont(const FontCase& font)
    {
        QFont chosen(QString::fromLatin1(font.family), font.points);
        QApplication::setFont(chosen);
    }
    ~ApplicationFont() { QApplication::setFont(m_before); }
    QFont m_before = QApplication::font();
};

struct FitTest : ::testing::WithParamInterface<FontCase>, ApplicationFont, WindowFixture
{
    FitTest() : ApplicationFont(GetParam()) {}

    // Records what does not fit in one window, under a name for the failure message. With
    // DIZERUD_FIT_PICTURES naming a folder, the window's picture goes there too, to be looked at.
    void check(const QString& what, QWidget& shown)
    {
        for (const QString& finding : FitCheck::clippedTexts(shown))
            m_found << what + u": "_s + finding;
        const QString folder = qEnvironmentVariable("DIZERUD_FIT_PICTURES");
        if (!folder.isEmpty()) {
            const QFont font = QApplication::font();
            const QString name =
                font.family() + u'-' + QString::number(font.pointSize()) + u'-' + what + u".png"_s;
            shown.grab().save(folder + u'/' + QString(name).replace(u' ', u'-'));
        }
    }

    void haveServer(const QString& name) const
    {
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, QString(u"https://dav.example.org/"_s + name + u'/'));
        record->set(u"userName"_s, u"me"_s);
        record->set(u"doesHTML"_s, true);
        const DictPtr servers = PlistDict::create();
        servers->set(name, record);
        window->controller().preferences().g_preferencesDict->set(u"servers"_s, servers);
        window->controller().servers().ShowServers();
    }

    // Looks at the next modal window of its kind, then closes it as Cancel would.
    ModalStep lookAt(const char* className, const QString& what)
    {
        return {className, [this, what](QWidget* modal) {
                    check(what, *modal);
                    static_cast<QDialog*>(modal)->reject();
                }};
    }

    QStringList m_found;
};

TEST_P(FitTest, EveryWindowHasRoomForItsTexts)
{
    check(u"Settings tab"_s, *window);

    window->Tabs->setCurrentIndex(1);
    haveServer(u"home"_s);
    window->ServersListBox->setCurrentItem(window->ServersListBox->itemForName(u"home"_s));
    check(u"Servers tab"_s, *window);

    playModals({lookAt("AlertDialog", u"remove-server question"_s)});
    window->RemoveServerButton->click();
    expectModalsPlayed();

    if (window->controller().passwords().keychainOffered()) {
        playModals({lookAt("WebDavDialog", u"server dialog"_s)});
        window->findChild<QAction*>(u"File_NewServer"_s)->trigger();
        expectModalsPlayed();
    }

    window->Tabs->setCurrentIndex(0);
    playModals({lookAt("AlertDialog", u"import warning"_s)});
    window->ImportCheckbox->click();
    expectModalsPlayed();

    window->ShowConfigsButton->click();
    check(u"drawer"_s, *window->drawer());
    window->ShowConfigsButton->click();

    window->ShowCalScanButton->click();
    ASSERT_NE(window->scanWindow(), nullptr);
    check(u"scan window"_s, *window->scanWindow());
    window->ShowCalScanButton->click();

    playModals({lookAt("StoresDialog", u"stores dialog"_s)});
    window->findChild<QAction*>(u"File_Stores"_s)->trigger();
    expectModalsPlayed();

    AboutWindow* about =
        AboutWindow::About_Action(window->controller().updateCheck(), window.get());
    check(u"About"_s, *about);
    about->close();

    EXPECT_TRUE(m_found.isEmpty()) << qPrintable(m_found.join(u'\n'));
}

// The fonts of the common desktops, and a larger one as a user with weaker eyes sets it.
INSTANTIATE_TEST_SUITE_P(Fonts, FitTest,
                         ::testing::Values(FontCase{"DejaVu Sans", 10}, FontCase{"Noto Sans", 10},
                                           FontCase{"Cantarell", 11}, FontCase{"DejaVu Sans", 13}));

} // namespace
