/*
 * Finds, starts, awaits and ends the server processes of the tests. startServerProcess() launches
 * a program, lets waitUntilListening() poll its ports through acceptsOnLoopback(), and turns the
 * outcome into true, false for giving up, or none for a retry. The servers call it in a loop, with
 * ports from freeLoopbackPort(), and end with stopServerProcess().
 */
#include "support/webdav/loopback.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

QString findServerProgram(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    // Given a list of folders, findExecutable() searches those instead of PATH, hence the separate
    // call before it.
    return QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/usr/local/sbin"_s});
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe closes on return, which releases the
    // port for the server.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool acceptsOnLoopback(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

ServerStart waitUntilListening(const QProcess& process, std::initializer_list<quint16> ports)
{
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        // For ports {8080, 0} only 8080 is tried, since 0 counts as ready.
        if (std::all_of(ports.begin(), ports.end(),
                        [](quint16 port) { return port == 0 || acceptsOnLoopback(port); }))
            return ServerStart::Listening;
        QThread::msleep(20);
    }
    return process.state() == QProcess::Running ? ServerStart::Silent : ServerStart::Ended;
}

std::optional<bool> startServerProcess(QProcess& process, const QString& name,
                                       const QString& program, const QStringList& arguments,
                                       std::initializer_list<quint16> ports, QString* error,
                                       const QString& logFile)
{
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        *error = process.errorString();
        return false;
    }
    switch (waitUntilListening(process, ports)) {
    case ServerStart::Listening:
        return true;
    // The process is still running here, so the caller has to stop it; its destructor does so.
    case ServerStart::Silent:
        *error = name + QStringLiteral(" did not start listening");
        return false;
    case ServerStart::Ended:
        break;
    }
    process.waitForFinished(1000);
    *error = QString::fromLocal8Bit(process.readAll());
    QFile log(logFile);
    // A process whose output was redirected to a file leaves nothing for readAll(), so the log
    // supplies the reason.
    if (!logFile.isEmpty() && log.open(QIODevice::ReadOnly))
        *error += QString::fromLocal8Bit(log.readAll());
    if (error->isEmpty())
        *error = name + QStringLiteral(" ended");
    return std::nullopt;
}

void stopServerProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    // After a kill this collects the process before its QProcess goes away; if it has ended
    // already, the call returns at once.
    process.waitForFinished(5000);
}
