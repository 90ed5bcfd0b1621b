/*
 * Implements the config command: parses its words, checks them, then prints configurations or
 * changes them and turns the outcome into an exit status. parseConfigArguments is the one parser,
 * used both by checkConfig, which keeps just the error text, and by runConfig, which parses the
 * same words again. runConfig does not look at the error, so the check has to pass first; the
 * fixed positions it reads in the name list depend on that. Changes go through Configurations and
 * come back as a ConfigResult, which reported turns into a message on stderr and a 0 or 1. Rows
 * for the reader go to stdout through the console's printRow.
 */
#include "app/cli_command.h"

#include "builder/calendar_assembly.h"
#include "configs/calendar_list.h"
#include "core/outside_text.h"
#include "prefs/preference_keys.h"
#include "session/controller.h"
#include "sources/calendar_store.h"

using namespace Qt::StringLiterals;

// Configurations change from here through their own operations, the ones beneath the window's
// popup, lists, check boxes and drawer, so that every rule, status and "dirty" flag is the same.
namespace cli {

namespace {

// The option columns of the calendar list, in their order.
const QString kOptionLetters = u"PSNT"_s;

// These words serve twice: as what the user types after "config set NAME" and as the keys
// showConfiguration reads from the record, so changing one changes both. "private" is absent
// because it takes busy or omit instead of on or off.
const QStringList kSwitches = {u"auto"_s, u"today"_s, u"import"_s};

// The parsed words of one config command. When error is empty, names holds exactly as many entries
// as the action needs; otherwise the other fields may be half filled.
struct ConfigArguments
{
    QString action;
    // The words that are not options, in the order typed; what each position means depends on the
    // action. For prefix the first is a calendar title, for the other actions that take names it
    // is a configuration.
    QStringList names;
    // Unset means the option was not given, which differs from 0, the result of "--options none".
    std::optional<std::int32_t> options; // --options, as calendar flags
    std::optional<DetailLevel> level;    // --level
    bool remove = false;
    // Holds the first usage error found, or stays empty when the words are well formed.
    QString error;
};

// "PSNT" letters (any case, any order) or "none" as calendar flags.
std::optional<std::int32_t> optionFlags(const QString& text)
{
    // Tested before the letters, because as letters "none" would fail at its "o".
    if (text.compare(u"none"_s, Qt::CaseInsensitive) == 0)
        return 0;
    // Also catches --options typed as the last word, where the parser passes an empty string.
    if (text.isEmpty())
        return std::nullopt;
    std::int32_t flags = 0;
    for (const QChar c : text) {
        // The letter's position picks the column: "pn" finds 0 and 2 and sets the bits of the
        // first and third option columns. A repeated letter sets the same bit again and changes
        // nothing.
        const qsizetype at = kOptionLetters.indexOf(c.toUpper());
        if (at < 0)
            return std::nullopt;
        flags |= CalendarList::optionBit(CalendarList::kFirstOptionColumn + int(at));
    }
    return flags;
}

// The reverse of optionFlags for the show command, with letters in column order whatever order
// they were typed in. It can also yield "B", which optionFlags does not accept.
QString optionText(std::int32_t flags)
{
    QString text;
    for (int column = CalendarList::kFirstOptionColumn; column <= CalendarList::kLastOptionColumn;
         ++column) {
        // Needs one letter in kOptionLetters for each column from first to last, or the index runs
        // past the string.
        if (flags & CalendarList::optionBit(column))
            text += kOptionLetters.at(column - CalendarList::kFirstOptionColumn);
    }
    if (flags & CalendarList::kBusyFlag)
        text += u'B';
    return text.isEmpty() ? u"none"_s : text;
}

// Finds the action in a table, sorts the remaining words into options and names, then checks the
// count and the fixed words. It touches no configuration, so it can run before anything is opened.
ConfigArguments parseConfigArguments(const QStringList& a)
{
    struct Arity
    {
        QString action;
        int count;
        QString usage;
    };
    // Each action with the number of names it needs and the message for too few. list needs none,
    // so its empty message is never reached.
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
    // value() gives an empty string for an empty list; no action has that name, so a bare "config"
    // ends in the error below.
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
    // Options may stand before, between or after the names. The loop stops at the first error, so
    // that is the one reported.
    for (qsizetype i = 0; i < rest.size() && parsed.error.isEmpty(); ++i) {
        const QString& x = rest.at(i);
        if (calendar && x == u"--options"_s) {
            // Moves on to the option's value so that the next round does not take it for a name.
            // Past the end, value() gives an empty string, which optionFlags rejects.
            parsed.options = optionFlags(rest.value(++i));
            if (!parsed.options)
                parsed.error = u"--options needs letters of PSNT, or none"_s;
        } else if (calendar && x == u"--level"_s) {
            parsed.level = CalendarList::levelFromName(rest.value(++i));
            // Custom is turned away although it is a DetailLevel, since the user can choose just
            // the three named levels here.
            if (!parsed.level || *parsed.level == DetailLevel::Custom)
                parsed.error = u"--level needs full, limited or busy"_s;
        } else if (calendar && x == u"--remove"_s) {
            parsed.remove = true;
        } else if ((x.startsWith(u'-') && parsed.action != u"prefix"_s &&
                    parsed.action != u"busy-text"_s) ||
                   parsed.names.size() >= arity->count) {
            // Reached by a surplus name or an unknown option: in "config new My Team", "My" fills
            // the single place and "Team" is refused. prefix and busy-text accept words starting
            // with "-", since their text may begin that way.
            parsed.error = u"unexpected argument: "_s + x;
        } else {
            parsed.names << x;
        }
    }
    if (!parsed.error.isEmpty())
        return parsed;
    // The count comes first in this chain, because the later tests read names.at(1) and
    // names.at(2) for set and rely on all three being there.
    if (parsed.names.size() < arity->count)
        parsed.error = arity->usage;
    else if (parsed.remove && parsed.options)
        parsed.error = u"--remove takes no --options"_s;
    else if (parsed.remove && parsed.level)
        parsed.error = u"--remove takes no --level"_s;
    else if (parsed.action == u"set"_s && parsed.names.at(1) == u"private"_s) {
        // private has its own pair of values and has to be handled before the kSwitches test,
        // which would refuse the word.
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

// True for the two actions that print and change nothing.
bool configOnlyLooks(const QStringList& a)
{
    return a.value(0) == u"list"_s || a.value(0) == u"show"_s;
}

// Fills a drawer of its own and prints its rows, so the listing shows the same names and statuses
// as the drawer. ShowCals(true) comes before the rows are read.
int listConfigurations(Main& main, Console& io)
{
    ConfigurationsDrawer drawer(main.drawerParts());
    drawer.ShowCals(true);
    for (const DrawerRow& row : drawer.rows())
        io.printRow({row.name, row.autoOn ? u"on"_s : u"off"_s, statusText(row.status)});
    return 0;
}

// The name must be a stored one, since the record is used without a null test; runConfig makes
// sure of this before calling.
int showConfiguration(Main& main, Console& io, const QString& name)
{
    const DictPtr record = main.current().g_calendarsDict->dict(name);
    // Prefixes are kept by calendar title in the preferences, not in the configuration, so one
    // title has the same prefix wherever it is shown. Without this dictionary the prefix column
    // stays empty.
    const DictPtr prefixes = main.preferences().g_preferencesDict->dict(PrefKey::kCalPrefixes);
    const auto onOff = [&](const QString& key) {
        return record->value(key).toBool() ? u"on"_s : u"off"_s;
    };
    io.printRow({u"status"_s, statusText(main.autoPublisher().GetCalendarStatus(name))});
    for (const QString& key : kSwitches)
        io.printRow({key, onOff(key)});
    io.printRow({u"busy-text"_s, busyText(*record)});
    // Any stored value other than omit, including none at all, is shown as busy, the default.
    io.printRow(
        {u"private"_s, record->value(PrefKey::kPrivateItems).toString() == PrefKey::kPrivateOmit
                           ? PrefKey::kPrivateOmit
                           : PrefKey::kPrivateBusy});
    if (const DictPtr selected = record->dict(PrefKey::kSelectedCalendars)) {
        for (const QString& title : Preferences::Keys(*selected))
            io.printRow({u"calendar"_s, title, optionText(selected->value(title).toInt()),
                         prefixes ? prefixes->value(title).toString() : QString()});
    }
    if (const DictPtr selected = record->dict(PrefKey::kSelectedServers)) {
        for (const QString& server : Preferences::Keys(*selected))
            io.printRow({u"server"_s, server});
    }
    return 0;
}

// What a refused or failed change says: the status line has said it already when the reason is
// empty.
int reported(Console& io, const ConfigResult& result, const QString& name,
             const QString& title = {})
{
    // Changed and Unchanged both count as success, so turning on a switch that is already on exits
    // with 0.
    switch (result.outcome) {
    case ConfigResult::Outcome::Changed:
    case ConfigResult::Outcome::Unchanged:
        return 0;
    case ConfigResult::Outcome::NoConfiguration:
        io.err() << u"dizerud: no configuration named "_s << name << Qt::endl;
        return 1;
    case ConfigResult::Outcome::NoCalendar:
        io.err() << u"dizerud: no calendar titled "_s << title << u" (see dizerud calendars)"_s
                 << Qt::endl;
        return 1;
    case ConfigResult::Outcome::Refused:
        io.err() << u"dizerud: "_s << result.reason << Qt::endl;
        return 1;
    // Nothing is printed for these two, but the exit status still tells a script that the change
    // did not happen.
    case ConfigResult::Outcome::Failed:
    case ConfigResult::Outcome::NotConfirmed:
        break;
    }
    return 1;
}

// new and rename print the name the configuration was given.
int named(Console& io, const ConfigResult& result, const QString& name)
{
    // Prints the name from the result, not the one typed, because they can differ: a space becomes
    // "_", so "My Team" comes out as "My_Team".
    if (result.done())
        io.printRow({result.name});
    return reported(io, result, name);
}

int changeCalendar(Console& io, Configurations& configurations, const QString& name,
                   const ConfigArguments& a)
{
    const QString& title = a.names.at(1);
    // options and level are handed over as optionals, so selectCalendar can tell "not given" from
    // a chosen value such as none.
    return reported(io,
                    a.remove ? configurations.deselectCalendar(name, title)
                             : configurations.selectCalendar(name, title, {a.options, a.level}),
                    name, title);
}

// Relies on the parser having limited both words: whatever is not private, today or import is
// taken as auto, and any value but "on" as off.
int setSwitch(Console& io, Configurations& configurations, const QString& name,
              const QString& which, const QString& value)
{
    const bool on = value == u"on"_s;
    if (which == u"private"_s)
        return reported(io, configurations.setOmitPrivate(name, value == u"omit"_s), name);
    if (which == u"today"_s)
        return reported(io, configurations.setToday(name, on), name);
    if (which == u"import"_s)
        return reported(io, configurations.setImport(name, on), name);
    return reported(io, configurations.setAuto(name, on), name);
}

int runConfig(Main& main, Console& io, const QStringList& arguments)
{
    const ConfigArguments a = parseConfigArguments(arguments);
    Configurations& configurations = main.configurations();
    // list, new and prefix are handled before the name lookup below: list has no names, new names
    // something not stored yet, and prefix starts with a calendar title.
    if (a.action == u"list"_s)
        return listConfigurations(main, io);
    if (a.action == u"new"_s)
        return named(io, configurations.newConfiguration(a.names.first()), a.names.first());
    // The title goes in the title place and the configuration name stays empty, so a NoCalendar
    // message names the right thing.
    if (a.action == u"prefix"_s)
        return reported(io, configurations.setPrefix(a.names.at(0), a.names.at(1)), {},
                        a.names.at(0));

    // Turns the typed name into its stored spelling, so the actions below accept any letter case.
    const QString name = storedConfigurationName(main, a.names.first());
    if (a.action == u"show"_s) {
        // show reads the record directly instead of going through Configurations, so it builds the
        // NoConfiguration result itself to give the same message and exit status as the other
        // actions.
        if (!main.current().g_calendarsDict->contains(name))
            return reported(io, {ConfigResult::Outcome::NoConfiguration, {}, {}}, name);
        return showConfiguration(main, io, name);
    }
    // The old name is the stored spelling, while the new one is passed on as typed.
    if (a.action == u"rename"_s)
        return named(io, configurations.renameConfiguration(name, a.names.at(1)), name);
    if (a.action == u"delete"_s)
        return reported(io, configurations.deleteConfiguration(name), name);
    if (a.action == u"calendar"_s)
        return changeCalendar(io, configurations, name, a);
    if (a.action == u"busy-text"_s)
        return reported(io, configurations.setBusyText(name, a.names.at(1)), name);
    // Only set is left here, and the parser has made sure it has three names.
    return setSwitch(io, configurations, name, a.names.at(1), a.names.at(2));
}

} // namespace

// Describes the command to its caller: name, summary line, help text, then the check, run and
// look-only functions in that order. The help repeats words and rules held in parseConfigArguments
// and optionText, so a change there needs one here too.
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
