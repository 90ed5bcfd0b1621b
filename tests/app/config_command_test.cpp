/*
 * Drives the config command over a prepared home and checks what it prints, which publish status
 * results and which configuration stays current. One table holds changes that must succeed,
 * another holds refusals that must leave the listings as they were, and a last test covers the
 * cleaning of names. The fixture writes two calendars and the configurations Mine and Other
 * straight to disk, and the commands then find them there. Mine starts as Done, so a Queued status
 * afterwards can be put down to the command under test.
 */
#include "app/cli_run.h"
#include "plist/xml_dictionary.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The calendars Home and Work, and the configurations Mine (Home with subjects, notes and to-dos,
// published to A after every change, not automatically) and Other (nothing selected yet).
void writeMineAndOther(const TempHome& home)
{
    // A calendar is a folder in the store with its title in Info.plist and its events under
    // Events. Commands look calendars up by that title, so the titles here have to match the Home
    // key in the preferences below.
    for (const QByteArray& title : {QByteArray("Home"), QByteArray("Work")}) {
        const QString folder = home.storeDir() + u'/' + QString::fromLatin1(title) + u".calendar"_s;
        writeFile(folder + u"/Info.plist"_s,
                  "<plist version=\"1.0\"><dict><key>Title</key><string>" + title +
                      "</string></dict></plist>");
        writeFile(folder + u"/Events/e.ics"_s, "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
    }
    writeFile(home.prefsFile(),
              "<plist version=\"1.0\"><dict><key>defaultCal</key><string>Mine</string>"
              "<key>calendars</key><dict><key>Mine</key><dict><key>dirty</key><false/>"
              "<key>lastUpdate</key><real>9000000000</real><key>selectedCalendars</key>"
              "<dict><key>Home</key><integer>14</integer></dict><key>selectedServers</key>"
              "<dict><key>A</key><integer>1</integer></dict></dict><key>Other</key><dict/>"
              "</dict><key>servers</key><dict>" +
                  serverRecord("A", u"http://a.test/dav/"_s) + "</dict></dict></plist>");
}

// Reads the saved file and not a command's output, so it shows which configuration would be
// current at the next start.
QString defaultConfiguration(const TempHome& home)
{
    PlistDict saved;
    XMLDictionary::loadFile(saved, home.prefsFile());
    return saved.value(u"defaultCal"_s).toString();
}

// Each change goes through the window's own rules: what queues a publish there queues it here,
// and the window keeps showing the configuration it showed.
TEST(ConfigCommand, ChangesQueueAsTheWindowsDo)
{
    // Rows are filled by position. Some expect Done because the command leaves the published
    // result as it was: FULL on a calendar already at SNT, an empty busy text that falls back to
    // Busy, or private set to the busy it already had. Options are applied before a level: PN with
    // limited gives PS, since the level takes N away, adds S and leaves P alone. The last row
    // changes Other, and checks that Mine keeps its status and its server.
    const struct
    {
        QStringList args;
        QString status; // Mine's afterwards
        QString showed; // a row `config show Mine` prints afterwards
    } cases[] = {
        {{u"set"_s, u"mine"_s, u"auto"_s, u"on"_s}, u"Done"_s, u"auto\ton\n"_s},
        {{u"set"_s, u"Mine"_s, u"today"_s, u"on"_s}, u"Queued"_s, u"today\ton\n"_s},
        {{u"set"_s, u"Mine"_s, u"import"_s, u"on"_s, u"--yes"_s}, u"Queued"_s, u"import\ton\n"_s},
        // A new calendar starts with the options the others share.
        {{u"calendar"_s, u"Mine"_s, u"work"_s}, u"Queued"_s, u"calendar\tWork\tSNT\t\n"_s},
        {{u"calendar"_s, u"Mine"_s, u"home"_s, u"--options"_s, u"pn"_s},
         u"Queued"_s,
         u"calendar\tHome\tPN\t\n"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--options"_s, u"none"_s},
         u"Queued"_s,
         u"calendar\tHome\tnone\t\n"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--remove"_s}, u"No calendar"_s, u"auto\toff\n"_s},
        {{u"prefix"_s, u"home"_s, u"H: "_s}, u"Done"_s, u"calendar\tHome\tSNT\tH: \n"_s},
        // A level changes subjects, notes and busy alone; the prefix and to-dos stay.
        {{u"calendar"_s, u"Mine"_s, u"home"_s, u"--options"_s, u"PN"_s, u"--level"_s, u"limited"_s},
         u"Queued"_s,
         u"calendar\tHome\tPS\t\n"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--level"_s, u"busy"_s},
         u"Queued"_s,
         u"calendar\tHome\tTB\t\n"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--level"_s, u"FULL"_s},
         u"Done"_s,
         u"calendar\tHome\tSNT\t\n"_s},
        {{u"busy-text"_s, u"mine"_s, u"Away, sorry"_s}, u"Queued"_s, u"busy-text\tAway, sorry\n"_s},
        {{u"busy-text"_s, u"Mine"_s, u""_s}, u"Done"_s, u"busy-text\tBusy\n"_s},
        {{u"set"_s, u"Mine"_s, u"private"_s, u"omit"_s}, u"Queued"_s, u"private\tomit\n"_s},
        {{u"set"_s, u"Mine"_s, u"private"_s, u"busy"_s}, u"Done"_s, u"private\tbusy\n"_s},
        {{u"calendar"_s, u"Other"_s, u"Work"_s}, u"Done"_s, u"server\tA\n"_s},
    };
    for (const auto& c : cases) {
        // A new home for each row keeps the rows independent; otherwise one queued change would
        // leave Mine Queued for those after it.
        TempHome home;
        writeMineAndOther(home);
        const RunResult r = dizerud(QStringList{u"config"_s} + c.args);
        const QString what = c.args.join(u' ');
        EXPECT_EQ(r.status, 0) << qPrintable(what + u'\n' + r.err);
        // Mine's row must come first in the status output, which it does ahead of Other.
        EXPECT_TRUE(dizerud({u"status"_s}).out.startsWith(u"Mine\t"_s + c.status))
            << qPrintable(what);
        const QString shown = dizerud({u"config"_s, u"show"_s, u"Mine"_s}).out;
        EXPECT_TRUE(shown.contains(c.showed)) << qPrintable(what + u'\n' + shown);
        EXPECT_EQ(defaultConfiguration(home), u"Mine"_s) << qPrintable(what);
    }
}

TEST(ConfigCommand, RefusalsChangeNothing)
{
    TempHome home;
    writeMineAndOther(home);
    // Joins the list and both configurations into one text, so a change to either of them, or to
    // the set of configurations, shows up in a single comparison.
    const auto everything = []() -> QString {
        return dizerud({u"config"_s, u"list"_s}).out +
               dizerud({u"config"_s, u"show"_s, u"Mine"_s}).out +
               dizerud({u"config"_s, u"show"_s, u"Other"_s}).out;
    };
    const QString before = everything();
    EXPECT_EQ(dizerud({u"config"_s, u"list"_s}).out, u"Mine\toff\tDone\nOther\toff\tNo server\n"_s);

    // Status 2 goes with a command line that is malformed, such as a missing name or an unknown
    // option letter. Status 1 goes with a well-formed request that is turned down, such as a name
    // already taken, where case makes no difference: mine clashes with Mine.
    const struct
    {
        QStringList args;
        int status;
        QString message;
    } cases[] = {
        {{u"calendar"_s, u"Mine"_s, u"Nope"_s}, 1, u"no calendar titled Nope"_s},
        {{u"prefix"_s, u"Nope"_s, u"x"_s}, 1, u"no calendar titled Nope"_s},
        {{u"show"_s, u"Nope"_s}, 1, u"no configuration named Nope"_s},
        {{u"new"_s, u"mine"_s}, 1, u"Calendar 'mine' already exists"_s},
        {{u"new"_s, u"?!"_s}, 1, u"Invalid calendar name"_s},
        {{u"rename"_s, u"Mine"_s, u"other"_s}, 1, u"Calendar 'other' already exists"_s},
        {{u"delete"_s, u"Mine"_s}, 1, u"[not confirmed; --yes to confirm]"_s},
        {{u"set"_s, u"Other"_s, u"auto"_s, u"on"_s},
         1,
         u"Other cannot publish automatically (Dimmed because no calendars are selected)"_s},
        {{u"set"_s, u"Mine"_s, u"import"_s, u"on"_s}, 1, u"[not confirmed; --yes to confirm]"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--options"_s, u"PX"_s},
         2,
         u"--options needs letters of PSNT, or none"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--remove"_s, u"--options"_s, u"P"_s},
         2,
         u"--remove takes no --options"_s},
        {{u"set"_s, u"Mine"_s, u"auto"_s, u"yes"_s}, 2, u"config set needs on or off"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--level"_s, u"custom"_s},
         2,
         u"--level needs full, limited or busy"_s},
        {{u"calendar"_s, u"Mine"_s, u"Home"_s, u"--remove"_s, u"--level"_s, u"busy"_s},
         2,
         u"--remove takes no --level"_s},
        {{u"busy-text"_s, u"Mine"_s},
         2,
         u"config busy-text needs the configuration and the text"_s},
        {{u"set"_s, u"Mine"_s, u"private"_s, u"on"_s},
         2,
         u"config set private needs busy or omit"_s},
        {{u"rename"_s, u"Mine"_s}, 2, u"config rename needs the name and the new name"_s},
        {{u"frobnicate"_s}, 2, u"unknown config action: frobnicate"_s},
    };
    // All rows share one home, unlike the table of changes above. Comparing after each row names
    // the command that altered something, before later rows run on the altered state.
    for (const auto& c : cases) {
        const RunResult r = dizerud(QStringList{u"config"_s} + c.args);
        const QString what = c.args.join(u' ');
        EXPECT_EQ(r.status, c.status) << qPrintable(what + u'\n' + r.err);
        EXPECT_TRUE(r.err.contains(c.message)) << qPrintable(what + u'\n' + r.err);
        EXPECT_EQ(everything(), before) << qPrintable(what);
    }

    // The last configuration stays.
    EXPECT_EQ(dizerud({u"config"_s, u"delete"_s, u"other"_s, u"--yes"_s}).status, 0);
    // Passing --yes rules out the missing confirmation as the reason, so the refusal can only come
    // from Mine being the last one.
    const RunResult last = dizerud({u"config"_s, u"delete"_s, u"Mine"_s, u"--yes"_s});
    EXPECT_EQ(last.status, 1);
    EXPECT_TRUE(last.err.contains(u"Mine is the last configuration and cannot be deleted"_s))
        << qPrintable(last.err);
    EXPECT_EQ(dizerud({u"config"_s, u"list"_s}).out, u"Mine\toff\tDone\n"_s);
}

// Follows names through new and rename: blanks turn into underscores, the cleaned name is printed,
// and the next command can use it in another case, as family_trips does for Family_Trips.
TEST(ConfigCommand, NewAndRenameGiveCleanNames)
{
    TempHome home;
    writeMineAndOther(home);
    RunResult r = dizerud({u"config"_s, u"new"_s, u"Family Trips"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, u"Family_Trips\n"_s);
    r = dizerud({u"config"_s, u"rename"_s, u"family_trips"_s, u"Trips 2"_s});
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, u"Trips_2\n"_s);
    // Renamed, the current configuration goes on being the current one.
    EXPECT_EQ(dizerud({u"config"_s, u"rename"_s, u"Mine"_s, u"Ours"_s}).status, 0);
    EXPECT_EQ(defaultConfiguration(home), u"Ours"_s);
    // The list is sorted by name, so Ours now follows Other. Renaming also queued it: the same
    // configuration was Done as Mine, while the two without a server stay at No server.
    EXPECT_EQ(dizerud({u"config"_s, u"list"_s}).out,
              u"Other\toff\tNo server\nOurs\toff\tQueued\nTrips_2\toff\tNo server\n"_s);
}

} // namespace
