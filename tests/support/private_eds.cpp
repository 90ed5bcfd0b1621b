/*
 * Runs the real calendar services on a private session bus, with home, data, config, cache and
 * runtime folders inside one temporary folder. Sources are written as key files before the
 * services first start; start() then writes the bus configuration, launches dbus-daemon and reads
 * its address from the daemon's output. That address, once known, goes into environment() and into
 * the dbus-send calls that look up which processes to kill. At the end the services go before the
 * bus, because finding them needs the bus.
 */
#include "support/private_eds.h"

#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStartMs = 10000;
const QString kServices = u"/usr/share/dbus-1/services/"_s;

// environment() picks these by position (home, data, config, cache, run), so the order must stay.
QStringList folders(const QString& root)
{
    return {root + u"/home"_s, root + u"/data"_s, root + u"/config"_s, root + u"/cache"_s,
            root + u"/run"_s};
}

// One call on the private bus through dbus-send; its printed reply.
QString busCall(const QString& address, const QStringList& call)
{
    QProcess send;
    send.start(u"dbus-send"_s,
               QStringList{u"--bus="_s + address, u"--print-reply"_s,
                           u"--dest=org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s} +
                   call);
    send.waitForFinished(kStartMs);
    return QString::fromUtf8(send.readAllStandardOutput());
}

// The state letter and parent of a process, from /proc.
std::pair<char, qint64> processState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    // A process without a stat file has ended: X with parent 0 makes gone() true and matches no
    // real parent.
    if (!stat.open(QIODevice::ReadOnly))
        return {'X', 0};
    const QByteArray line = stat.readAll();
    // "pid (name) S ppid ...": the name may hold spaces, so read from its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // From "41 (a b) S 7 ..." the list starts at "S", "7": state S, parent 7.
    const QByteArray state = fields.value(0);
    return {state.isEmpty() ? 'X' : state.at(0), fields.value(1).toLongLong()};
}

bool gone(qint64 pid)
{
    const char state = processState(pid).first;
    // A zombie has already ended and only waits for its parent to collect it, so it counts as
    // gone.
    return state == 'X' || state == 'Z';
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && processState(pid).second == parent)
            children.append(pid);
    }
    return children;
}

} // namespace

PrivateEds::~PrivateEds()
{
    stopServices();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        if (!m_bus.waitForFinished(kStartMs))
            m_bus.kill();
        m_bus.waitForFinished(kStartMs);
    }
}

