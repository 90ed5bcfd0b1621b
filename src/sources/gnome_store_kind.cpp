// The calendars and task lists of the GNOME calendar service (evolution-data-server), which has
// no folder: its stores are listed under the path "GNOME".
#include "sources/gnome_calendars.h"
#include "sources/store_kind.h"

using namespace Qt::StringLiterals;

namespace {

class GnomeKind final : public StoreKind
{
public:
    QString name() const override { return u"gnome"_s; }
    QString caption() const override { return u"GNOME calendars"_s; }
    QString addLabel() const override { return u"Add &GNOME Calendars"_s; }
    QString help() const override
    {
        return u"adds the calendars and task lists of GNOME and Evolution\n"
               u"(evolution-data-server), listed under the path GNOME"_s;
    }
    Path path() const override { return Path::None; }
    QString fixedPath() const override { return u"GNOME"_s; }
    QString unavailable() const override
    {
        return GnomeCalendars::built() ? QString() : GnomeCalendars().errorString();
    }
    QStringList firstStartPaths(const StoreSearch& search) const override
    {
        if (search.answers && search.answers(*this))
            return {fixedPath()};
        return {};
    }
    QStringList firstStartPlaces(const StoreSearch&) const override
    {
        return {u"the GNOME calendars"_s};
    }

    bool answers(StoreContext& context) const override
    {
        return GnomeCalendars::built() && service(context).list();
    }

    QString refresh(StoreContext& context) const override
    {
        State& state = context.state<State>(*this);
        const std::optional<std::vector<GnomeCalendars::Calendar>> calendars =
            service(context).list();
        if (!calendars)
            return state.service->errorString();
        state.listed.clear();
        for (const GnomeCalendars::Calendar& calendar : *calendars) {
            // Two calendars of one title are told apart by their accounts' names.
            const QString qualifier = calendar.account.isEmpty() ? calendar.uid : calendar.account;
            state.listed.push_back({calendar.title, calendar.uid, qualifier, calendar.time, {}});
        }
        return {};
    }

    std::vector<ListedCalendar> list(StoreContext& context, const QString&, const DictPtr& names,
                                     bool) const override
    {
        std::vector<ListedCalendar> listed;
        for (const ListedCalendar& calendar : context.state<State>(*this).listed) {
            if (!names->contains(calendar.title))
                listed.push_back(calendar);
        }
        return listed;
    }

    std::optional<CalendarSource> find(StoreContext& context, const QString& path,
                                       const QString& title, const QString& location) const override
    {
        const QString uid = location.isEmpty() ? listedLocation(context, path, title) : location;
        if (uid.isEmpty() || !service(context).has(uid))
            return std::nullopt;
        CalendarSource source;
        source.path = path + u'/' + uid;
        source.perEvent = true;
        source.key = uid;
        return source;
    }

    // Read through the service, which says when it cannot.
    bool present(const CalendarSource& source) const override { return !source.key.isEmpty(); }

    std::unique_ptr<CalendarReader> open(StoreContext& context, const CalendarSource& source,
                                         const QString& title,
                                         CalendarReader::Problem problem) const override
    {
        return service(context).open(source.key, title, std::move(problem));
    }

private:
    // The service, reached when first asked for, and its calendars as last listed: kept while the
    // service is away for a moment, so the configurations keep their choices and a run says it
    // cannot read them.
    struct State : StoreContext::State
    {
        std::unique_ptr<GnomeCalendars> service;
        std::vector<ListedCalendar> listed;
    };

    GnomeCalendars& service(StoreContext& context) const
    {
        State& state = context.state<State>(*this);
        if (!state.service)
            state.service = std::make_unique<GnomeCalendars>();
        return *state.service;
    }
};

} // namespace

std::unique_ptr<StoreKind> makeGnomeKind()
{
    return std::make_unique<GnomeKind>();
}
