/*
 * Turns a server's PROPFIND reply into the list of calendar files to request. readMultistatus
 * streams the XML into entries, and calendarFilesOfListing resolves each href against the folder
 * and files it as a calendar, as outside, or not at all. candidateFiles makes the same kind of
 * list from configuration names when there is no listing. Paths are compared decoded, segment by
 * segment, but requested in their encoded form.
 */
#include "http/server_listing.h"

#include "core/tick_clock.h"
#include "http/url_helpers.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

const QString kDav = u"DAV:"_s;

bool isDav(const QXmlStreamReader& xml, QStringView name)
{
    return xml.namespaceUri() == kDav && xml.name() == name;
}

// Where the folder lives, as a URL that hrefs are resolved against.
QUrl folderUrl(const HostAndPath& folder)
{
    QUrl url;
    url.setScheme(folder.scheme);
    url.setHost(folder.hostName);
    url.setPort(folder.port);
    // The folder path is plain text, so a "%" in it becomes "%25" here. Its final "/" matters:
    // "a.ics" resolves to "/dav/cal/a.ics" against "/dav/cal/", but to "/dav/a.ics" against
    // "/dav/cal".
    url.setPath(ConvertToSafe(folder.path), QUrl::TolerantMode);
    return url;
}

bool sameServer(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) { return url.scheme() == u"https"_s ? 443 : 80; };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// The segments of a decoded path; empty ones are left out, as servers collapse "//".
QStringList pathSegments(const QString& decodedPath)
{
    static const QRegularExpression separators(u"[/\\\\]"_s);
    return decodedPath.split(separators, Qt::SkipEmptyParts);
}

// Whether the encoded path names a member of the folder whose encoded path is folderPath.
bool directlyIn(const QString& path, const QString& folderPath)
{
    // Decoding comes before splitting, so an escaped separator or dot counts like a plain one:
    // "b%2Fa.ics" gives two segments and "%2E%2E" gives "..".
    const QStringList segments = pathSegments(ConvertFromSafeURL(path));
    // The root path has no segments, and first() below must not be called with -1.
    if (segments.isEmpty() || segments.contains(u"."_s) || segments.contains(u".."_s))
        return false;
    return segments.first(segments.size() - 1) == pathSegments(ConvertFromSafeURL(folderPath));
}

int monthNumber(const QString& name)
{
    static const QStringList months = {u"jan"_s, u"feb"_s, u"mar"_s, u"apr"_s, u"may"_s, u"jun"_s,
                                       u"jul"_s, u"aug"_s, u"sep"_s, u"oct"_s, u"nov"_s, u"dec"_s};
    // An unknown name has index -1 and so gives month 0, which QDate rejects.
    return static_cast<int>(months.indexOf(name.toLower())) + 1;
}

} // namespace

Multistatus readMultistatus(const QByteArray& body)
{
    using Kind = Multistatus::Kind;
    if (body.trimmed().isEmpty())
        return {};
    const auto noListing = [](const QString& problem) {
        Multistatus none;
        none.problem = problem;
        return none;
    };
    QXmlStreamReader xml(body);
    // Skips the XML declaration and comments ahead of the root element. The reader reports a DTD
    // as a token of its own, before any element that could use its entities.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD)
            return noListing(u"it declares a document type"_s);
    }
    // Checked before the root's name, so that broken XML is reported with the parser's own
    // message.
    if (xml.hasError())
        return noListing(xml.errorString());
    if (!isDav(xml, u"multistatus"))
        return noListing(u"its first element is not a DAV multistatus"_s);

    Multistatus listing{Kind::Listing, {}, {}};
    // Holds the response being read; text, when set, points into it. The response is neither
    // replaced nor reset while text is set, because start elements then only count depth and the
    // matching end element clears text first.
    std::optional<ListingEntry> response;
    int depth = 1; // inside the multistatus element
    int responseDepth = 0;
    // The text of an element is gathered here, child elements' text included, until its end.
    QString* text = nullptr;
    int textDepth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Counted before the text check, so that nesting inside a gathered element is limited
            // too. Entries read so far are dropped.
            if (++depth > Multistatus::kMaxDepth)
                return {Kind::TooComplex, {}, {}};
            if (text)
                break;
            // With multistatus at depth 1, a response is at 2 and its own href at 3. An href
            // deeper down belongs to some property's value and must not replace it;
            // getlastmodified is taken at any depth, since it sits inside propstat and prop.
            if (depth == 2 && isDav(xml, u"response")) {
                response = ListingEntry{};
                responseDepth = depth;
            } else if (response && depth == responseDepth + 1 && isDav(xml, u"href") &&
                       response->href.isEmpty()) {
                text = &response->href;
            } else if (response && isDav(xml, u"getlastmodified") &&
                       response->lastModified.isEmpty()) {
                // A propstat for a missing property holds an empty element; a later one may not.
                text = &response->lastModified;
            }
            if (text)
                textDepth = depth;
            break;
        case QXmlStreamReader::Characters:
            if (!text)
                break;
            // The reader may deliver one text in several pieces, so the limit applies to the sum.
            if (text->size() + xml.text().size() > Multistatus::kMaxTextChars)
                return {Kind::TooComplex, {}, {}};
            text->append(xml.text());
            break;
        case QXmlStreamReader::EndElement:
            // Depth is still that of the element being closed, so it equals the value noted at its
            // start. A text of blanks alone is trimmed to nothing, which lets a later element of
            // that name fill the field.
            if (text && depth == textDepth) {
                *text = text->trimmed();
                text = nullptr;
            } else if (response && depth == responseDepth && isDav(xml, u"response")) {
                // A response without an href is kept as well; calendarFilesOfListing passes it
                // over.
                listing.entries.append(*response);
                response.reset();
            }
            --depth;
            break;
        default:
            break;
        }
    }
    // A reply cut off halfway ends in an error here, so its first entries are never taken for the
    // whole listing.
    if (xml.hasError())
        return noListing(xml.errorString());
    return listing;
}

