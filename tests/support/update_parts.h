#pragma once

#include "session/controller.h"
#include "update/update_check.h"

// The update check wired to a started controller's state, as the controller wires it.
inline UpdateCheck::Parts updateCheckParts(Main& main, const HostingDefaults& hosting)
{
    return {main.log(),
            main.preferences(),
            main.clock(),
            main.host(),
            hosting,
            main.state().g_iToolsMember,
            main.state().g_timeZoneOffset,
            main.current().g_calendarsDict,
            main.state().g_serversDict};
}
