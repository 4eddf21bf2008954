// Resident memory while the port is open and idle on a line that carries
// bytes nobody asked for, and an exchange right after the flood.
//
// Usage: bench_flood [seconds] [bytes-per-second]
//   defaults: 60 s at 11520 bytes/s (a line at 115200 baud that never pauses)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>

#include "DeviceSimulator.h"
#include "tvx.h"

namespace {

qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

// Lets the event loop run, as the idle program's would, for ms milliseconds.
void idle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir runtime(QStringLiteral("/tmp/tx8bench-XXXXXX"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;
    const int rate = argc > 2 ? qMax(1, atoi(argv[2])) : 11520;
    QTextStream out(stdout);

    DeviceSimulator::Options options;
    options.baud = 115200;
    DeviceSimulator sim(options);
    if (!sim.start() || !tvx::OpenPort(sim.devicePath(), options.baud, 0) || !tvx::ReadChannels()) {
        out << "bench_flood: the simulated device did not answer" << Qt::endl;
        return 1;
    }
    idle(500);
    const qint64 before = residentKiB();
    out << QStringLiteral("flood of %1 bytes/s for %2 s on an open, idle port\n").arg(rate).arg(seconds);
    out << QStringLiteral("%1 s: %2 KiB resident\n").arg(0, 3).arg(before);
    sim.setChatter(rate);
    for (int s = 1; s <= seconds; ++s) {
        idle(1000);
        if (s % 10 == 0 || s == seconds)
            out << QStringLiteral("%1 s: %2 KiB resident\n").arg(s, 3).arg(residentKiB()) << Qt::flush;
    }
    const qint64 after = residentKiB();
    sim.setChatter(0);
    idle(300);
    const bool answered = tvx::ReadChannels();
    out << QStringLiteral("growth: %1 KiB (goal: under 1024 KiB); exchange after the flood: %2\n")
               .arg(after - before).arg(answered ? QStringLiteral("answered") : QStringLiteral("FAILED"));
    tvx::ClosePort();
    return answered ? 0 : 1;
}
