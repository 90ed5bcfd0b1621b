#pragma once

#include "http/http_socket.h"
#include "servers/destination.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include <optional>

class AccountPasswords;
class AutoPublisher;
class CalendarAssembly;
class CalendarStore;
class Alerts;
class DesktopNotices;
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
// queued and the next automatic pass tries again. A retry sends the file only to the servers that
// have not taken this same calendar yet, and an automatic pass leaves a failing server alone for
// a while that doubles with each failure in a row (1, 2, 4 … 60 minutes).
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
        DesktopNotices& notices;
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
    // commandKey: the click came with the modifier that toggles diagnostic logging. A run that
    // failed says why in an alert.
    void PublishButton_Action(bool commandKey);
    // Why the last run of PublishOne did not publish: one line per server that did not take the
    // file; empty after a success, a cancel, or a failure of the assembly (shown as it happened).
    const QStringList& lastFailures() const { return m_lastFailures; }
    void ImportToiCal(const QString& name);

    // The arguments of the import command for name and file ({name}, {file}); the file is
    // appended when the command names neither. Never passed through a shell.
    static QStringList importArguments(const QStringList& command, const QString& name,
                                       const QString& file);

    MyHTTPSocket MySocket;

    // The longest an automatic pass leaves a failing server alone: 60 minutes.
    static constexpr qint64 kMaxBackOffTicks = 60 * 60 * 60;

private:
    // A server that keeps failing, across configurations.
    struct BackOff
    {
        int failures = 0;
        qint64 nextTryTick = 0;
    };
    // The servers that took a configuration's calendar when others did not.
    struct Accepted
    {
        QByteArray calendarKey;
        QSet<QString> servers;
    };

    void runHook(const QString& name);
    QString runHelper(const QString& name, const QString& program, const QStringList& arguments);
    void noteFailure(const QString& server);
    // When an automatic pass may try the server again; none when it may now.
    std::optional<QDateTime> backedOffUntil(const QString& server) const;

    // The implementation of the server record's kind, kept for the run's life: a destination may
    // remember what it learned of a server. Null for a kind this version does not know.
    Destination* destinationFor(const PlistDict& serverRecord);

    Parts m_parts;
    std::map<QString, std::unique_ptr<Destination>> m_destinations; // by kind
    QHash<QString, BackOff> m_backOff;                              // by server
    QHash<QString, Accepted> m_accepted;                            // by configuration
    QStringList m_lastFailures;
};
