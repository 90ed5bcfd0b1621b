/*
 * Works out where a server record's URL leads and converts paths between plain and percent-encoded
 * text. GetHostAndPath splits the stored URL and leaves the authority to resolveEndpoint.
 * ConvertToSafe encodes, with fileRequestPath built on it, and ConvertFromSafeURL decodes, also
 * accepting bytes that are not UTF-8. CheckHeaders is separate: it logs a reply's headers and
 * keeps the "Server" value in the server's record.
 */
#include "http/url_helpers.h"

#include "core/diagnostic_log.h"
#include "core/outside_text.h"
#include "plist/plist_value.h"
#include "prefs/preference_keys.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Pads to two digits, so 10 gives "%0A". The code must be a single byte's value, since a larger
// one would give more than two digits.
QString percentByte(uint code)
{
    return u'%' + QString::number(code, 16).toUpper().rightJustified(2, u'0');
}

// Where the connection goes. The authority is parsed by QUrl so that user parts, IPv6 literals
// and international names are handled the standard way; an unusable port leaves port 0.
void resolveEndpoint(const QString& scheme, HostAndPath& result)
{
    result.scheme = scheme.toLower();
    QUrl url;
    url.setScheme(result.scheme);
    url.setAuthority(result.host, QUrl::StrictMode);
    // Strict parsing refuses a malformed authority; hostName and port then keep their initial
    // values, while the scheme is already set.
    if (!url.isValid())
        return;
    // Gives international names in their ASCII form, such as "xn--bcher-kva.example", so
    // hostHeaderValue can convert the name to Latin-1 without loss.
    result.hostName = url.host(QUrl::EncodeUnicode);
    const int port = url.port(result.isSecure() ? 443 : 80);
    if (port > 0 && port <= 65535)
        result.port = static_cast<quint16>(port);
}

// "/" and "?" are not in the set and pass through; fileRequestPath escapes them itself. "%" is in
// it, so text that is already encoded gets encoded twice: "%20" becomes "%2520".
bool isUnsafeInPath(char16_t c)
{
    // 127 is let through: nothing downstream ever objected to it.
    return c < 32 || c > 127 || QStringView(u" <>\"#%{}|\\^~[]'").contains(QChar(c));
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Length of the UTF-8 sequence a lead byte starts. Bytes that are no UTF-8 read as Latin-1:
// files published by earlier versions have such names.
qsizetype wideSequenceLength(uchar lead)
{
    // 0xC0, 0xC1 and anything above 0xF4 never start valid UTF-8. These, continuation bytes and
    // ASCII give 0, which tells the caller to take the byte by itself.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Tries UTF-8 at each position and falls back to Latin-1 for one byte only, then tries again from
// the next. C3 A9 gives "é" by the first way; a lone E9 announces three bytes that are not there
// and gives "é" by the second.
void appendDecodedBytes(const QByteArray& bytes, QString& out)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = wideSequenceLength(static_cast<uchar>(bytes.at(i)));
        if (length > 0 && i + length <= bytes.size()) {
            // Stateless, so that an incomplete sequence is an error at once instead of waiting for
            // more input.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString wide = utf8.decode(QByteArrayView(bytes).sliced(i, length));
            // An empty result counts as a failure too, so no byte vanishes from the name.
            if (!utf8.hasError() && !wide.isEmpty()) {
                out += wide;
                i += length;
                continue;
            }
        }
        out += QChar(char16_t(static_cast<uchar>(bytes.at(i))));
        ++i;
    }
}

} // namespace

