#pragma once

#include <QString>

class DiagnosticLog;
class HostServices;
struct HostingDefaults;

// The Folders menu: shows the program's folder of local copies, the calendar store's folder and
// the member's published-calendars folder in the user's file manager.
class FolderCommands
{
public:
    FolderCommands(DiagnosticLog& log, const HostServices& host, const HostingDefaults& hosting,
                   const QString& sysVersion, const QString& member, const QString& localFolder,
                   const QString& storeFolder);

    // The store's own folder is offered on "Panther" only, the member's folder with a member.
    bool offersStoreFolder() const;
    bool offersMemberFolder() const;

    // What each command shows: a folder path, or for the member the WebDAV address in the form
    // file managers mount ("dav://" or "davs://").
    QString localFolder() const { return m_localFolder; }
    QString storeFolder() const;
    QString memberFolder() const;

    // The menu commands. Each returns what went wrong, naming the program it tried, or nothing
    // once the file manager has been started: what it then does with the folder is its own.
    QString CalendarsShowLocalFolder_Action();
    QString CalendarsShowlocaliCalfolder_Action();
    QString CalendarsShowiDiskFolder_Action();
    // A calendar store's folder; for a store that is one file, the folder holding it.
    QString showStoreFolder(const QString& path);

private:
    QString show(const QString& target);

    DiagnosticLog& m_log;
    const HostServices& m_host;
    const HostingDefaults& m_hosting;
    const QString& m_sysVersion;
    const QString& m_member;
    const QString& m_localFolder;
    const QString& m_storeFolder;
};
