/*
 * Answers for the GNOME calendar service in a build without libecal: no calendar is listed, found
 * or read, and errorString() gives the one reason. list() returns nullopt, not an empty vector, so
 * a caller can tell "cannot be read" from "no calendars".
 */
#include "sources/gnome_calendars.h"

using namespace Qt::StringLiterals;

// Built without the client library: the store kind is known, and says plainly that it cannot read.
class GnomeCalendars::Impl
{};

namespace {

class NoItems final : public CalendarReader
{
public:
    QIODevice* next() override { return nullptr; }
    // Marks the calendar as unread, since next() alone would look like an empty one.
    bool broken() const override { return true; }
};

const QString kNotBuilt = u"this build of the program cannot read them (built without libecal)"_s;

} // namespace

GnomeCalendars::GnomeCalendars(Bounds) {}

GnomeCalendars::~GnomeCalendars() = default;

bool GnomeCalendars::built()
{
    return false;
}

std::optional<std::vector<GnomeCalendars::Calendar>> GnomeCalendars::list()
{
    return std::nullopt;
}

QString GnomeCalendars::errorString() const
{
    return gnomeNotAvailable(kNotBuilt);
}

bool GnomeCalendars::has(const QString&)
{
    return false;
}

std::unique_ptr<CalendarReader> GnomeCalendars::open(const QString&, const QString& title,
                                                     CalendarReader::Problem problem)
{
    problem(u"Could not read '"_s + title + u"': "_s + errorString());
    return std::make_unique<NoItems>();
}
