#include "app/cli_command.h"

#include "builder/calendar_assembly.h"
#include "configs/calendar_list.h"
#include "core/outside_text.h"
#include "prefs/preference_keys.h"
#include "session/controller.h"
#include "sources/calendar_store.h"

using namespace Qt::StringLiterals;

// Configurations change from here through the same calls as the window's popup, lists, check
// boxes and drawer, so that every rule, status and "dirty" flag is the window's own.
namespace cli {

namespace {

// The option columns of the calendar list, in their order.
const QString kOptionLetters = u"PSNT"_s;

const QStringList kSwitches = {u"auto"_s, u"today"_s, u"import"_s};

struct ConfigArguments
{
    QString action;
    QStringList names;
    std::optional<std::int32_t> options; // --options, as calendar flags
    std::optional<DetailLevel> level;    // --level
    bool remove = false;
    QString error;
};

// "PSNT" letters (any case, any order) or "none" as calendar flags.
std::optional<std::int32_t> optionFlags(const QString& text)
{
    if (text.compare(u"none"_s, Qt::CaseInsensitive) == 0)
        return 0;
    if (text.isEmpty())
        return std::nullopt;
    std::int32_t flags = 0;
    for (const QChar c : text) {
        const qsizetype at = kOptionLetters.indexOf(c.toUpper());
        if (at < 0)
            return std::nullopt;
        flags |= CalendarList::optionBit(CalendarList::kFirstOptionColumn + int(at));
    }
    return flags;
}

QString optionText(std::int32_t flags)
{
    QString text;
    for (int column = CalendarList::kFirstOptionColumn; column <= CalendarList::kLastOptionColumn;
         ++column) {
        if (flags & CalendarList::optionBit(column))
            text += kOptionLetters.at(column - CalendarList::kFirstOptionColumn);
    }
    if (flags & CalendarList::kBusyFlag)
        text += u'B';
    return text.isEmpty() ? u"none"_s : text;
}

ConfigArguments parseConfigArguments(const QStringList& a)
{
    struct Arity
    {
        QString action;
        int count;
        QString usage;
    };
    static const Arity arities[] = {
        {u"list"_s, 0, QString()},
        {u"new"_s, 1, u"config new needs a name"_s},
        {u"rename"_s, 2, u"config rename needs the name and the new name"_s},
        {u"delete"_s, 1, u"config delete needs a name"_s},
        {u"show"_s, 1, u"config show needs a name"_s},
        {u"calendar"_s, 2, u"config calendar needs the configuration and a calendar title"_s},
        {u"set"_s, 3,
         u"config set needs the configuration, auto, today or import, and on or off"_s},
        {u"prefix"_s, 2, u"config prefix needs a calendar title and the prefix (\"\" for none)"_s},
        {u"busy-text"_s, 2, u"config busy-text needs the configuration and the text"_s},
    };
    ConfigArguments parsed;
    parsed.action = a.value(0);
    const auto arity = std::find_if(std::begin(arities), std::end(arities),
                                    [&](const Arity& x) { return x.action == parsed.action; });
    if (arity == std::end(arities)) {
        parsed.error = a.isEmpty()
                           ? u"config needs list, new, rename, delete, show, calendar, set, "
                             "prefix or busy-text"_s
                           : u"unknown config action: "_s + parsed.action;
        return parsed;
    }
    const bool calendar = parsed.action == u"calendar"_s;
    const QStringList rest = a.mid(1);
    for (qsizetype i = 0; i < rest.size() && parsed.error.isEmpty(); ++i) {
        const QString& x = rest.at(i);
        if (calendar && x == u"--options"_s) {
            parsed.options = optionFlags(rest.value(++i));
            if (!parsed.options)
                parsed.error = u"--options needs letters of PSNT, or none"_s;
        } else if (calendar && x == u"--level"_s) {
            parsed.level = CalendarList::levelFromName(rest.value(++i));
            if (!parsed.level || *parsed.level == DetailLevel::Custom)
                parsed.error = u"--level needs full, limited or busy"_s;
        } else if (calendar && x == u"--remove"_s) {
            parsed.remove = true;
        } else if ((x.startsWith(u'-') && parsed.action != u"prefix"_s &&
                    parsed.action != u"busy-text"_s) ||
                   parsed.names.size() >= arity->count) {
            parsed.error = u"unexpected argument: "_s + x;
        } else {
            parsed.names << x;
        }
    }
    if (!parsed.error.isEmpty())
        return parsed;
    if (parsed.names.size() < arity->count)
        parsed.error = arity->usage;
    else if (parsed.remove && parsed.options)
        parsed.error = u"--remove takes no --options"_s;
    else if (parsed.remove && parsed.level)
        parsed.error = u"--remove takes no --level"_s;
    else if (parsed.action == u"set"_s && parsed.names.at(1) == u"private"_s) {
        if (parsed.names.at(2) != u"busy"_s && parsed.names.at(2) != u"omit"_s)
            parsed.error = u"config set private needs busy or omit"_s;
    } else if (parsed.action == u"set"_s && !kSwitches.contains(parsed.names.at(1)))
        parsed.error = u"config set switches auto, today, import or private"_s;
    else if (parsed.action == u"set"_s && parsed.names.at(2) != u"on"_s &&
             parsed.names.at(2) != u"off"_s)
        parsed.error = u"config set needs on or off"_s;
    return parsed;
}

QString checkConfig(const QStringList& a)
{
    return parseConfigArguments(a).error;
}

bool configOnlyLooks(const QStringList& a)
{
    return a.value(0) == u"list"_s || a.value(0) == u"show"_s;
}

// The window's current configuration comes back once a command is done with another one: a
// change made here does not switch what the window shows. A renamed or deleted current one
// stays as the window itself leaves it.
class CurrentKept
{
public:
    explicit CurrentKept(Main& main) : m_main(main), m_name(main.current().g_currentCalendarName) {}
    ~CurrentKept()
    {
        const DictPtr all = m_main.current().g_calendarsDict;
        if (all && all->contains(m_name) &&
            m_main.current().g_currentCalendarName.compare(m_name, Qt::CaseInsensitive) != 0)
            m_main.configurations().selectConfiguration(m_name);
    }
    Q_DISABLE_COPY_MOVE(CurrentKept)

private:
    Main& m_main;
    QString m_name;
};

int listConfigurations(Main& main)
{
    ConfigurationsDrawer drawer(main.drawerParts());
    drawer.ShowCals(true);
    for (const DrawerRow& row : drawer.rows())
        printRow({row.name, row.autoOn ? u"on"_s : u"off"_s, statusText(row.status)});
    return 0;
}

int showConfiguration(Main& main, const QString& name)
{
    const DictPtr record = main.current().g_calendarsDict->dict(name);
    const DictPtr prefixes = main.preferences().g_preferencesDict->dict(PrefKey::kCalPrefixes);
    const auto onOff = [&](const QString& key) {
        return record->value(key).toBool() ? u"on"_s : u"off"_s;
    };
    printRow({u"status"_s, statusText(main.autoPublisher().GetCalendarStatus(name))});
    for (const QString& key : kSwitches)
        printRow({key, onOff(key)});
    printRow({u"busy-text"_s, busyText(*record)});
    printRow(
        {u"private"_s, record->value(PrefKey::kPrivateItems).toString() == PrefKey::kPrivateOmit
                           ? PrefKey::kPrivateOmit
                           : PrefKey::kPrivateBusy});
    if (const DictPtr selected = record->dict(PrefKey::kSelectedCalendars)) {
        for (const QString& title : Preferences::Keys(*selected))
            printRow({u"calendar"_s, title, optionText(selected->value(title).toInt()),
                      prefixes ? prefixes->value(title).toString() : QString()});
    }
    if (const DictPtr selected = record->dict(PrefKey::kSelectedServers)) {
        for (const QString& server : Preferences::Keys(*selected))
            printRow({u"server"_s, server});
    }
    return 0;
}

int newConfiguration(Main& main, const QString& typed)
{
    Configurations& configurations = main.configurations();
    // From the check of the name to the saved configuration no other process may take it, nor
    // the untitled name in between.
    const Preferences::Edit edit(main.preferences());
    if (const QString refusal = configurations.nameRefusal(Configurations::CleanCalName(typed));
        !refusal.isEmpty()) {
        err() << u"dizerud: "_s << refusal << Qt::endl;
        return 1;
    }
    CurrentKept kept(main);
    // As the popup's New does: a new untitled configuration, then named.
    configurations.AddCal();
    if (!configurations.CalRename(typed))
        return 1;
    printRow({main.current().g_currentCalendarName});
    return 0;
}

int renameConfiguration(Main& main, const QString& name, const QString& typed)
{
    Configurations& configurations = main.configurations();
    // The window leaves a name that differs in letter case only as it is.
    if (Configurations::CleanCalName(typed).compare(name, Qt::CaseInsensitive) == 0) {
        printRow({name});
        return 0;
    }
    CurrentKept kept(main);
    configurations.selectConfiguration(name);
    if (!configurations.CalRename(typed))
        return 1;
    printRow({main.current().g_currentCalendarName});
    return 0;
}

int deleteConfiguration(Main& main, const QString& name)
{
    Configurations& configurations = main.configurations();
    if (!configurations.canDelete()) {
        err() << u"dizerud: "_s << name << u" is the last configuration and cannot be deleted"_s
              << Qt::endl;
        return 1;
    }
    CurrentKept kept(main);
    return configurations.DeleteCal(name) ? 0 : 1;
}

// Whether typed names the title, in any letter case: as the store holds it, as it is listed, or
// as it is printed.
bool namesTitle(const QString& title, const QString& typed)
{
    return title.compare(storedTitle(typed), Qt::CaseInsensitive) == 0 ||
           escapeControls(title).compare(typed, Qt::CaseInsensitive) == 0;
}

// The calendar list's row of the title.
const CalendarRow* rowOf(const QList<CalendarRow>& rows, const QString& title)
{
    for (const CalendarRow& row : rows) {
        if (namesTitle(row.title, title))
            return &row;
    }
    return nullptr;
}

int changeCalendar(Main& main, const QString& name, const ConfigArguments& a)
{
    Configurations& configurations = main.configurations();
    CurrentKept kept(main);
    configurations.selectConfiguration(name);
    const QString& typed = a.names.at(1);
    const CalendarRow* row = rowOf(configurations.calendarRows(), typed);
    if (!row) {
        // A calendar no longer found has no row to clear in the window; here it can still go.
        const DictPtr selected =
            main.current().g_calPreferencesDict->dict(PrefKey::kSelectedCalendars);
        const QString stored = selected ? selected->storedKey(typed) : QString();
        if (a.remove && !stored.isEmpty()) {
            configurations.CalendarListBox_CellAction(stored, CalendarList::kCheckColumn, false);
            return 0;
        }
        err() << u"dizerud: no calendar titled "_s << typed << u" (see dizerud calendars)"_s
              << Qt::endl;
        return 1;
    }
    const QString title = row->title;
    if (a.remove) {
        if (row->checked)
            configurations.CalendarListBox_CellAction(title, CalendarList::kCheckColumn, false);
        return 0;
    }
    if (!row->checked)
        configurations.CalendarListBox_CellAction(title, CalendarList::kCheckColumn, true);
    if (a.options) {
        for (int column = CalendarList::kFirstOptionColumn;
             column <= CalendarList::kLastOptionColumn; ++column) {
            const bool wanted = (*a.options & CalendarList::optionBit(column)) != 0;
            if (rowOf(configurations.calendarRows(), title)->cell(column) != wanted)
                configurations.CalendarListBox_CellAction(title, column, wanted);
        }
    }
    // After the options, so that the level has the last word on subjects and notes.
    if (a.level)
        configurations.CalendarListBox_LevelAction(title, *a.level);
    return 0;
}

int setBusyText(Main& main, const QString& name, const QString& text)
{
    Configurations& configurations = main.configurations();
    CurrentKept kept(main);
    configurations.selectConfiguration(name);
    configurations.setBusyText(text);
    return 0;
}

int setSwitch(Main& main, const QString& name, const QString& which, const QString& value)
{
    Configurations& configurations = main.configurations();
    CurrentKept kept(main);
    configurations.selectConfiguration(name);
    if (which == u"private"_s) {
        configurations.setOmitPrivate(value == u"omit"_s);
        return 0;
    }
    const bool on = value == u"on"_s;
    if (which == u"today"_s) {
        configurations.TodayCheckbox_Action(on);
        return 0;
    }
    if (which == u"import"_s)
        return configurations.ImportCheckbox_Action(on) == on ? 0 : 1;
    // The window's box is dimmed while there is nothing to publish.
    const Configurations::PublishButtonState& button = configurations.publishButton();
    if (on && !button.enabled) {
        err() << u"dizerud: "_s << name << u" cannot publish automatically ("_s << button.helpTag
              << u')' << Qt::endl;
        return 1;
    }
    configurations.AutoCheckbox_Action(on);
    return 0;
}

int setPrefix(Main& main, const QString& typed, const QString& text)
{
    ConfigurationsDrawer drawer(main.drawerParts());
    drawer.Event_Activate();
    const QList<PrefixRow>& rows = drawer.prefixRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (namesTitle(rows.at(i).title, typed)) {
            drawer.CalPrefix_CellAction(i, text);
            return 0;
        }
    }
    err() << u"dizerud: no calendar titled "_s << typed << u" (see dizerud calendars)"_s
          << Qt::endl;
    return 1;
}

int runConfig(Main& main, const QStringList& arguments)
{
    const ConfigArguments a = parseConfigArguments(arguments);
    if (a.action == u"list"_s)
        return listConfigurations(main);
    if (a.action == u"new"_s)
        return newConfiguration(main, a.names.first());
    if (a.action == u"prefix"_s)
        return setPrefix(main, a.names.at(0), a.names.at(1));

    const QString name = storedConfigurationName(main, a.names.first());
    if (!main.current().g_calendarsDict->contains(name)) {
        err() << u"dizerud: no configuration named "_s << name << Qt::endl;
        return 1;
    }
    if (a.action == u"show"_s)
        return showConfiguration(main, name);
    if (a.action == u"rename"_s)
        return renameConfiguration(main, name, a.names.at(1));
    if (a.action == u"delete"_s)
        return deleteConfiguration(main, name);
    if (a.action == u"calendar"_s)
        return changeCalendar(main, name, a);
    if (a.action == u"busy-text"_s)
        return setBusyText(main, name, a.names.at(1));
    return setSwitch(main, name, a.names.at(1), a.names.at(2));
}

} // namespace

