/*
 * Settles which certificates a TLS connection accepts and gathers what a user needs to judge an
 * unknown one. verifyingConfiguration combines the system's roots with those from the environment
 * and the caller, and fetchPeerCertificate uses it for a trial handshake. The user's choice is
 * kept as PEM in the server record through setTrustedCertificate and read back through
 * trustedCertificate. The environment's certificates are the only state held here.
 */
#include "http/tls_trust.h"

#include "core/outside_text.h"
#include "core/tick_clock.h"
#include "http/failure_text.h"
#include "plist/plist_value.h"
#include "prefs/preference_keys.h"

#include <QDir>
#include <QSslSocket>

using namespace Qt::StringLiterals;

namespace {

QList<QSslCertificate> readEnvironmentCaCertificates()
{
    QList<QSslCertificate> certificates;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        certificates += QSslCertificate::fromPath(file, QSsl::Pem);
    const QStringList folders =
        qEnvironmentVariable("SSL_CERT_DIR").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        // Only files directly in the folder are read, in name order; a file without a PEM
        // certificate adds nothing.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Readable, QDir::Name))
            certificates += QSslCertificate::fromPath(dir.filePath(name), QSsl::Pem);
    }
    return certificates;
}

// A name the certificate's owner chose: its values on one line, with no control character that
// could paint over the fingerprint shown below it.
QString oneLine(const QString& displayName)
{
    // Split first, so that a line break between values ends up as a comma: "A", break, "B" reads
    // "A, B".
    QStringList values = displayName.split(u'\n');
    for (QString& value : values)
        value = escapeControls(value);
    return values.join(u", "_s);
}

} // namespace

const QList<QSslCertificate>& environmentCaCertificates()
{
    // Filled on the first call; later changes to the variables or files are not seen until the
    // program restarts.
    static const QList<QSslCertificate> certificates = readEnvironmentCaCertificates();
    return certificates;
}

QSslConfiguration verifyingConfiguration(const QList<QSslCertificate>& extra)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Set explicitly, so that verification does not depend on the process-wide default
    // configuration.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::SecureProtocols);
    const QList<QSslCertificate> more = environmentCaCertificates() + extra;
    if (!more.isEmpty()) {
        // Setting any list ends the on-demand loading of the system's roots, so they are
        // listed too.
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + more);
    }
    return configuration;
}

QSslCertificate trustedCertificate(const PlistDict* serverRecord)
{
    // A null certificate stands for "none" throughout, and isTrustedPeer never matches one. Stored
    // text that is not PEM also ends as null.
    if (!serverRecord)
        return QSslCertificate();
    const QByteArray pem = serverRecord->value(PrefKey::kTrustedCertificate).toString().toLatin1();
    if (pem.isEmpty())
        return QSslCertificate();
    return QSslCertificate(pem, QSsl::Pem);
}

void setTrustedCertificate(PlistDict& serverRecord, const QSslCertificate& certificate)
{
    // Removes the key rather than storing an empty text, so a record without a choice holds no
    // trace of one.
    if (certificate.isNull())
        serverRecord.remove(PrefKey::kTrustedCertificate);
    else
        serverRecord.set(PrefKey::kTrustedCertificate, QString::fromLatin1(certificate.toPem()));
}

// Three handlers fill seen and set finished, which ends the wait.
PeerCertificate fetchPeerCertificate(const QString& host, quint16 port, TickClock& clock,
                                     qint64 waitTicks)
{
    PeerCertificate seen;
    QSslSocket socket;
    socket.setSslConfiguration(verifyingConfiguration());
    bool finished = false;
    QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] {
        seen.reached = true;
        seen.verified = true;
        seen.certificate = socket.peerCertificate();
        finished = true;
    });
    // The errors are noted but not ignored, so the handshake then fails and verified stays false.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError>& errors) {
        seen.reached = true;
        seen.certificate = socket.peerCertificate();
        QStringList texts;
        for (const QSslError& error : errors)
            texts.append(error.errorString());
        seen.problem = texts.join(u"; "_s);
        finished = true;
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [&] {
        // A refused certificate raises this signal too, after sslErrors; the test keeps the
        // specific reasons from being replaced by the general handshake message.
        if (!seen.reached)
            seen.problem = socket.errorString();
        finished = true;
    });
    socket.connectToHostEncrypted(host, port);
    // The deadline is an absolute tick count. Running out of time replaces any earlier problem
    // text.
    if (waitUntil(clock, clock.ticks() + waitTicks, [&finished] { return finished; }) !=
        WaitOutcome::Done)
        seen.problem = u"no answer in time"_s;
    // Closes the connection while the variables the handlers write to still exist: finished is
    // declared after socket, so it is destroyed before it.
    socket.abort();
    return seen;
}

QString certificateSummary(const QSslCertificate& certificate)
{
    return u"Issued to: "_s + oneLine(certificate.subjectDisplayName()) + u"\nIssued by: "_s +
           oneLine(certificate.issuerDisplayName()) + u"\nValid: "_s +
           certificate.effectiveDate().toString(Qt::ISODate) + u" to "_s +
           certificate.expiryDate().toString(Qt::ISODate) + u"\nSHA-256: "_s +
           certificateFingerprint(certificate);
}
