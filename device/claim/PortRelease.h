#pragma once

#include <QString>

// Lets a program that is ended by a signal leave the port as it found it. A
// port that the device link opened carries two marks that outlive a killed
// process: the lock file in the lock folder (the next run would have to judge
// it), and on a pseudo-terminal whose other side lives on, the exclusive flag
// (the next open is refused). The open port is registered here; a program
// without an event loop to end through (tx8ctl) has the termination signals
// remove both marks before the signal takes its usual course.
namespace PortRelease {

// The port that is open now: its descriptor and the lock file that names
// this process (empty for none). Replaces any port registered before.
void portOpened(int portFd, const QString &lockFile);
// The port with this descriptor is closed (or about to be).
void portClosed(int portFd);

// From now on SIGTERM, SIGINT, SIGHUP and SIGPIPE release the registered
// port, then end the program as they would have (the parent sees the signal).
void releaseOnTerminationSignals();

} // namespace PortRelease
