// The GNOME store against a real evolution-data-server on a private bus: listing, titles,
// reading into the combined calendar, change detection, and the service going away.

#include "builder/assembly_fixture.h"
#include "configs/auto_publish.h"
#include "sources/gnome_calendars.h"
#include "support/private_eds.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

// glib names struct members "signals", which Qt's keyword macro would rewrite.
#undef signals
#include <libecal/libecal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

PrivateEds* g_eds = nullptr;
QString g_skip;

// Calendars changed through the client library, as the calendar programs change them.
class EdsWriter
{
public:
    EdsWriter(const char* uid, bool tasks)
    {
        GError* error = nullptr;
        m_registry = e_source_registry_new_sync(nullptr, &error);
        if (!m_registry) {
            fail(error);
            return;
        }
        ESource* source = e_source_registry_ref_source(m_registry, uid);
        if (!source) {
            ADD_FAILURE() << "no source " << uid;
            return;
        }
        m_client = E_CAL_CLIENT(e_cal_client_connect_sync(
            source, tasks ? E_CAL_CLIENT_SOURCE_TYPE_TASKS : E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
            guint32(-1), nullptr, &error));
        g_object_unref(source);
        if (!m_client)
            fail(error);
    }
    ~EdsWriter()
    {
        if (m_client)
            g_object_unref(m_client);
        if (m_registry)
            g_object_unref(m_registry);
    }
    Q_DISABLE_COPY_MOVE(EdsWriter)

    bool ok() const { return m_client != nullptr; }

    // The TZID of a zone the calendar now knows.
    QByteArray addZone(const char* location)
    {
        ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(location);
        EXPECT_NE(zone, nullptr) << location;
        if (!zone)
            return {};
        GError* error = nullptr;
        if (!e_cal_client_add_timezone_sync(m_client, zone, nullptr, &error))
            fail(error);
        return QByteArray(i_cal_timezone_get_tzid(zone));
    }

    void add(const QByteArray& component) { change(component, false); }
    void modify(const QByteArray& component) { change(component, true); }
    void remove(const QByteArray& uid)
    {
        GError* error = nullptr;
        if (!e_cal_client_remove_object_sync(m_client, uid.constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                             E_CAL_OPERATION_FLAG_NONE, nullptr, &error))
            fail(error);
    }

private:
    void change(const QByteArray& text, bool existing)
    {
        ICalComponent* component = i_cal_component_new_from_string(text.constData());
        ASSERT_NE(component, nullptr) << text.constData();
        GError* error = nullptr;
        const bool done =
            existing
                ? e_cal_client_modify_object_sync(m_client, component, E_CAL_OBJ_MOD_ALL,
                                                  E_CAL_OPERATION_FLAG_NONE, nullptr, &error)
                : e_cal_client_create_object_sync(m_client, component, E_CAL_OPERATION_FLAG_NONE,
                                                  nullptr, nullptr, &error);
        g_object_unref(component);
        if (!done)
            fail(error);
    }
    void fail(GError* error)
    {
        ADD_FAILURE() << (error ? error->message : "failed");
        if (error)
            g_error_free(error);
    }

    ESourceRegistry* m_registry = nullptr;
    ECalClient* m_client = nullptr;
};

QByteArray vevent(const QByteArray& uid, const QByteArray& summary, const QByteArray& start)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:" + summary +
           "\r\nDTSTART" + start + "\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
}

class GnomeStoreTest : public AssemblyTest
{
protected:
    void SetUp() override
    {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << g_skip.toStdString();
        store.chosenStores = {{u"gnome"_s, u"GNOME"_s}};
    }

    // Lists the calendars until check holds: the service tells its clients of a change a moment
    // after the call that made it returns, and on a busy machine (the services' processes wait
    // for their turn like ours) that moment can be long. The bound only keeps a notice that never
    // comes from hanging the test; it is no measure of how soon one should come.
    bool listedUntil(const std::function<bool()>& check)
    {
        const QDeadlineTimer bound(std::chrono::minutes(2));
        for (;;) {
            store.GetCurrentCalendarList();
            if (check())
                return true;
            if (bound.hasExpired())
                return false;
            QThread::msleep(50);
        }
    }

    double timeOf(const QString& title) const
    {
        return store.g_iCalCalendarsDict->value(title).toReal();
    }
};

