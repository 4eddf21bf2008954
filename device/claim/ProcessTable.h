#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// What the processes of this machine show of the terminals they use, as
// /proc tells it: each process's controlling terminal (PID/stat), and the
// devices in its file tables (PID/fd and PID/fdinfo, and PID/task/TID/... for
// a thread with a table of its own or a first thread that has ended). It only
// reads; what counts as "in use" for a port is TerminalGuard's to say.
//
// The folder is a parameter, so that the reader can be tried on a tree laid
// out as /proc is. Only the real /proc is asked of the kernel as well (each
// process's session, whether two threads share a file table), which spares
// most of the reading on a busy machine and changes no answer.
class ProcessTable
{
public:
    explicit ProcessTable(const QString &root = QStringLiteral("/proc"));

    // True when device is the controlling terminal of any process.
    bool controls(dev_t device) const;
    // True when another process holds the device open in any of its file
    // tables. This process is passed over, and so is one that holds the
    // master side of the same pseudo-terminal as well: that is its device end
    // (a simulator, a socat bridge), not a user of it.
    bool holdsOpen(dev_t device) const;
    // The two in one pass, which ends at the first user found.
    bool uses(dev_t device) const;

    // True when device is one of the consoles the kernel writes its messages
    // to (ROOT/consoles).
    bool isConsole(dev_t device) const;

    // The process whose own descriptors are not a use (by default this one).
    void setSelf(long pid) { m_self = pid; }

private:
    bool anyProcessUses(dev_t device, int looks) const;

    QByteArray m_root;
    bool m_live;
    long m_self;
};
