#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class Main;

// What the commands of the command line share.
namespace cli {

// Results go to standard output as tab-separated rows; statuses and messages to standard error.
// Both escape every control character but the line ends (and, on standard output, the tabs)
// that they are given, whatever was put into them.
QTextStream& out();
QTextStream& err();
// One result row on standard output: each field escaped whole, so that none can add a column or
// a row, whatever its text.
void printRow(const QStringList& fields);

// A line on standard error that long work rewrites in place to show how far it got, only when
// standard error is a terminal: a log or a pipe gets nothing extra. Cleared before any message.
class ProgressLine
{
public:
    explicit ProgressLine(bool terminal) : m_terminal(terminal) {}
    void show(const QString& text);
    void clear();

private:
    bool m_terminal = false;
    bool m_open = false;
};
ProgressLine& progressLine();

// One command of the command line: what it takes, its help, and what it does once the start-up
// has run. checkArguments answers an error text, or nothing when the arguments will do.
struct Command
{
    QString name;
    QString synopsis; // its line in the overview
    QString help;
    std::function<QString(const QStringList&)> checkArguments;
    std::function<int(Main&, const QStringList&)> run;
    // Whether these arguments only show something: the preferences file is then left alone, so
    // that the command never undoes what another process saves meanwhile.
    std::function<bool(const QStringList&)> onlyLooks = [](const QStringList&) { return false; };
};

// A configuration typed in any letter case is the stored one: its spelling names the file, so
// "fam" never publishes a "fam.ics" beside "Fam.ics". An unknown name stays as typed.
QString storedConfigurationName(Main& main, const QString& typed);

// The configuration command (config_command.cpp).
Command configCommand();

} // namespace cli
