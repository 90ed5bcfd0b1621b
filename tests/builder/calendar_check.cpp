/*
 * Runs independent calendar parsers as child processes and turns the tab-separated lines they
 * print into a CalendarReport. installedCalendarParsers finds which ones are usable here,
 * readCalendar runs one of them on a file, and parseReport sorts its output by the word that opens
 * each line. Objections to the calendar arrive as error lines inside a report, while a program
 * that itself fails gives nullopt.
 */
#include "calendar_check.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// A python3 of its own earlier in PATH may lack the system's modules, so each is asked.
QString pythonWithIcalendar()
{
    for (const QString& candidate : {u"python3"_s, u"/usr/bin/python3"_s}) {
        const QString found = QStandardPaths::findExecutable(candidate);
        if (found.isEmpty())
            continue;
        QProcess probe;
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(found, {u"-c"_s, u"import icalendar"_s});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return found;
    }
    return {};
}

// A line of unknown kind, or with too few fields for its kind, is added to errors, so a change in
// the output form shows up instead of silently losing facts.
CalendarReport parseReport(const QString& text)
{
    CalendarReport report;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        // Empty lines are skipped and split returns at least one field, so at(0) is valid.
        const QString& kind = f.at(0);
        if (kind == u"error"_s) {
            report.errors << f.mid(1).join(u": "_s);
        } else if (kind == u"calendar"_s && f.size() >= 3) {
            // Rejoining the remaining fields keeps a value whole if it holds tabs.
            report.calendar.insert(f.at(1), f.mid(2).join(u'\t'));
        } else if (kind == u"component"_s && f.size() >= 3) {
            report.components << f.at(1);
            if (f.at(1) == u"VTIMEZONE"_s)
                report.zones << f.at(2);
        } else if (kind == u"nested"_s && f.size() >= 2) {
            report.nested << f.at(1);
        } else if (kind == u"property"_s && f.size() >= 2) {
            report.properties.insert(f.at(1));
        } else if (kind == u"event"_s && f.size() >= 6) {
            report.events << CalendarReport::Event{f.at(1), f.at(2), f.at(3), f.at(4), f.at(5)};
        } else {
            report.errors << u"unreadable report line: "_s + line;
        }
    }
    return report;
}

} // namespace

QList<CalendarParser> installedCalendarParsers()
{
    // Built on the first call and kept, as probing may start two processes and wait up to a minute
    // for each.
    static const QList<CalendarParser> parsers = [] {
        QList<CalendarParser> found;
#ifdef DIZERUD_ICAL_CHECK
        found << CalendarParser{u"libical"_s, QStringLiteral(DIZERUD_ICAL_CHECK), {}};
#endif
        if (const QString python = pythonWithIcalendar(); !python.isEmpty())
            found << CalendarParser{
                u"python3-icalendar"_s,
                python,
                {QStringLiteral(DIZERUD_SOURCE_DIR) + u"/tests/builder/ical_check.py"_s}};
        return found;
    }();
    return parsers;
}

QStringList expectedCalendarParsers()
{
    // These labels are for messages; the first differs from the parser's own name, "libical".
    return {u"libical (libical-dev)"_s, u"python3-icalendar"_s};
}

std::optional<CalendarReport> readCalendar(const CalendarParser& parser, const QString& path,
                                           QString* failure)
{
    QProcess process;
    process.start(parser.program, parser.arguments + QStringList{path});
    // waitForFinished also returns false when the program cannot start. failure is written only on
    // this path and must not be null.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *failure = parser.name + u" failed: "_s + QString::fromUtf8(process.readAllStandardError());
        return std::nullopt;
    }
    return parseReport(QString::fromUtf8(process.readAllStandardOutput()));
}
