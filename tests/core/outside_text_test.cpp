/*
 * Table test of escapeControls(), which writes control and direction characters as visible escapes
 * and lets through only the kinds a caller asks to keep.
 */
#include "core/outside_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Escaped
{
    QString text;
    KeptCharacters kept;
    QString shown;
};

// GoogleTest finds this by argument type and uses it to print a row. It prints the expected form,
// so the raw sequences in text stay out of the output.
void PrintTo(const Escaped& c, std::ostream* os)
{
    *os << c.shown.toStdString();
}

class OutsideText : public testing::TestWithParam<Escaped>
{};

TEST_P(OutsideText, ControlsAreShownAsEscapesAndOnlyTheKeptStructurePasses)
{
    const Escaped& c = GetParam();
    EXPECT_EQ(escapeControls(c.text, c.kept).toStdString(), c.shown.toStdString());
}

// Lone marks, then both ends of the ranges 202a to 202e and 2066 to 2069.
const QString kDirections = QString(QChar(0x061c)) + QChar(0x200e) + QChar(0x200f) + QChar(0x202a) +
                            QChar(0x202e) + QChar(0x2066) + QChar(0x2069);

// Characters up to 9f get two hex digits and direction characters four; a0, just past the
// controls, passes. A carriage return is escaped even when line ends are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, OutsideText,
    testing::Values(
        Escaped{u"Work"_s, Kept::Nothing, u"Work"_s},
        Escaped{u"\x1b[2J\x1b]0;owned\x07"_s, Kept::Nothing, u"\\x1b[2J\\x1b]0;owned\\x07"_s},
        Escaped{u"a\tb\nc\rd"_s, Kept::Nothing, u"a\\x09b\\x0ac\\x0dd"_s},
        Escaped{QString(QChar(0)) + u"\x7f"_s, Kept::Nothing, u"\\x00\\x7f"_s},
        Escaped{u"Café ünïcode ～ ok"_s, Kept::Nothing, u"Café ünïcode ～ ok"_s},
        // C1 controls: U+009B alone starts a sequence on many terminals.
        Escaped{u"x"_s + QChar(0x9b) + u"2J"_s + QChar(0x80) + QChar(0x9f) + QChar(0xa0),
                Kept::Nothing, u"x\\x9b2J\\x80\\x9f"_s + QChar(0xa0)},
        Escaped{u"abc"_s + kDirections + u"fed"_s, Kept::Nothing,
                u"abc\\u061c\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069fed"_s},
        Escaped{u"row\tcell\nrow\x1b\r"_s, Kept::LineEnds | Kept::Tabs,
                u"row\tcell\nrow\\x1b\\x0d"_s},
        Escaped{u"line\nnext\tcell"_s, Kept::LineEnds, u"line\nnext\\x09cell"_s},
        Escaped{u"\u05e2\u05d1\u200f!\x1b"_s, Kept::DirectionMarks, u"\u05e2\u05d1\u200f!\\x1b"_s},
        Escaped{u"back\\slash"_s, Kept::Nothing, u"back\\slash"_s}));

} // namespace
