/*
 * Measures CPU time in nanoseconds, for one thread or a whole process, and sets it against
 * wall-clock time over a stretch of event loop.
 */
#include "CpuTime.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTimer>

#include <ctime>
#include <unistd.h>

qint64 threadCpuNs()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

qint64 processCpuNs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name, in parentheses, may hold spaces: count from after it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Counting starts at the state field, so 13 fields are needed; a process that ended before the
    // read leaves too few and gives -1.
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
    // At 100 ticks a second a tick is 10,000,000 ns, so 7 ticks give 70 ms.
    return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

CpuSpent runEventLoop(int ms)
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
