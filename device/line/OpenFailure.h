#pragma once

// Why a port did not open. A line sets it when its open fails, and the
// device link passes it on unchanged in its OpenError, so that every front
// end words the same causes.
enum class OpenFailure {
    None,         // it did not fail
    NoName,       // no port name was given
    Missing,      // no such port: the name leads to no character device
    Held,         // another program holds the port
    NoPermission, // the user may not open the port
    NoHost,       // a network port whose server name does not resolve
    Refused,      // a network port whose server refused the connection or turned us away
    NoAnswer,     // a network port whose server did not answer or never completed the set-up
    NoComPort,    // a network port whose server took the connection but declines the serial port
                  // settings (RFC 2217): a plain Telnet or other service there
    Untrusted,    // a port behind TLS whose server's certificate is not trusted; the text is its
                  // SHA-256 fingerprint
    CertRejected, // a port behind TLS whose server did not accept the client's certificate
    NoClientKey,  // the server wants a client certificate (certauth always does), and there is no
                  // key in ~/.gtlssh
    KeyUnsafe,    // the client's key may be read by others; the text is its path
    GivenUp,      // the wait for the server was given up (see Line::setPatience)
    Other,        // anything else; the text has the system's words
};
