#include "sources/gnome_calendars.h"

#include "core/tick_clock.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

// glib names struct members "signals", which Qt's keyword macro would rewrite.
#undef signals
#include <libecal/libecal.h>

#include <algorithm>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

struct Unref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

struct ErrorFree
{
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

QString text(const gchar* utf8)
{
    return QString::fromUtf8(utf8);
}

QString seconds(std::chrono::milliseconds bound)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
}

// One asynchronous call's answer. A wait that gives up leaves the box to the callback, which
// frees it when the late answer comes, so nothing the call still points at is ever freed early.
struct Pending
{
    GAsyncResult* result = nullptr;
    bool abandoned = false;
};

void onReady(GObject*, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    if (pending->abandoned) {
        delete pending;
        return;
    }
    pending->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean wakeUp(gpointer)
{
    return G_SOURCE_REMOVE;
}

// The service's objects deliver their answers and signals to a main context of our own, which
// runs only while we wait for one of them: the window's event loop never dispatches them behind
// our back, and a wait ends at its bound whatever the service does.
class Context
{
public:
    using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

    Context() : m_context(g_main_context_new()) {}
    ~Context()
    {
        // Cancelled calls answer soon; their boxes are freed by those answers.
        drainFor(std::chrono::milliseconds(200));
        g_main_context_unref(m_context);
    }
    Q_DISABLE_COPY_MOVE(Context)

    // Runs the calls started by starts side by side and waits for all their answers, at most
    // bound in all. An answer missing when the bound passes is null; its call is cancelled.
    std::vector<Ref<GAsyncResult>> awaitAll(std::chrono::milliseconds bound,
                                            const std::vector<Start>& starts)
    {
        std::vector<Pending*> pending;
        std::vector<Ref<GCancellable>> cancellables;
        g_main_context_push_thread_default(m_context);
        for (const Start& start : starts) {
            pending.push_back(new Pending);
            cancellables.emplace_back(g_cancellable_new());
            start(cancellables.back().get(), &onReady, pending.back());
        }
        g_main_context_pop_thread_default(m_context);
        waitUntil(Clock::now() + bound, [&pending] {
            return std::all_of(pending.cbegin(), pending.cend(),
                               [](const Pending* call) { return call->result != nullptr; });
        });
        std::vector<Ref<GAsyncResult>> results;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (pending[i]->result) {
                results.emplace_back(pending[i]->result);
                delete pending[i];
            } else {
                results.emplace_back();
                pending[i]->abandoned = true;
                g_cancellable_cancel(cancellables[i].get());
            }
        }
        return results;
    }

    Ref<GAsyncResult> await(std::chrono::milliseconds bound, const Start& start)
    {
        return std::move(awaitAll(bound, {start}).front());
    }

    // Delivers what has arrived (signals, late answers) without waiting.
    void drain()
    {
        while (g_main_context_iteration(m_context, FALSE)) {
        }
    }

    // Runs f with our context as the thread's, so objects it makes deliver to it.
    template <typename F> void within(F f)
    {
        g_main_context_push_thread_default(m_context);
        f();
        g_main_context_pop_thread_default(m_context);
    }

private:
    template <typename Done> bool waitUntil(Clock::time_point deadline, Done done)
    {
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            GSource* timer = g_timeout_source_new(guint(left.count()) + 1);
            g_source_set_callback(timer, &wakeUp, nullptr, nullptr);
            g_source_attach(timer, m_context);
            g_main_context_iteration(m_context, TRUE);
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        return true;
    }

    void drainFor(std::chrono::milliseconds bound)
    {
        const auto deadline = Clock::now() + bound;
        waitUntil(deadline, [this] { return !g_main_context_pending(m_context); });
    }

    GMainContext* m_context = nullptr;
};

QString errorText(const GError* error, const QString& otherwise)
{
    return error && error->message && *error->message ? text(error->message) : otherwise;
}

