/*
 * Builds an alert whose controls are made once and filled by setup(), which has to run before the
 * alert is shown. setup() sets the texts, decides from the caption whether Cancel is there, and
 * fixes the size last because it depends on both. Buttons, Return and Escape all end in a click on
 * one of the two buttons, so the answer is Alerts::kConfirmed or Alerts::kNotConfirmed.
 */
#include "ui/alert_dialog.h"

#include "core/alerts.h"
#include "ui/app_icon.h"
#include "ui/text_room.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The width is final, the height only the least one; setup() makes the alert taller for long
// texts.
constexpr int kWidth = 455;
constexpr int kHeight = 173;

} // namespace

AlertDialog::AlertDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"AlertDialog"_s);
    setWindowTitle(u"Alert Dialog"_s);
    setWindowModality(Qt::WindowModal);

    auto* canvas = new IconCanvas(this);
    canvas->setObjectName(u"AlertCanvas"_s);
    canvas->setFixedSize(100, 94);

    MsgText = new WrappedLabel(QString(), this);
    MsgText->setObjectName(u"MsgText"_s);
    QFont big = MsgText->font();
    big.setPointSize(12);
    MsgText->setFont(big);
    MsgText2 = new WrappedLabel(QString(), this);
    MsgText2->setObjectName(u"MsgText2"_s);
    QFont small = MsgText2->font();
    small.setPointSize(10);
    MsgText2->setFont(small);

    CancelButton = new QPushButton(u"Cancel"_s, this);
    CancelButton->setObjectName(u"CancelButton"_s);
    OkayButton = new QPushButton(u"Try Again"_s, this);
    OkayButton->setObjectName(u"OkayButton"_s);
    // Return presses the focused button, else the OK button, which has the focus at first.
    for (QPushButton* b : {CancelButton, OkayButton}) {
        b->setAutoDefault(true);
        b->setMinimumWidth(78);
    }
    OkayButton->setDefault(true);
    OkayButton->setFocus();
    connect(OkayButton, &QPushButton::clicked, this, [this] { done(Alerts::kConfirmed); });
    // Must not go through reject(), which clicks this very button and would run in a circle.
    connect(CancelButton, &QPushButton::clicked, this, [this] { done(Alerts::kNotConfirmed); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(MsgText);
    texts->addWidget(MsgText2);
    texts->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    buttons->addWidget(OkayButton);
    texts->addLayout(buttons);
    auto* row = new QHBoxLayout(this);
    // The layout leaves the dialog's size alone, so that setup() is the one to decide it.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    row->setContentsMargins(25, 19, 21, 19);
    row->addWidget(canvas, 0, Qt::AlignTop);
    row->addSpacing(29);
    row->addLayout(texts, 1);
}

void AlertDialog::setup(const QString& message, const QString& message2, const QString& caption)
{
    // The caption "Okay", in any letter case, marks a plain message with nothing to cancel. Any
    // other wording, such as "Try Again", brings Cancel back, so the caption is more than a label.
    CancelButton->setVisible(caption.compare(u"Okay"_s, Qt::CaseInsensitive) != 0);
    OkayButton->setText(caption);
    MsgText->setText(message);
    MsgText2->setText(message2);
    MsgText2->setVisible(!message2.isEmpty());
    // As wide as ever; as tall as the texts need, and never shorter than the design.
    layout()->activate();
    // Wrapped texts need a height that depends on the width, so the layout is asked for this exact
    // width. A need of 240 gives 240, a need of 120 gives 173.
    const int height = std::max(kHeight, layout()->totalHeightForWidth(kWidth));
    setFixedSize(kWidth, height);
}

// Asks isHidden() and not isVisible(), since a button counts as invisible as long as its dialog is
// not shown, while isHidden() tells what setup() chose.
void AlertDialog::reject()
{
    // Escape and the window's close answer as Cancel does, or as the one button of a plain
    // message.
    (CancelButton->isHidden() ? OkayButton : CancelButton)->click();
}
