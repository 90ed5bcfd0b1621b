/*
 * Turns the head of a calendar file into a row of the scan's list. ParseCalendar looks through the
 * text for the publishing program and the publish date, then hands that date to classify, which
 * compares it with the configuration and the calendars' modification times. readLocalHead produces
 * such text from a file on disk, and scanDateText formats a row's date for display.
 */
#include "scan/classification.h"

#include "core/tick_clock.h"
#include "plist/plist_value.h"
#include "prefs/preference_keys.h"
#include "prefs/preferences.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHeadLines = 11;
// A shorter text still gives a row, but an unclassified one. Heads from readLocalHead pass in any
// case: eleven line feeds split into twelve parts.
constexpr int kMinClassifiedLines = 7;
// Eleven lines of a calendar are far shorter; a file of one endless line is not read whole.
constexpr qint64 kMaxHeadBytes = 64 * 1024;

const QString kLocalFile = u"Local File"_s;

QString classify(const QString& serverName, const QString& calendarName, double date,
                 const PlistDict* calendars, const PlistDict& iCalCalendars)
{
    const DictPtr configuration = calendars ? calendars->dict(calendarName) : nullptr;
    if (!configuration)
        return u"Unknown"_s;
    if (serverName != kLocalFile) {
        const DictPtr servers = configuration->dict(PrefKey::kSelectedServers);
        if (!servers || !servers->contains(serverName))
            return u"Orphaned"_s;
    }
    // Tested before the dates, so an automatic configuration is not reported as stale.
    if (configuration->value(PrefKey::kAuto).toBool())
        return u"Auto"_s;
    const DictPtr selected = configuration->dict(PrefKey::kSelectedCalendars);
    const QStringList titles = selected ? Preferences::Keys(*selected) : QStringList();
    for (const QString& title : titles) {
        // Equal times count as done: with a publish date of 100, a calendar changed at 100 is up
        // to date and one changed at 101 is stale. With no calendars selected the loop does not
        // run and the result is done.
        if (!iCalCalendars.contains(title) || iCalCalendars.value(title).toReal() > date)
            return u"Manual - stale"_s;
    }
    return u"Manual - done"_s;
}

// The leading decimal number of text, 0 when there is none.
double leadingNumber(QStringView text)
{
    // Stops at the first character that is no digit, so "1200\r" gives 1200, while a leading blank
    // or sign gives 0.
    qsizetype end = 0;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    return end == 0 ? 0 : text.first(end).toDouble();
}

} // namespace

std::optional<ScanRow> ParseCalendar(const QString& content, const QString& serverName,
                                     const QString& calendarName, double date,
                                     const QString& location, const PlistDict* calendars,
                                     const PlistDict& iCalCalendars)
{
    if (!content.contains(u"BEGIN:VCALENDAR"_s, Qt::CaseInsensitive))
        return std::nullopt;
    ScanRow row;
    row.server = serverName;
    row.location = location;
    row.calendar = calendarName;

    const QStringList lines = content.split(u'\n');
    if (lines.size() < kMinClassifiedLines)
        return row;

    // "PRODID:-//Maker//Some Tool//EN" yields "Some Tool".
    static const QRegularExpression product(u"//.+?//(.+?)//EN"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    static const QString pubDateTag = u"X-VT-PUBDATE;VALUE=TEXT:"_s;
    QString publisher = u"??"_s;
    bool pubDateFound = false;
    // All eleven lines are looked at, so that a publish date below the product line still
    // replaces the listing's time.
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kHeadLines); ++i) {
        const QString& line = lines.at(i);
        if (publisher == u"??"_s) {
            if (line.startsWith(u"ORIG-CALNAME"_s, Qt::CaseInsensitive)) {
                publisher = u"Dizerud v1"_s;
            } else if (line.startsWith(u"PRODID"_s, Qt::CaseInsensitive)) {
                if (const QRegularExpressionMatch m = product.match(line); m.hasMatch())
                    publisher = m.captured(1);
            }
        }
        if (!pubDateFound && line.startsWith(pubDateTag, Qt::CaseInsensitive)) {
            const double published = leadingNumber(QStringView(line).sliced(pubDateTag.size()));
            // A tag without a usable number is passed over, and the file's own time stays in
            // force.
            if (published > 0) {
                date = published;
                pubDateFound = true;
            }
        }
    }

    row.classified = true;
    row.source = publisher;
    row.status = classify(serverName, calendarName, date, calendars, iCalCalendars);
    row.date = date > 0 ? date : 0;
    return row;
}

std::optional<QString> readLocalHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxHeadBytes);
    // An empty file is no failure; it reads as eleven empty lines.
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return std::nullopt;

    QString head;
    qsizetype start = 0;
    for (int line = 0; line < kHeadLines; ++line) {
        qsizetype end = start;
        while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n')
            ++end;
        // Past the last line start lies beyond the bytes: for "A\nB" the third round has start 4
        // and size 3. The clamps make that an empty line instead of an invalid slice.
        head += QString::fromUtf8(bytes.sliced(std::min(start, bytes.size()),
                                               std::max<qsizetype>(0, end - start))) +
                u'\n';
        // Steps over the LF of a CR LF pair, which would otherwise count as another, empty line.
        if (end < bytes.size() && bytes.at(end) == '\r' && end + 1 < bytes.size() &&
            bytes.at(end + 1) == '\n')
            ++end;
        start = end + 1;
    }
    return head;
}

QString scanDateText(double seconds)
{
    if (seconds <= 0)
        return {};
    const QDateTime when = dateFromSecondsSince1904(seconds);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + u"  "_s +
           locale.toString(when.time(), QLocale::LongFormat);
}
