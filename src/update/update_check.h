#pragma once

#include "plist/plist_value.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

class DiagnosticLog;
class HostServices;
class Preferences;
class QNetworkAccessManager;
class QNetworkReply;
class TickClock;
struct HostingDefaults;

// The daily question to the maker's server: which version is current. The request carries a short
// usage summary; the server may also answer that the program should stop asking for good.
//
// Nothing is ever sent while no update address is set: the program tells nobody about its use
// unless the user chose whom.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        DiagnosticLog& log;
        Preferences& prefs;
        const TickClock& clock;
        const HostServices& host; // the system version
        const HostingDefaults& hosting;
        const QString& iToolsMember;  // g_iToolsMember
        const int& timeZoneOffset;    // g_timeZoneOffset, seconds east of GMT
        const DictPtr& calendarsDict; // g_calendarsDict
        const DictPtr& serversDict;   // g_serversDict
    };

    explicit UpdateCheck(const Parts& parts, QObject* parent = nullptr);
    ~UpdateCheck() override;
    Q_DISABLE_COPY_MOVE(UpdateCheck)

    // Sends the request when one is due; answers whether it did.
    bool CheckForUpdate();
    void UpdateSocket_PageReceived(const QString& url, int httpStatus,
                                   const QList<QPair<QByteArray, QByteArray>>& headers,
                                   const QString& content);

    // What the About window shows: its text, and whether the answer is still awaited. Asks the
    // server when no version is known yet.
    struct VersionInfo
    {
        QString text;
        bool busy = false;
    };
    VersionInfo versionInfo();

    // No request will be sent: no address is set, or the server said stop.
    bool checksOff() const;
    QString productPageUrl() const;

    // The query fields: member known, configurations, servers, offset in minutes, system version.
    //   (true, 2, 3, -18000 s, 0x1051) -> "?d=m,2,3,-300,1051"    no version -> "...,??"
    static QString queryString(bool hasMember, int configurations, int servers,
                               int timeZoneOffsetSeconds, std::optional<quint16> systemVersion);
    // The current version a reply announces, or an empty string.
    static QString versionFromReply(const QString& content);

    std::optional<QDateTime> g_updateChecked;
    QString g_currentVersion;

signals:
    // A reply announced a version; open About windows show it.
    void versionArrived(const QString& version);
    // A request ended, answered or not.
    void requestFinished();

private:
    QString updateAddress() const;
    void replyFinished(QNetworkReply* reply);

    Parts m_parts;
    std::unique_ptr<QNetworkAccessManager> m_UpdateSocket;
};
