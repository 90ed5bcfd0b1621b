/*
 * Runs real small programs through the password command and checks what comes back: either a
 * password or a problem text, not both. One table covers the ordinary endings of a program, and a
 * second test covers one that does not end by itself.
 */
#include "servers/password_command.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST(PasswordCommand, FirstLineOfAProgramRunWithoutAShell)
{
    TempHome home;
    const QString file = home.path() + u"/password"_s;
    // The line ending, CR LF, must go while the space before it stays, since it may belong to the
    // password.
    writeFile(file, "s3cret \r\nsecond line\n");
    const struct
    {
        QStringList argv;
        QString password; // empty: none
        // Only a part of the message has to match. An empty text is contained in anything, so for
        // successful rows the has_value() check below does the work.
        QString problem{};
    } cases[] = {
        {{u"cat"_s, file}, u"s3cret "_s},
        // Arguments reach the program as they are: nothing expands them.
        {{u"printf"_s, u"%s\\n"_s, u"a b;$HOME `id`"_s}, u"a b;$HOME `id`"_s},
        {{u"sh"_s, u"-c"_s, u"exit 3"_s},
         {},
         u"the password command \"sh\" exited with status 3"_s},
        {{u"cat"_s, home.path() + u"/missing"_s}, {}, u"\"cat\" exited with status 1"_s},
        {{u"true"_s}, {}, u"the password command \"true\" printed no password"_s},
        {{u"printf"_s, u"\\n"_s, u"pw"_s}, {}, u"printed no password"_s},
        {{home.path() + u"/no-such-program"_s},
         {},
         u"the password command \"no-such-program\" could not be started"_s},
        {{}, {}, u"the password command is empty"_s},
        {{u"sh"_s, u"-c"_s, u"kill -9 $$"_s}, {}, u"the password command \"sh\" crashed"_s},
        // Stdin is empty: a command that waits for a typed passphrase ends at once.
        {{u"head"_s, u"-n1"_s}, {}, u"printed no password"_s},
    };
    for (const auto& c : cases) {
        const PasswordCommandResult result = PasswordCommand::run(c.argv);
        const QString what = c.argv.join(u' ');
        EXPECT_EQ(result.password.value_or(QString()), c.password) << qPrintable(what);
        EXPECT_TRUE(result.problem.contains(c.problem)) << qPrintable(result.problem);
        EXPECT_EQ(result.password.has_value(), c.problem.isEmpty()) << qPrintable(what);
    }
}

TEST(PasswordCommand, AProgramThatHangsIsKilledAtTheDeadline)
{
    const PasswordCommandResult result =
        PasswordCommand::run({u"sh"_s, u"-c"_s, u"echo late; exec sleep 600"_s}, 200ms);
    EXPECT_FALSE(result.password);
    EXPECT_EQ(result.problem, u"the password command \"sh\" gave no answer within 0.2 seconds"_s);
}

} // namespace