TEST_F(GnomeStoreTest, ListsCalendarsAndTaskListsWithTitlesFitForAList)
{
    // A vdir read before the service holds a "Family" too.
    const QString vdir = home.path() + u"/vdir"_s;
    writeFile(vdir + u"/family/e.ics"_s, kEventFile);
    writeFile(vdir + u"/family/displayname"_s, "Family\n");
    store.chosenStores.prepend({u"vdir"_s, vdir});

    ASSERT_TRUE(listedUntil([&] {
        return store.g_iCalCalendarsDict->contains(u"Family (GNOME)"_s);
    })) << store.storeProblems().join(u"; "_s).toStdString();
    EXPECT_TRUE(store.storeProblems().isEmpty());
    for (const QString& title :
         {u"Family"_s, u"Family (GNOME)"_s, u"Chores (Tasks)"_s, u"Work"_s,
          u"Work (Office Server)"_s, u"Line Break Tab"_s, u"Personal"_s, u"Personal (Tasks)"_s})
        EXPECT_TRUE(store.g_iCalCalendarsDict->contains(title)) << title.toStdString();
    EXPECT_FALSE(store.g_iCalCalendarsDict->contains(u"Switched Off"_s));

    // The same titles again on the next scan, so configurations keep their choices.
    const QStringList first = Preferences::Keys(*store.g_iCalCalendarsDict);
    store.GetCurrentCalendarList();
    EXPECT_EQ(Preferences::Keys(*store.g_iCalCalendarsDict), first);
}

TEST_F(GnomeStoreTest, PublishesEventsAndTasksWithTheZonesTheyName)
{
    EdsWriter family("dz-family", false);
    EdsWriter chores("dz-chores", true);
    ASSERT_TRUE(family.ok() && chores.ok());
    const QByteArray berlin = family.addZone("Europe/Berlin");
    family.add(vevent("pub-1", "Dentist", ";TZID=" + berlin + ":20261220T100000"));
    family.add(vevent("pub-2", "Choir", ";TZID=" + berlin + ":20261221T190000"));
    chores.add("BEGIN:VTODO\r\nUID:pub-3\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Buy milk\r\n"
               "END:VTODO\r\n");

    configure(kName, {{u"Family"_s, kKeepAll}, {u"Chores (Tasks)"_s, kKeepAll}});
    ASSERT_TRUE(assemble()) << logLines().join(u'\n').toStdString();
    const QByteArray published = output();
    for (const QByteArray& expected :
         QList<QByteArray>{"SUMMARY:Dentist", "SUMMARY:Choir", "SUMMARY:Buy milk", "BEGIN:VTODO",
                           "BEGIN:VTIMEZONE", "TZID:" + berlin})
        EXPECT_TRUE(published.contains(expected)) << expected.toStdString();
    // Two events in one zone: its definition once.
    EXPECT_EQ(published.count("BEGIN:VTIMEZONE"), 1);
    EXPECT_EQ(published.count("BEGIN:VCALENDAR"), 1);
}

// Each kind of change makes the calendar newer than the last publish, and only that calendar.
struct Change
{
    const char* name;
    void (*apply)(EdsWriter& writer, const QByteArray& existing);
};

class GnomeChangeTest : public GnomeStoreTest, public ::testing::WithParamInterface<Change>
{};

