#include "builder/calendar_assembly.h"

#include "builder/line_filter.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "sources/item_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString trueFalse(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

QByteArray utcStamp(const QDateTime& moment)
{
    return moment.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1();
}

QByteArray dateValue(const QDate& date)
{
    return date.toString(u"yyyyMMdd"_s).toLatin1();
}

// The scan tells this program's files and their age from the publisher and the publish date in
// the first few hundred bytes, so those come before the name, which may be of any length.
void writeHeader(LineWriter& out, const QString& name, const QDateTime& now, const QString& zone,
                 bool automatic)
{
    // Auto configurations follow their sources within the hour; the others may wait a day.
    const QByteArray refresh = automatic ? "PT1H"_ba : "P1D"_ba;
    out.write("BEGIN:VCALENDAR\n"
              "VERSION:2.0\n"
              "PRODID:-//Zozuror\\, LLC//Dizerud " DIZERUD_SHORT_VERSION "//EN\n"
              "X-VT-PUBDATE;VALUE=TEXT:"_ba);
    out.write(QByteArray::number(static_cast<qint64>(secondsSince1904(now))));
    out.write("\nMETHOD:PUBLISH\n"
              "CALSCALE:GREGORIAN\n"
              "X-WR-CALNAME;VALUE=TEXT:"_ba);
    out.write(escapeText(name.toUtf8()));
    out.write("\nX-WR-TIMEZONE;VALUE=TEXT:"_ba);
    out.write(escapeText(zone.toUtf8()));
    out.write(QByteArray("\nREFRESH-INTERVAL;VALUE=DURATION:"_ba + refresh +
                         "\nX-PUBLISHED-TTL:"_ba + refresh + '\n'));
}

// One all-day event on the day of publishing, which moves from day to day: its UID follows from
// the configuration's name alone, so each feed has its own and keeps it.
void writeTodayEvent(LineWriter& out, const QString& name, const QDateTime& now)
{
    static const QUuid kTodayNamespace(u"D972A7D0-CB3E-11D6-B61F-0003931CAE04"_s);
    const QByteArray uid =
        QUuid::createUuidV5(kTodayNamespace, name).toByteArray(QUuid::WithoutBraces).toUpper();
    out.write(QByteArray("BEGIN:VEVENT\nUID:"_ba + uid + "\nDTSTAMP:"_ba + utcStamp(now) +
                         "\nSEQUENCE:0\nSUMMARY:TODAY\nDTSTART;VALUE=DATE:"_ba +
                         dateValue(now.date()) + "\nDTEND;VALUE=DATE:"_ba +
                         dateValue(now.date().addDays(1)) +
                         // A mark on the day, not a busy time.
                         "\nTRANSP:TRANSPARENT\nEND:VEVENT\n"_ba));
}

} // namespace

QString busyText(const PlistDict& configuration)
{
    return configuration.contains(PrefKey::kBusyText)
               ? configuration.value(PrefKey::kBusyText).toString()
               : PrefKey::kDefaultBusyText;
}

void showAssemblyFailure(const AssemblyResult& result, const QString& name, StatusLine& statusLine,
                         Alerts& alerts)
{
    if (!result.statusText.isEmpty())
        statusLine.ShowStatus(result.statusText, name, false);
    if (!result.alertText.isEmpty())
        alerts.DisplayAlert(result.alertText, QString(), u"Okay"_s);
}

CalendarAssembly::CalendarAssembly(DiagnosticLog& log, StatusLine& statusLine, Preferences& prefs,
                                   const CurrentConfiguration& current, const CalendarStore& store,
                                   const TickClock& clock, const QString& programFolder,
                                   ZoneName zoneName)
    : m_log(log), m_statusLine(statusLine), m_prefs(prefs), m_current(current), m_store(store),
      m_clock(clock), m_programFolder(programFolder), m_zoneName(std::move(zoneName))
{}

QString CalendarAssembly::outputPath(const QString& name) const
{
    return m_programFolder + u'/' + name + u".ics"_s;
}

qsizetype CalendarAssembly::longestName(const QString& folder)
{
    // Where the folder cannot tell (not made yet), the limit of almost every file system.
    long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    // The temporary file that replaces an existing copy is named after it, with "." and six
    // characters more.
    constexpr qsizetype kTemporarySuffix = 7;
    return qsizetype(limit) - qsizetype(sizeof(".ics") - 1) - kTemporarySuffix;
}

