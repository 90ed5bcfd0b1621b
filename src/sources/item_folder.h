#pragma once

#include "sources/calendar_reader.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

// One folder of items, listed once and read relative to the folder's own descriptor: a store of
// many small event files costs one open, one listing and a few calls per item, and no path is
// looked up twice. Names stay bytes as the file system gives them; they are ordered by those bytes,
// so which of two same-titled calendars wins never depends on the file system's own order.
class ItemFolder
{
public:
    struct Entry
    {
        QByteArray name;
        bool folder = false; // known from the listing alone; false when the kind is unknown
    };

    enum class Listing
    {
        Read,
        Skip, // only named items will be opened
    };

    // Opens path and lists it at once unless told not to. A missing or unreadable folder is not
    // open and has no entries.
    explicit ItemFolder(const QString& path, Listing listing = Listing::Read);
    ~ItemFolder();
    Q_DISABLE_COPY_MOVE(ItemFolder)

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Why the folder could not be listed (empty when it was).
    QString errorString() const { return m_error; }
    const std::vector<Entry>& entries() const { return m_entries; }

    // The item's path, for messages and for callers that hand it on.
    QString itemPath(const QByteArray& name) const;
    // The modification time of an item (links followed), or nullopt when it vanished, dangles or
    // cannot be looked at.
    std::optional<timespec> modified(const QByteArray& name) const;
    // Opens an item for reading; -1 with errno set on failure. Never blocks on a pipe or device.
    int open(const QByteArray& name) const;

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
    std::vector<Entry> m_entries;
};

// The latest of two times, for "the calendar changed when any of its parts did".
inline timespec laterOf(const timespec& a, const timespec& b)
{
    if (a.tv_sec != b.tv_sec)
        return a.tv_sec > b.tv_sec ? a : b;
    return a.tv_nsec >= b.tv_nsec ? a : b;
}

// The modification time of path itself (links followed), or nullopt.
std::optional<timespec> modificationTimeOf(const QString& path);
// Why path cannot be looked at now (a link loop, a path too deep, no permission, an I/O error);
// nullopt when it can, or when nothing is there: only that means a calendar is gone.
std::optional<QString> outOfReach(const QString& path);

// A small file of the store read without ever blocking: a pipe, device or socket is refused unread,
// and so is a file over the limit (or only its first limit bytes are read, as asked).
struct SmallFile
{
    std::optional<QByteArray> bytes; // nullopt: not read, error says why
    QString error;
    bool gone = false; // nothing there
};
enum class Oversize
{
    Refuse,
    ReadHead,
};
SmallFile readSmallFile(const QString& path, qint64 limit, Oversize oversize);
// Why a file of this kind (st_mode) is not read as data; empty for a regular file.
QString notARegularFile(unsigned mode);
// The same for what path names (links followed); empty also when nothing is there.
QString notARegularFileAt(const QString& path);
// A file time as the calendar list keeps it: seconds since 1904-01-01 00:00 local time.
double secondsSince1904(const timespec& time);

// The items of a calendar kept in files. Each is opened when its turn comes and its first bytes
// are read in one call, which holds a whole small item; the device then gives those bytes and
// whatever follows. An item that cannot be opened or is plainly not text (a folder, a NUL byte in
// its first bytes) is passed over, and problem() is told its path and why, so one broken file
// never keeps the rest of the calendar from being published.
class CalendarItems final : public CalendarReader
{
public:
    // folder: where the items lie; names: the items, in the order they are read.
    CalendarItems(const QString& folder, QList<QByteArray> names, Problem problem);
    ~CalendarItems() override;

    QIODevice* next() override;

private:
    class Device;

    std::unique_ptr<ItemFolder> m_folder;
    QList<QByteArray> m_names;
    qsizetype m_next = 0;
    Problem m_problem;
    std::unique_ptr<char[]> m_head;
    std::unique_ptr<Device> m_device;
};
