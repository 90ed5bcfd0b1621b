#pragma once

#include <QList>
#include <QString>

#include <utility>

class DiagnosticLog;
class PlistDict;

// A server's URL taken apart for one request. host and path are what the request line, the
// "Host:" header and the log show; scheme, hostName and port are where the connection goes.
struct HostAndPath
{
    QString host;     // the URL's authority as written, a ":port" included
    QString path;     // from the first "/" after the host; the .Mac folder for the .Mac server
    QString scheme;   // "http" or "https" in lower case; empty when the URL was not understood
    QString hostName; // host to connect to: no port, no user part, no IPv6 brackets, IDN as ACE
    quint16 port = 0; // the URL's port, else 443 for https and 80 for http; 0 if unusable

    bool isSecure() const { return scheme == QLatin1String("https"); }
    bool canConnect() const { return !hostName.isEmpty() && port != 0; }
};

// Response headers in the order received: (name, value).
using HttpHeaders = QList<std::pair<QString, QString>>;

// The "URL" of the server record serversDict[serverName] split into host and path. A URL without
// a scheme or without a "/" after the host gives an empty host and path.
HostAndPath GetHostAndPath(const PlistDict& serversDict, const QString& serverName,
                           const QString& accountName);

// Percent-encodes text for a request line. ASCII characters are escaped when they are controls
// or unsafe in a path; every other character becomes the escaped bytes of its UTF-8 form.
// "/", "?", "&", "=", ":", "@", "+", ",", ";" and "`" stay as they are.
//   "/cal/My Cal.ics" -> "/cal/My%20Cal.ics"    "Café" -> "Caf%C3%A9"    "Ω" -> "%CE%A9"
QString ConvertToSafe(const QString& text);

// The request path of the file fileName in folder: the folder's path as ConvertToSafe writes
// it, and the file name as one path segment ("/" and "?" escaped as well), so that no name can
// address another file than its own.
//   ("/dav/my cal/", "a?b.ics") -> "/dav/my%20cal/a%3Fb.ics"
QString fileRequestPath(const HostAndPath& folder, const QString& fileName);

// The inverse of ConvertToSafe for hrefs of a server listing: every "%" and the two characters
// after it give one byte (a short or broken sequence gives what hex digits it has, down to 0);
// escaped UTF-8 sequences become their characters, and every byte that is no part of one the
// character with its code (Latin-1, as earlier versions wrote names).
//   "Caf%C3%A9" -> "Café"    "Caf%E9" -> "Café"    "%CE%A9" -> "Ω"    "a%" -> "a\0"
QString ConvertFromSafeURL(const QString& text);

// Escapes what would cut a "mailto:" body short: "%", "&", "?" and "#" become %25, %26, %3F and
// %23. Without urlMode the text is returned as it is.
QString TranslateCharacters(const QString& text, bool urlMode = true);

// Logs the response headers and remembers the server's "Server" header in its record's
// "ServerHeader". Absent headers (nullptr) are ignored. Returns true when the record changed,
// and the caller then saves the preferences.
[[nodiscard]] bool CheckHeaders(const HttpHeaders* headers, const QString& serverName,
                                PlistDict& serversDict, DiagnosticLog& log);
