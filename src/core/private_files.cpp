/*
 * Guards secrets in two ways: by clearing the process's dumpable flag and by creating folders with
 * owner-only permissions.
 */
#include "core/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <sys/prctl.h>

void protectProcessMemory()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool makePrivateFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    // Missing parents get default permissions; only the last folder is restricted.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QFileInfo(path).isDir(); // another process may have made it meanwhile
}
