#pragma once

#include "PortNames.h"

// Why a port did not open. A line sets it when its open fails, and the
// device link passes it on unchanged in its OpenError, so that every front
// end words the same causes.
enum class OpenFailure {
    None,         // it did not fail
    NoName,       // no port name was given
    Missing,      // no such port: the name leads to no character device
    NotSerial,    // the name leads to something that is no terminal device (a file,
                  // /dev/null); the text is its path
    RuntimeDirOpen, // a virtual port, and the runtime folder it lives in may be entered by
                    // others, so it is not used; the text is the folder
    RuntimeDirForeign, // the same, the folder belonging to another user
    Held,         // another program holds the port
    NoPermission, // the user may not open the port
    NoHost,       // a network port whose server name does not resolve
    Refused,      // a network port whose server refused the connection or turned us away
    NoAnswer,     // a network port whose server did not answer or never completed the set-up
    NoComPort,    // a network port whose server took the connection but declines the serial port
                  // settings (RFC 2217): a plain Telnet or other service there
    Untrusted,    // a port behind TLS whose server's certificate is not trusted; the text is its
                  // SHA-256 fingerprint
    CertChanged,  // a port behind TLS whose server shows another certificate than the one trusted
                  // for it; the text is the shown one's fingerprint
    CertExpired,  // the server's certificate has expired; the text is the date (YYYY-MM-DD)
    CertNotYetValid, // the server's certificate is not valid yet; the text is the date it begins
    TrustWritable, // the folder or file of the trusted certificates may be written by others; the
                   // text is its path
    TrustForeign, // it belongs to another user; the text is its path
    TrustNotPlain, // it is a symbolic link (never followed), or not a plain file or folder; the
                   // text is its path
    CertRejected, // a port behind TLS whose server did not accept the client's certificate
    NoClientKey,  // the server wants a client certificate (certauth always does), and there is no
                  // key in ~/.gtlssh
    KeyUnsafe,    // the client's key may be read by others; the text is its path
    TlsMissing,   // the TLS module of the network library cannot be loaded
    NetworkMissing, // the network library cannot be loaded
    GivenUp,      // the wait for the server was given up (see Line::setPatience)
    Other,        // anything else; the text has the system's words
};

// Why a local name led to no device, as the failure of its open.
inline OpenFailure openFailureOf(PortNames::NoDevice why)
{
    switch (why) {
    case PortNames::NoDevice::NotSerial: return OpenFailure::NotSerial;
    case PortNames::NoDevice::RuntimeDirOpen: return OpenFailure::RuntimeDirOpen;
    case PortNames::NoDevice::RuntimeDirForeign: return OpenFailure::RuntimeDirForeign;
    case PortNames::NoDevice::Missing: break;
    }
    return OpenFailure::Missing;
}
