#pragma once

#include "http/http_socket.h"
#include "publish/upload.h"

#include <QString>
#include <QStringList>

class AccountPasswords;
class AutoPublisher;
class CalendarAssembly;
class CalendarStore;
class Alerts;
class DiagnosticLog;
class Preferences;
class StatusLine;
class StatusPresenter;
class TickClock;
class UpdateCheck;
struct CurrentConfiguration;
struct RunFlags;

// A publish run from the sources to the destinations, and the bookkeeping around it.
//
// A run counts as done only when every selected server took the file: a run in which an upload
// failed, or no password could be had, keeps "lastUpdate" and "dirty", so the configuration stays
// queued and the next automatic pass tries again.
class Publisher
{
public:
    struct Parts
    {
        DiagnosticLog& log;
        StatusLine& statusLine;
        StatusPresenter& presenter;
        Alerts& alerts;
        Preferences& prefs;
        CurrentConfiguration& current;
        CalendarStore& store;
        CalendarAssembly& assembly;
        AccountPasswords& passwords;
        AutoPublisher& autoPublisher;
        RunFlags& flags;
        TickClock& clock;
        UpdateCheck& updateCheck;
        const QString& programFolder; // g_myLocalCalFolder
        QStringList importCommand;    // the user's import command, with {name} and {file}
    };

    explicit Publisher(const Parts& parts);
    Q_DISABLE_COPY_MOVE(Publisher)

    // True when the run went through to "Done" with every upload accepted.
    bool PublishOne(const QString& name);
    // Runs PublishOne with the run state around it and records a successful run; answers its
    // result.
    bool DoPublish(const QString& name);
    // Publishes every queued configuration (only those marked "auto" when autoOnly); answers
    // whether every run it started succeeded.
    bool PublishAll(bool autoOnly);
    // commandKey: the click came with the modifier that toggles diagnostic logging.
    void PublishButton_Action(bool commandKey);
    void ImportToiCal(const QString& name);

    // The arguments of the import command for name and file ({name}, {file}); the file is
    // appended when the command names neither. Never passed through a shell.
    static QStringList importArguments(const QStringList& command, const QString& name,
                                       const QString& file);

    MyHTTPSocket MySocket;

private:
    void runHook(const QString& name);

    Parts m_parts;
    Uploader m_uploader;
};