// The TZIDs a component's properties name, each once, in order.
QList<QByteArray> zoneIds(ICalComponent* component)
{
    QList<QByteArray> ids;
    for (ICalProperty* property = i_cal_component_get_first_property(component, I_CAL_ANY_PROPERTY);
         property;) {
        if (ICalParameter* parameter =
                i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER)) {
            const QByteArray id(i_cal_parameter_get_tzid(parameter));
            if (!id.isEmpty() && !ids.contains(id))
                ids.append(id);
            g_object_unref(parameter);
        }
        g_object_unref(property);
        property = i_cal_component_get_next_property(component, I_CAL_ANY_PROPERTY);
    }
    return ids;
}

QByteArray componentText(ICalComponent* component)
{
    gchar* serialized = i_cal_component_as_ical_string(component);
    QByteArray bytes(serialized);
    g_free(serialized);
    return bytes;
}

} // namespace

// One calendar's components, handed out one at a time as whole calendars with their zones.
class GnomeItems final : public CalendarReader
{
public:
    GnomeItems(Context& context, const GnomeCalendars::Bounds& bounds, Ref<ECalClient> client,
               GSList* components, QString title, Problem problem)
        : m_context(context), m_bounds(bounds), m_client(std::move(client)),
          m_components(components), m_at(components), m_title(std::move(title)),
          m_problem(std::move(problem))
    {}
    // A reader whose calendar could not be read at all.
    explicit GnomeItems(Context& context) : m_context(context) { m_broken = true; }
    ~GnomeItems() override { g_slist_free_full(m_components, &unrefComponent); }

    QIODevice* next() override
    {
        while (m_at && !m_broken) {
            // Each component is let go once written out, so a large calendar is held once as
            // the service's answer and never twice.
            const Ref<ICalComponent> component(static_cast<ICalComponent*>(m_at->data));
            m_at->data = nullptr;
            m_at = m_at->next;
            QByteArray item = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                              "PRODID:-//Dizerud//GNOME calendar//EN\r\n"_ba;
            for (const QByteArray& id : zoneIds(component.get()))
                item += zone(id);
            const QByteArray body = componentText(component.get());
            if (!body.startsWith("BEGIN:")) {
                m_problem(u"Skipped an item of '"_s + m_title +
                          u"' that the calendar service could not write out"_s);
                continue;
            }
            if (m_broken)
                break;
            item += body;
            if (!item.endsWith('\n'))
                item += "\r\n";
            item += "END:VCALENDAR\r\n";
            m_device.close();
            m_item = std::move(item);
            m_device.setBuffer(&m_item);
            m_device.open(QIODevice::ReadOnly);
            return &m_device;
        }
        return nullptr;
    }

    bool broken() const override { return m_broken; }

private:
    static void unrefComponent(gpointer component)
    {
        if (component)
            g_object_unref(component);
    }

    // The VTIMEZONE for id, asked of the service once per calendar; empty when it knows none.
    QByteArray zone(const QByteArray& id)
    {
        const auto known = m_zones.constFind(id);
        if (known != m_zones.cend())
            return *known;
        ECalClient* client = m_client.get();
        const Ref<GAsyncResult> answer =
            m_context.await(m_bounds.call, [client, id](GCancellable* cancel,
                                                        GAsyncReadyCallback done, gpointer data) {
                e_cal_client_get_timezone(client, id.constData(), cancel, done, data);
            });
        QByteArray vtimezone;
        if (!answer) {
            m_problem(
                u"Could not read '"_s + m_title + u"': "_s +
                gnomeNotAvailable(u"no answer within "_s + seconds(m_bounds.call) + u" seconds"_s));
            m_broken = true;
        } else {
            ICalTimezone* found = nullptr;
            GError* error = nullptr;
            if (e_cal_client_get_timezone_finish(client, answer.get(), &found, &error) && found) {
                if (ICalComponent* component = i_cal_timezone_get_component(found)) {
                    vtimezone = componentText(component);
                    g_object_unref(component);
                }
            }
            // The client keeps the zones it hands out.
            if (error)
                g_error_free(error);
        }
        m_zones.insert(id, vtimezone);
        return vtimezone;
    }

    Context& m_context;
    GnomeCalendars::Bounds m_bounds;
    Ref<ECalClient> m_client;
    GSList* m_components = nullptr;
    GSList* m_at = nullptr;
    QString m_title;
    Problem m_problem;
    bool m_broken = false;
    QHash<QByteArray, QByteArray> m_zones;
    QByteArray m_item;
    QBuffer m_device;
};

