/*
 * Checks the store kinds that storeKinds() lists: their descriptions, their round trip through the
 * preferences, and what StoreSettings::add accepts for a path. The EveryKind tests take their rows
 * from the factory itself, so a new kind is covered there without an edit. The help text, manual
 * page and completion are written by hand, so those tests compare them with the expected text or
 * with the names from storeKindNames(), and a new kind must be added there too. StoreSettingsAdd
 * works on real files in a temporary home.
 */
#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "sources/store_kind.h"
#include "sources/store_settings.h"
#include "support/fake_presenter.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// Names rather than pointers are the test parameters, so gtest can print them and use them as test
// name suffixes.
std::vector<std::string> kindNames()
{
    std::vector<std::string> names;
    for (const StoreKind* kind : storeKinds())
        names.push_back(kind->name().toStdString());
    return names;
}

// kind() dereferences the lookup without a check, which holds because each parameter came from
// storeKinds(); storeKind() returns null for a name it does not know.
class EveryKind : public ::testing::TestWithParam<std::string>
{
protected:
    const StoreKind& kind() const { return *storeKind(QString::fromStdString(GetParam())); }
};

// A kind the factory lists is whole: every place that offers it has what it needs.
TEST_P(EveryKind, IsDescribedForEveryPlaceThatOffersIt)
{
    const StoreKind& described = kind();
    EXPECT_EQ(described.name(), described.name().toLower()) << "names are typed in lower case";
    // A space would split the name in two in the completion's space-separated list, and gtest does
    // not accept one in a test name suffix.
    EXPECT_FALSE(described.name().contains(u' '));
    EXPECT_FALSE(described.caption().isEmpty());
    EXPECT_FALSE(described.help().isEmpty());
    // A kind that takes no path from the user has to bring its own, since a store location always
    // carries one.
    if (!described.takesPath()) {
        EXPECT_FALSE(described.fixedPath().isEmpty());
        EXPECT_FALSE(described.addLabel().isEmpty()) << "the dialog adds it with its own button";
    }
    if (described.path() == StoreKind::Path::FolderOrFile) {
        EXPECT_FALSE(described.addLabel().isEmpty()) << "the dialog adds a file with a button";
    }
}

// The preferences keep the kind's name; any letter case read back names the same kind, and a
// name no kind has is dropped rather than read as another.
TEST_P(EveryKind, PreferencesKeepItsNameInAnyLetterCase)
{
    const QString name = kind().name();
    const QList<StoreLocation> stores{{name, u"/somewhere"_s}};
    const ListPtr list = storesToPlist(stores);
    // Stops here on a wrong size, because the next line reads element 0.
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0).toDict()->value(PrefKey::kStoreKind).toString(), name);
    EXPECT_EQ(storesFromPlist(list), stores);

    const DictPtr shouted = PlistDict::create();
    shouted->set(PrefKey::kStoreKind, name.toUpper());
    shouted->set(PrefKey::kStorePath, u"/somewhere"_s);
    const DictPtr unknown = PlistDict::create();
    // One letter more than a real name, such as vdirx for vdir, so a lookup that matched only the
    // start of a name would be caught.
    unknown->set(PrefKey::kStoreKind, QString(name + u"x"_s));
    unknown->set(PrefKey::kStorePath, u"/elsewhere"_s);
    const ListPtr read = PlistList::create();
    read->append(shouted);
    read->append(unknown);
    // Comparing with the one-entry list proves both halves: the capitals came back as the kind's
    // own name, and the unknown entry left nothing behind.
    EXPECT_EQ(storesFromPlist(read), stores);
}

// The kind's name becomes the suffix, as in a test ending in /vdir, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Factory, EveryKind, ::testing::ValuesIn(kindNames()),
                         [](const auto& row) { return row.param; });

TEST(StoreKinds, NamesAreUniqueAndFoundInAnyLetterCase)
{
    QSet<QString> seen;
    for (const StoreKind* kind : storeKinds()) {
        EXPECT_FALSE(seen.contains(kind->name())) << kind->name().toStdString();
        seen.insert(kind->name());
        // Compares pointers: the lookup must return the very object listed, so two kinds whose
        // names differ only in case would fail here.
        EXPECT_EQ(storeKind(kind->name().toUpper()), kind);
    }
    EXPECT_EQ(storeKind(u"nosuchkind"_s), nullptr);
    EXPECT_EQ(storeKind(QString()), nullptr);
}

// --help names kinds that say the same together; the words and line breaks are as ever.
TEST(StoreKinds, HelpGroupsKindsThatSayTheSame)
{
    const QString help = storeAddHelp();
    EXPECT_EQ(help,
              u"add adds the store at PATH: vdir, a folder of calendar folders (one .ics file per\n"
              "event, an optional \"displayname\"), as vdirsyncer and khal keep them; ics, a\n"
              "folder of .ics files or one .ics file, each a calendar; leopard, tiger, panther, "
              "the\nMac layouts. gnome adds the calendars and task lists of GNOME and Evolution\n"
              "(evolution-data-server), listed under the path GNOME."_s);
}

// Reads from the source tree whose path was compiled in, so the tests need that tree in place when
// they run.
QString sourceFile(const QString& relative)
{
    return QString::fromUtf8(readFile(QStringLiteral(DIZERUD_SOURCE_DIR) + u'/' + relative));
}

