// What an upload costs: a 50 MB calendar PUT to lighttpd on loopback, against `curl -T` of the
// same file in the same run; and the peak memory of one upload of a small and of a large file,
// each in a process of its own, which must not grow with the file.
//
//   dizerud_upload_stream_bench [runs=5] [large MB=1024]
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "plist/plist_value.h"
#include "quiet_presenter.h"
#include "servers/webdav_folder.h"
#include "support/webdav/lighttpd_server.h"
#include "upload_world.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The server started in main and the curl call take these same two values, so every upload signs
// in with the same account.
const QString kUser = UploadWorld::kUser;
const QString kPassword = UploadWorld::kPassword;
constexpr qint64 kMiB = 1024 * 1024;

// Fills the file with 76-byte lines (12 + 62 + 2) up to exactly `bytes`. The text is built once
// and written repeatedly, so even a 1 GB file needs only about 1 MiB of it in memory.
bool makeCalendar(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    const QByteArray line = "DESCRIPTION:" + QByteArray(62, 'x') + "\r\n";
    // The block ends on a whole line and so overshoots: 13798 lines make 1048648 bytes, 72 more
    // than kMiB.
    while (block.size() < kMiB)
        block += line;
    // The last write is cut to what is left. For 50 MiB that is 49 full blocks, then 1045048
    // bytes; counting a full block for it merely ends the loop.
    for (qint64 written = 0; written < bytes; written += block.size()) {
        if (file.write(block.left(std::min<qint64>(block.size(), bytes - written))) < 0)
            return false;
    }
    return true;
}

// Reports a failed upload, which would make its time meaningless.
bool uploaded(UploadWorld& world, const QString& file, const QString& url)
{
    const UploadResult result = world.upload(file, url);
    if (!result.succeeded())
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(result.statusText));
    return result.succeeded();
}

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values, index 2 of 4. The list must not be empty, which main ensures by refusing runs
// < 1.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The high-water mark of the whole process, in kilobytes on Linux. It never falls, so a second
// upload in the same process could not show a smaller peak than the first.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One upload in this process, then its peak resident size in KB on stdout.
int uploadOnce(const QString& file, const QString& url)
{
    UploadWorld world;
    if (!uploaded(world, file, url))
        return 1;
    // peakOfOneUpload parses the whole of stdout as one number, so nothing else may be printed
    // there; a failure is told on stderr.
    std::printf("%ld\n", peakKilobytes());
    return 0;
}

// The peak of a fresh process uploading `bytes`, so that no earlier run's memory counts.
long peakOfOneUpload(const QString& program, const QTemporaryDir& dir, const QString& url,
                     qint64 bytes)
{
    const QString file = dir.filePath(u"Peak.ics"_s);
    if (!makeCalendar(file, bytes))
        return -1;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {u"--once"_s, file, url});
    // A child that cannot start, needs more than ten minutes or exits with another status gives
    // -1, on which main stops.
    const bool ok = child.waitForFinished(600000) && child.exitCode() == 0;
    QFile::remove(file);
    return ok ? QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child started by peakOfOneUpload branches off here, before a second lighttpd would be
    // started; its url points at the parent's server, which is still running.
    if (args.size() == 4 && args.at(1) == u"--once"_s)
        return uploadOnce(args.at(2), args.at(3));
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const qint64 largeMiB = argc > 2 ? std::atoll(argv[2]) : 1024;
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    if (!LighttpdServer::isInstalled() || curl.isEmpty() || runs < 1) {
        std::fprintf(stderr, "needs lighttpd and curl\n");
        return 1;
    }

    LighttpdServer server(kUser, kPassword);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "lighttpd: %s\n", qPrintable(error));
        return 1;
    }
    const QString url = server.url(u"/dav/cal/"_s);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Big.ics"_s);
    constexpr qint64 kTimedBytes = 50 * kMiB;
    if (!makeCalendar(file, kTimedBytes))
        return 1;

    QList<double> oursMs;
    QList<double> curlMs;
    UploadWorld world;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!uploaded(world, file, url))
            return 1;
        oursMs << static_cast<double>(timer.nsecsElapsed()) / 1e6;

        // curl's time includes starting its process, whereas the upload above runs inside this
        // one.
        timer.restart();
        QProcess process;
        // The empty Expect header keeps curl from announcing the body and waiting for a 100 answer
        // before sending it.
        process.start(curl, {u"-sS"_s, u"-o"_s, u"/dev/null"_s, u"-H"_s, u"Expect:"_s, u"-u"_s,
                             kUser + u':' + kPassword, u"-T"_s, file, url + u"Big.ics"_s});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        curlMs << static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    const double ours = median(oursMs);
    const double theirs = median(curlMs);
    std::printf("upload of 50 MB to lighttpd: %.1f ms (median of %d)\n", ours, runs);
    std::printf("curl -T of the same file: %.1f ms\n", theirs);
    std::printf("ratio upload / curl: %.2f\n", ours / theirs);

    const QString program = QCoreApplication::applicationFilePath();
    for (const qint64 mib : {qint64(1), largeMiB}) {
        const long peak = peakOfOneUpload(program, dir, url, mib * kMiB);
        if (peak < 0)
            return 1;
        std::printf("peak memory uploading %lld MB: %.1f MB\n", static_cast<long long>(mib),
                    static_cast<double>(peak) / 1024.0);
    }
    return 0;
}
