/*
 * Chooses the object that publishes to a server from the kind string in its record, and answers
 * for kinds it does not know.
 */
#include "servers/destination.h"

#include "servers/server_record.h"
#include "servers/webdav_folder.h"

using namespace Qt::StringLiterals;

std::unique_ptr<Destination> makeDestination(const QString& kind)
{
    // Records without a kind count as WebDAV folders.
    if (kind.isEmpty() || kind == ServerRecord::kWebDavFolder)
        return std::make_unique<WebDavFolder>();
    return nullptr;
}

QStringList destinationKinds()
{
    return {ServerRecord::kWebDavFolder};
}

RequestFailure unknownKindFailure(const QString& kind)
{
    return {u"unknown kind"_s,
            u"the server record is of the kind \""_s + kind +
                u"\", which this version cannot publish to: update the program"_s};
}
