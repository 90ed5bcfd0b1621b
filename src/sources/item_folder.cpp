/*
 * Reads folders and files of calendar data through plain system calls, so that pipes and devices
 * cannot hold the program up and each failure keeps its reason. ItemFolder holds the folder's
 * descriptor, and items are opened and examined relative to it. CalendarItems takes a list of
 * names through such a folder: next() opens an item, reads its first bytes into one shared buffer
 * and hands both to one reused Device. The device from one call therefore serves only until the
 * next call. The free functions look at single paths and follow links.
 */
#include "sources/item_folder.h"

#include "core/tick_clock.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Large enough that a listing of thousands of names takes a handful of calls.
constexpr size_t kListingBuffer = 256 * 1024;
// Holds a whole event file in all but rare cases.
constexpr qsizetype kHeadSize = 64 * 1024;

// Repeats a read that a signal interrupted. The result may be shorter than asked for, 0 at the
// end, or -1 with errno set.
ssize_t readSome(int fd, char* data, size_t size)
{
    ssize_t got = 0;
    do {
        got = ::read(fd, data, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Resetting fd makes a second call harmless: the number may by then belong to another open file.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ItemFolder::ItemFolder(const QString& path, Listing listing) : m_path(path)
{
    if (path.isEmpty()) {
        m_error = u"no folder given"_s;
        return;
    }
    // O_DIRECTORY makes the open fail on anything but a folder, so m_fd can serve as the base for
    // fstatat() and openat().
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = qt_error_string(errno);
        return;
    }
    // The folder is open and has no error here, but entries() stays empty.
    if (listing == Listing::Skip)
        return;

    std::unique_ptr<char[]> buffer(new char[kListingBuffer]);
    for (;;) {
        const ssize_t got = ::getdents64(m_fd, buffer.get(), kListingBuffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // What was listed so far stays: a folder that fails mid-listing is still read in part.
            m_error = qt_error_string(errno);
            break;
        }
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            // Records differ in length, and d_reclen leads to the next one. The step is taken
            // before the "." and ".." test, whose continue would otherwise loop on the same
            // record.
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // The name is copied because the next call overwrites the buffer. A link to a folder
            // is not DT_DIR, so its folder flag stays false.
            m_entries.push_back({QByteArray(name), entry->d_type == DT_DIR});
        }
    }
    // QByteArray compares as unsigned bytes, which is the order UTF-8 text sorts in by code point.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

ItemFolder::~ItemFolder()
{
    closeFd(m_fd);
}

QString ItemFolder::itemPath(const QByteArray& name) const
{
    return m_path + u'/' + QFile::decodeName(name);
}

std::optional<timespec> ItemFolder::modified(const QByteArray& name) const
{
    struct stat info
    {};
    if (m_fd < 0 || ::fstatat(m_fd, name.constData(), &info, 0) != 0)
        return std::nullopt;
    return info.st_mtim;
}

int ItemFolder::open(const QByteArray& name) const
{
    if (m_fd < 0) {
        errno = ENOENT;
        return -1;
    }
    // A name with a slash would reach outside the folder.
    if (name.contains('/')) {
        errno = EINVAL;
        return -1;
    }
    return ::openat(m_fd, name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

std::optional<timespec> modificationTimeOf(const QString& path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_mtim;
}

std::optional<QString> outOfReach(const QString& path)
{
    struct stat info
    {};
    // A dangling link gives ENOENT and so counts as nothing there.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 || errno == ENOENT ||
        errno == ENOTDIR)
        return std::nullopt;
    return qt_error_string(errno);
}

QString notARegularFile(unsigned mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return u"a folder, not a file"_s;
    if (S_ISFIFO(mode))
        return u"a pipe, not a file"_s;
    if (S_ISSOCK(mode))
        return u"a socket, not a file"_s;
    return u"a device, not a file"_s;
}

QString notARegularFileAt(const QString& path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return notARegularFile(info.st_mode);
}

SmallFile readSmallFile(const QString& path, qint64 limit, Oversize oversize)
{
    SmallFile result;
    // Non-blocking, so that a pipe put where a file belongs cannot hold the program up.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is a file, so nothing can lie at the path
        // itself.
        result.gone = errno == ENOENT || errno == ENOTDIR;
        result.error = qt_error_string(errno);
        return result;
    }
    struct stat info
    {};
    // Asked of the open descriptor, not the path, so the file that is judged is the one that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        result.error = qt_error_string(errno);
    } else if (const QString kind = notARegularFile(info.st_mode); !kind.isEmpty()) {
        result.error = kind;
    } else if (info.st_size > limit && oversize == Oversize::Refuse) {
        result.error = u"too large (%1 bytes, at most %2)"_s.arg(info.st_size).arg(limit);
    } else {
        // The size is fixed here: with a limit of 1000, a file of 300 bytes gets 300 and, under
        // ReadHead, one of 5000 gets 1000. Bytes added later are not read, and a file that shrank
        // is cut to what came.
        QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, limit)), Qt::Uninitialized);
        qsizetype have = 0;
        while (have < bytes.size()) {
            const ssize_t got = readSome(fd, bytes.data() + have, size_t(bytes.size() - have));
            if (got <= 0)
                break;
            have += got;
        }
        bytes.truncate(have);
        result.bytes = bytes;
    }
    ::close(fd);
    return result;
}

