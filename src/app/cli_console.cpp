#include "app/cli_console.h"

#include "core/outside_text.h"

#include <QFile>

#include <csignal>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The terminal's settings while a secret is typed, for the interrupt handler to put back.
termios g_typedTerminal{};

void restoreEchoAndDie(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_typedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A secret typed at a terminal is not shown; echo comes back on every way out, Ctrl-C too.
class EchoOff
{
public:
    EchoOff()
    {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_typedTerminal) != 0)
            return;
        termios quiet = g_typedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        struct sigaction restore = {};
        restore.sa_handler = restoreEchoAndDie;
        ::sigaction(SIGINT, &restore, &m_oldInt);
        ::sigaction(SIGTERM, &restore, &m_oldTerm);
        m_active = true;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0)
            m_echoed = true;
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        if (!m_echoed) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_typedTerminal);
            std::fputs("\n", stderr); // the typed line end was not echoed either
        }
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false; // stdin is a terminal and the handlers are in place
    bool m_echoed = false; // echo could not be turned off
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// A standard stream as a device: unbuffered, so that output and error keep their order.
QIODevice& standardStream(int fd, QIODevice::OpenMode mode)
{
    auto* file = new QFile; // lives as long as the process
    file->open(fd, mode | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    return *file;
}

} // namespace

namespace cli {

EscapingOutput::EscapingOutput(QIODevice& target, bool keepTabs)
    : m_target(target), m_keepTabs(keepTabs)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 EscapingOutput::writeData(const char* data, qint64 size)
{
    const KeptCharacters kept = m_keepTabs ? Kept::LineEnds | Kept::Tabs : Kept::LineEnds;
    // The decoder keeps a character cut in two by a flush until its second half comes.
    m_target.write(escapeControls(m_decoder.decode(QByteArrayView(data, size)), kept).toUtf8());
    return size;
}

Console::Console(QIODevice& in, QIODevice& out, QIODevice& err, bool terminal)
    : m_in(in), m_rawErr(err), m_terminal(terminal), m_outDevice(out, true), m_errDevice(err, false)
{}

Console& Console::standard()
{
    static Console console(standardStream(STDIN_FILENO, QIODevice::ReadOnly),
                           standardStream(STDOUT_FILENO, QIODevice::WriteOnly),
                           standardStream(STDERR_FILENO, QIODevice::WriteOnly),
                           ::isatty(STDERR_FILENO) == 1);
    console.m_standard = true;
    return console;
}

void Console::printRow(const QStringList& fields)
{
    QStringList shown;
    shown.reserve(fields.size());
    for (const QString& field : fields)
        shown.append(escapeControls(field));
    m_out << shown.join(u'\t') << Qt::endl;
}

QString Console::readLine(bool secret)
{
    std::optional<EchoOff> quiet;
    if (secret && m_standard)
        quiet.emplace();
    QString text = QString::fromUtf8(m_in.readLine());
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// The progress line's own control sequence: carriage return, then erase to the end of the line.
void Console::eraseTerminalLine()
{
    m_err << Qt::flush;
    m_rawErr.write("\r\x1b[K");
}

void Console::showProgress(const QString& text)
{
    if (!m_terminal)
        return;
    eraseTerminalLine();
    m_err << escapeControls(text) << Qt::flush;
    m_progressOpen = true;
}

void Console::clearProgress()
{
    if (!m_progressOpen)
        return;
    eraseTerminalLine();
    m_progressOpen = false;
}

} // namespace cli