class GnomeCalendars::Impl
{
public:
    explicit Impl(Bounds bounds) : m_bounds(bounds) {}
    ~Impl()
    {
        for (auto& [uid, known] : m_clients) {
            if (known.client)
                g_signal_handlers_disconnect_by_data(known.client.get(), this);
        }
        m_clients.clear();
        m_registry.reset();
    }
    Q_DISABLE_COPY_MOVE(Impl)

    std::optional<std::vector<Calendar>> list()
    {
        if (!reachService())
            return std::nullopt;
        std::vector<Calendar> calendars;
        std::vector<Ref<ESource>> sources;
        for (const bool tasks : {false, true}) {
            GList* enabled = e_source_registry_list_enabled(m_registry.get(),
                                                            tasks ? E_SOURCE_EXTENSION_TASK_LIST
                                                                  : E_SOURCE_EXTENSION_CALENDAR);
            for (GList* at = enabled; at; at = at->next) {
                auto* source = static_cast<ESource*>(at->data);
                QString title = gnomeListTitle(text(e_source_get_display_name(source)));
                if (title.isEmpty())
                    title = text(e_source_get_uid(source));
                if (tasks)
                    title += u" (Tasks)"_s;
                calendars.push_back(
                    {text(e_source_get_uid(source)), title, accountOf(source), 0.0});
                sources.emplace_back(E_SOURCE(g_object_ref(source)));
            }
            g_list_free_full(enabled, g_object_unref);
        }
        for (const QString& uid : std::exchange(m_died, {}))
            m_clients.erase(uid);
        connectAll(sources);
        for (Calendar& calendar : calendars)
            calendar.time = changeTime(calendar.uid);
        return calendars;
    }

    QString errorString() const { return m_error; }

    bool has(const QString& uid)
    {
        if (!m_registry)
            return false;
        m_context.drain();
        Ref<ESource> source(
            e_source_registry_ref_source(m_registry.get(), uid.toUtf8().constData()));
        return source && e_source_registry_check_enabled(m_registry.get(), source.get());
    }

    std::unique_ptr<CalendarReader> open(const QString& uid, const QString& title,
                                         CalendarReader::Problem problem)
    {
        const auto fail = [&](const QString& why) -> std::unique_ptr<CalendarReader> {
            problem(u"Could not read '"_s + title + u"': "_s + why);
            return std::make_unique<GnomeItems>(m_context);
        };
        if (!reachService())
            return fail(m_error);
        Ref<ESource> source(
            e_source_registry_ref_source(m_registry.get(), uid.toUtf8().constData()));
        if (!source)
            return fail(u"the calendar service no longer lists it"_s);
        Known& known = m_clients[uid];
        if (!known.client) {
            std::vector<Ref<ESource>> one;
            one.emplace_back(E_SOURCE(g_object_ref(source.get())));
            connectAll(one, true);
            if (!known.client)
                return fail(known.failure);
        }
        if (!e_client_is_online(E_CLIENT(known.client.get())))
            problem(u"'"_s + title +
                    u"' is offline: its events are the copy kept from the last connection"_s);

        ECalClient* client = known.client.get();
        const Ref<GAsyncResult> answer = m_context.await(
            m_bounds.read, [client](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                e_cal_client_get_object_list(client, "#t", cancel, done, data);
            });
        if (!answer)
            return fail(
                gnomeNotAvailable(u"no answer within "_s + seconds(m_bounds.read) + u" seconds"_s));
        GSList* components = nullptr;
        GError* rawError = nullptr;
        if (!e_cal_client_get_object_list_finish(client, answer.get(), &components, &rawError)) {
            const Error error(rawError);
            // A client whose back end went away is made anew next time.
            m_clients.erase(uid);
            return fail(
                gnomeNotAvailable(errorText(error.get(), u"the calendar service failed"_s)));
        }
        return std::make_unique<GnomeItems>(m_context, m_bounds,
                                            Ref<ECalClient>(E_CAL_CLIENT(g_object_ref(client))),
                                            components, title, std::move(problem));
    }

private:
    struct Known
    {
        Ref<ECalClient> client;
        QString failure;     // why the last connection failed
        QByteArray revision; // as last seen
        double time = 0.0;
    };

