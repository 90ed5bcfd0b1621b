/*
 * Asks a web server at most once a day for the current version and turns the reply into the text
 * that versionInfo() gives. CheckForUpdate() sends the request and returns at once; the reply
 * comes later through replyFinished(), which hands a page to UpdateSocket_PageReceived(). There
 * the version is stored and announced, or the stop mark is saved in the preferences. The date of
 * the last request and the version live in memory, so a new object starts without them.
 */
#include "update/update_check.h"

#include "core/diagnostic_log.h"
#include "core/host_services.h"
#include "core/tick_clock.h"
#include "prefs/preferences.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The version file is a few lines; anything much larger is not it.
constexpr qint64 kMaxReplyBytes = 64 * 1024;
// Ends a request whose server has gone quiet, so that requestFinished() still comes.
constexpr int kTransferTimeoutMs = 60 * 1000;
// Property name by which the readyRead handler tells replyFinished() why the reply was aborted.
const char* const kTooLarge = "dizerudTooLarge";

// Only a web address counts as set: a file or other scheme would not ask the maker at all.
bool isWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http"_L1 || scheme == "https"_L1);
}

} // namespace

// Parts holds references, so what they refer to must outlive this object. In return each request
// sees the current values, even after a dictionary has been replaced.
UpdateCheck::UpdateCheck(const Parts& parts, QObject* parent) : QObject(parent), m_parts(parts) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the whole type to delete it.
UpdateCheck::~UpdateCheck() = default;

QString UpdateCheck::updateAddress() const
{
    const QString address = m_parts.hosting.updateUrl;
    return isWebAddress(address) ? address : QString();
}

QString UpdateCheck::productPageUrl() const
{
    return isWebAddress(m_parts.hosting.productPageUrl) ? m_parts.hosting.productPageUrl
                                                        : QString();
}

bool UpdateCheck::checksOff() const
{
    return updateAddress().isEmpty() || m_parts.prefs.g_preferencesDict->contains(u"no_updates"_s);
}

QString UpdateCheck::queryString(bool hasMember, int configurations, int servers,
                                 int timeZoneOffsetSeconds, std::optional<quint16> systemVersion)
{
    // Four hexadecimal digits, padded with zeros: 0xA gives "000A".
    const QString version =
        systemVersion
            ? QString::number(*systemVersion, 16).toUpper().rightJustified(4, u'0').right(4)
            : u"??"_s;
    return u"?d="_s + (hasMember ? u"m"_s : u"x"_s) + u',' + QString::number(configurations) +
           u',' + QString::number(servers) + u',' + QString::number(timeZoneOffsetSeconds / 60) +
           u',' + version;
}

