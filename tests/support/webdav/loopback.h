#pragma once

#include <QString>

// Shared by the real servers the tests start on loopback.

// A server program, also looked for in sbin, which an ordinary user's PATH often lacks.
QString findServerProgram(const QString& name);
// A port nobody listens on right now. Another process may take it before the server does; the
// servers' start() then tries again with a new port.
quint16 freeLoopbackPort();
bool acceptsOnLoopback(quint16 port);
