#include "ui/alert_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the alert modally and clicks the named button (or presses a key) once it is up.
int runAndAnswer(AlertDialog& alert, const std::function<void()>& answer)
{
    QTimer::singleShot(0, &alert, [&] {
        answer();
        // A key that must not close the alert leaves it open; close it the only real way.
        if (alert.isVisible())
            alert.CancelButton->click();
    });
    return alert.exec();
}

TEST(AlertDialogTest, PlainMessageHasASingleButton)
{
    AlertDialog alert;
    alert.setup(u"Saved."_s, u"details"_s, u"okay"_s);
    EXPECT_TRUE(alert.CancelButton->isHidden());
    EXPECT_EQ(alert.OkayButton->text(), u"okay"_s);
    EXPECT_EQ(alert.MsgText->text(), u"Saved."_s);
    EXPECT_EQ(alert.MsgText2->text(), u"details"_s);
    EXPECT_EQ(runAndAnswer(alert, [&] { alert.OkayButton->click(); }), 1);
}

TEST(AlertDialogTest, QuestionAnswersByItsButtons)
{
    AlertDialog alert;
    alert.setup(u"Delete calendar \"Work?\""_s, QString(), u"Delete"_s);
    EXPECT_FALSE(alert.CancelButton->isHidden());
    EXPECT_EQ(alert.windowTitle(), u"Alert Dialog"_s);
    EXPECT_EQ(runAndAnswer(alert, [&] { alert.CancelButton->click(); }), 0);
    EXPECT_EQ(runAndAnswer(alert, [&] { alert.OkayButton->click(); }), 1);
}

TEST(AlertDialogTest, NoKeyAnswersForTheUser)
{
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        AlertDialog alert;
        alert.setup(u"Remove?"_s, QString(), u"Remove"_s);
        bool stillOpen = false;
        runAndAnswer(alert, [&] {
            QTest::keyClick(&alert, key);
            stillOpen = alert.isVisible();
        });
        EXPECT_TRUE(stillOpen) << key;
    }
}

} // namespace