AssemblyResult CalendarAssembly::assemble(const QString& name)
{
    using Outcome = AssemblyResult::Outcome;
    m_log.Log(u"PublishOne: "_s + name);

    // The file type and creator codes of the original host have no counterpart here.
    QSaveFile file(outputPath(name));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return writeFailure(name, file);
    // The owner's alone, as the folder and the preferences are, whatever an older copy had.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    LineWriter out(file);
    out.startWritebackOf(file.handle());

    const QDateTime now = m_clock.now().toLocalTime();
    const DictPtr record =
        m_current.g_calendarsDict ? m_current.g_calendarsDict->dict(name) : DictPtr();
    if (!record) {
        m_log.Log(u"***insane cal '"_s + name + u"'"_s);
        const QString problem = u"Calendar name error '"_s + name + u"'"_s;
        return {Outcome::UnknownConfiguration, problem, problem};
    }

    writeHeader(out, name, now, m_zoneName(now), record->value(PrefKey::kAuto).toBool());
    if (record->value(PrefKey::kToday).toBool()) {
        writeTodayEvent(out, name, now);
        m_log.Log(u"adding TODAY"_s);
    }

    LineFilter filter(out, [this](LineFilter::Notice notice, QByteArrayView line) {
        // Deleted notes can be a million lines; none is decoded unless logged.
        if (!m_log.g_debugFlag)
            return;
        const QString text = QString::fromUtf8(line);
        switch (notice) {
        case LineFilter::Notice::MissingCalendarBegin:
            m_log.Log(u"**** missing 'BEGIN:VCALENDAR' got ("_s + text + u')');
            break;
        case LineFilter::Notice::Deleting:
            m_log.Log(u"deleting: "_s + text);
            break;
        case LineFilter::Notice::ContinuationSkipped:
            m_log.Log(u"found a continuation line to be skipped"_s);
            break;
        case LineFilter::Notice::CalendarEndBeforeEof:
            m_log.Log(u"oops  --  inStream.EOF expected"_s);
            break;
        }
    });
    LineReader reader;

    const DictPtr selected = record->dict(PrefKey::kSelectedCalendars);
    const QStringList titles = selected ? Preferences::Keys(*selected) : QStringList();
    // Nothing selected is nothing to publish, not an empty calendar to put over the last one.
    if (titles.isEmpty())
        return {Outcome::NothingSelected, {}, {}};
    for (const QString& title : titles) {
        const auto couldNotRead = [&]() -> AssemblyResult {
            m_log.Log(u"***Could not read '"_s + title + u"'"_s);
            return {Outcome::CouldNotRead, u"Could not read '"_s + title + u"'"_s,
                    u"Dizerud could not read calendar file '"_s + title + u"'"_s};
        };
        const bool listed = m_store.g_iCalCalendarsDict->contains(title);
        QString why = listed ? QString() : m_store.whyOutOfReach(title);
        if (!listed && why.isEmpty() && !m_store.isGone(title))
            why = u"not found; it is looked for once more before it is dropped"_s;
        if (!why.isEmpty()) {
            // Publishing without it would take its events from every subscriber; the last
            // published copy stays until it can be read again.
            const QString problem = u"Could not read '"_s + title + u"': "_s + why;
            m_log.Log(problem);
            return {Outcome::OutOfReach, problem, {}};
        }
        if (!listed) {
            m_log.Log(u"orphaned calendar, removing ("_s + title + u')');
            selected->remove(title);
            m_prefs.SyncPreferences();
        } else {
            m_statusLine.ShowStatus(u"Processing '"_s + title + u"'"_s, name, true);

            QByteArray prefix;
            const DictPtr prefixes = m_prefs.g_preferencesDict->dict(PrefKey::kCalPrefixes);
            if (prefixes && prefixes->contains(title))
                prefix = prefixes->value(title).toString().toUtf8();
            SourceOptions options = SourceOptions::fromBits(selected->value(title).toInt(), prefix,
                                                            busyText(*record).toUtf8());
            if (record->value(PrefKey::kPrivateItems).toString() == PrefKey::kPrivateOmit)
                options.privateItems = SourceOptions::PrivateItems::Omit;
            m_log.Log(u"removeNotes="_s + trueFalse(options.removeNotes) + u"  removeSubjects="_s +
                      trueFalse(options.removeSubjects) + u"  addCalName="_s +
                      trueFalse(options.addCalName) + u"  removeToDos="_s +
                      trueFalse(options.removeToDos));
            filter.setOptions(options);

            const std::optional<CalendarSource> source = m_store.findCalendarSource(title);
            if (!source || !source->present())
                return couldNotRead();
            m_log.Log(u"thePath: "_s + escapeControls(source->path));
            const std::unique_ptr<CalendarReader> items =
                m_store.openCalendar(*source, title, [&](const QString& problem) {
                    m_log.Log(problem);
                    m_statusLine.ShowStatus(problem, name, false);
                });
            while (QIODevice* item = items->next())
                readItem(*item, reader, filter, source->perEvent);
            // Half a calendar must not replace the last whole one.
            if (items->broken())
                return couldNotRead();
        }
        if (out.failed())
            return writeFailure(name, file);
        if (m_statusLine.TestCancelButton(name))
            return {Outcome::Cancelled, {}, {}};
    }

    out.write("END:VCALENDAR\n"_ba);
    if (!out.flush() || !file.commit())
        return writeFailure(name, file);
    return {};
}

void CalendarAssembly::readItem(QIODevice& in, LineReader& reader, LineFilter& filter,
                                bool perEvent)
{
    const qint64 count = reader.read(in, filter);
    if (count < 0)
        m_log.Log(perEvent ? u"****the Event is empty"_s : u"****theCalName is empty"_s);
    m_log.Log(u"loop count: "_s + QString::number(std::max<qint64>(count, 0)));
}

AssemblyResult CalendarAssembly::writeFailure(const QString& name, const QSaveFile& file)
{
    const QString fileName = name + u".ics"_s;
    m_log.Log(u"***Could not write '"_s + file.fileName() + u"' ("_s + file.errorString() + u')');
    return {AssemblyResult::Outcome::CouldNotWrite, u"Could not write '"_s + fileName + u"'"_s,
            u"Dizerud could not write calendar file '"_s + fileName + u"'"_s};
}
