#include "core/diagnostic_log.h"

#include "core/tick_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    append(message.toUtf8() + '\n');
}

void DiagnosticLog::append(const QByteArray& bytes)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Logging switched on by the member name may come before the folder exists.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return; // an unwritable log loses the line, nothing more
    }
    file.write(bytes);
}
