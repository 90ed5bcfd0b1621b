/*
 * Redirects environment variables into a temporary folder, restores them on destruction, and
 * offers small file helpers. The constructor sends its changes through setEnv(), which notes the
 * earlier state in m_saved for the destructor to put back.
 */
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TempHome::TempHome()
{
    setEnv("HOME", (path() + QStringLiteral("/home")).toUtf8());
    setEnv("XDG_CONFIG_HOME", (path() + QStringLiteral("/config")).toUtf8());
    setEnv("XDG_DATA_HOME", (path() + QStringLiteral("/data")).toUtf8());
    setEnv("DIZERUD_STORE", storeDir().toUtf8());
    setEnv("DIZERUD_SYSTEM_VERSION", {});
    setEnv("DIZERUD_MEMBER", {});
    setEnv("DIZERUD_UPDATE_URL", {});
    QDir().mkpath(storeDir());
    QDir().mkpath(path() + QStringLiteral("/home"));
}

TempHome::~TempHome()
{
    for (const auto& [name, old] : m_saved) {
        // The flag keeps a variable that was set but empty apart from one that was not set.
        if (old.first)
            qputenv(name.constData(), old.second);
        else
            qunsetenv(name.constData());
    }
}

void TempHome::setEnv(const char* name, const QByteArray& value)
{
    const QByteArray key(name);
    // Only the first change of a name is recorded; a second one would otherwise save the test's
    // own value as the one to restore.
    if (!m_saved.count(key))
        m_saved[key] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int fileMode(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type but keeps setuid, setgid and sticky: 0100600 becomes 0600.
    return int(st.st_mode & 07777);
}