HostAndPath GetHostAndPath(const PlistDict& serversDict, const QString& serverName,
                           const QString& accountName)
{
    static const QRegularExpression pattern(u"(https?)://(.*?)(/.*)$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    HostAndPath result;
    const DictPtr record = serversDict.dict(serverName);
    if (!record)
        return result;
    const QRegularExpressionMatch match = pattern.match(record->value(PrefKey::kUrl).toString());
    if (!match.hasMatch())
        return result;
    result.host = match.captured(2);
    // For this server the URL supplies only scheme and host; the path is built from the account,
    // so "me" gives "/me/Sites/.calendars/".
    if (serverName.compare(u".Mac"_s, Qt::CaseInsensitive) == 0)
        result.path = u'/' + accountName + u"/Sites/.calendars/"_s;
    else
        result.path = match.captured(3);
    resolveEndpoint(match.captured(1), result);
    return result;
}

// Encodes plain text for use in a path: "a b" gives "a%20b" and "é" gives "%C3%A9".
QString ConvertToSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            if (isUnsafeInPath(c))
                out += percentByte(c);
            else
                out += QChar(c);
            ++i;
            continue;
        }
        // A whole run at once, so that surrogate pairs are encoded as the one character they are.
        qsizetype end = i + 1;
        while (end < text.size() && text.at(end).unicode() >= 0x80)
            ++end;
        const QByteArray utf8 = QStringView(text).sliced(i, end - i).toUtf8();
        for (const char byte : utf8)
            out += percentByte(static_cast<uchar>(byte));
        i = end;
    }
    return out;
}

QString fileRequestPath(const HostAndPath& folder, const QString& fileName)
{
    QString segment = ConvertToSafe(fileName);
    // Done after ConvertToSafe, which would otherwise escape the new "%" signs as well: "a/b.ics"
    // must give "a%2Fb.ics", not "a%252Fb.ics".
    segment.replace(u'/', u"%2F"_s).replace(u'?', u"%3F"_s);
    return ConvertToSafe(folder.path) + segment;
}

QString ConvertFromSafeURL(const QString& text)
{
    QString out;
    out.reserve(text.size());
    QByteArray escaped; // consecutive escaped bytes, decoded together
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != u'%') {
            // A plain character ends a run of escapes, so the bytes gathered so far are written
            // out first to keep the order. With none gathered this does nothing.
            appendDecodedBytes(escaped, out);
            escaped.clear();
            out += text.at(i);
            ++i;
            continue;
        }
        // The two characters after "%" are always consumed; hex digits count until the first
        // character that is not one.
        uint code = 0;
        // "%4G" therefore gives the byte 4 and swallows the "G".
        bool inNumber = true;
        for (qsizetype k = i + 1; k <= i + 2 && k < text.size(); ++k) {
            const int digit = hexValue(text.at(k));
            inNumber = inNumber && digit >= 0;
            if (inNumber)
                code = code * 16 + static_cast<uint>(digit);
        }
        // At most two digits are counted, so the code fits one byte. It is only gathered here,
        // because a character may span several escapes, as in "%C3%A9".
        escaped += static_cast<char>(code);
        i += 3;
    }
    // Writes out a run of escapes that reaches the end of the text.
    appendDecodedBytes(escaped, out);
    return out;
}

// Escapes just these four characters and leaves blanks and non-ASCII text alone: "a&b c" gives
// "a%26b c". Outside urlMode the text comes back unchanged.
QString TranslateCharacters(const QString& text, bool urlMode)
{
    if (!urlMode)
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'%' || c == u'&' || c == u'?' || c == u'#')
            out += percentByte(c.unicode());
        else
            out += c;
    }
    return out;
}

// Answers true only when a stored "Server" value was replaced or added, so the caller can tell
// that serversDict differs.
bool CheckHeaders(const HttpHeaders* headers, const QString& serverName, PlistDict& serversDict,
                  DiagnosticLog& log)
{
    if (!headers)
        return false;
    log.Log(u"  headers.Count() = "_s + QString::number(headers->size()) + u"  (server: "_s +
            serverName + u')');
    bool changed = false;
    for (qsizetype i = 0; i < headers->size(); ++i) {
        const auto& [name, value] = headers->at(i);
        log.Log(u"    "_s + QString::number(i) + u"= "_s + escapeControls(name) + u": "_s +
                escapeControls(value));
        // With an empty serverName the headers are still logged, but nothing is stored.
        if (name.compare(u"Server"_s, Qt::CaseInsensitive) != 0 || serverName.isEmpty())
            continue;
        const DictPtr record = serversDict.dict(serverName);
        if (!record)
            continue;
        const QString stored = record->value(PrefKey::kServerHeader).toString();
        // A missing key reads as empty text, which would equal an empty header value; contains()
        // tells the two apart. A difference in letter case alone is no change.
        if (record->contains(PrefKey::kServerHeader) &&
            stored.compare(value, Qt::CaseInsensitive) == 0)
            continue;
        record->set(PrefKey::kServerHeader, value);
        changed = true;
    }
    return changed;
}
