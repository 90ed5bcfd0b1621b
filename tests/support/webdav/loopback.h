#pragma once

#include <QString>

#include <initializer_list>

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
// Ends a server process: asked first, killed if it does not go.
void stopServerProcess(QProcess& process);
