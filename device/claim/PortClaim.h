#pragma once

#include <QString>

#include <memory>

class QSerialPort;

// A claim on a local serial port, taken in one call and given up by its
// destructor. Other programs keep out of a port in several ways, and each
// alone misses some of them, so the claim takes them all, in this order,
// before a byte is sent or a line setting changed:
//   1. no session or other program uses the terminal (TerminalGuard: even an
//      open raises the modem lines);
//   2. no live holder's lock file is there, in any usual form; those whose
//      holders are gone are cleared (PortLock: Qt would take a live minicom's
//      lock for stale and delete it);
//   3. the hold: a descriptor of our own with flock(), refused when the port
//      is exclusive to another program or flock()ed by one;
//   4. Qt's open of the port: its own lock file and TIOCEXCL; and what was
//      opened is checked to be a terminal still (a link swapped in between);
//   5. the release at a termination signal (PortRelease), for a program that
//      is killed while it holds the port.
// The destructor undoes them in the reverse order: the port is never open
// without its locks.
class PortClaim
{
public:
    // Why a claim was not taken.
    enum class Refusal {
        None,
        Missing,      // no terminal device there (any more)
        Held,         // another program or a session uses or holds the port
        NoPermission, // the user may not open it
        Other,        // the system's words say why
    };

    // Claims the terminal at path (the device, links followed) and opens port
    // on it for reading and writing. Null with the refusal (and for Other the
    // system's words in text) when it cannot be claimed; then nothing is left
    // open and port is closed.
    static std::unique_ptr<PortClaim> take(const QString &path, QSerialPort &port, Refusal *refusal,
                                           QString *text = nullptr);
    ~PortClaim();
    PortClaim(const PortClaim &) = delete;
    PortClaim &operator=(const PortClaim &) = delete;

private:
    PortClaim(QSerialPort &port, int holdFd);

    QSerialPort &m_port;
    int m_holdFd; // carries the flock(); -1 where the system has none
};
