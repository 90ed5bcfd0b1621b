#pragma once

#include "builder/line_filter.h"
#include "plist/plist_value.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// How much of a calendar's items its subscribers see: everything, times and subjects, or times
// alone under the configuration's busy text. Other combinations of the option bits (notes without
// subjects, say) are no level of their own.
enum class DetailLevel
{
    Full,
    Limited,
    Busy,
    Custom,
};

// One row of CalendarListBox: columns "C", the calendar title, "P", "S", "N", "T".
struct CalendarRow
{
    bool checked = false; // column 0: the calendar feeds the combined calendar
    QString title;
    bool prefix = false;   // column 2, bit 1
    bool subjects = false; // column 3, bit 2
    bool notes = false;    // column 4, bit 4
    bool toDos = false;    // column 5, bit 8
    bool busy = false;     // bit 16, shown by the level column

    // Column 1 as the list shows it: two spaces, then the title.
    QString text() const;
    // The check of column 0, 2, 3, 4 or 5; false for any other column.
    bool cell(int column) const;
    void setCell(int column, bool on);
    // The option checks from a selected calendar's flags.
    void setOptions(std::int32_t flags);
    DetailLevel level() const;

    bool operator==(const CalendarRow&) const = default;
};

// The rules of CalendarListBox that need no widget.
namespace CalendarList {

inline constexpr int kCheckColumn = 0;
inline constexpr int kTitleColumn = 1;
inline constexpr int kFirstOptionColumn = 2;
inline constexpr int kSubjectsColumn = 3;
inline constexpr int kNotesColumn = 4;
inline constexpr int kLastOptionColumn = 5;
// Shows the level and lets the user choose another.
inline constexpr int kLevelColumn = 6;
// Flags of the very first calendar of a configuration: subjects, notes and to-dos, no prefix.
inline constexpr std::int32_t kFirstCalendarFlags = 14;
inline constexpr std::int32_t kAllOptions = 15;
// Times only, under the busy text; subjects and notes go whatever their bits say. The bit is the
// one the assembly reads.
inline constexpr std::int32_t kBusyFlag = SourceOptions::kBusyBit;

DetailLevel levelOf(std::int32_t flags);
// The flags with the subjects, notes and busy bits of level; the prefix and to-dos stay as they
// were. Custom leaves the flags as they are.
std::int32_t withLevel(std::int32_t flags, DetailLevel level);
// "full", "limited", "busy" or "custom", as the command line takes and prints them.
QString levelName(DetailLevel level);
std::optional<DetailLevel> levelFromName(const QString& name);
// As the level column shows it.
QString levelText(DetailLevel level);

bool isOptionColumn(int column);
// The flag bit of an option column (2 -> 1, 3 -> 2, 4 -> 4, 5 -> 8); 0 for other columns.
std::int32_t optionBit(int column);

// One row per found title in Keys order; a selected title that is no longer found gets none.
QList<CalendarRow> rows(const PlistDict& found, const PlistDict& selected);

// A newly selected calendar starts with the options every calendar already selected shares, so
// that adding a calendar does not quietly widen what the others publish. title itself, if it is
// selected already, does not count.
std::int32_t newCalendarFlags(const PlistDict& selected, const QString& title);

// Sorting: column 1 by its text (letter case ignored); check columns put checked rows first.
// Negative, zero or positive as a sorts before, with or after b.
int CompareRows(const CalendarRow& a, const CalendarRow& b, int column);

// Clicks in the title column are the list's own business: they must not start editing.
inline bool cellClickConsumed(int column)
{
    return column == kTitleColumn;
}

// Alternating row backgrounds as 0xRRGGBB.
inline constexpr quint32 cellBackgroundColor(int row)
{
    return row % 2 == 0 ? 0xE6E6FFu : 0xFAFAFAu;
}

} // namespace CalendarList
