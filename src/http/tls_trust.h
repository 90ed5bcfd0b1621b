#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

class PlistDict;
class TickClock;

// Certificate authorities named by SSL_CERT_FILE (one PEM file, possibly a bundle) and
// SSL_CERT_DIR (folders of PEM files, separated by ':'), read once: a private authority is
// trusted the way the system's tools trust it.
const QList<QSslCertificate>& environmentCaCertificates();

// A configuration that verifies the peer against the system's roots, the environment's and
// extra.
QSslConfiguration verifyingConfiguration(const QList<QSslCertificate>& extra = {});

// The certificate the user chose to trust for a server that no authority vouches for (stored
// with the server record, as PEM); null when none.
QSslCertificate trustedCertificate(const PlistDict* serverRecord);
void setTrustedCertificate(PlistDict& serverRecord, const QSslCertificate& certificate);

// A refused handshake goes on only when the server showed exactly the certificate trusted for
// it; a different certificate later is refused again.
inline bool isTrustedPeer(const QSslCertificate& peer, const QSslCertificate& trusted)
{
    return !trusted.isNull() && !peer.isNull() && peer == trusted;
}

// What a server shows for its TLS certificate.
struct PeerCertificate
{
    bool reached = false;  // a handshake got as far as the certificate
    bool verified = false; // an authority vouches for it, for this host name
    QSslCertificate certificate;
    QString problem; // why it is not verified, or why the server could not be reached
};

// Connects to host:port, shakes hands, and answers what it saw; waits at most waitTicks.
PeerCertificate fetchPeerCertificate(const QString& host, quint16 port, TickClock& clock,
                                     qint64 waitTicks);

// Subject, issuer, validity and fingerprint, one per line, for a question to the user.
QString certificateSummary(const QSslCertificate& certificate);
