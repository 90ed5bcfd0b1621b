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
        if (alert.isVisible()) { // unanswered: closed the test's way
            ADD_FAILURE() << "the alert is still open";
            alert.done(-1);
        }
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

// A key pressed in a question or a plain message, and the answer it gives.
struct KeyCase
{
    Qt::Key key;
    QString caption; // "Okay": a plain message, without Cancel
    int answer;
};

struct AlertKeys : ::testing::TestWithParam<KeyCase>
{};

TEST_P(AlertKeys, AnswerAsTheirButtons)
{
    AlertDialog alert;
    alert.setup(u"Remove?"_s, QString(), GetParam().caption);
    EXPECT_EQ(runAndAnswer(alert, [&] { QTest::keyClick(&alert, GetParam().key); }),
              GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Keys, AlertKeys,
                         ::testing::Values(KeyCase{Qt::Key_Return, u"Remove"_s, 1},
                                           KeyCase{Qt::Key_Enter, u"Remove"_s, 1},
                                           KeyCase{Qt::Key_Escape, u"Remove"_s, 0},
                                           KeyCase{Qt::Key_Return, u"Okay"_s, 1},
                                           KeyCase{Qt::Key_Escape, u"Okay"_s, 1}));

} // namespace