double secondsSince1904(const timespec& time)
{
    // Milliseconds, as every other file time of the calendar list has.
    const qint64 ms = qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    // The fraction is cut, not rounded: 10 s and 999,999,999 ns make 10,999 ms.
    return secondsSince1904(QDateTime::fromMSecsSinceEpoch(ms));
}

// The bytes read at opening first, then the rest of the file. A read shorter than asked for means
// the end of a file, so a small item costs no second read to find its end.
class CalendarItems::Device final : public QIODevice
{
public:
    ~Device() override { closeFd(m_fd); }

    // Takes over fd and closes it at the next start() or on destruction. head is only borrowed and
    // must stay unchanged while the item is read; complete says that it already holds the whole
    // item.
    void start(int fd, const char* head, qsizetype headSize, bool complete)
    {
        // QIODevice does not open a device that is already open, so the previous item's state is
        // closed first.
        if (isOpen())
            close();
        closeFd(m_fd);
        m_fd = fd;
        m_head = head;
        m_headSize = headSize;
        m_headUsed = 0;
        m_atEnd = complete;
        // Unbuffered, as the head already serves as the buffer and a second one would only copy
        // the bytes again.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // One call gives bytes from the head or from the file, not both: with 65,536 head bytes, a
        // request for 100,000 gets 65,536 and the rest comes from later calls.
        if (m_headUsed < m_headSize) {
            const qsizetype count = std::min<qsizetype>(maxSize, m_headSize - m_headUsed);
            std::memcpy(data, m_head + m_headUsed, size_t(count));
            m_headUsed += count;
            return count;
        }
        if (m_atEnd)
            return 0;
        const ssize_t got = readSome(m_fd, data, size_t(maxSize));
        if (got < 0) {
            setErrorString(qt_error_string(errno));
            // The error is reported once; later calls find the end and do not read the failed
            // descriptor again.
            m_atEnd = true;
            return -1;
        }
        m_atEnd = got < maxSize;
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd = -1;
    const char* m_head = nullptr;
    qsizetype m_headSize = 0;
    qsizetype m_headUsed = 0;
    bool m_atEnd = false;
};

CalendarItems::CalendarItems(const QString& folder, QList<QByteArray> names, Problem problem)
    : m_folder(std::make_unique<ItemFolder>(folder, ItemFolder::Listing::Skip)),
      m_names(std::move(names)), m_problem(std::move(problem)), m_head(new char[kHeadSize]),
      m_device(std::make_unique<Device>())
{
    // Clearing the names makes next() return null at once, so an unreadable folder is reported
    // once and not again for each item. With no names there is nothing to miss and nothing is
    // reported.
    if (!m_folder->isOpen() && !m_names.isEmpty()) {
        m_problem(u"Could not read '"_s + folder + u"': "_s + m_folder->errorString());
        m_names.clear();
    }
}

CalendarItems::~CalendarItems() = default;

namespace {

// A stray NUL inside a calendar is the calendar's own fault, which the line rules weather; a file
// that does not even begin as one is something else (an image, an archive).
bool startsLikeACalendar(QByteArrayView head)
{
    // A UTF-8 byte order mark is dropped first, since trimmed() removes only white space.
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    head = head.trimmed();
    // The size test must come first: first(6) requires at least six bytes.
    return head.size() >= 6 && head.first(6).compare("BEGIN:", Qt::CaseInsensitive) == 0;
}

} // namespace

QIODevice* CalendarItems::next()
{
    while (m_next < m_names.size()) {
        // The index moves on before any check, so a skipped item is not tried again.
        const QByteArray& name = m_names.at(m_next++);
        const int fd = m_folder->open(name);
        if (fd < 0) {
            m_problem(u"Skipped '"_s + m_folder->itemPath(name) + u"': "_s +
                      qt_error_string(errno));
            continue;
        }
        struct stat info
        {};
        const QString kind = ::fstat(fd, &info) == 0 ? notARegularFile(info.st_mode) : QString();
        // A folder is let through on purpose: reading it fails with EISDIR, which gets its own
        // message below. If fstat() fails, kind is empty and the read decides too.
        if (!kind.isEmpty() && !S_ISDIR(info.st_mode)) {
            ::close(fd);
            m_problem(u"Skipped '"_s + m_folder->itemPath(name) + u"': "_s + kind);
            continue;
        }
        const ssize_t got = readSome(fd, m_head.get(), size_t(kHeadSize));
        if (got < 0) {
            // Kept before close(), which may change errno.
            const int error = errno;
            ::close(fd);
            m_problem(u"Skipped '"_s + m_folder->itemPath(name) + u"': "_s +
                      (error == EISDIR ? u"a folder, not a calendar"_s : qt_error_string(error)));
            continue;
        }
        if (std::memchr(m_head.get(), 0, size_t(got)) &&
            !startsLikeACalendar(QByteArrayView(m_head.get(), got))) {
            ::close(fd);
            m_problem(u"Skipped '"_s + m_folder->itemPath(name) +
                      u"': not a calendar (binary data)"_s);
            continue;
        }
        // The device owns fd from here on. An item of 3,000 bytes is complete with its head; one
        // of exactly 65,536 is not known to be, and its end shows at a further read.
        m_device->start(fd, m_head.get(), got, got < kHeadSize);
        return m_device.get();
    }
    return nullptr;
}