ListingFiles calendarFilesOfListing(const QList<ListingEntry>& entries, const HostAndPath& folder)
{
    const QUrl base = folderUrl(folder);
    const QString folderPath = base.path(QUrl::FullyEncoded);
    ListingFiles listed;
    for (const ListingEntry& entry : entries) {
        const QUrl href(entry.href, QUrl::TolerantMode);
        if (entry.href.isEmpty() || !href.isValid())
            continue;
        const QUrl resolved = base.resolved(href);
        const QString path = resolved.path(QUrl::FullyEncoded);
        // Comparing segments makes "/dav/cal" and "/dav/cal/" equal, and differences in escaping
        // do not matter.
        if (pathSegments(ConvertFromSafeURL(path)) == pathSegments(ConvertFromSafeURL(folderPath)))
            continue; // the folder's own entry
        // Tested before the file extension, so that any foreign href is reported, not only ".ics"
        // ones.
        if (!sameServer(resolved, base) || !directlyIn(path, folderPath)) {
            listed.outside.append(entry.href);
            continue;
        }
        // A subfolder sent as "/dav/cal/sub/" leaves an empty segment and drops out at the next
        // test.
        const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
        if (!segment.endsWith(u".ics"_s, Qt::CaseInsensitive))
            continue;
        // The four characters of ".ics" are cut off before decoding; path itself stays encoded for
        // the request.
        listed.files.append({ConvertFromSafeURL(segment.chopped(4)), ConvertFromSafeURL(path), path,
                             parseLastModified(entry.lastModified)});
    }
    return listed;
}

QList<ListedFile> candidateFiles(const QStringList& configurationNames, const HostAndPath& folder)
{
    QList<ListedFile> files;
    for (const QString& name : configurationNames) {
        const QString fileName = name + u".ics"_s;
        // The date is 0 because nothing has been heard from the server about this file yet.
        files.append({name, folder.path + fileName, fileRequestPath(folder, fileName), 0});
    }
    return files;
}

QUrl fileUrl(const HostAndPath& folder, const QString& requestPath)
{
    QUrl url;
    url.setScheme(folder.scheme);
    url.setHost(folder.hostName);
    if (folder.port != (folder.isSecure() ? 443 : 80))
        url.setPort(folder.port);
    // requestPath is already encoded, and TolerantMode keeps its escapes: "%20" does not become
    // "%2520".
    url.setPath(requestPath, QUrl::TolerantMode);
    return url;
}

double parseLastModified(const QString& text)
{
    // Reads "13 Dec 2026" as well as "Sunday, 06-Nov-94"; letters after the first three of the
    // month are ignored.
    static const QRegularExpression dayPattern(
        u"(\\d{1,2})[ -]([a-z]{3})[a-z]*[ -](\\d{4}|\\d{2})\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression timePattern(u" (\\d\\d):(\\d\\d):(\\d\\d)(?: |$)"_s);

    const QRegularExpressionMatch day = dayPattern.match(text);
    if (!day.hasMatch())
        return 0;
    int year = day.captured(3).toInt();
    // Two-digit years run from 1970 to 2069: 94 gives 1994, 26 gives 2026.
    if (day.captured(3).size() == 2)
        year += year >= 70 ? 1900 : 2000;
    const QDate date(year, monthNumber(day.captured(2)), day.captured(1).toInt());
    if (!date.isValid())
        return 0;

    // The search starts after the day, so only a time that follows the date counts. Any zone name
    // in the text is ignored and the time taken as UTC.
    const QRegularExpressionMatch time = timePattern.match(text, day.capturedEnd());
    // Invalid both when no time is found and when it is out of range, as in "25:00:00".
    const QTime timeOfDay =
        time.hasMatch()
            ? QTime(time.captured(1).toInt(), time.captured(2).toInt(), time.captured(3).toInt())
            : QTime();
    if (!timeOfDay.isValid())
        return secondsSince1904(QDateTime(date, QTime(0, 0), Qt::LocalTime));
    // The zone rules of that very day, summer time included.
    return secondsSince1904(QDateTime(date, timeOfDay, Qt::UTC).toLocalTime());
}
