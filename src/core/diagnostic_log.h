#pragma once

#include <QString>

class TickClock;

// The diagnostic log: on only while g_debugFlag is set; every line is appended and the file is
// closed again, so a crash loses nothing already logged.
class DiagnosticLog
{
public:
    DiagnosticLog(QString logFilePath, const TickClock& clock, QString version);

    bool g_debugFlag = false;

    void Log(const QString& message);
    const QString& path() const { return m_path; }

private:
    void append(const QByteArray& bytes);

    QString m_path;
    const TickClock& m_clock;
    QString m_version;
    bool m_started = false; // g_logFile is set
};

// text with every Authorization header's value left out, so that a logged request or reply
// never gives away a password.
QString withoutCredentials(const QString& text);
