#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real CalDAV server (Radicale) on a free loopback port, for the lifetime of the object. It
// takes any account name and password; each account's principal is /ACCOUNT/ and holds its
// calendars. A PUT of a whole calendar below a principal makes a new calendar collection.
class RadicaleServer
{
public:
    // Whether radicale is installed; tests skip without it.
    static bool isInstalled();

    RadicaleServer();
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    // Starts the server and waits until it accepts connections; false with a reason if not.
    bool start(QString* error);

    // Makes an empty calendar collection /ACCOUNT/NAME/ in the server's storage.
    void addCalendar(const QString& account, const QString& name);
    // The storage folder of /ACCOUNT/: every collection and item below it.
    QString principalFolder(const QString& account) const;
    // "http://127.0.0.1:PORT" + path.
    QString url(const QString& path) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
