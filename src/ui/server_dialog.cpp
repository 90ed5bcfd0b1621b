/*
 * Lets the user edit a WebDAV account's address, user name, password and HTML-rendering flag, and
 * leaves the result in m_values. The constructor fills the inputs from the given values, then
 * connects their change signals to UpdateControls, which enables the confirm button by comparing
 * the inputs with m_opened. Confirming stores the typed values, has them checked, and either
 * accepts or closes the dialog and runs the alert. The reply field works both ways: it comes in as
 * the mode (change or create) and goes out as the outcome.
 */
#include "ui/server_dialog.h"

#include "ui/app_icon.h"
#include "ui/text_room.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A lower limit, not a fixed size: the constructor widens or heightens the dialog when its
// contents ask for more.
const QSize kDesignedSize(515, 250);

} // namespace

WebDavDialog::WebDavDialog(ServerDialogValues& values, Settings settings, Alert alert,
                           QWidget* parent)
    : QDialog(parent), m_values(values), m_opened(values), m_settings(std::move(settings)),
      m_alert(std::move(alert))
{
    setObjectName(u"WebDAVDialogWin"_s);
    setWindowTitle(u"WebDAV Dialog"_s);
    setWindowModality(Qt::WindowModal);

    auto* canvas = new IconCanvas(this);
    canvas->setObjectName(u"pwCanvas"_s);
    canvas->setFixedSize(100, 94);
    auto* heading = new QLabel(u"WebDAV account information"_s, this);
    heading->setObjectName(u"pwText"_s);
    StaticText1 = new WrappedLabel(
        u"Base URL (e.g., \""_s + m_settings.examplePrivateFolderUrl + u"\")"_s, this);
    StaticText1->setObjectName(u"StaticText1"_s);
    // Plain text keeps Qt from guessing at rich text, so the address from the settings appears
    // literally.
    StaticText1->setTextFormat(Qt::PlainText);
    URLEdit = new QPlainTextEdit(this);
    URLEdit->setObjectName(u"URLEdit"_s);
    // Without this, Tab would type a tab character into the address instead of moving to the next
    // field.
    URLEdit->setTabChangesFocus(true);
    URLEdit->setFixedHeight(40);
    URLEdit->setPlainText(values.url);
    auto* accountLabel = new QLabel(u"User name:"_s, this);
    accountLabel->setObjectName(u"pwAccountText"_s);
    AccountEdit = new QLineEdit(values.account, this);
    AccountEdit->setObjectName(u"AccountEdit"_s);
    auto* passwordLabel = new QLabel(u"Password:"_s, this);
    passwordLabel->setObjectName(u"pwPWText"_s);
    PwEdit = new QLineEdit(values.password, this);
    PwEdit->setObjectName(u"PwEdit"_s);
    PwEdit->setEchoMode(QLineEdit::Password);
    // value(0) gives an empty string when the list of domains is empty, so the caption needs no
    // check of its own.
    CanRenderCalCheckBox =
        // Two lines: on one, the caption alone would make the dialog half as wide again.
        new QCheckBox(u"This server can render calendars in web HTML format,\n(e.g., .Mac, "_s +
                          m_settings.htmlHostingDomains.value(0) + u')',
                      this);
    CanRenderCalCheckBox->setObjectName(u"CanRenderCalCheckBox"_s);
    CanRenderCalCheckBox->setChecked(values.canRender);
    CancelButton = new QPushButton(u"Cancel"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    // Any incoming reply other than kChange gives "Create".
    CreateButton =
        new QPushButton(values.reply == ServerDialog::kChange ? u"Change"_s : u"Create"_s, this);
    CreateButton->setObjectName(u"CreateButton"_s);
    // Return presses the focused button, else Create.
    for (QPushButton* button : {CancelButton, CreateButton})
        button->setAutoDefault(true);
    CreateButton->setDefault(true);
    // A QPlainTextEdit handles Return itself, so the default button would not get it from this
    // field. The filter catches the key first.
    URLEdit->installEventFilter(this);

    auto* fields = new QGridLayout;
    fields->addWidget(heading, 0, 0, 1, 3, Qt::AlignRight);
    fields->addWidget(StaticText1, 1, 0, 1, 3);
    fields->addWidget(URLEdit, 2, 0, 1, 3);
    fields->addWidget(accountLabel, 3, 0);
    fields->addWidget(AccountEdit, 3, 1);
    fields->addWidget(passwordLabel, 4, 0);
    fields->addWidget(PwEdit, 4, 1);
    fields->addWidget(CanRenderCalCheckBox, 5, 0, 1, 3);
    // The third column takes the spare width, so the name and password fields stay at their
    // preferred width while the rows spanning all three columns run the full width.
    fields->setColumnStretch(2, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(canvas, 0, Qt::AlignTop);
    top->addSpacing(29);
    top->addLayout(fields, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(CreateButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->addLayout(top);
    layout->addStretch();
    layout->addLayout(buttons);
    // The designed size, or more where the texts need it in the desktop's font.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    const QSize wanted = sizeHint().expandedTo(kDesignedSize);
    // Only the width of the size hint is used; the height is worked out again for that width. A
    // hint 600 wide that needs 270 in height gives 600 by 270, one 480 wide is laid out at 515. If
    // the layout's height does not depend on its width, heightForWidth() returns -1 and 250
    // stands.
    resize(wanted.width(), std::max(kDesignedSize.height(), heightForWidth(wanted.width())));

    // Connected after the fields are filled, so opening the dialog does not change the stored
    // tick. Later, each edit that leaves a hosting domain in the address ticks the box again, even
    // if the user had cleared it; moving to another domain does not clear it.
    connect(URLEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (ServerDialog::onHtmlHostingDomain(URLEdit->toPlainText(),
                                              m_settings.htmlHostingDomains))
            CanRenderCalCheckBox->setChecked(true);
        // Needed even after setChecked(true), because a box that was already ticked sends no
        // toggled signal.
        UpdateControls();
    });
    for (QLineEdit* edit : {AccountEdit, PwEdit})
        connect(edit, &QLineEdit::textChanged, this, &WebDavDialog::UpdateControls);
    connect(CanRenderCalCheckBox, &QCheckBox::toggled, this, &WebDavDialog::UpdateControls);
    connect(CancelButton, &QPushButton::clicked, this, &WebDavDialog::reject);
    connect(CreateButton, &QPushButton::clicked, this, &WebDavDialog::CreateButton_Action);
    // No change signal has arrived yet, so the button's first state is set here.
    UpdateControls();
}

ServerDialogValues WebDavDialog::typed() const
{
    return ServerDialog::typedValues(URLEdit->toPlainText(), AccountEdit->text(), PwEdit->text(),
                                     CanRenderCalCheckBox->isChecked(), m_values.reply);
}

void WebDavDialog::UpdateControls()
{
    // Compared as typed, before trimming: any edit counts.
    ServerDialogValues now{URLEdit->toPlainText(), AccountEdit->text(), PwEdit->text(),
                           CanRenderCalCheckBox->isChecked(), 0};
    // Measured against m_opened, the state at opening, because m_values is where the result is
    // written.
    CreateButton->setEnabled(ServerDialog::confirmEnabled(m_opened, now));
}

bool WebDavDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The URL is one line, wrapped only to show a long one whole: Return confirms the dialog as
    // it does in the other fields, and never breaks the line.
    if (watched == URLEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (CreateButton->isEnabled())
                CreateButton->click();
            // The key is swallowed even while the button is disabled; otherwise the editor would
            // insert a line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog also calls this for Escape and for closing the window, so those count as cancelling just
// like the Cancel button.
void WebDavDialog::reject()
{
    m_values.reply = ServerDialog::kCancelled;
    QDialog::reject();
}

void WebDavDialog::CreateButton_Action()
{
    // Taken from m_opened because m_values.reply is overwritten with the outcome below.
    const bool changing = m_opened.reply == ServerDialog::kChange;
    // Stored before any check, so that a reopened dialog shows what was typed.
    m_values = typed();
    const QString problem = ServerDialog::valuesProblem(
        m_values.url, m_values.account, m_values.password, m_settings.examplePublicFolderUrl);
    if (problem.isEmpty()) {
        m_values.reply = ServerDialog::kConfirmed;
        accept();
        return;
    }
    m_values.reply = ServerDialog::kCancelled;
    // The base class version closes the dialog before the alert appears. The reply is already
    // kCancelled at that point, for anything that reacts to the closing; the answer to the alert,
    // together with the opening mode, then replaces it. A caller waiting in exec() resumes only
    // after this method returns, so it sees the final reply.
    QDialog::reject();
    m_values.reply = ServerDialog::replyAfterAlert(m_alert(problem), changing);
}
