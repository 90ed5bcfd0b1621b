#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct HostAndPath;

// One response of a WebDAV multistatus reply, as the server wrote it.
struct ListingEntry
{
    QString href;         // as sent: percent-encoded, a path or a full URL
    QString lastModified; // the getlastmodified text, empty when absent
    bool operator==(const ListingEntry&) const = default;
};

// What a PROPFIND reply holds.
struct Multistatus
{
    enum class Kind
    {
        Listing,
        // Not a DAV multistatus (an error page, an empty body, broken XML): the server did not
        // list its folder. problem says why, unless the body was empty.
        NoListing,
        // Elements nested deeper, or a text longer, than any listing has: the reply is not read.
        TooComplex,
    };
    static constexpr int kMaxDepth = 64;
    static constexpr qsizetype kMaxTextChars = 16 * 1024;

    Kind kind = Kind::NoListing;
    QList<ListingEntry> entries; // for a Listing
    QString problem;             // for a NoListing with a body: why it is no listing
};

// The responses of a PROPFIND reply in the order sent, read by namespace: the elements of "DAV:"
// count whatever prefix the server gives them ("D:", "d:", "lp1:" or a default namespace), and
// neither line breaks nor attributes matter. Reading takes no more stack for deeper nesting. A
// document type declaration is refused before anything in it is read: a listing has none, and
// its entities could make a small reply expand without bound.
Multistatus readMultistatus(const QByteArray& body);

// A combined calendar file the scan looks at on a server.
struct ListedFile
{
    QString calendarName; // the file name without ".ics", percent-decoded
    QString filePath;     // the file's path, percent-decoded, for the log
    QString requestPath;  // the path to request, percent-encoded: for the GET and the DELETE
    double date = 0;      // the listing's last-modified time, seconds since 1904 local; 0 = none
    bool operator==(const ListedFile&) const = default;
};

struct ListingFiles
{
    QList<ListedFile> files;
    // hrefs that name something outside the folder, as sent: never asked for, never deleted.
    QStringList outside;
};

// The ".ics" members (letter case ignored) of a listing of folder, in the listing's order. The
// folder's own entry and other files are passed over. Requests with the server's credentials go
// to the folder itself only, so an href counts only when it names the same server and its path,
// percent-decoded, lies directly in the folder without a "." or ".." segment ("\" counts as
// "/", as some servers take it):
//   folder /dav/cal/:  /dav/cal/a.ics  a.ics                          -> files
//                      ../a.ics  /dav/cal/%2E%2E/a.ics  /dav/a.ics
//                      /dav/cal/sub/a.ics  /dav/cal/b%2Fa.ics  //other/dav/cal/a.ics -> outside
ListingFiles calendarFilesOfListing(const QList<ListingEntry>& entries, const HostAndPath& folder);

// For a server that does not list its folder: every configuration name as a file that may be
// there, which the GET of its head then confirms or not.
QList<ListedFile> candidateFiles(const QStringList& configurationNames, const HostAndPath& folder);

// The whole address of the file at requestPath (percent-encoded) in folder's server; the port
// only when it is not the scheme's own.
QUrl fileUrl(const HostAndPath& folder, const QString& requestPath);

// A WebDAV getlastmodified value (an HTTP date in GMT: "Sun, 13 Dec 2026 18:21:11 GMT") as
// seconds since 1904-01-01 00:00 local time. A value without a time of day hh:mm:ss gives its day
// at 00:00 local, uncorrected; one without a readable day gives 0 (no date).
double parseLastModified(const QString& text);
