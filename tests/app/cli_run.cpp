/*
 * Runs the program for the tests, either as a process of its own or inside the test through
 * in-memory buffers, and answers exit status, output and error text alike. Two more helpers write
 * the smallest server record and calendar that the tests build on.
 */
#include "app/cli_run.h"
#include "app/cli_console.h"
#include "app/cli_front_end.h"
#include "support/temp_home.h"

#include <QBuffer>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

RunResult dizerud(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setProgram(QStringLiteral(DIZERUD_BINARY));
    p.setArguments(args);
    // Wait with the event loop running: servers of the test itself must answer meanwhile.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.start();
    p.write(input);
    p.closeWriteChannel();
    // A failed start may have been reported before the loop began; waiting then would last until
    // the timeout.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    // A process ended by a signal has no exit code of its own and is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

RunResult dizerudInProcess(const QStringList& args, const QByteArray& input)
{
    // QBuffer takes a pointer to a changeable array, so it gets a copy that lives as long as the
    // buffer.
    QByteArray in = input;
    QBuffer inBuffer(&in);
    QBuffer outBuffer;
    QBuffer errBuffer;
    inBuffer.open(QIODevice::ReadOnly);
    outBuffer.open(QIODevice::WriteOnly);
    errBuffer.open(QIODevice::WriteOnly);
    RunResult result;
    {
        cli::Console io(inBuffer, outBuffer, errBuffer, false);
        result.status =
            runCommand(parseCommandLine(QStringList{QStringLiteral("dizerud")} + args), io);
        // The console goes out of scope before the buffers are read; flushing brings its last text
        // into them.
        io.out().flush();
        io.err().flush();
    }
    result.out = QString::fromUtf8(outBuffer.data());
    result.err = QString::fromUtf8(errBuffer.data());
    return result;
}

QByteArray serverRecord(const QByteArray& name, const QString& url)
{
    // Tests elsewhere replace the empty account string and chop the closing "</dict>" to append
    // keys, so both must keep this form.
    return "<key>" + name +
           "</key><dict><key>userName</key><string></string><key>URL</key>"
           "<string>" +
           url.toUtf8() +
           "</string><key>ServerHeader</key><string>x</string>"
           "<key>doesHTML</key><false/></dict>";
}

void writeHomeCalendar(const QString& store)
{
    writeFile(store + QStringLiteral("/h.calendar/Info.plist"),
              "<plist version=\"1.0\"><dict><key>Title</key><string>Home</string></dict></plist>");
    writeFile(store + QStringLiteral("/h.calendar/Events/a.ics"),
              "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nEND:VEVENT\nEND:VCALENDAR\n");
}
