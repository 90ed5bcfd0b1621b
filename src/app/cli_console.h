#pragma once

#include <QIODevice>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace cli {

// A device that escapes control characters on their way to another device, so that a name from
// outside, wherever a message put it, never reaches the terminal as one.
class EscapingOutput final : public QIODevice
{
public:
    EscapingOutput(QIODevice& target, bool keepTabs);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QIODevice& m_target;
    bool m_keepTabs = false;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};

// Where a command reads its input and writes its results and messages: the process's standard
// streams, or devices a test gives. Results go to the output as tab-separated rows; statuses and
// messages to the error stream. Both escape every control character but the line ends (and, on
// the output, the tabs) that they are given, whatever was put into them.
class Console
{
public:
    // in, out and err stay the caller's; terminal: the error stream is a terminal.
    Console(QIODevice& in, QIODevice& out, QIODevice& err, bool terminal);
    Q_DISABLE_COPY_MOVE(Console)

    // The process's standard input, output and error.
    static Console& standard();

    QTextStream& out() { return m_out; }
    QTextStream& err() { return m_err; }
    // One result row on the output: each field escaped whole, so that none can add a column or a
    // row, whatever its text.
    void printRow(const QStringList& fields);
    // One line of input, its line end dropped; a secret typed at a terminal is not shown.
    QString readLine(bool secret);

    // A line on the error stream that long work rewrites in place to show how far it got, only
    // when the error stream is a terminal: a log or a pipe gets nothing extra. Cleared before
    // any message.
    void showProgress(const QString& text);
    void clearProgress();

private:
    void eraseTerminalLine();

    QIODevice& m_in;
    QIODevice& m_rawErr;
    bool m_terminal = false;
    bool m_progressOpen = false;
    bool m_standard = false;
    EscapingOutput m_outDevice;
    EscapingOutput m_errDevice;
    QTextStream m_out{&m_outDevice};
    QTextStream m_err{&m_errDevice};
};

} // namespace cli
