#include "ui/main_window.h"

#include "core/controller.h"
#include "core/tick_clock.h"
#include "ui/alert_dialog.h"
#include "ui/app_icon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QFont pointFont(const QFont& base, int points)
{
    QFont f = base;
    f.setPointSize(points);
    return f;
}

} // namespace

MainWindow::MainWindow(const HostServices& host, TickClock& clock)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                           Qt::CustomizeWindowHint)
{
    setObjectName(u"Main"_s);
    setWindowTitle(u"Dizerud"_s);
    setWindowIcon(QIcon(Icon4blue()));
    setFixedWidth(Main::kWindowWidth);
    setMinimumHeight(Main::kMinHeight);
    setMaximumHeight(Main::kMaxHeight);
    resize(Main::kWindowWidth, Main::kMaxHeight);
    buildControls();
    m_main = std::make_unique<Main>(host, clock, *this);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    VersionText = new QLabel(u"version"_s, this);
    VersionText->setObjectName(u"VersionText"_s);
    VersionText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    VersionText->setFont(pointFont(font(), 10));

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(u"Tabs"_s);
    auto* settings = new QWidget;
    settings->setObjectName(u"SettingsTab"_s);
    auto* servers = new QWidget;
    servers->setObjectName(u"ServersTab"_s);
    Tabs->addTab(settings, u"Settings"_s);
    Tabs->addTab(servers, u"Servers"_s);

    PublishButton = new QPushButton(u"Publish Now"_s, this);
    PublishButton->setObjectName(u"PublishButton"_s);
    StatusText = new QLabel(this);
    StatusText->setObjectName(u"StatusText"_s);
    StatusText->setAlignment(Qt::AlignCenter);
    StatusText->setWordWrap(true);
    StatusText->setFont(pointFont(font(), 10));
    StatusText->setMinimumHeight(37);
    CancelButton = new QPushButton(u"Cancel"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    CancelButton->setFont(pointFont(font(), 10));
    auto* lastUpdateLabel = new QLabel(u"Last update:"_s, this);
    lastUpdateLabel->setFont(pointFont(font(), 10));
    LastUpdateText = new QLabel(this);
    LastUpdateText->setObjectName(u"LastUpdateText"_s);
    LastUpdateText->setAlignment(Qt::AlignCenter);
    LastUpdateText->setFont(pointFont(font(), 10));

    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(VersionText);

    auto* actions = new QGridLayout;
    actions->addWidget(PublishButton, 0, 0);
    actions->addWidget(CancelButton, 1, 0, Qt::AlignHCenter | Qt::AlignTop);
    actions->addWidget(StatusText, 0, 1, 2, 1);
    actions->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 0, 17, 12);
    layout->addLayout(top);
    layout->addWidget(Tabs, 1); // the tab panel takes every pixel the window gains or loses
    layout->addLayout(actions);
    layout->addWidget(lastUpdateLabel);
    layout->addWidget(LastUpdateText);

    connect(CancelButton, &QPushButton::clicked, this,
            [this] { m_main->statusLine().CancelButton_Action(); });
    connect(PublishButton, &QPushButton::clicked, this, [this] {
        m_main->publisher().PublishButton_Action(QApplication::keyboardModifiers() &
                                                 Qt::ControlModifier);
    });

    IdleTimer = new QTimer(this);
    IdleTimer->setObjectName(u"IdleTimer"_s);
    IdleTimer->setInterval(1000);
}

void MainWindow::start()
{
    m_main->Event_Open();
    IdleTimer->start();
    show();
    m_started = true;
}

void MainWindow::showStatusText(const QString& text)
{
    StatusText->setText(text);
    StatusText->repaint();
}

int MainWindow::runAlert(const QString& message, const QString& message2, const QString& caption)
{
    QWidget* parent = QApplication::activeWindow();
    if (!parent || !parent->isVisible())
        parent = this->isVisible() ? this : nullptr;
    AlertDialog alert(parent);
    alert.setup(message, message2, caption);
    return alert.exec();
}

bool MainWindow::hasVisibleWindow() const
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWidget* w) { return w->isVisible(); });
}

void MainWindow::fatalQuit(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, u"Dizerud"_s, message, QMessageBox::Ok);
    box.exec();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

void MainWindow::setCancelEnabled(bool enabled)
{
    CancelButton->setEnabled(enabled);
}

void MainWindow::setLastUpdateText(const QString& text)
{
    LastUpdateText->setText(text);
}

void MainWindow::setVersionText(const QString& text)
{
    VersionText->setText(text);
}

void MainWindow::setWindowFrame(int left, int top, int width, int height)
{
    move(left, top);
    resize(width, height);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_started)
        m_main->Event_Moved(x(), y());
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_started)
        m_main->Event_Resized(width(), height());
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (m_started && event->type() == QEvent::ActivationChange && isActiveWindow())
        m_main->Event_Activate();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_main->Event_Close();
    event->accept();
}
