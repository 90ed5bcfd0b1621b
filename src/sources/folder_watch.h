#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Which watched folders changed: an item added, removed, renamed, written to or touched. The
// kernel reports it as it happens, so a pass over an unchanged store need not look at every item
// to learn that nothing changed, however the items were edited.
class FolderWatch
{
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches folder from now on; false when it cannot be (no notices, or too many folders
    // watched), and then nothing can be told about it.
    bool watch(const QString& folder);
    // Calls changed for every folder with a change since the last call, or since it was watched;
    // for every watched folder when the notices overflowed.
    void takeChanges(const std::function<void(const QString& folder)>& changed);

private:
    int m_fd = -1;
    bool m_tried = false;
    QHash<int, QString> m_folders; // by watch descriptor
};
