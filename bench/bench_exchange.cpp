// Times one read-channels exchange against the simulated device at three
// rates, beside its physical floor and beside the same exchange in pyserial.
//
// Usage: bench_exchange [count]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include "DeviceSimulator.h"
#include "tvx.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What no implementation can beat: the request and the reply on the wire at
// 10 bits a byte, and the interval time-out that must pass before a read may
// decide the reply is complete.
double floorMs(qint32 baud, int requestBytes, int replyBytes)
{
    return (requestBytes + replyBytes) * 10000.0 / baud + (1000 / baud + 5);
}

double peerMedianMs(const QString &device, qint32 baud, int count, QString *error)
{
    QProcess peer;
    // Debian's own interpreter: python3-serial is installed for it.
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(PEER_SCRIPT), device, QString::number(baud), QString::number(count)});
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        *error = QString::fromLocal8Bit(peer.readAllStandardError()).trimmed();
        return 0;
    }
    return peer.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTextStream out(stdout);
    out << "read-channels exchange, 16-channel device, median of " << count << " (ms)\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("baud"), 7)
               .arg(QStringLiteral("floor"), 8)
               .arg(QStringLiteral("tx8"), 8)
               .arg(QStringLiteral("x floor"), 8)
               .arg(QStringLiteral("pyserial"), 9)
               .arg(QStringLiteral("tx8/peer"), 9);

    int status = 0;
    for (qint32 baud : {115200, 38400, 9600}) {
        DeviceSimulator::Options options;
        options.baud = baud;
        DeviceSimulator sim(options);
        QString error;
        if (!sim.start(&error)) {
            out << "simulator: " << error << "\n";
            return 1;
        }
        if (!tvx::OpenPort(sim.devicePath(), baud, 0))
            return 1;
        std::vector<double> times;
        for (int i = 0; i < count + 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            const bool ok = tvx::ReadChannels();
            const double ms = clock.nsecsElapsed() / 1e6;
            if (!ok) {
                out << "exchange failed at " << baud << " baud\n";
                status = 1;
            }
            if (i >= 5)
                times.push_back(ms);
        }
        tvx::ClosePort();

        const double ours = median(times);
        const double floor = floorMs(baud, 4, 6);
        const double peer = peerMedianMs(sim.devicePath(), baud, count, &error);
        out << QStringLiteral("%1 %2 %3 %4 ").arg(baud, 7).arg(floor, 8, 'f', 3).arg(ours, 8, 'f', 3).arg(ours / floor, 8, 'f', 3);
        if (peer > 0)
            out << QStringLiteral("%1 %2\n").arg(peer, 9, 'f', 3).arg(ours / peer, 9, 'f', 3);
        else
            out << "  (peer failed: " << error << ")\n";
        out.flush();
    }
    return status;
}
