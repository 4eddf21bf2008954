#pragma once

#include <QString>

#include "OpenFailure.h"
#include "PortNames.h"
#include "TlsTrust.h"

// What a connection to a network port is made of, and what its failures
// mean, worked out from the port's name and the facts given: nothing here
// looks at files, the network or the library's state, so each rule can be
// checked on its own. The line gathers the facts, and acts on the answers.
namespace ConnectionPlan {

// The user's trust and keys for the port's server, as TlsTrust found them.
struct Credentials
{
    TlsTrust::KeySearch keySearch = TlsTrust::KeySearch::None;
    TlsTrust::ClientKey key; // the pair found (or refused, when Unsafe)
    QString loginName;       // the user's own, for a certauth port that names none
};

struct Plan
{
    // The library's description of the layers, top first.
    QString stack;
    // How many layers lie above the TLS one; -1 without TLS.
    int tlsDepth = -1;
    // Whether a client key and certificate go with the connection.
    bool offersCertificate = false;
    // Why no connection may be tried at all (a key that is missing or
    // unsafe, a path or name the library cannot take); None otherwise.
    OpenFailure failure = OpenFailure::None;
    QString failureText;
    bool ok() const { return failure == OpenFailure::None; }
};

// The connection that serves the port.
Plan forPort(const PortNames::RemotePort &port, const Credentials &credentials);
// TLS alone, only as far as the server's certificate (to decide whether to
// trust it).
Plan forCertificate(const PortNames::RemotePort &port);

// The address to connect to. The library's IPv6 sockets take IPv6 alone, so
// an IPv4 address written in IPv6's mapped form (::ffff:192.0.2.1) is
// reached by its IPv4 form, as the system would reach it.
QString connectHost(const QString &host);

// What the line knows when a connection fails.
struct FailureFacts
{
    int error = 0;                 // the library's error code
    bool connectionMade = true;    // whether the library made a connection at all
    bool tls = false;              // whether the port is behind TLS
    bool certificateSeen = false;  // whether the server showed its certificate
    bool serverTrusted = false;    // and whether it was trusted
    OpenFailure untrustedCause = OpenFailure::Untrusted; // why not, when it was not
    QString untrustedText;         // with its fingerprint, date or path (see OpenFailure)
    bool dropped = false;          // the connection ended while it was being set up
    bool offersCertificate = false;
    QString serverWords;           // a line of text the server sent before it closed
    QString errorText;             // the library's words for the error
    QString libraryLog;            // what the library logged meanwhile
};

struct Failure
{
    OpenFailure failure = OpenFailure::Other;
    QString text;
};

// Why the connection could not be opened.
Failure openFailure(const FailureFacts &facts);
// Why the server's answer to the first question about its serial port
// (RFC 2217) failed: a server that does not answer it (NoAnswer), or
// declines the option (NoComPort), is no serial port server we can use.
Failure serialPortFailure(const FailureFacts &facts);

// What the line knows when an open connection stops working.
struct LostFacts
{
    int error = 0;
    bool tls = false;
    bool rawTcp = false;
    bool everReceived = false; // whether the server has sent any byte on it
    bool offersCertificate = false;
    QString errorText;
};

// Why the connection stopped working, in English.
QString lostReason(const LostFacts &facts);

} // namespace ConnectionPlan
