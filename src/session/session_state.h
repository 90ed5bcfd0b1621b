#pragma once

#include "plist/plist_value.h"

#include <QString>

// What the start-up finds and the windows and the parts share for the rest of the run, in one
// place: each part is handed the members it reads, and a window the whole.
struct SessionState
{
    QString g_sysVersion;
    QString g_iToolsMember;
    QString g_myLocalCalFolder;
    DictPtr g_serversDict;
    DictPtr g_passwordsDict;
    int g_timeZoneOffset = 0;
    bool g_calendarsDrawerShowing = false;
    bool g_calScanShowing = false;
};
