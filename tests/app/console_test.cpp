#include "app/cli_console.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Streams
{
    explicit Streams(bool terminal, const QByteArray& input = {}) : inText(input)
    {
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        io = std::make_unique<cli::Console>(in, out, err, terminal);
    }
    QByteArray outText()
    {
        io->out().flush();
        return out.data();
    }
    QByteArray errText()
    {
        io->err().flush();
        return err.data();
    }

    QByteArray inText;
    QBuffer in{&inText};
    QBuffer out;
    QBuffer err;
    std::unique_ptr<cli::Console> io;
};

// A field can add no column and no row, and no control character reaches the terminal.
TEST(Console, RowsAndMessagesAreEscaped)
{
    Streams s(false);
    s.io->printRow({u"a\tb"_s, u"two\nlines"_s, u"\x1b[31mred"_s});
    s.io->err() << u"bell\a here\n"_s << Qt::flush;
    s.io->out() << u"kept\ttab\n"_s << Qt::flush;
    EXPECT_EQ(s.outText(), "a\\x09b\ttwo\\x0alines\t\\x1b[31mred\nkept\ttab\n");
    EXPECT_EQ(s.errText(), "bell\\x07 here\n");
}

// A character cut in two between writes arrives whole.
TEST(Console, KeepsACharacterCutBetweenWrites)
{
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    cli::EscapingOutput device(target, false);
    const QByteArray text = "\xc3\xa9t\xc3\xa9";
    device.write(text.left(1));
    device.write(text.mid(1));
    EXPECT_EQ(target.data(), text);
}

// The progress line is drawn only on a terminal, and erased before the next message.
TEST(Console, ProgressOnlyOnATerminal)
{
    for (const bool terminal : {false, true}) {
        Streams s(terminal);
        s.io->showProgress(u"Reading 1 of 2"_s);
        s.io->clearProgress();
        s.io->err() << u"done\n"_s;
        EXPECT_EQ(s.errText(),
                  terminal ? QByteArray("\r\x1b[KReading 1 of 2\r\x1b[Kdone\n") : "done\n");
    }
}

TEST(Console, ReadsOneLineWithoutItsEnd)
{
    Streams s(false, "secret\r\nnext\n");
    EXPECT_EQ(s.io->readLine(true), u"secret"_s);
    EXPECT_EQ(s.io->readLine(false), u"next"_s);
    EXPECT_EQ(s.io->readLine(false), QString());
}

} // namespace
