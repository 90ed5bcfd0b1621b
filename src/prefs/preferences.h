#pragma once

#include "plist/plist_value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class DiagnosticLog;
class FileLock;
class StatusPresenter;
struct HostingDefaults;

// All persistent state: one dictionary mirrored in one property-list file, rewritten whole after
// every change. Several processes may have the file open (the window, `run`, single commands):
// each writes only its own changes and keeps those of the others.
class Preferences
{
public:
    Preferences(DiagnosticLog& log, StatusPresenter& presenter, const HostingDefaults& hosting);
    ~Preferences();
    Q_DISABLE_COPY_MOVE(Preferences)

    // A change decided from what the preferences hold (a free name, whether a name is taken):
    // from a fresh read of the file to the end of the scope the lock beside the file stays this
    // process's, so no other process saves in between and the decision still holds when it is
    // saved. Edits nest; keep them short and never hold one across a question to the user.
    class Edit
    {
    public:
        explicit Edit(Preferences& prefs);
        ~Edit();
        Q_DISABLE_COPY_MOVE(Edit)

    private:
        Preferences& m_prefs;
    };

    DictPtr g_preferencesDict = PlistDict::create();
    QString g_preferecesFile;

    // What loading decided: the current configuration and whether anything must be saved.
    struct Loaded
    {
        QString currentName;
        DictPtr calendars;
        DictPtr currentRecord;
        bool changed = false;
    };

    // A configuration name as it can name a file: slashes, backslashes and control characters
    // become '_', and an empty name, "." or ".." get a '_' in front.
    static QString fileSafeName(const QString& name);

    // Loading, the version-1 upgrade and the repairs of a damaged or hand-edited file, for the
    // given .Mac member name (empty: none).
    // An unreadable file shows its message and quits through the presenter.
    Loaded load(const QString& member, int windowWidth);
    // Repair of the server records: incomplete ones removed, a missing "doesHTML" completed.
    // Returns whether anything changed.
    bool repairServers();

    // Writes this process's changes: under the lock beside the file it re-reads the file, brings
    // in what others saved meanwhile and replaces the file whole. A failed write shows its
    // message and quits. Does nothing when read-only.
    void SyncPreferences();
    // Brings in what other processes saved since this one last read or wrote the file; answers
    // whether anything came in. Costs one look at the file when nothing changed.
    bool reloadIfChangedOutside();
    // Commands that only show something never write the file; their repairs stay in memory.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    QString lockPath() const { return g_preferecesFile + QStringLiteral(".lock"); }
    // Adds the missing keys of a configuration record with their defaults. With save, a change is
    // saved at once and the answer is false.
    bool CheckSanityCalendar(PlistDict& record, bool save);

    static QStringList Keys(const PlistDict& dict);
    static ListPtr IntegerArrayToCollection(const QList<int>& values);

    // The .Mac destination: the member's account on the .Mac WebDAV server.
    DictPtr macServerRecord(const QString& member) const;
    // Whether a server shows a published calendar as a web page when nothing says otherwise.
    bool defaultDoesHTML(const QString& serverName, const QString& url) const;

    // The member name that load() was given, for the .Mac defaults of new records.
    void setMember(const QString& member) { m_member = member; }

private:
    // Tells one version of the file from another: every save renames a new file into place.
    struct FileStamp
    {
        qint64 inode = -1;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp stampNow() const;
    // Remembers what the file held, as the base that tells this process's changes from others'.
    void rememberFile(const PlistDict& contents, FileStamp stamp);

    static bool addMissingCalendarKeys(PlistDict& record);
    // What the user is told when the file cannot be read: which file, that it was left as it
    // is, and how to start fresh.
    QString unreadableMessage() const;
    // The steps of load(), in their order.
    void readOrCreate(const QString& member, Loaded& loaded);
    void keepVersion1Backup();
    void upgradeVersion1(const QString& member, Loaded& loaded);
    void repairConfigurations(Loaded& loaded);
    void repairCurrentConfiguration(Loaded& loaded);
    void repairServerList(const QString& member, Loaded& loaded);
    void repairPrefixes();
    void repairWindowFrame(int windowWidth, Loaded& loaded);

    DiagnosticLog& m_log;
    StatusPresenter& m_presenter;
    const HostingDefaults& m_hosting;
    QString m_member;                       // the .Mac member name given to load(); empty: none
    DictPtr m_onDisk = PlistDict::create(); // the file as last read or written here
    FileStamp m_stamp;
    bool m_readOnly = false;
    std::unique_ptr<FileLock> m_editLock; // held while an Edit is open
    int m_edits = 0;
};