// The manual page and the completion are written by hand; they name exactly the factory's kinds.
TEST(StoreKinds, ManualPageAndCompletionNameExactlyTheKinds)
{
    const QString page = sourceFile(u"data/dizerud.1"_s);
    ASSERT_FALSE(page.isEmpty());
    QStringList adds;
    // Captures the first word after "store add", up to a space or the closing quote. Multiline
    // mode lets the anchors match at every line of the page.
    static const QRegularExpression addHeading(u"^\\.SS \"store add ([^\" ]+)( .*)?\"$"_s,
                                               QRegularExpression::MultilineOption);
    for (auto match = addHeading.globalMatch(page); match.hasNext();)
        adds.append(match.next().captured(1));
    // The first group of names shares one heading, joined with bars; the others have a heading
    // each. The lists are compared in order, so the page must follow the factory's order.
    QStringList expected{storeKindNames(true).join(u'|')};
    expected.append(storeKindNames(false));
    EXPECT_EQ(adds, expected);
    for (const QString& name : storeKindNames(false))
        EXPECT_TRUE(page.contains(u".SS \"store remove \\fIPATH\\fP|"_s + name))
            << name.toStdString();

    const QString completion = sourceFile(u"data/dizerud.bash-completion"_s);
    // Captures the quoted word list of the "store add" entry, which must hold the names in factory
    // order with single spaces between.
    static const QRegularExpression completedKinds(u"\\[store add\\]=\"([^\"]*)\""_s);
    const QRegularExpressionMatch completed = completedKinds.match(completion);
    ASSERT_TRUE(completed.hasMatch());
    EXPECT_EQ(completed.captured(1), storeKindNames().join(u' '));
}

// Adding a store checks the path against what its kind reads.
struct AddCase
{
    const char* name;
    const char* kind;
    const char* path;    // relative to the home; "" for none
    const char* problem; // relative to the home's path where it names one; "" for success
};

// gtest builds a new fixture for each row, so each starts with an empty store list, one folder and
// one calendar file.
class StoreSettingsAdd : public ::testing::TestWithParam<AddCase>
{
protected:
    StoreSettingsAdd()
    {
        QDir().mkpath(home.configDir());
        prefs.g_preferecesFile = home.prefsFile();
        prefs.load(QString(), 350);
        QDir().mkpath(home.path() + u"/folder"_s);
        writeFile(home.path() + u"/one.ics"_s, "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
    }

    // The order of these members matters: log uses home and clock, prefs uses log, presenter and
    // hosting, and settings uses prefs and store. Members are built in this order and destroyed in
    // reverse.
    TempHome home;
    ManualTickClock clock;
    FakePresenter presenter;
    DiagnosticLog log{home.path() + u"/log"_s, clock, u"2.0"_s};
    HostingDefaults hosting;
    Preferences prefs{log, presenter, hosting};
    CalendarStore store{log};
    StoreSettings settings{prefs, store};
};

TEST_P(StoreSettingsAdd, ChecksThePathAgainstTheKind)
{
    const AddCase& row = GetParam();
    // An empty path stays a null string instead of turning into the home directory with a slash.
    const QString path = *row.path ? home.path() + u'/' + QString::fromUtf8(row.path) : QString();
    QString problem = QString::fromUtf8(row.problem);
    // The temporary home is known only at run time, so a row writes HOME/gone and the real path is
    // put in here.
    problem.replace(u"HOME"_s, home.path());
    // add() returns an empty string on success and the message otherwise.
    EXPECT_EQ(settings.add(QString::fromUtf8(row.kind), path), problem);
    if (!problem.isEmpty()) {
        EXPECT_TRUE(settings.configured().isEmpty());
        return;
    }
    // Kept as the kind's own name, and read at once.
    const QList<StoreLocation> configured = settings.configured();
    ASSERT_EQ(configured.size(), 1);
    // A row with VDIR must be stored as vdir.
    EXPECT_EQ(configured.first().kind, QString::fromUtf8(row.kind).toLower());
    EXPECT_EQ(store.chosenStores, configured);
    EXPECT_EQ(settings.indexOf(configured.first().path), 0);
    // The same store again is refused.
    EXPECT_FALSE(settings.add(QString::fromUtf8(row.kind), path).isEmpty());
    EXPECT_EQ(settings.configured().size(), 1);
}

// The same one.ics is refused for vdir and leopard but accepted for ics, so the outcome depends on
// the kind and not on the file alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreSettingsAdd,
    ::testing::Values(AddCase{"VdirFolder", "vdir", "folder", ""},
                      AddCase{"KindInCapitals", "VDIR", "folder", ""},
                      AddCase{"VdirFile", "vdir", "one.ics", "HOME/one.ics is not a folder"},
                      AddCase{"LeopardFile", "leopard", "one.ics", "HOME/one.ics is not a folder"},
                      AddCase{"IcsFolder", "ics", "folder", ""},
                      AddCase{"IcsFile", "ics", "one.ics", ""},
                      AddCase{"Missing", "tiger", "gone", "HOME/gone does not exist"},
                      AddCase{"UnknownKind", "outlook", "folder", "unknown store kind: outlook"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
