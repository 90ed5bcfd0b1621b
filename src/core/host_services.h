#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Values given on the command line; each overrides its environment variable.
struct HostOverrides
{
    std::optional<QString> store;         // --store DIR
    std::optional<QString> systemVersion; // --system-version 1048
    std::optional<QString> member;        // --member NAME
};

// Addresses the program knows without being told. One home, overridable for tests and users.
struct HostingDefaults
{
    QString macWebDavBaseUrl;       // the .Mac WebDAV base URL (plain http, path "/")
    QString macViewerBaseUrl;       // .Mac's calendar web viewer (plain http, path "/")
    QStringList htmlHostingDomains; // hosts that show a published calendar as a web page
    // The maker's version file (path "/ical/update.txt"). No default: until the user sets one, the
    // program asks nobody anything.
    QString updateUrl;
    QString productPageUrl; // the maker's product page, shown in the About window
    // The server dialog's examples: a private folder for the prompt, a public one for the alert.
    QString examplePrivateFolderUrl;
    QString examplePublicFolderUrl;

    static HostingDefaults fromEnvironment();
};

// The host facts of the program, taken from the XDG folders and the DIZERUD_* variables.
class HostServices
{
public:
    static HostServices fromEnvironment(const HostOverrides& overrides = {});

    // $XDG_CONFIG_HOME/dizerud: the preferences file and the log switch file live here.
    QString preferencesFolder() const { return m_preferencesFolder; }
    // The folder holding "Dizerud_logfile" (the application's folder on the original host).
    QString logFolder() const { return m_preferencesFolder; }
    // $XDG_DATA_HOME/dizerud: the local copies of the combined calendars.
    QString programFolder() const { return m_programFolder; }
    // The user's home; the calendar store layouts live under its Library folder.
    QString homeFolder() const { return m_home; }
    // The calendar store for a layout name ("Leopard", "Tiger", "Panther"), or the override.
    QString calendarStore(const QString& layout) const;
    // Whether --store or DIZERUD_STORE named the one store to read.
    bool storeOverridden() const { return !m_store.isEmpty(); }
    // $XDG_CONFIG_HOME: other programs' settings (khal's calendars) are looked up here.
    QString configHome() const { return m_configHome; }

    // The system version as its hexadecimal digits (0x1050 = "Leopard"); nullopt when the
    // configured value is not a number.
    std::optional<quint16> systemVersion() const;
    // What asking the system for the .Mac member name prints: the name and a line end, or a text
    // containing "does not exist".
    QString memberQueryOutput() const;

    // The command that imports a file into the user's calendar program (argument list), if any.
    QStringList importCommand() const { return m_importCommand; }
    // The program that shows a folder (or a folder's address) in the user's file manager; the
    // folder is always handed over as one argument of its own.
    QStringList openCommand() const { return m_openCommand; }

private:
    QString m_preferencesFolder;
    QString m_programFolder;
    QString m_home;
    QString m_configHome;
    QString m_store;
    QString m_systemVersion;
    std::optional<QString> m_member;
    QStringList m_importCommand;
    QStringList m_openCommand;
};

// The member name out of the query's output: without "does not exist", the output minus its last
// character (the line end); with it, empty.
QString memberNameFromQueryOutput(const QString& output);
