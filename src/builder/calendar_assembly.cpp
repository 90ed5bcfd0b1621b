#include "builder/calendar_assembly.h"

#include "builder/gmt_offset.h"
#include "builder/line_filter.h"
#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"
#include "sources/calendar_store.h"
#include "sources/item_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

QString trueFalse(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

void writeLine(LineWriter& out, const QString& text)
{
    out.write(text.toUtf8());
    out.write('\n');
}

// The same UID and stamp in every file and every run: subscribers then see one TODAY event that
// moves from day to day, not a new event each day.
void writeTodayEvent(LineWriter& out, const QDate& today)
{
    const QByteArray day = today.toString(u"yyyyMMdd"_s).toLatin1();
    out.write("BEGIN:VEVENT\n"
              "SEQUENCE:0\n"
              "DTSTAMP:20020918T194311Z\n"
              "SUMMARY:TODAY\n"
              "UID:D972A7D0-CB3E-11D6-B61F-0003931CAE04\n"_ba);
    out.write(QByteArray("DTSTART;VALUE=DATE:"_ba + day + "T000000\n"_ba));
    out.write(QByteArray("DTEND;VALUE=DATE:"_ba + day + "T240000\n"_ba));
    out.write("END:VEVENT\n"_ba);
}

} // namespace

CalendarAssembly::CalendarAssembly(DiagnosticLog& log, StatusLine& statusLine, Alerts& alerts,
                                   Preferences& prefs, const CurrentConfiguration& current,
                                   const CalendarStore& store, const TickClock& clock,
                                   const QString& programFolder)
    : m_log(log), m_statusLine(statusLine), m_alerts(alerts), m_prefs(prefs), m_current(current),
      m_store(store), m_clock(clock), m_programFolder(programFolder)
{}

QString CalendarAssembly::outputPath(const QString& name) const
{
    return m_programFolder + u'/' + name + u".ics"_s;
}

bool CalendarAssembly::assemble(const QString& name)
{
    m_log.Log(u"PublishOne: "_s + name);

    // The file type and creator codes of the original host have no counterpart here.
    QSaveFile file(outputPath(name));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return reportWriteFailure(name, file);
    LineWriter out(file);

    const QDateTime now = m_clock.now().toLocalTime();
    const QString& layout = m_store.g_sysVersion;
    const bool panther = layout == u"Panther"_s;
    const bool tiger = layout == u"Tiger"_s;

    writeLine(out, u"BEGIN:VCALENDAR"_s);
    if (panther) {
        writeLine(out, u"X-WR-TIMEZONE;VALUE=TEXT:US/Central"_s);
    } else {
        writeLine(out, u"X-WR-CALNAME;VALUE=TEXT:"_s + name);
        writeLine(out, u"METHOD:PUBLISH"_s);
        if (!tiger)
            writeLine(out, gmtOffsetText(now));
    }
    writeLine(out, u"X-VT-PUBDATE;VALUE=TEXT:"_s +
                       QString::number(static_cast<qint64>(secondsSince1904(now))));
    writeLine(out, u"PRODID:-//Zozuror\\, LLC//Dizerud "_s + QStringLiteral(DIZERUD_SHORT_VERSION) +
                       u"//EN"_s);

    const DictPtr record =
        m_current.g_calendarsDict ? m_current.g_calendarsDict->dict(name) : DictPtr();
    if (!record) {
        m_log.Log(u"***insane cal '"_s + name + u"'"_s);
        m_statusLine.ShowStatus(u"Calendar name error '"_s + name + u"'"_s, name, false);
        m_alerts.DisplayAlert(u"Calendar name error'"_s + name + u"'"_s, QString(), u"Okay"_s);
        return false;
    }

    if (record->value(PrefKey::kToday).toBool()) {
        writeTodayEvent(out, now.date());
        m_log.Log(u"adding TODAY"_s);
    }

    const bool perEvent = !panther && !tiger;
    LineFilter filter(out, perEvent ? SourceLayout::PerEvent : SourceLayout::SingleFile,
                      [this](LineFilter::Notice notice, QByteArrayView line) {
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
    qint64 lineCount = 0;

    const DictPtr selected = record->dict(PrefKey::kSelectedCalendars);
    const QStringList titles = selected ? Preferences::Keys(*selected) : QStringList();
    for (const QString& title : titles) {
        if (!m_store.g_iCalCalendarsDict->contains(title)) {
            m_log.Log(u"orphaned calendar, removing ("_s + title + u')');
            selected->remove(title);
            m_prefs.SyncPreferences();
        } else {
            m_statusLine.ShowStatus(u"Processing '"_s + title + u"'"_s, name, true);

            QByteArray prefix;
            const DictPtr prefixes = m_prefs.g_preferencesDict->dict(PrefKey::kCalPrefixes);
            if (prefixes && prefixes->contains(title))
                prefix = prefixes->value(title).toString().toUtf8();
            const SourceOptions options =
                SourceOptions::fromBits(selected->value(title).toInt(), prefix);
            m_log.Log(u"removeNotes="_s + trueFalse(options.removeNotes) + u"  removeSubjects="_s +
                      trueFalse(options.removeSubjects) + u"  addCalName="_s +
                      trueFalse(options.addCalName) + u"  removeToDos="_s +
                      trueFalse(options.removeToDos));
            filter.setOptions(options);

            const std::optional<CalendarSource> source = m_store.FindCalendarSource(title);
            if (!source || !QFileInfo::exists(source->path)) {
                m_log.Log(u"***Could not read '"_s + title + u"'"_s);
                m_statusLine.ShowStatus(u"Could not read '"_s + title + u"'"_s, name, false);
                m_alerts.DisplayAlert(u"Dizerud could not read calendar file '"_s + title + u"'"_s,
                                      QString(), u"Okay"_s);
                return false;
            }
            m_log.Log(u"thePath: "_s + source->path);
            filter.setLayout(source->perEvent ? SourceLayout::PerEvent : SourceLayout::SingleFile);
            CalendarItems items(source->folder, source->items, [&](const QString& problem) {
                m_log.Log(problem);
                m_statusLine.ShowStatus(problem, name, false);
            });
            while (QIODevice* item = items.next())
                lineCount = readItem(*item, reader, filter, source->perEvent);
        }
        if (out.failed())
            return reportWriteFailure(name, file);
        if (m_statusLine.TestCancelButton(name))
            return false;
    }

    if (lineCount == 0)
        return false;
    out.write("END:VCALENDAR\n"_ba);
    if (!out.flush() || !file.commit())
        return reportWriteFailure(name, file);
    return true;
}

qint64 CalendarAssembly::readItem(QIODevice& in, LineReader& reader, LineFilter& filter,
                                  bool perEvent)
{
    qint64 count = reader.read(in, filter);
    if (count < 0) {
        m_log.Log(perEvent ? u"****the Event is empty"_s : u"****theCalName is empty"_s);
        count = 0;
    }
    m_log.Log(u"loop count: "_s + QString::number(count));
    return count;
}

bool CalendarAssembly::reportWriteFailure(const QString& name, const QSaveFile& file)
{
    const QString fileName = name + u".ics"_s;
    m_log.Log(u"***Could not write '"_s + file.fileName() + u"' ("_s + file.errorString() + u')');
    m_statusLine.ShowStatus(u"Could not write '"_s + fileName + u"'"_s, name, false);
    m_alerts.DisplayAlert(u"Dizerud could not write calendar file '"_s + fileName + u"'"_s,
                          QString(), u"Okay"_s);
    return false;
}
