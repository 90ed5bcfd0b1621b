#pragma once

#include <QString>

class DiagnosticLog;
class Preferences;
struct CurrentConfiguration;

// The calendar configurations: which one is current, and loading one into the window state.
class Configurations
{
public:
    Configurations(DiagnosticLog& log, Preferences& prefs, CurrentConfiguration& current)
        : m_log(log), m_prefs(prefs), m_current(current)
    {}

    // Makes the record of name current, creating it with all defaults when it is missing.
    void LoadCalendar(const QString& name, bool refreshServers);
    // Rebuilds the configuration popup and selects (and so loads) the current configuration.
    void LoadCalPopUp();
    // The popup's change to a configuration name.
    void selectConfiguration(const QString& name);

private:
    DiagnosticLog& m_log;
    Preferences& m_prefs;
    CurrentConfiguration& m_current;
};
