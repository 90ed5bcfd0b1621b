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

    // A bound on growth, with room in the sanitizer build for its shadow memory and for the
    // freed blocks it keeps in quarantine.
    static constexpr qint64 bound(qint64 bytes)
    {
#if defined(__SANITIZE_ADDRESS__) // gcc
        return 3 * bytes;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) // clang
        return 3 * bytes;
#else
        return bytes;
#endif
#else
        return bytes;
#endif
    }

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
