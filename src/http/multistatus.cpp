/*
 * Scans WebDAV XML bodies with a streaming parser, matching elements by namespace and local name
 * so that any prefix works. One function looks for a failed status, the other for a calendar or
 * principal resource type.
 */
#include "http/multistatus.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

// Returns the first status outside 2xx, 0 when all readable ones are 2xx, and nullopt when none is
// readable or the XML breaks before a failure is found.
std::optional<int> failedInnerStatus(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    bool any = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"status"_s ||
            xml.namespaceUri() != u"DAV:"_s)
            continue;
        // "HTTP/1.1 412 Precondition Failed"
        const QStringList words = xml.readElementText().simplified().split(u' ');
        bool isNumber = false;
        const int status = words.value(1).toInt(&isNumber);
        if (!isNumber || status < 100 || status > 599)
            continue;
        any = true;
        if (status < 200 || status > 299)
            return status;
    }
    if (xml.hasError() || !any)
        return std::nullopt;
    return 0;
}

bool describesCalendarCollection(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    int resourceTypeDepth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (resourceTypeDepth > 0) {
                const auto name = xml.name();
                const auto ns = xml.namespaceUri();
                if ((name == u"calendar"_s && ns == u"urn:ietf:params:xml:ns:caldav"_s) ||
                    (name == u"principal"_s && ns == u"DAV:"_s))
                    return true;
                // Empty elements raise EndElement too: a collection child takes the depth 1, 2, 1,
                // so a calendar sibling after it is still checked.
                ++resourceTypeDepth;
            } else if (xml.name() == u"resourcetype"_s && xml.namespaceUri() == u"DAV:"_s) {
                resourceTypeDepth = 1;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (resourceTypeDepth > 0)
                --resourceTypeDepth;
            break;
        default:
            break;
        }
    }
    return false;
}
