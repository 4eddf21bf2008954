#pragma once

#include <QByteArray>
#include <QString>

// The certificates and keys of ports behind TLS, kept where gtlssh keeps
// them, so that a user who already reaches ser2net with gtlssh has nothing
// to set up twice:
//   ~/.gtlssh/server_certs/  the servers' certificates that the user trusts,
//                            HOST,PORT.crt each, with OpenSSL's hash links
//                            (the folder serves as a certificate authority);
//   ~/.gtlssh/keycerts/HOST,PORT.{key,crt}, then keycerts/HOST.{key,crt},
//   then ~/.gtlssh/default.{key,crt}: the client's own key and certificate.
// Nothing here is read from anywhere else, and no key is read that others
// could read as well.
namespace TlsTrust {

// The folder of trusted server certificates, with its trailing slash (the
// network library reads a path so ended as a folder of hashed certificates).
QString serverCertificateFolder();

struct ClientKey
{
    QString keyPath;
    QString certificatePath;
};

enum class KeySearch {
    Found,  // the first pair in the order above
    None,   // no pair at all
    Unsafe, // the first key found may be read by others: not used
};

// The client key and certificate for a server. With Unsafe, *found names
// the key file that was refused.
KeySearch findClientKey(const QString &host, quint16 port, ClientKey *found);

// The name the user logs in with where a port name gives none.
QString loginName();

// The certificate's SHA-256 fingerprint as OpenSSL prints it: upper-case hex
// pairs joined by ':'. Empty for something that is no PEM certificate.
QString fingerprint(const QByteArray &pem);

// The certificate's subject, one line ("CN=..."), for the user to compare.
QString subject(const QByteArray &pem);

// Stores the server's certificate as trusted, as gtlssh does: HOST,PORT.crt
// in the folder above and its hash link (HASH.0, or the next free number
// when another certificate has the same subject hash). A certificate that
// replaces the port's earlier one takes its links over. *storedAs: the file.
bool trustServer(const QString &host, quint16 port, const QByteArray &pem, QString *storedAs, QString *error);

} // namespace TlsTrust
