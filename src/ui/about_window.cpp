#include "ui/about_window.h"

#include "ui/app_icon.h"
#include "update/update_check.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Spinning arrows: an arc that turns while the widget is shown.
class BusyIndicator : public QWidget
{
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent)
    {
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.drawArc(box, -m_angle * 16, 120 * 16);
        p.drawArc(box, (180 - m_angle) * 16, 120 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QLabel* centredLabel(QWidget* parent, const QString& name, const QRect& place)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(place);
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
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(450, 160);

    pwCanvas = new IconCanvas(this);
    pwCanvas->setObjectName(u"pwCanvas"_s);
    pwCanvas->setGeometry(20, 19, 100, 94);

    AboutText = centredLabel(this, u"AboutText"_s, QRect(132, 19, 298, 37));

    Progress = new BusyIndicator(this);
    Progress->setObjectName(u"Progress"_s);
    Progress->setGeometry(414, 40, 16, 16);
    Progress->hide();

    StaticText2 = centredLabel(this, u"StaticText2"_s, QRect(132, 73, 298, 20));
    StaticText2->setText(u"Publishes your calendars to the web."_s);
    QFont small = StaticText2->font();
    small.setPointSize(10);
    StaticText2->setFont(small);

    StaticText1 = centredLabel(this, u"StaticText1"_s, QRect(132, 91, 298, 20));
    StaticText1->setText(u"Dizerud"_s);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);

    // The buttons keep their places but get the height a desktop button needs to show its text.
    ShowZozurorButton = new QPushButton(m_updateCheck.productPageUrl(), this);
    ShowZozurorButton->setObjectName(u"ShowZozurorButton"_s);
    ShowZozurorButton->setGeometry(20, 125, 223, 26);
    ShowZozurorButton->setAutoDefault(false);
    ShowZozurorButton->setVisible(!m_updateCheck.productPageUrl().isEmpty());
    connect(ShowZozurorButton, &QPushButton::clicked, this, &AboutWindow::ShowZozurorButton_Action);

    Close1Button = new QPushButton(u"Close"_s, this);
    Close1Button->setObjectName(u"Close1Button"_s);
    Close1Button->setGeometry(361, 124, 69, 26);
    Close1Button->setAutoDefault(false);
    connect(Close1Button, &QPushButton::clicked, this, &QWidget::close);

    connect(&m_updateCheck, &UpdateCheck::versionArrived, this, &AboutWindow::DisplayVersionInfo);

    // Event_Open
    DisplayVersionInfo();
}

AboutWindow* AboutWindow::About_Action(UpdateCheck& updateCheck, QWidget* parent)
{
    static QPointer<AboutWindow> open;
    if (!open)
        open = new AboutWindow(updateCheck, parent);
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
}

void AboutWindow::ShowZozurorButton_Action()
{
    QDesktopServices::openUrl(QUrl(m_updateCheck.productPageUrl()));
    close();
}
