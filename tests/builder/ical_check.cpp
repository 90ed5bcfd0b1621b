// Reads one calendar file with libical and prints what it found, one fact a line, fields split by
// tabs, in the same form as ical_check.py prints it with another parser:
//
//   error      <component> <text>               what the parser or its checks objected to
//   calendar   <name> <value>                   each calendar-level property, in file order
//   component  <kind> <UID, or TZID of a zone>  each component of the calendar
//   nested     <kind>                           each component inside one of those
//   property   <name>                           each property name inside components (once)
//   event      <UID> <SUMMARY> <DTSTART> <DTEND> <DTSTAMP>
//
// Times read "date:yyyymmdd", "utc:yyyymmddThhmmssZ", "zoned:yyyymmddThhmmss" or
// "floating:yyyymmddThhmmss"; a missing property reads "-".
//
//   ical_check FILE
#include <libical/ical.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

// Line breaks and tabs in a value would end the report's line or field.
std::string text(const char* value)
{
    if (!value)
        return "-";
    std::string escaped;
    for (const char* c = value; *c; ++c) {
        if (*c == '\n')
            escaped += "\\n";
        else if (*c == '\t')
            escaped += "\\t";
        else if (*c != '\r')
            escaped += *c;
    }
    return escaped;
}

std::string kindName(icalcomponent* component)
{
    return text(icalcomponent_kind_to_string(icalcomponent_isa(component)));
}

std::string propertyText(icalproperty* property)
{
    icalvalue* value = icalproperty_get_value(property);
    if (value && icalvalue_isa(value) == ICAL_TEXT_VALUE)
        return text(icalvalue_get_text(value));
    return text(icalproperty_get_value_as_string(property));
}

std::string timeText(icalcomponent* component, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(component, kind);
    if (!property)
        return "-";
    icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return "-";
    const icalvalue_kind valueKind = icalvalue_isa(value);
    if (valueKind != ICAL_DATE_VALUE && valueKind != ICAL_DATETIME_VALUE)
        return "other:" + text(icalproperty_get_value_as_string(property));
    const icaltimetype time = icalvalue_get_datetime(value);
    char buffer[64];
    if (time.is_date) {
        std::snprintf(buffer, sizeof buffer, "date:%04d%02d%02d", time.year, time.month, time.day);
        return buffer;
    }
    const char* form = "floating";
    if (icaltime_is_utc(time))
        form = "utc";
    else if (icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
        form = "zoned";
    std::snprintf(buffer, sizeof buffer, "%s:%04d%02d%02dT%02d%02d%02d%s", form, time.year,
                  time.month, time.day, time.hour, time.minute, time.second,
                  icaltime_is_utc(time) ? "Z" : "");
    return buffer;
}

void reportErrors(icalcomponent* component)
{
    for (icalproperty* error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
         error; error = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        std::printf("error\t%s\t%s\n", kindName(component).c_str(),
                    text(icalproperty_get_xlicerror(error)).c_str());
    }
    for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
         inner; inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
        reportErrors(inner);
}

void collectProperties(icalcomponent* component, std::set<std::string>& names)
{
    for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        if (icalproperty_isa(property) != ICAL_XLICERROR_PROPERTY)
            names.insert(text(icalproperty_get_property_name(property)));
    }
    for (icalcomponent* inner = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT);
         inner; inner = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        std::printf("nested\t%s\n", kindName(inner).c_str());
        collectProperties(inner, names);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ical_check FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    icalerror_set_errors_are_fatal(0);
    icalcomponent* calendar = icalparser_parse_string(data.c_str());
    if (!calendar) {
        std::printf("error\t-\tno calendar\n");
        return 0;
    }
    if (icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT) {
        std::printf("error\t-\tthe file holds %s, not one calendar\n", kindName(calendar).c_str());
        icalcomponent_free(calendar);
        return 0;
    }

    // The calendar's own rules (one VERSION, one PRODID ...) without the publishing method's:
    // those would ask every event of a public feed for an organizer.
    icalcomponent* checked = icalcomponent_new_clone(calendar);
    while (icalproperty* method = icalcomponent_get_first_property(checked, ICAL_METHOD_PROPERTY)) {
        icalcomponent_remove_property(checked, method);
        icalproperty_free(method);
    }
    icalrestriction_check(checked);
    reportErrors(checked);
    icalcomponent_free(checked);

    for (icalproperty* property = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY);
         property; property = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
        if (icalproperty_isa(property) == ICAL_XLICERROR_PROPERTY)
            continue;
        std::printf("calendar\t%s\t%s\n", text(icalproperty_get_property_name(property)).c_str(),
                    propertyText(property).c_str());
    }

    std::set<std::string> names;
    for (icalcomponent* component = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT);
         component; component = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const bool zone = icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT;
        icalproperty* key = icalcomponent_get_first_property(component, zone ? ICAL_TZID_PROPERTY
                                                                             : ICAL_UID_PROPERTY);
        std::printf("component\t%s\t%s\n", kindName(component).c_str(),
                    key ? propertyText(key).c_str() : "-");
        if (zone)
            continue;
        collectProperties(component, names);
        if (icalcomponent_isa(component) == ICAL_VEVENT_COMPONENT) {
            icalproperty* summary =
                icalcomponent_get_first_property(component, ICAL_SUMMARY_PROPERTY);
            std::printf("event\t%s\t%s\t%s\t%s\t%s\n", key ? propertyText(key).c_str() : "-",
                        summary ? propertyText(summary).c_str() : "-",
                        timeText(component, ICAL_DTSTART_PROPERTY).c_str(),
                        timeText(component, ICAL_DTEND_PROPERTY).c_str(),
                        timeText(component, ICAL_DTSTAMP_PROPERTY).c_str());
        }
    }
    for (const std::string& name : names)
        std::printf("property\t%s\n", name.c_str());
    icalcomponent_free(calendar);
    return 0;
}
