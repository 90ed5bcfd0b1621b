// GLib's headers use "signals" as a member name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "servers/secret_service_probe.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Two questions, each of which the bus ends after 25 seconds.
constexpr qint64 kProbeLimitSeconds = 60;

bool isMissingService(const GError* error)
{
    if (error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

SecretServiceState failWith(GError* error, SecretServiceState state, QString* detail)
{
    if (detail)
        *detail = QString::fromUtf8(error->message);
    g_error_free(error);
    return state;
}

SecretServiceState probe(GCancellable* cancellable, QString* detail)
{
    GError* error = nullptr;
    // SECRET_SERVICE_NONE: no session is opened and no collection loaded, so nothing can prompt.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (!service) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        return failWith(
            error, cancelled ? SecretServiceState::Failed : SecretServiceState::NoService, detail);
    }

    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
    g_object_unref(service);
    if (error) {
        if (collection)
            g_object_unref(collection);
        return failWith(error,
                        isMissingService(error) ? SecretServiceState::NoService
                                                : SecretServiceState::Failed,
                        detail);
    }
    if (!collection)
        return SecretServiceState::NoDefaultKeyring;

    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked ? SecretServiceState::Locked : SecretServiceState::Usable;
}

} // namespace

SecretServiceState probeSecretService(QString* detail, const StopRequested& stopRequested)
{
    if (!stopRequested)
        return probe(nullptr, detail);

    GCancellable* cancellable = g_cancellable_new();
    SecretServiceState state = SecretServiceState::Failed;
    QString text;
    std::atomic<bool> answered = false;
    std::unique_ptr<QThread> asking(QThread::create([&] {
        state = probe(cancellable, &text);
        answered = true;
    }));
    // The thread's end is an event here, so the wait below wakes for it.
    const QObject waiter;
    QObject::connect(asking.get(), &QThread::finished, &waiter, [] {});
    asking->start();
    SystemTickClock clock;
    // The bus gives up on each question by itself; the limit only guards against a bus that
    // never does.
    const WaitOutcome waited = waitUntil(
        clock, clock.ticks() + kProbeLimitSeconds * TickClock::kTicksPerSecond,
        [&answered] { return answered.load(); }, stopRequested);
    if (waited != WaitOutcome::Done)
        g_cancellable_cancel(cancellable);
    // A withdrawn question returns at once.
    asking->wait();
    g_object_unref(cancellable);
    if (detail)
        *detail = text;
    return state;
}
