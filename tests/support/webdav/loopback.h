#pragma once

#include <QString>

#include <QStringList>

#include <initializer_list>
#include <optional>

class QProcess;

// Shared by the real servers the tests start on loopback.

// A server program, also looked for in sbin, which an ordinary user's PATH often lacks.
QString findServerProgram(const QString& name);
// A port nobody listens on right now. Another process may take it before the server does; the
// servers' start() then tries again with a new port.
quint16 freeLoopbackPort();
bool acceptsOnLoopback(quint16 port);

// How a server process just started came up.
enum class ServerStart
{
    Listening, // every port accepts connections
    Ended,     // the process ended first (its output says why)
    Silent,    // still running after 10 s, but not listening
};
// Waits until every port (0: none) accepts connections on loopback, or the process ends.
ServerStart waitUntilListening(const QProcess& process, std::initializer_list<quint16> ports);
// Starts a server program and waits until it listens on every port (0: none). Answers true when
// it does; false when starting it again cannot help, with *error saying why; none when it ended by
// itself — most likely another process took a port — with its output and the log file (if any)
// in *error, so the caller tries again on new ports. name is what the messages call it.
std::optional<bool> startServerProcess(QProcess& process, const QString& name,
                                       const QString& program, const QStringList& arguments,
                                       std::initializer_list<quint16> ports, QString* error,
                                       const QString& logFile = {});
// Ends a server process: asked first, killed if it does not go.
void stopServerProcess(QProcess& process);