    // Makes sure the service answers: the session bus, the registry of calendars, and someone
    // owning the registry's name (a registry whose service went away lists nothing).
    bool reachService()
    {
        m_context.drain();
        if (!m_bus) {
            const Ref<GAsyncResult> answer =
                m_context.await(m_bounds.registry,
                                [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                                    g_bus_get(G_BUS_TYPE_SESSION, cancel, done, data);
                                });
            if (!answer)
                return unavailable(u"the session bus did not answer"_s);
            GError* rawError = nullptr;
            m_bus.reset(g_bus_get_finish(answer.get(), &rawError));
            const Error error(rawError);
            if (!m_bus)
                return unavailable(errorText(error.get(), u"no session bus"_s));
            // The client library shares this connection; a bus that goes away must end our
            // GNOME calendars, not the program.
            g_dbus_connection_set_exit_on_close(m_bus.get(), FALSE);
        }
        if (!nameOwned())
            return false;
        if (!m_registry) {
            const Ref<GAsyncResult> answer =
                m_context.await(m_bounds.registry,
                                [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                                    e_source_registry_new(cancel, done, data);
                                });
            if (!answer)
                return unavailable(u"the calendar service did not answer within "_s +
                                   seconds(m_bounds.registry) + u" seconds"_s);
            GError* rawError = nullptr;
            m_registry.reset(e_source_registry_new_finish(answer.get(), &rawError));
            const Error error(rawError);
            if (!m_registry)
                return unavailable(errorText(error.get(), u"the calendar service failed"_s));
        }
        m_context.drain();
        m_error.clear();
        return true;
    }

