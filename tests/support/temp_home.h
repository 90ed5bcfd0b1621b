#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

// Points HOME, the XDG folders and the calendar store at a fresh temporary folder for the
// lifetime of the object, and puts the previous values back afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString configDir() const { return path() + QStringLiteral("/config/dizerud"); }
    QString dataDir() const { return path() + QStringLiteral("/data/dizerud"); }
    QString storeDir() const { return path() + QStringLiteral("/store"); }
    QString prefsFile() const
    {
        return configDir() + QStringLiteral("/com.zozuror.Dizerud2.plist");
    }

    // Sets an environment variable for the lifetime of this object (empty value: unset).
    void setEnv(const char* name, const QByteArray& value);

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::pair<bool, QByteArray>> m_saved;
};

// Writes text to path, creating the parent folders.
void writeFile(const QString& path, const QByteArray& text);
QByteArray readFile(const QString& path);
// The permission bits of path, -1 when it does not exist.
int fileMode(const QString& path);