TEST_P(GnomeChangeTest, QueuesTheConfigurationsThatUseTheCalendar)
{
    EdsWriter work("dz-work", false);
    ASSERT_TRUE(work.ok());
    // The service opens its calendars a moment after it starts and tells of each change a moment
    // after the call that made it: both calendars are first seen, and then the base event,
    // before the publish is stamped, so only the change below can count as one.
    ASSERT_TRUE(listedUntil([&] { return timeOf(u"Work"_s) > 0 && timeOf(u"Family"_s) > 0; }));
    const double seen = timeOf(u"Work"_s);
    const QByteArray existing = QByteArray("chg-") + GetParam().name;
    work.add(vevent(existing, "Base", ":20261223T180000Z"));
    ASSERT_TRUE(listedUntil([&] { return timeOf(u"Work"_s) > seen; }));

    const DictPtr record = configure(u"Office"_s, {{u"Work"_s, kKeepAll}});
    record->set(u"import"_s, true);
    const double published =
        std::max(timeOf(u"Work"_s), secondsSince1904(QDateTime::currentDateTime()));
    record->set(u"lastUpdate"_s, published);
    const double otherBefore = timeOf(u"Family"_s);
    AutoPublisher autoPublisher(log, prefs, current, store, clock);
    ASSERT_EQ(autoPublisher.GetCalendarStatus(u"Office"_s), CalendarStatus::Done);

    GetParam().apply(work, existing);
    ASSERT_TRUE(listedUntil([&] { return timeOf(u"Work"_s) > published; }));
    EXPECT_EQ(autoPublisher.GetCalendarStatus(u"Office"_s), CalendarStatus::Queued);
    EXPECT_EQ(timeOf(u"Family"_s), otherBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GnomeChangeTest,
    ::testing::Values(Change{"Add",
                             [](EdsWriter& w, const QByteArray& existing) {
                                 w.add(vevent(existing + "-new", "Added", ":20261224T180000Z"));
                             }},
                      Change{"Modify",
                             [](EdsWriter& w, const QByteArray& existing) {
                                 w.modify(vevent(existing, "Moved", ":20261225T180000Z"));
                             }},
                      Change{"Remove",
                             [](EdsWriter& w, const QByteArray& existing) { w.remove(existing); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(GnomeStoreTest, AStoppedServiceNeverReplacesThePublishedCopy)
{
    EdsWriter chores("dz-chores", true);
    ASSERT_TRUE(chores.ok());
    chores.add("BEGIN:VTODO\r\nUID:stop-1\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Water plants\r\n"
               "END:VTODO\r\n");
    configure(kName, {{u"Chores (Tasks)"_s, kKeepAll}});
    ASSERT_TRUE(assemble());
    const QByteArray before = output();
    ASSERT_TRUE(before.contains("Water plants"));

    // The run has listed the calendars when the service stops.
    store.GetCurrentCalendarList();
    g_eds->stopServices(u"Calendar"_s);
    EXPECT_FALSE(assembly.assemble(kName));
    EXPECT_EQ(output(), before);
    const QString said = logLines().join(u'\n');
    EXPECT_TRUE(
        said.contains(u"Could not read 'Chores (Tasks)': GNOME calendars are not available"_s))
        << said.toStdString();

    // The bus starts the service again when asked, and the next run publishes.
    EXPECT_TRUE(assemble()) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(output().contains("Water plants"));
}

// The program says plainly that it cannot read GNOME calendars, and lists the rest.
struct NoService
{
    const char* name;
    bool bus; // a bus on which no calendar service can start, else none at all
};

class GnomeUnavailableTest : public ::testing::TestWithParam<NoService>
{};

TEST_P(GnomeUnavailableTest, CalendarsOfOtherStoresAreStillListed)
{
    if (!g_skip.isEmpty())
        GTEST_SKIP() << g_skip.toStdString();
    TempHome home;
    PrivateEds bare;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"DIZERUD_STORE"_s); // the stores added below, not one store for the run
    if (GetParam().bus) {
        QString error;
        ASSERT_TRUE(bare.start(&error, false)) << error.toStdString();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bare.address());
    } else {
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home.path() + u"/no-bus"_s);
    }
    const QString vdir = home.path() + u"/vdir"_s;
    writeFile(vdir + u"/home/e.ics"_s, kEventFile);

    const auto run = [&env](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DIZERUD_BINARY), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::pair{QString::fromUtf8(p.readAllStandardOutput()),
                         QString::fromUtf8(p.readAllStandardError())};
    };
    run({u"store"_s, u"add"_s, u"vdir"_s, vdir});
    run({u"store"_s, u"add"_s, u"gnome"_s});
    EXPECT_EQ(run({u"store"_s, u"list"_s}).first, u"vdir\t"_s + vdir + u"\ngnome\tGNOME\n"_s);
    const auto [out, err] = run({u"calendars"_s});
    EXPECT_TRUE(out.startsWith(u"home\t"_s)) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.contains(u"GNOME calendars are not available: "_s)) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, GnomeUnavailableTest,
                         ::testing::Values(NoService{"NoBus", false},
                                           NoService{"NoServiceOnTheBus", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// One service for the whole binary: the client library keeps its bus for the process's life.
class PrivateEdsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!(g_skip = PrivateEds::missing()).isEmpty()) {
            g_skip = u"not installed: "_s + g_skip;
            return;
        }
        g_eds = new PrivateEds;
        g_eds->declareLocal(u"dz-family"_s, "Family");
        g_eds->declareLocal(u"dz-chores"_s, "Chores", true);
        g_eds->declareLocal(u"dz-work"_s, "Work");
        g_eds->declareGroup(u"dz-office"_s, "Office Server");
        g_eds->declareLocal(u"dz-work2"_s, "Work", false, u"dz-office"_s);
        g_eds->declareLocal(u"dz-odd"_s, "Line\\nBreak\\tTab");
        g_eds->declareLocal(u"dz-off"_s, "Switched Off", false, u"local-stub"_s, false);
        QString error;
        if (!g_eds->start(&error)) {
            g_skip = u"the private bus did not start: "_s + error;
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_eds->address().toUtf8());
    }
    void TearDown() override
    {
        delete g_eds;
        g_eds = nullptr;
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateEdsEnvironment);

} // namespace
