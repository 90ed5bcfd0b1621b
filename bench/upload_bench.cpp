// The CPU an upload spends while a silent server keeps it waiting. The wait must block in the
// event loop, so its CPU time should be a tiny fraction of the time waited. (A large upload
// against curl is dizerud_upload_stream_bench.)
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "core/tick_clock.h"
#include "http/http_socket.h"
#include "plist/plist_value.h"
#include "quiet_presenter.h"
#include "servers/webdav_folder.h"
#include "upload_world.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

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
