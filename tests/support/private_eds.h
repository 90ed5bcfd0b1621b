#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A real evolution-data-server for one test binary: a session bus of its own that starts the
// calendar services on demand, with a home of their own, so the user's calendars are never
// reached. Calendars and task lists are declared as source files before the services first start.
class PrivateEds
{
public:
    PrivateEds() = default;
    ~PrivateEds();
    Q_DISABLE_COPY_MOVE(PrivateEds)

    // Empty when dbus-daemon and the calendar services are installed, else what is missing.
    static QString missing();

    // A local calendar (or task list) titled displayName; parent: the source it belongs to.
    void declareLocal(const QString& uid, const QByteArray& displayName, bool tasks = false,
                      const QString& parent = QStringLiteral("local-stub"), bool enabled = true);
    // A source that only groups others, as an online account does.
    void declareGroup(const QString& uid, const QByteArray& displayName);

    // Where a local calendar's data lies: a calendar written there before the services start is
    // read by them as it is.
    QString calendarFile(const QString& uid) const
    {
        return m_dir.path() + QStringLiteral("/data/evolution/calendar/") + uid +
               QStringLiteral("/calendar.ics");
    }

    // Starts the bus; the services start when first asked (none at all without services).
    // False with the reason in error.
    bool start(QString* error, bool services = true);
    QString address() const { return m_address; }
    // The private home and bus, for a child process.
    QProcessEnvironment environment() const;

    // Stops the services whose bus names contain namePart, as a crash would; asking again starts
    // them anew.
    void stopServices(const QString& namePart = QStringLiteral("org.gnome.evolution.dataserver"));

private:
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};
