#pragma once

#include <QByteArray>
#include <QString>

#include "OpenFailure.h"

// The certificates and keys of ports behind TLS, kept where gtlssh keeps
// them, so that a user who already reaches ser2net with gtlssh has nothing
// to set up twice:
//   ~/.gtlssh/server_certs/HOST,PORT.crt  the certificate trusted for that
//                            server, with OpenSSL's hash link beside it (for
//                            gtlssh; we look certificates up by name only);
//   ~/.gtlssh/keycerts/HOST,PORT.{key,crt}, then keycerts/HOST.{key,crt},
//   then ~/.gtlssh/default.{key,crt}: the client's own key and certificate.
// Trust is per server, as ssh's known hosts are: a server is trusted only
// when it shows exactly the certificate stored under its own HOST,PORT. The
// folder is never used as a certificate authority: gtlssh-keygen's
// certificates may sign others, so one trusted server's key would vouch for
// any other server. Nothing here is read from anywhere else, no key is read
// that others could read as well, and no certificate is believed from a
// folder or file that others could have changed.
namespace TlsTrust {

// The folder of trusted server certificates, with its trailing slash.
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

// Why a folder or file of the trusted certificates is not believed.
enum class Unsafe {
    None,
    OthersMayWrite, // its group or everyone may write to it
    OtherOwner,     // another user owns it
    NotPlain,       // a symbolic link (never followed), or not a plain file or folder
};

// What the certificate a server shows is worth.
struct Check
{
    enum Verdict {
        Trusted,     // the one stored for this HOST,PORT, and within its dates
        NotStored,   // nothing is stored for this HOST,PORT
        Changed,     // another certificate is stored for it
        Expired,     // the right one, but its time is over: date
        NotYetValid, // the right one, but not valid yet: date
        Unsafe,      // the folder or file may have been changed by others: path, unsafe
        Unreadable,  // no certificate could be read (the shown one, or the stored file: path)
    };
    Verdict verdict = NotStored;
    QString date; // YYYY-MM-DD, UTC
    QString path;
    TlsTrust::Unsafe unsafe = TlsTrust::Unsafe::None;
};

// Compares the certificate a server shows (PEM) with the one stored for it.
// A shown certificate out of its dates is Expired or NotYetValid whether
// stored or not, since trusting it would not help; a changed one is Changed
// whatever its dates.
Check checkServer(const QString &host, quint16 port, const QByteArray &pem);

// Why a refused check failed the open, in the causes the front ends word;
// *text is the fingerprint, date or path that goes with it.
OpenFailure openFailure(const Check &check, const QByteArray &pem, QString *text);

// Whether a certificate can be trusted at all: only one that is within its
// dates and signed by its own key (as gtlssh-keygen makes them) can pass.
struct Validity
{
    enum Verdict { Storable, Unreadable, Expired, NotYetValid, NotSelfSigned };
    Verdict verdict = Unreadable;
    QString notBefore; // YYYY-MM-DD, UTC
    QString notAfter;
    QString issuer; // NotSelfSigned: who signed it, one line
};
Validity validity(const QByteArray &pem);

// Stores the server's certificate as trusted, as gtlssh does: HOST,PORT.crt
// and its hash link (HASH.0, or the next free number when another
// certificate has the same subject hash). A certificate that replaces the
// port's earlier one takes its links over. Refused (Unsafe, with the path)
// where the folders or the file are not the user's alone; Unreadable with
// *error for a failure of the system. On success path is the file.
Check trustServer(const QString &host, quint16 port, const QByteArray &pem, QString *error);

} // namespace TlsTrust
