/*
 * Translates between a calendar's stored option flags, the checks of its list row and its detail
 * level. A selected calendar is kept as one integer of bits: setOptions spreads it over the row's
 * checks, and level() gathers them again for levelOf. rows() joins the calendars found with the
 * selected ones, and newCalendarFlags works out the flags a calendar starts with when it is added.
 * Nothing here saves anything or keeps state between calls, so callers must store the flags they
 * get back.
 */
#include "configs/calendar_list.h"

#include "prefs/preferences.h"

using namespace Qt::StringLiterals;

QString CalendarRow::text() const
{
    return u"  "_s + title;
}

bool CalendarRow::cell(int column) const
{
    switch (column) {
    case 0:
        return checked;
    case 2:
        return prefix;
    case 3:
        return subjects;
    case 4:
        return notes;
    case 5:
        return toDos;
    default:
        return false;
    }
}

void CalendarRow::setCell(int column, bool on)
{
    switch (column) {
    case 0:
        checked = on;
        break;
    case 2:
        prefix = on;
        break;
    case 3:
        subjects = on;
        break;
    case 4:
        notes = on;
        break;
    case 5:
        toDos = on;
        break;
    default:
        break;
    }
}

// Leaves the checked field alone. Flags 14 hold bits 2, 4 and 8, so subjects, notes and to-dos go
// on while prefix and busy go off.
void CalendarRow::setOptions(std::int32_t flags)
{
    for (int column = CalendarList::kFirstOptionColumn; column <= CalendarList::kLastOptionColumn;
         ++column)
        setCell(column, (flags & CalendarList::optionBit(column)) != 0);
    busy = (flags & CalendarList::kBusyFlag) != 0;
}

DetailLevel CalendarRow::level() const
{
    std::int32_t flags = busy ? CalendarList::kBusyFlag : 0;
    for (int column = CalendarList::kFirstOptionColumn; column <= CalendarList::kLastOptionColumn;
         ++column) {
        if (cell(column))
            flags |= CalendarList::optionBit(column);
    }
    return CalendarList::levelOf(flags);
}

namespace CalendarList {

bool isOptionColumn(int column)
{
    return column >= kFirstOptionColumn && column <= kLastOptionColumn;
}

std::int32_t optionBit(int column)
{
    // The column test guards the shift: a column below 2 would give a negative count.
    return isOptionColumn(column) ? std::int32_t(1) << (column - kFirstOptionColumn) : 0;
}

QList<CalendarRow> rows(const PlistDict& found, const PlistDict& selected)
{
    QList<CalendarRow> result;
    for (const QString& title : Preferences::Keys(found)) {
        CalendarRow row;
        row.title = title;
        // Being selected means having an entry, so a calendar stored with flags 0 still gets its
        // check.
        if (selected.contains(title)) {
            row.checked = true;
            row.setOptions(selected.value(title).toInt());
        }
        result.append(row);
    }
    return result;
}

namespace {

constexpr std::int32_t kSubjects = 2;
constexpr std::int32_t kNotes = 4;

struct LevelNames
{
    DetailLevel level;
    const char16_t* name;
    const char16_t* text;
};
// namesOf indexes this table by the enum's value, so the entries must stay in the order of
// DetailLevel.
constexpr LevelNames kLevelNames[] = {
    {DetailLevel::Full, u"full", u"Full"},
    {DetailLevel::Limited, u"limited", u"Limited"},
    {DetailLevel::Busy, u"busy", u"Busy"},
    {DetailLevel::Custom, u"custom", u"Custom"},
};

const LevelNames& namesOf(DetailLevel level)
{
    return kLevelNames[int(level)];
}

} // namespace

DetailLevel levelOf(std::int32_t flags)
{
    // Tested before the switch, or busy flags that still carry the subjects and notes bits would
    // count as Full.
    if (flags & kBusyFlag)
        return DetailLevel::Busy;
    switch (flags & (kSubjects | kNotes)) {
    case kSubjects | kNotes:
        return DetailLevel::Full;
    case kSubjects:
        return DetailLevel::Limited;
    default:
        return DetailLevel::Custom;
    }
}

std::int32_t withLevel(std::int32_t flags, DetailLevel level)
{
    // Limited applied to flags 14: clearing bits 2 and 4 leaves 8, and adding subjects gives 10.
    const std::int32_t kept = flags & ~(kSubjects | kNotes | kBusyFlag);
    switch (level) {
    case DetailLevel::Full:
        return kept | kSubjects | kNotes;
    case DetailLevel::Limited:
        return kept | kSubjects;
    case DetailLevel::Busy:
        return kept | kBusyFlag;
    case DetailLevel::Custom:
        break;
    }
    return flags;
}

QString levelName(DetailLevel level)
{
    return QString::fromUtf16(namesOf(level).name);
}

QString levelText(DetailLevel level)
{
    return QString::fromUtf16(namesOf(level).text);
}

std::optional<DetailLevel> levelFromName(const QString& name)
{
    for (const LevelNames& names : kLevelNames) {
        if (name.compare(QString::fromUtf16(names.name), Qt::CaseInsensitive) == 0)
            return names.level;
    }
    return std::nullopt;
}

// The busy bit counts as shared too: a calendar added to busy ones is busy.
std::int32_t newCalendarFlags(const PlistDict& selected, const QString& title)
{
    // Starts from every bit and keeps those found in each other calendar: 14 and 11 leave 10,
    // subjects and to-dos.
    std::int32_t flags = kAllOptions | kBusyFlag;
    bool any = false;
    for (const auto& [other, value] : selected.entries()) {
        if (other.compare(title, Qt::CaseInsensitive) == 0)
            continue;
        flags &= value.toInt();
        any = true;
    }
    return any ? flags : kFirstCalendarFlags;
}

int CompareRows(const CalendarRow& a, const CalendarRow& b, int column)
{
    if (column == kTitleColumn)
        return a.text().compare(b.text(), Qt::CaseInsensitive);
    // A column without a check, such as the level column, reads false on both sides, so its rows
    // compare as equal.
    const bool checkedA = a.cell(column);
    const bool checkedB = b.cell(column);
    if (checkedA == checkedB)
        return 0;
    return checkedA ? -1 : 1;
}

} // namespace CalendarList
