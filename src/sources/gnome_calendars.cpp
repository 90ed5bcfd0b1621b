/*
 * Builds the messages and titles shown for GNOME calendars and parses revision stamps, working
 * from the arguments alone.
 */
#include "sources/gnome_calendars.h"

using namespace Qt::StringLiterals;

QString gnomeNotAvailable(const QString& why)
{
    return u"GNOME calendars are not available: "_s + why;
}

QString gnomeListTitle(const QString& displayName)
{
    QString title;
    title.reserve(displayName.size());
    for (const QChar c : displayName)
        title.append(c.category() == QChar::Other_Control || c.isSpace() ? u' ' : c);
    return title.simplified();
}

std::optional<QDateTime> gnomeRevisionTime(const QByteArray& revision)
{
    const qsizetype open = revision.indexOf('(');
    // Also rejects a revision that starts with the parenthesis, as no moment stands before it.
    if (open <= 0 || !revision.endsWith(')'))
        return std::nullopt;
    const QString moment = QString::fromLatin1(revision.left(open)).trimmed();
    bool number = false;
    const qint64 since1970 = moment.toLongLong(&number);
    // Plain digits are settled here: "1700000000(5)" gives 1700000000 seconds in UTC, while "0(5)"
    // gives nullopt.
    if (number)
        return since1970 > 0 ? std::optional(QDateTime::fromSecsSinceEpoch(since1970, Qt::UTC))
                             : std::nullopt;
    const QDateTime named = QDateTime::fromString(moment, Qt::ISODateWithMs);
    if (!named.isValid())
        return std::nullopt;
    return named;
}
