#pragma once

// tx8ctl's exit codes: what scripts rely on, documented in the README and the
// manual page. Never renumber.
namespace ExitCodes {
enum : int {
    Done = 0,
    DeviceError = 1, // the device answered with an error, or a read-back differs
    NoDevice = 2,    // no device, or it stopped answering
    CannotOpen = 3,  // the port cannot be opened
    NoDiscovery = 4, // ports on the network cannot be looked for: no mDNS service (avahi-daemon)
    // The command succeeded, but what it printed could not all be written to
    // standard output (a full disk, a closed descriptor): sysexits' EX_IOERR.
    OutputFailed = 74,
    Usage = 64,      // bad command line; nothing was sent
};
}
