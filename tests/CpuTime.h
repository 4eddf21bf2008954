#pragma once

// CPU time spent, for tests that tell a program that waits from one that
// spins: a thread of this process, or another process by its id.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>

#include <ctime>
#include <unistd.h>

inline qint64 threadCpuNs()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// User and system time of a process, from /proc; -1 once it is gone.
inline qint64 processCpuNs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name, in parentheses, may hold spaces: count from after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
    return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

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
inline CpuSpent runEventLoop(int ms)
{
    CpuSpent spent;
    const qint64 before = threadCpuNs();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    spent.cpuNs = threadCpuNs() - before;
    spent.wallNs = wall.nsecsElapsed();
    return spent;
}
