#include "core/diagnostic_log.h"

#include "core/outside_text.h"
#include "core/private_files.h"
#include "core/tick_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

DiagnosticLog::DiagnosticLog(QString logFilePath, const TickClock& clock, QString version)
    : m_path(std::move(logFilePath)), m_clock(clock), m_version(std::move(version))
{}

void DiagnosticLog::Log(const QString& message)
{
    if (!g_debugFlag)
        return;
    if (!m_started) {
        m_started = true;
        // A line holding a line end: two empty lines part this run from the previous one.
        if (QFile::exists(m_path))
            append("\n\n");
        const QString header = m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                               QStringLiteral("  v") + m_version;
        append(header.toUtf8() + '\n');
    }
    // Replies and names from servers and stores are part of many lines: none may send an escape
    // sequence to whoever reads the log on a terminal. The message's own line ends start new
    // lines, so a name from outside within it comes escaped whole, or it could start a line that
    // looks like one of ours.
    append(escapeControls(withoutCredentials(message), Kept::LineEnds | Kept::Tabs).toUtf8() +
           '\n');
}

void DiagnosticLog::append(const QByteArray& bytes)
{
    QFile file(m_path);
    // The log holds server replies and account names: a new log is the owner's alone.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(mode, owner)) {
        // Logging switched on by the member name may come before the folder exists.
        makePrivateFolder(QFileInfo(m_path).absolutePath());
        if (!file.open(mode, owner))
            return; // an unwritable log loses the line, nothing more
    }
    file.write(bytes);
}

QString withoutCredentials(const QString& text)
{
    // Everything after the header name, to the line's end, is the credential.
    static const QRegularExpression header(QStringLiteral("Authorization:[^\\r\\n]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    return QString(text).replace(header, QStringLiteral("Authorization: (left out)"));
}
