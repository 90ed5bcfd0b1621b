"""Reads one calendar file with python3-icalendar and prints what it found in the form that
ical_check.cpp prints for libical (see there): error, calendar, component, nested, property and
event lines, fields split by tabs.

    python3 ical_check.py FILE
"""
import datetime
import sys

import icalendar


def time_text(component, name):
    if name not in component:
        return "-"
    try:
        value = component.decoded(name)
    except Exception:  # reported among the errors already
        return "invalid"
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return "floating:" + value.strftime("%Y%m%dT%H%M%S")
        if value.utcoffset() == datetime.timedelta(0) and "TZID" not in component[name].params:
            return "utc:" + value.strftime("%Y%m%dT%H%M%SZ")
        return "zoned:" + value.strftime("%Y%m%dT%H%M%S")
    if isinstance(value, datetime.date):
        return "date:" + value.strftime("%Y%m%d")
    return "other:" + str(value)


def clean(value):
    """Line breaks and tabs in a value would end the report's line or field."""
    return str(value).replace("\r", "").replace("\n", "\\n").replace("\t", "\\t")


def text(component, name):
    return clean(component[name]) if name in component else "-"


def main():
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    try:
        calendar = icalendar.Calendar.from_ical(data)
    except Exception as error:  # any refusal of the parser is the finding
        print("error\t-\t%s" % clean(error))
        return
    if calendar.name != "VCALENDAR":
        print("error\t-\tthe file holds %s, not one calendar" % calendar.name)
        return
    for component in calendar.walk():
        for name, message in component.errors:
            print("error\t%s\t%s: %s" % (component.name, name, clean(message)))
    for name, value in calendar.property_items(recursive=False):
        if name not in ("BEGIN", "END"):
            print("calendar\t%s\t%s" % (name, clean(value.to_ical().decode("utf-8", "replace")
                                                  if not isinstance(value, str) else value)))
    names = set()
    for component in calendar.subcomponents:
        zone = component.name == "VTIMEZONE"
        print("component\t%s\t%s" % (component.name, text(component, "TZID" if zone else "UID")))
        if zone:
            continue
        for inner in component.walk():
            if inner is not component:
                print("nested\t%s" % inner.name)
            names.update(name for name in inner.keys())
        if component.name == "VEVENT":
            print("event\t%s\t%s\t%s\t%s\t%s" % (
                text(component, "UID"), text(component, "SUMMARY"),
                time_text(component, "DTSTART"), time_text(component, "DTEND"),
                time_text(component, "DTSTAMP")))
    for name in sorted(names):
        print("property\t%s" % name)


main()
