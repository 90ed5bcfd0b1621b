#pragma once

#include "scan/server_scan.h"
#include "support/controller_harness.h"
#include "support/webdav/apache_server.h"
#include "support/webdav/lighttpd_server.h"
#include "support/webdav/sabre_server.h"

#include "servers/account_passwords.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// One of the real WebDAV servers, whichever it is. Files put under root() before start() are
// served from the start (Apache's must be there before it starts).
struct RealServer
{
    enum class Kind
    {
        Lighttpd,
        Apache,
        Sabre
    };

    RealServer(Kind kind, const QString& user, const QString& password)
    {
        switch (kind) {
        case Kind::Lighttpd:
            make(std::make_shared<LighttpdServer>(user, password),
                 [](LighttpdServer& s, const QString& p) { return s.url(p); });
            break;
        case Kind::Apache:
            make(std::make_shared<ApacheServer>(user, password),
                 [](ApacheServer& s, const QString& p) { return s.url(p); });
            break;
        case Kind::Sabre:
            make(std::make_shared<SabreServer>(user, password),
                 [](SabreServer& s, const QString& p) { return s.url(p); });
            break;
        }
    }

    static bool isInstalled(Kind kind)
    {
        switch (kind) {
        case Kind::Lighttpd:
            return LighttpdServer::isInstalled();
        case Kind::Apache:
            return ApacheServer::isInstalled();
        case Kind::Sabre:
            return SabreServer::isInstalled();
        }
        return false;
    }

    template <typename Server, typename Url> void make(std::shared_ptr<Server> server, Url urlOf)
    {
        holder = server;
        start = [server](QString* error) { return server->start(error); };
        root = [server] { return server->documentRoot(); };
        this->url = [server, urlOf](const QString& path) { return urlOf(*server, path); };
    }

    // The file path on disk of a file in /dav/cal/.
    QString calFile(const QString& name) const
    {
        return root() + QStringLiteral("/dav/cal/") + name;
    }

    std::shared_ptr<void> holder;
    std::function<bool(QString*)> start;
    std::function<QString()> root;
    std::function<QString(const QString&)> url;
};

// A started controller in a private home whose store holds the calendars "Home" and "Work",
// last changed an hour ago, with a fast clock: real servers answer inside its waits, and a silent
// one costs little.
struct ScanFixture : ::testing::Test
{
    explicit ScanFixture(double clockSpeed = 20.0) : h(clockSpeed)
    {
        addCalendar(QStringLiteral("h.calendar"), "Home");
        addCalendar(QStringLiteral("w.calendar"), "Work");
        h.enableLog();
        h.start();
        m_scan = std::make_unique<ServerScan>(h.main->scanParts());
    }

    ServerScan& scan() { return *m_scan; }

    void addCalendar(const QString& folder, const QByteArray& title)
    {
        const QString dir = h.home.storeDir() + u'/' + folder;
        writeFile(dir + QStringLiteral("/Info.plist"),
                  "<plist version=\"1.0\"><dict><key>Title</key><string>" + title +
                      "</string></dict></plist>");
        const QString event = dir + QStringLiteral("/Events/e.ics");
        writeFile(event, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + title +
                             "\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        setModified(event, QDateTime::currentDateTime().addSecs(-3600));
    }

    static void setModified(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    DictPtr addConfiguration(const QString& name, bool isAuto, const QStringList& calendars,
                             const QStringList& servers)
    {
        const DictPtr record = PlistDict::create();
        h.main->preferences().CheckSanityCalendar(*record, false);
        record->set(QStringLiteral("auto"), isAuto);
        for (const QString& calendar : calendars)
            record->dict(QStringLiteral("selectedCalendars"))->set(calendar, std::int32_t(2));
        for (const QString& server : servers)
            record->dict(QStringLiteral("selectedServers"))->set(server, std::int32_t(1));
        h.main->current().g_calendarsDict->set(name, record);
        h.main->preferences().SyncPreferences();
        return record;
    }

    // The server record, and its password where the program looks for it: in the keychain when
    // the tests run inside the private keyring, else in the run's cache of passwords.
    void addServer(const QString& name, const QString& url, const QString& account,
                   const QString& password)
    {
        const DictPtr record = PlistDict::create();
        record->set(QStringLiteral("URL"), url);
        record->set(QStringLiteral("userName"), account);
        record->set(QStringLiteral("ServerHeader"), QStringLiteral("(unknown)"));
        record->set(QStringLiteral("doesHTML"), false);
        PlistDict& prefs = *h.main->preferences().g_preferencesDict;
        if (!prefs.dict(QStringLiteral("servers")))
            prefs.set(QStringLiteral("servers"), PlistDict::create());
        prefs.dict(QStringLiteral("servers"))->set(name, record);
        h.main->state().g_serversDict = prefs.dict(QStringLiteral("servers"));
        h.main->preferences().SyncPreferences();
        if (password.isEmpty())
            return;
        if (qEnvironmentVariableIsSet("DIZERUD_PRIVATE_KEYRING")) {
            ASSERT_TRUE(h.main->passwords().addServerPassword(url, account, password));
            h.main->state().g_passwordsDict->clear(); // the scan must find it in the keychain
        } else {
            h.main->state().g_passwordsDict->set(AccountPasswords::cacheKey(url, account),
                                                 password);
        }
    }

    // A scan of the same controller that waits on another clock.
    std::unique_ptr<ServerScan> scanOn(TickClock& clock)
    {
        const ServerScan::Parts parts = h.main->scanParts();
        return std::make_unique<ServerScan>(
            ServerScan::Parts{parts.log, parts.prefs, parts.current, parts.store, parts.passwords,
                              parts.alerts, clock, parts.localFolder});
    }

    // The rows as "server|calendar|source|status", in the list's order.
    static QStringList rowTexts(const ServerScan& scan)
    {
        QStringList texts;
        for (const ScanRow& row : scan.rows())
            texts << row.server + u'|' + row.calendar + u'|' + row.source + u'|' + row.status;
        return texts;
    }
    QStringList rowTexts() const { return rowTexts(*m_scan); }

    ControllerHarnessWith<SystemTickClock> h;
    std::unique_ptr<ServerScan> m_scan;
};
