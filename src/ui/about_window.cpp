/*
 * Builds the dialog with the version text and keeps it in step with the update check. The
 * constructor makes and lays out the controls, subscribes to versionArrived and then draws once,
 * so the window starts with what is known and is redrawn when news comes. DisplayVersionInfo()
 * fetches the state from the UpdateCheck each time; the signal is only the prompt to do so. The
 * UpdateCheck is held by reference and has to outlive the window.
 */
#include "ui/about_window.h"

#include "ui/app_icon.h"
#include "ui/turning_arrows.h"
#include "update/update_check.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The least size, not the final one: DisplayVersionInfo() lets the window grow beyond it on either
// side.
const QSize kDesignedSize(450, 160);

QLabel* centredLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    // Texts from the maker's server are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AboutWindow::AboutWindow(UpdateCheck& updateCheck, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_updateCheck(updateCheck)
{
    setObjectName(u"AboutWindow"_s);
    setWindowTitle(u"About"_s);
    // Closing deletes the window, which is what empties the QPointer in About_Action(). A pointer
    // to the window must not be used after a close.
    setAttribute(Qt::WA_DeleteOnClose);

    pwCanvas = new IconCanvas(this);
    pwCanvas->setObjectName(u"pwCanvas"_s);
    pwCanvas->setFixedSize(100, 94);

    AboutText = centredLabel(this, u"AboutText"_s);
    AboutText->setMinimumHeight(37);

    Progress = new TurningArrows(this);
    Progress->setObjectName(u"Progress"_s);
    Progress->setFixedSize(16, 16);
    Progress->hide();

    StaticText2 = centredLabel(this, u"StaticText2"_s);
    StaticText2->setText(u"Publishes your calendars to the web."_s);
    QFont small = StaticText2->font();
    small.setPointSize(10);
    StaticText2->setFont(small);

    StaticText1 = centredLabel(this, u"StaticText1"_s);
    StaticText1->setText(u"Dizerud"_s);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);

    ShowZozurorButton = new QPushButton(m_updateCheck.productPageUrl(), this);
    ShowZozurorButton->setObjectName(u"ShowZozurorButton"_s);
    // A push button in a QDialog is an auto-default one unless told otherwise, and Return could
    // then press it.
    ShowZozurorButton->setAutoDefault(false);
    // The address is also the button's caption, so without one there would be a blank button that
    // leads nowhere.
    ShowZozurorButton->setVisible(!m_updateCheck.productPageUrl().isEmpty());
    connect(ShowZozurorButton, &QPushButton::clicked, this, &AboutWindow::ShowZozurorButton_Action);

    Close1Button = new QPushButton(u"Close"_s, this);
    Close1Button->setObjectName(u"Close1Button"_s);
    Close1Button->setAutoDefault(false);
    connect(Close1Button, &QPushButton::clicked, this, &QWidget::close);

    // The icon left of the texts, the busy arrows at the version's end, the buttons below: the
    // design's places, as far as the texts fit in them.
    auto* version = new QHBoxLayout;
    version->addWidget(AboutText, 1);
    version->addWidget(Progress, 0, Qt::AlignBottom);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addLayout(version);
    texts->addStretch();
    texts->addWidget(StaticText2);
    texts->addWidget(StaticText1);
    auto* top = new QHBoxLayout;
    top->addWidget(pwCanvas, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ShowZozurorButton);
    buttons->addStretch();
    buttons->addWidget(Close1Button);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 19, 20, 9);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // With this as the receiver, the connection ends when the window is deleted, and later news
    // does not reach a window that is gone.
    connect(&m_updateCheck, &UpdateCheck::versionArrived, this, &AboutWindow::DisplayVersionInfo);

    // Event_Open
    DisplayVersionInfo();
}

AboutWindow* AboutWindow::About_Action(UpdateCheck& updateCheck, QWidget* parent)
{
    // Becomes null by itself when the window is deleted, so the next call makes a new one; a plain
    // pointer would dangle. While a window is open, the arguments of a further call are not used.
    static QPointer<AboutWindow> open;
    if (!open)
        open = new AboutWindow(updateCheck, parent);
    // A window that is already open may lie behind others, and show() alone would not bring it
    // forward.
    open->show();
    open->raise();
    open->activateWindow();
    return open;
}

void AboutWindow::DisplayVersionInfo()
{
    const UpdateCheck::VersionInfo info = m_updateCheck.versionInfo();
    Progress->setVisible(info.busy);
    AboutText->setText(info.text);
    // The designed size, or what the texts need in the desktop's font.
    layout()->activate();
    // Measured after activate(), which brings the layout up to date with the new text and the
    // arrows. expandedTo() takes the larger value on each side by itself: a hint of 480 x 150
    // gives 480 x 160.
    setFixedSize(layout()->sizeHint().expandedTo(kDesignedSize));
}

void AboutWindow::ShowZozurorButton_Action()
{
    QDesktopServices::openUrl(QUrl(m_updateCheck.productPageUrl()));
    close();
}
