#pragma once

// Flags that keep handlers running nested inside a long operation from interfering with it.
struct RunFlags
{
    bool g_inhibitAuto = false;      // an alert is open: no automatic pass
    bool g_doingAuto = false;        // an automatic run is in progress: no alert
    bool g_updateInProgress = false; // a publish run is in progress
    bool g_inhibitActivate = false;  // window activation refreshes nothing
};
