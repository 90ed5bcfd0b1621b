#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// An advisory lock on a file (flock): the kernel lets it go when the holder ends in any way, so a
// killed process never leaves a stale lock behind. The lock file itself is never removed.
class FileLock
{
public:
    explicit FileLock(QString path) : m_path(std::move(path)) {}
    ~FileLock() { unlock(); }
    Q_DISABLE_COPY_MOVE(FileLock)

    // Waits until the lock is this process's. False only when the lock file cannot be opened.
    bool lock();
    // Takes the lock only when nobody holds it, and then records this process in the file so
    // that another one can tell who holds it.
    bool tryLock();
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    // The process recorded by tryLock()'s holder; 0 when unknown.
    qint64 holder() const;
    const QString& path() const { return m_path; }

private:
    bool open();

    QString m_path;
    int m_fd = -1;
};
