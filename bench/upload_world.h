#pragma once

// Everything one upload needs, with logging off as in normal use; shared by the upload
// benchmarks.
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "plist/plist_value.h"
#include "quiet_presenter.h"
#include "servers/webdav_folder.h"

#include <QTemporaryDir>

struct UploadWorld
{
    static inline const QString kUser = QStringLiteral("joe");
    static inline const QString kPassword = QStringLiteral("secret");

    // speed > 1 makes the upload's waits pass faster than real time.
    explicit UploadWorld(double speed = 1.0) : clock(speed)
    {
        current.g_currentCalendarName = QStringLiteral("Big");
        current.g_calendarsDict = PlistDict::create();
        current.g_calendarsDict->set(QStringLiteral("Big"), PlistDict::create());
    }

    // Uploads file as "Big.ics" into the folder at url, as kUser.
    UploadResult upload(const QString& file, const QString& url)
    {
        const DictPtr record = PlistDict::create();
        record->set(QStringLiteral("URL"), url);
        record->set(QStringLiteral("userName"), kUser);
        servers.set(QStringLiteral("Bench"), record);
        return uploader.UploadFile(
            io, {QStringLiteral("Big"), file, QStringLiteral("Bench"), kPassword}, servers);
    }

    QTemporaryDir dir;
    SystemTickClock clock;
    QuietPresenter presenter;
    DiagnosticLog log{dir.filePath(QStringLiteral("log")), clock, QStringLiteral("bench")};
    CurrentConfiguration current;
    StatusLine status{clock, log, presenter, current};
    MyHTTPSocket socket;
    DestinationIo io{socket, log, clock, &status};
    WebDavFolder uploader;
    PlistDict servers;
};
