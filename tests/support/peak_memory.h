#pragma once

#include <QByteArray>
#include <QFile>

// How much more memory the process held at its peak than when the measure started (Linux:
// /proc/self/status), for tests that check a hostile answer cannot make it hold a lot.
class PeakMemoryGrowth
{
public:
    PeakMemoryGrowth() : m_start(statusKiB("VmRSS:"))
    {
        // "5" resets the peak to the present size.
        QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
    }

    qint64 bytes() const { return (statusKiB("VmHWM:") - m_start) * 1024; }

private:
    static qint64 statusKiB(const QByteArray& field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }

    qint64 m_start;
};
