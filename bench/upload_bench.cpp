// What an upload costs: a large calendar to a real server on loopback, against curl doing the
// same PUT, and the CPU spent while a silent server keeps the upload waiting. The wait must
// block in the event loop, so its CPU time should be a tiny fraction of the time waited.
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "plist/plist_value.h"
#include "publish/upload.h"
#include "quiet_presenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kFileBytes = 50 * 1024 * 1024;
const QString kUser = u"joe"_s;
const QString kPassword = u"secret"_s;

// lighttpd from the tests' start script, on a free loopback port.
class Lighttpd
{
public:
    Lighttpd()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                               u"/../tests/support/webdav/start-lighttpd.sh"_s;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, environment.value(u"PATH"_s) + u":/usr/sbin"_s);
        m_process.setProcessEnvironment(environment);
        m_process.start(u"/bin/sh"_s, {script, m_dir.path(), QString::number(m_port)});
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                m_up = true;
                return;
            }
            QThread::msleep(20);
        }
    }
    ~Lighttpd()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    bool isUp() const { return m_up; }
    QString url() const { return u"http://127.0.0.1:%1/dav/cal/"_s.arg(m_port); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_up = false;
};

QString makeCalendar(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(u"Big.ics"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray line = "DESCRIPTION:" + QByteArray(62, 'x') + "\r\n";
    for (qint64 written = 0; written < kFileBytes; written += line.size())
        file.write(line);
    return path;
}

// Everything one upload needs, with logging off as in normal use.
struct UploadWorld
{
    explicit UploadWorld(double speed) : clock(speed)
    {
        current.g_currentCalendarName = u"Big"_s;
        current.g_calendarsDict = PlistDict::create();
        current.g_calendarsDict->set(u"Big"_s, PlistDict::create());
    }

    UploadResult upload(const QString& file, const QString& url)
    {
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, url);
        record->set(u"userName"_s, kUser);
        servers.set(u"Bench"_s, record);
        return uploader.UploadFile({u"Big"_s, file, u"Bench"_s, kPassword}, servers);
    }

    QTemporaryDir dir;
    SystemTickClock clock;
    QuietPresenter presenter;
    DiagnosticLog log{dir.filePath(u"log"_s), clock, u"bench"_s};
    CurrentConfiguration current;
    StatusLine status{clock, log, presenter, current};
    MyHTTPSocket socket;
    Uploader uploader{socket, status, log, clock};
    PlistDict servers;
};

void BM_UploadToLighttpd(benchmark::State& state)
{
    Lighttpd server;
    if (!server.isUp()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    UploadWorld world(1.0);
    const QString file = makeCalendar(world.dir);
    for (auto _ : state) {
        if (!world.upload(file, server.url()).succeeded())
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_UploadToLighttpd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlUploadToLighttpd(benchmark::State& state)
{
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    Lighttpd server;
    if (curl.isEmpty() || !server.isUp()) {
        state.SkipWithError("curl or lighttpd missing");
        return;
    }
    QTemporaryDir dir;
    const QString file = makeCalendar(dir);
    for (auto _ : state) {
        QProcess process;
        process.start(curl, {u"-sS"_s, u"-o"_s, u"/dev/null"_s, u"-H"_s, u"Expect:"_s, u"-u"_s,
                             kUser + u':' + kPassword, u"-T"_s, file, server.url() + u"Big.ics"_s});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CurlUploadToLighttpd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A server that takes the connection and the request and never answers: the kernel accepts
// on its behalf, so nothing in this process works for it.
void BM_WaitForSilentServer(benchmark::State& state)
{
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    // Nine times real speed: the 90-second wait takes 10 seconds.
    UploadWorld world(9.0);
    const QString file = world.dir.filePath(u"Big.ics"_s);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return;
        out.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        const UploadResult result =
            world.upload(file, u"http://127.0.0.1:%1/dav/"_s.arg(silent.serverPort()));
        cpu += cpuSeconds() - before;
        if (result.statusText != u"Failure (timeout)"_s)
            state.SkipWithError("the silent server answered");
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000.0 / state.iterations());
}
BENCHMARK(BM_WaitForSilentServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