Command configCommand()
{
    return {u"config"_s,
            u"config list|new|show|...    show, add, change or delete configurations"_s,
            u"Usage: dizerud [options] config list\n"
            "       dizerud [options] config new NAME\n"
            "       dizerud [options] config rename NAME NEWNAME\n"
            "       dizerud [options] config delete NAME [--yes]\n"
            "       dizerud [options] config show NAME\n"
            "       dizerud [options] config calendar NAME TITLE [--options PSNT|none]\n"
            "                                    [--level full|limited|busy]\n"
            "       dizerud [options] config calendar NAME TITLE --remove\n"
            "       dizerud [options] config set NAME auto|today|import on|off\n"
            "       dizerud [options] config set NAME private busy|omit\n"
            "       dizerud [options] config prefix TITLE TEXT\n"
            "       dizerud [options] config busy-text NAME TEXT\n\n"
            "Changes the calendar configurations as the window does, with its rules and\n"
            "messages; a configuration NAME may be typed in any letter case.\n"
            "list prints one row per configuration: its name, whether it publishes\n"
            "automatically (on, off) and its status, tab-separated.\n"
            "new adds the configuration NAME (letters, digits and \"_\"; a space becomes \"_\")\n"
            "and prints the name it was given. rename gives NAME the name NEWNAME and prints it.\n"
            "Both refuse a name that is taken, and one too long for a file name with its \".ics\"\n"
            "(the message gives the limit).\n"
            "delete asks for confirmation (--yes confirms) and refuses to delete the last one.\n"
            "show prints the rows \"status\", \"auto\", \"today\", \"import\", \"busy-text\" and\n"
            "\"private\" with their values, one row \"calendar\" per calendar with its title, "
            "options (B: busy) and\n"
            "prefix, and one row \"server\" per server it publishes to, tab-separated.\n"
            "calendar adds the calendar TITLE (see the calendars command) to NAME, or changes its\n"
            "options with --options: P puts the calendar's prefix before each subject, S keeps\n"
            "the subjects, N the notes, T the to-dos; none keeps none of them. A calendar added\n"
            "without --options starts with the options all calendars of NAME share. --remove\n"
            "takes the calendar out of NAME. --level chooses what subscribers see of it: full\n"
            "(subjects and notes), limited (times and subjects; of the rest only what places an\n"
            "item in time) or busy (times alone, each item titled with the busy text).\n"
            "set turns a switch of NAME on or off: auto (publish automatically; refused while\n"
            "there is nothing to publish), today (add a TODAY event), import (import the\n"
            "combined calendar; asks for confirmation, --yes confirms). set NAME private\n"
            "chooses what becomes of items marked private or confidential: published as busy\n"
            "times whatever their calendar's level (busy, the default) or left out (omit).\n"
            "prefix sets the prefix of the calendar TITLE in every configuration (\"\" for none).\n"
            "busy-text sets the title of the items of NAME's busy calendars (\"\" for Busy).\n"
            "The configuration the window shows stays as it is. Exits non-zero when refused or\n"
            "not confirmed, with nothing changed.\n"_s,
            checkConfig,
            runConfig,
            configOnlyLooks};
}

} // namespace cli
