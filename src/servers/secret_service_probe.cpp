// GLib's headers use "signals" as a member name, which Qt defines as a keyword: they come first.
#include <libsecret/secret.h>

#include "servers/secret_service_probe.h"

namespace {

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

} // namespace

SecretServiceState probeSecretService(QString* detail)
{
    GError* error = nullptr;
    // SECRET_SERVICE_NONE: no session is opened and no collection loaded, so nothing can prompt.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return failWith(error, SecretServiceState::NoService, detail);

    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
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
