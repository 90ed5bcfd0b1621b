/*
 * Reports changed folders through one non-blocking inotify descriptor, so no call waits for a
 * change. watch() records the folder under its watch descriptor, and takeChanges() drains the
 * queued events and looks their folders up there. The callback must not call watch(), because it
 * runs while m_folders is being iterated or an iterator into it is held.
 */
#include "sources/folder_watch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Everything that can change a folder's latest item time, or the folder itself.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

FolderWatch::FolderWatch() = default;

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderWatch::watch(const QString& folder)
{
    // Opened with the first folder: most stores of a run have none to watch.
    if (m_fd < 0 && !m_tried) {
        // Set before the attempt, so a failed inotify_init1 is not repeated by later calls.
        m_tried = true;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (m_fd < 0)
        return false;
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kChanges);
    if (wd < 0)
        return false;
    m_folders.insert(wd, folder);
    return true;
}

void FolderWatch::takeChanges(const std::function<void(const QString& folder)>& changed)
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            // The padded name follows the 16-byte header: with len 16, the next event starts 32
            // bytes on.
            at += ssize_t(sizeof event) + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                // Some notices were lost: any folder may have changed.
                for (const QString& folder : std::as_const(m_folders))
                    changed(folder);
                continue;
            }
            const auto folder = m_folders.constFind(event.wd);
            if (folder == m_folders.cend())
                continue;
            changed(*folder);
            // The kernel has dropped this watch, so the entry goes, but only after changed() has
            // used its name.
            if (event.mask & IN_IGNORED)
                m_folders.erase(folder);
        }
    }
}
