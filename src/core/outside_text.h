#pragma once

#include <QFlags>
#include <QString>

// What an escaped text keeps of its own: the line ends and tabs that give a caller's output its
// rows and columns, or marks that set the direction of right-to-left text.
enum class Kept : unsigned
{
    Nothing = 0,
    LineEnds = 1,
    Tabs = 2,
    DirectionMarks = 4,
};
Q_DECLARE_FLAGS(KeptCharacters, Kept)
Q_DECLARE_OPERATORS_FOR_FLAGS(KeptCharacters)

// Text that came from outside (titles, names, certificate fields, server headers, listings),
// made safe to show on a terminal or to write to the log. C0 controls, DEL and C1 controls
// become \xNN, and the controls that turn the direction of text become \uNNNN, so that such text
// can neither send escape sequences, nor paint over what is shown beside it, nor add a column or
// a row to tab-separated output. Only what kept names passes unchanged.
//   "\x1b[2Jok"  ->  \x1b[2Jok        "a\tb\nc"  ->  a\x09b\x0ac
//   "x\u009By"   ->  x\x9by           "abc\u202Efed"  ->  abc\u202efed
QString escapeControls(const QString& text, KeptCharacters kept = Kept::Nothing);