QString PrivateEds::missing()
{
    QStringList missing;
    for (const QString& tool : {u"dbus-daemon"_s, u"dbus-send"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    for (const QString& service : {u"org.gnome.evolution.dataserver.Sources5.service"_s,
                                   u"org.gnome.evolution.dataserver.Calendar8.service"_s}) {
        // The same folder is given to the bus as its servicedir, so a file found here can be
        // started there.
        if (!QFile::exists(kServices + service))
            missing << service;
    }
    return missing.join(u", "_s);
}

void PrivateEds::declareLocal(const QString& uid, const QByteArray& displayName, bool tasks,
                              const QString& parent, bool enabled)
{
    // The text goes in unescaped, so displayName must stay on one line. The section name alone
    // makes it a task list or a calendar.
    writeFile(configHome() + u"/evolution/sources/"_s + uid + u".source"_s,
              "[Data Source]\nDisplayName=" + displayName + "\nEnabled=" +
                  (enabled ? "true" : "false") + "\nParent=" + parent.toUtf8() + "\n\n" +
                  (tasks ? "[Task List]" : "[Calendar]") + "\nBackendName=local\nSelected=true\n");
}

void PrivateEds::declareGroup(const QString& uid, const QByteArray& displayName)
{
    writeFile(configHome() + u"/evolution/sources/"_s + uid + u".source"_s,
              "[Data Source]\nDisplayName=" + displayName + "\nEnabled=true\nParent=\n");
}

QProcessEnvironment PrivateEds::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_STARTER_ADDRESS",
                             "DBUS_STARTER_BUS_TYPE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
        env.remove(QString::fromLatin1(name));
    const QStringList dirs = folders(m_dir.path());
    env.insert(u"HOME"_s, dirs.at(0));
    env.insert(u"XDG_DATA_HOME"_s, dirs.at(1));
    env.insert(u"XDG_CONFIG_HOME"_s, dirs.at(2));
    env.insert(u"XDG_CACHE_HOME"_s, dirs.at(3));
    env.insert(u"XDG_RUNTIME_DIR"_s, dirs.at(4));
    // The services must not go looking for online accounts or a desktop's settings.
    env.insert(u"GSETTINGS_BACKEND"_s, u"memory"_s);
    env.insert(u"GIO_USE_VFS"_s, u"local"_s);
    if (!m_address.isEmpty())
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
    return env;
}

bool PrivateEds::start(QString* error, bool services)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    for (const QString& folder : folders(m_dir.path()))
        QDir().mkpath(folder);
    // The runtime folder must be open to its owner alone, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(m_dir.path() + u"/run"_s,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only the calendar services' folder: nothing else on this bus starts on demand.
    const QString config = m_dir.path() + u"/bus.conf"_s;
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                      "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:dir=" +
                          m_dir.path().toUtf8() + "/run</listen><auth>EXTERNAL</auth>" +
                          (services ? "<servicedir>" + kServices.toUtf8() + "</servicedir>"
                                    : QByteArray()) +
                          "<policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Services started on demand inherit the daemon's environment, which is how they come to use
    // the private folders.
    m_bus.setProcessEnvironment(environment());
    m_bus.setStandardErrorFile(m_dir.path() + u"/bus.log"_s);
    // --nofork keeps the daemon a child of this process, so the destructor can end it.
    m_bus.start(u"dbus-daemon"_s,
                {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    // Ends with a whole line, or when the daemon exits or stays silent for ten seconds; an empty
    // address then reports the failure.
    while (!m_bus.canReadLine() && m_bus.waitForReadyRead(kStartMs)) {
    }
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (m_address.isEmpty()) {
        *error = u"dbus-daemon gave no address: "_s +
                 QString::fromUtf8(readFile(m_dir.path() + u"/bus.log"_s));
        return false;
    }
    return true;
}

void PrivateEds::stopServices(const QString& namePart)
{
    if (m_address.isEmpty())
        return;
    // Every process owning a calendar service's name on this bus was started by it for us.
    const QString names = busCall(m_address, {u"org.freedesktop.DBus.ListNames"_s});
    for (const QString& line : names.split(u'\n')) {
        const QString name = line.trimmed().remove(u"string "_s).remove(u'"');
        // With namePart "Calendar" the Calendar8 service is stopped and Sources5 stays up.
        if (!name.startsWith(u"org.gnome.evolution.dataserver"_s) || !name.contains(namePart))
            continue;
        const QString reply = busCall(
            m_address, {u"org.freedesktop.DBus.GetConnectionUnixProcessID"_s, u"string:"_s + name});
        const qint64 pid = reply.section(u"uint32 "_s, 1).trimmed().toLongLong();
        // A name that vanished since the listing gives no number and so 0; kill() with 0 or less
        // would hit whole process groups.
        if (pid <= 0)
            continue;
        // A factory runs each back end in a child process of its own.
        QList<qint64> pids = childrenOf(pid);
        // The children were listed before the kill: once the factory is dead they get another
        // parent and could not be found.
        pids.prepend(pid);
        for (const qint64 each : pids)
            ::kill(pid_t(each), SIGKILL);
        // Up to 200 waits of 50 ms, ten seconds, for each process. Returning earlier could let the
        // next call reach a dying service.
        for (const qint64 each : pids) {
            for (int i = 0; i < 200 && !gone(each); ++i)
                QThread::msleep(50);
        }
    }
}