QString UpdateCheck::versionFromReply(const QString& content)
{
    // The match is lazy and ends at the first "---" after the version: "---The cuurent version of
    // Dizerud is: 4.2---" gives "4.2". The spelling "cuurent" is part of the text looked for, so a
    // change here must go together with the replies.
    static const QRegularExpression marker(u"---The cuurent version of Dizerud is: (.+?)---"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = marker.match(content);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool UpdateCheck::CheckForUpdate()
{
    DiagnosticLog& log = m_parts.log;
    // The stored stop mark ends the check before anything is logged or read; its presence counts,
    // not its value.
    if (m_parts.prefs.g_preferencesDict->contains(u"no_updates"_s))
        return false;
    const QString address = updateAddress();
    if (address.isEmpty()) {
        log.Log(u"Update check off: no update address set."_s);
        return false;
    }
    // A whole date, not the day of the year: a run that lasts into the next year still asks.
    const QDateTime now = m_parts.clock.now();
    // Compares with the last request sent, not the last answer, so a failed request is not
    // repeated on the same day.
    if (g_updateChecked && g_updateChecked->date() == now.date()) {
        log.Log(u"Update check NOT needed."_s);
        return false;
    }
    log.Log(u"Update check needed."_s);

    const DictPtr& calendars = m_parts.calendarsDict;
    const DictPtr& servers = m_parts.serversDict;
    const QString arg = queryString(
        !m_parts.iToolsMember.isEmpty(), calendars ? calendars->size() : 0,
        servers ? servers->size() : 0, m_parts.timeZoneOffset, m_parts.host.systemVersion());
    log.Log(u"arg = "_s + arg);

    QNetworkRequest request{QUrl(address + arg)};
    request.setRawHeader("User-Agent", "Dizerud " DIZERUD_SHORT_VERSION);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Created with the first request and kept for later ones; while checks are off no network
    // object exists.
    if (!m_UpdateSocket)
        m_UpdateSocket = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = m_UpdateSocket->get(request);
    // The network layer stops reading once its buffer is full, so an endless reply is never
    // held; one byte more than the cap tells that the reply is larger than any version file.
    reply->setReadBufferSize(kMaxReplyBytes + 1);
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxReplyBytes) {
            // The mark must be set before abort(), which emits finished() and so leads into
            // replyFinished(), where the mark is looked up.
            reply->setProperty(kTooLarge, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });

    g_updateChecked = now;
    return true;
}

void UpdateCheck::replyFinished(QNetworkReply* reply)
{
    // Deferred, as this runs inside a signal of the reply itself.
    reply->deleteLater();
    // A status exists once the server answered over HTTP, so a 404 page also goes to
    // UpdateSocket_PageReceived(); a refused connection has none and is logged as an error.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->property(kTooLarge).toBool()) {
        m_parts.log.Log(u"*** UpdateSocket: the reply is larger than "_s +
                        QString::number(kMaxReplyBytes) + u" bytes; not read"_s);
    } else if (status.isValid() && reply->error() != QNetworkReply::OperationCanceledError) {
        UpdateSocket_PageReceived(reply->url().toString(), status.toInt(), reply->rawHeaderPairs(),
                                  QString::fromUtf8(reply->read(kMaxReplyBytes)));
    } else {
        // No answer at all: the version stays unknown until a later day's request.
        m_parts.log.Log(u"*** UpdateSocket error: "_s + reply->errorString());
    }
    emit requestFinished();
}

void UpdateCheck::UpdateSocket_PageReceived(const QString& url, int httpStatus,
                                            const QList<QPair<QByteArray, QByteArray>>& headers,
                                            const QString& content)
{
    Q_UNUSED(headers)
    DiagnosticLog& log = m_parts.log;
    log.Log(u"UpdateSocket.PageReceived() event  URL=["_s + url + u'\n' + content.left(300) + u']');
    log.Log(u"  httpStatus = "_s + QString::number(httpStatus));

    // The first five characters decide, in either letter case. The mark is saved at once, so later
    // runs stop asking too. The rest of the reply is still searched for a version.
    if (content.left(5).compare(u"uSTOP"_s, Qt::CaseInsensitive) == 0) {
        m_parts.prefs.g_preferencesDict->set(u"no_updates"_s, 1);
        m_parts.prefs.SyncPreferences();
    }
    const QString version = versionFromReply(content);
    if (!version.isEmpty()) {
        g_currentVersion = version;
        emit versionArrived(version);
    }
}

UpdateCheck::VersionInfo UpdateCheck::versionInfo()
{
    const QString first = u"This is Dizerud version "_s + QStringLiteral(DIZERUD_SHORT_VERSION);
    // The request only starts here. Its answer cannot be in g_currentVersion yet, so a first call
    // goes on to the lines below, and versionArrived() brings the version later.
    if (g_currentVersion.isEmpty())
        CheckForUpdate();
    if (!g_currentVersion.isEmpty())
        return {first + u'\n' + u"The current version is "_s + g_currentVersion, false};
    // Nobody will be asked: saying "checking" with a spinner would wait for ever.
    if (checksOff())
        return {first + u'\n' + u"Update checks are off."_s, false};
    return {first + u'\n' + u"(Checking for current version ...)"_s, true};
}
