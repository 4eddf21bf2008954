#pragma once

// CPU time spent, for tests that tell a program that waits from one that
// spins: a thread of this process, or another process by its id.

#include <QString>
#include <QtGlobal>

qint64 threadCpuNs();

// User and system time of a process, from /proc; -1 once it is gone.
qint64 processCpuNs(qint64 pid);

// CPU time against the wall-clock time it was spent in.
struct CpuSpent
{
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
    // Far below a busy core: one that spins gets a whole core, or on a busy
    // machine what share of one it is given, never a tenth; slackNs covers
    // the work done and, for another process, the clock ticks it is counted in.
    bool farBelowACore(qint64 slackNs) const { return cpuNs < wallNs / 10 + slackNs; }
    QString text() const
    {
        return QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuNs / 1000000).arg(wallNs / 1000000);
    }
};

// Runs this thread's event loop for ms, as a program waiting for its user.
CpuSpent runEventLoop(int ms);