    // Asks the bus to start the registry if it is not running, which also tells whether it can.
    bool nameOwned()
    {
        static const char kSources[] = "org.gnome.evolution.dataserver.Sources5";
        GDBusConnection* bus = m_bus.get();
        const Ref<GAsyncResult> answer =
            m_context.await(m_bounds.registry, [bus](GCancellable* cancel, GAsyncReadyCallback done,
                                                     gpointer data) {
                g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "StartServiceByName",
                                       g_variant_new("(su)", kSources, 0u), G_VARIANT_TYPE("(u)"),
                                       G_DBUS_CALL_FLAGS_NONE, -1, cancel, done, data);
            });
        if (!answer)
            return unavailable(u"the calendar service did not start within "_s +
                               seconds(m_bounds.registry) + u" seconds"_s);
        GError* rawError = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(bus, answer.get(), &rawError);
        const Error error(rawError);
        if (!reply) {
            // A registry that went away takes its sources along; the next one starts afresh.
            m_clients.clear();
            m_registry.reset();
            if (error && g_dbus_error_is_remote_error(error.get()))
                g_dbus_error_strip_remote_error(error.get());
            return unavailable(errorText(error.get(), u"the calendar service is not running"_s));
        }
        guint32 started = 0;
        g_variant_get(reply, "(u)", &started);
        g_variant_unref(reply);
        // Started just now: what we held belonged to a service that has gone.
        if (started == kStartedNow) {
            m_clients.clear();
            m_registry.reset();
        }
        return true;
    }

    static constexpr guint32 kStartedNow = 1; // DBUS_START_REPLY_SUCCESS

    static void onBackendDied(EClient* client, gpointer self)
    {
        const auto* uid = static_cast<const char*>(g_object_get_data(G_OBJECT(client), kUidKey));
        if (uid)
            static_cast<Impl*>(self)->m_died.insert(text(uid));
    }
    static constexpr char kUidKey[] = "dizerud-uid";

    bool unavailable(const QString& why)
    {
        m_error = gnomeNotAvailable(why);
        return false;
    }

    QString accountOf(ESource* source) const
    {
        const gchar* parent = e_source_get_parent(source);
        if (!parent || !*parent)
            return {};
        Ref<ESource> account(e_source_registry_ref_source(m_registry.get(), parent));
        return account ? gnomeListTitle(text(e_source_get_display_name(account.get()))) : QString();
    }

    // Connects a client to every source that has none, side by side, within one bound.
    void connectAll(const std::vector<Ref<ESource>>& sources, bool retryFailed = false)
    {
        std::vector<Context::Start> starts;
        QStringList uids;
        for (const Ref<ESource>& source : sources) {
            const QString uid = text(e_source_get_uid(source.get()));
            const Known& known = m_clients[uid];
            if (known.client || (!known.failure.isEmpty() && !retryFailed))
                continue;
            ESource* raw = source.get();
            const ECalClientSourceType type =
                e_source_has_extension(raw, E_SOURCE_EXTENSION_TASK_LIST)
                    ? E_CAL_CLIENT_SOURCE_TYPE_TASKS
                    : E_CAL_CLIENT_SOURCE_TYPE_EVENTS;
            uids.append(uid);
            starts.push_back(
                [raw, type](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
                    // Not waiting for a remote account to come online: its back end reads its
                    // cache meanwhile, and a local calendar would only be held up.
                    e_cal_client_connect(raw, type, guint32(-1), cancel, done, data);
                });
        }
        if (starts.empty())
            return;
        std::vector<Ref<GAsyncResult>> answers = m_context.awaitAll(m_bounds.connect, starts);
        for (qsizetype i = 0; i < uids.size(); ++i) {
            Known& known = m_clients[uids.at(i)];
            if (!answers[size_t(i)]) {
                known.failure = gnomeNotAvailable(u"no answer within "_s +
                                                  seconds(m_bounds.connect) + u" seconds"_s);
                continue;
            }
            GError* rawError = nullptr;
            EClient* client = e_cal_client_connect_finish(answers[size_t(i)].get(), &rawError);
            const Error error(rawError);
            if (!client) {
                known.failure = errorText(error.get(), u"the calendar could not be opened"_s);
                continue;
            }
            known.client.reset(E_CAL_CLIENT(client));
            // A back end that dies leaves a client whose revision never moves again.
            g_object_set_data_full(G_OBJECT(client), kUidKey,
                                   g_strdup(uids.at(i).toUtf8().constData()), g_free);
            g_signal_connect(client, "backend-died", G_CALLBACK(&Impl::onBackendDied), this);
            known.failure.clear();
        }
    }

    // The revision is a property the client keeps up to date from the service's signals, so
    // reading it costs no call. A revision seen to change during this run counts from now, which
    // is never earlier than the change and never within a publish's second unnoticed.
    double changeTime(const QString& uid)
    {
        const auto found = m_clients.find(uid);
        if (found == m_clients.end() || !found->second.client)
            return 0.0;
        Known& known = found->second;
        gchar* raw = nullptr;
        if (!e_client_get_backend_property_sync(E_CLIENT(known.client.get()),
                                                CLIENT_BACKEND_PROPERTY_REVISION, &raw, nullptr,
                                                nullptr))
            return known.time;
        const QByteArray revision(raw);
        g_free(raw);
        if (revision == known.revision)
            return known.time;
        const std::optional<QDateTime> named = gnomeRevisionTime(revision);
        double time = named ? secondsSince1904(named->toLocalTime()) : 0.0;
        if (!known.revision.isEmpty())
            time = std::max(time, secondsSince1904(QDateTime::currentDateTime()));
        known.revision = revision;
        known.time = time;
        return time;
    }

    Bounds m_bounds;
    Context m_context;
    Ref<GDBusConnection> m_bus;
    Ref<ESourceRegistry> m_registry;
    std::map<QString, Known> m_clients;
    QSet<QString> m_died; // calendars whose back end died, told by their clients' signals
    QString m_error;
};

GnomeCalendars::GnomeCalendars(Bounds bounds) : m_impl(std::make_unique<Impl>(bounds)) {}

GnomeCalendars::~GnomeCalendars() = default;

bool GnomeCalendars::built()
{
    return true;
}

std::optional<std::vector<GnomeCalendars::Calendar>> GnomeCalendars::list()
{
    return m_impl->list();
}

QString GnomeCalendars::errorString() const
{
    return m_impl->errorString();
}

bool GnomeCalendars::has(const QString& uid)
{
    return m_impl->has(uid);
}

std::unique_ptr<CalendarReader> GnomeCalendars::open(const QString& uid, const QString& title,
                                                     CalendarReader::Problem problem)
{
    return m_impl->open(uid, title, std::move(problem));
}
