// Feeds arbitrary bytes to the listing reader and the reader of 207 answers, and checks that no
// file a listing yields lies outside the folder its requests are meant for.
#include "http/multistatus.h"
#include "http/url_helpers.h"
#include "plist/plist_value.h"
#include "scan/server_listing.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const HostAndPath& folder()
{
    static const HostAndPath folder = [] {
        PlistDict servers;
        const DictPtr record = PlistDict::create();
        record->set(u"URL"_s, u"http://127.0.0.1:8080/dav/cal/"_s);
        servers.set(u"S"_s, record);
        return GetHostAndPath(servers, u"S"_s, u"joe"_s);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)failedInnerStatus(body);
    const Multistatus listing = ReadMultistatus(body);
    if (listing.kind != Multistatus::Kind::Listing) {
        if (!listing.entries.isEmpty())
            std::abort();
        return 0;
    }
    for (const ListedFile& file : CalendarFilesOfListing(listing.entries, folder()).files) {
        // As a server may read it: "//" as "/", "\" as "/".
        const QStringList segments = ConvertFromSafeURL(file.requestPath)
                                         .replace(u'\\', u'/')
                                         .split(u'/', Qt::SkipEmptyParts);
        if (segments.size() != 3 || segments.at(0) != u"dav"_s || segments.at(1) != u"cal"_s ||
            segments.at(2) == u".."_s || segments.at(2) == u"."_s)
            std::abort();
    }
    return 0;
}
