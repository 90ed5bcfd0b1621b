#pragma once

#include "plist/plist_value.h"

#include <QString>

// The configuration shown in the window and all configurations; shared by the parts that report
// on or change them.
struct CurrentConfiguration
{
    QString g_currentCalendarName;
    DictPtr g_calendarsDict;
    DictPtr g_calPreferencesDict;
};
