// Ports on the network, behind a real ser2net on loopback.
//
// 1. A rack's inventory: 8 ports behind one ser2net, 7 with no device and 1
//    with a device at 300 baud. "tx8ctl search --all" over the 8 against
//    "tx8ctl search" over the 300-baud port alone: the inventory searches the
//    ports at once, so it should take about as long as its slowest port.
//    Goal: at most 1.2 times.
// 2. One read-channels exchange over RFC 2217 against the same exchange on the
//    local port, at 9600 and at 38400 baud, and against the local floor (wire
//    time and interval time-out). Goal: at most 1.3 times the local port.
// 3. "tx8ctl on 3", the whole process, over RFC 2217 against the local port,
//    two devices alike, the runs alternated. Goal: at most 1.3 times.
//
// Usage: bench_remote [runs]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

#include "DeviceSimulator.h"
#include "Ser2netFixture.h"
#include "tvx.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs tx8ctl; the time from start to exit in ms, or -1 when it failed.
double timeCtl(const QStringList &arguments, int expectedExit)
{
    QProcess ctl;
    QElapsedTimer clock;
    clock.start();
    ctl.start(QStringLiteral(TX8CTL_PATH), arguments);
    if (!ctl.waitForFinished(600000) || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != expectedExit) {
        QTextStream(stderr) << "tx8ctl " << arguments.join(' ') << ": exit " << ctl.exitCode() << ": "
                            << ctl.readAllStandardError();
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

std::unique_ptr<DeviceSimulator> simulator(qint32 baud, bool silent)
{
    DeviceSimulator::Options options;
    options.baud = baud;
    auto sim = std::make_unique<DeviceSimulator>(options);
    QString error;
    if (!sim->start(&error))
        qFatal("simulator: %s", qPrintable(error));
    if (silent)
        sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    return sim;
}

// Wire time of the request and the reply at 10 bits a byte, plus the time
// after the last byte that a read must wait before it may end.
double floorMs(qint32 baud, int intervalMs)
{
    return (4 + 6) * 10000.0 / baud + intervalMs;
}

// Times `count` exchanges on an open port (after 3 not timed), into times.
bool timeExchanges(const QString &port, qint32 baud, int count, std::vector<double> *times)
{
    if (!tvx::OpenPort(port, baud, 0))
        return false;
    bool ok = true;
    for (int i = 0; i < count + 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        ok = tvx::ReadChannels() && ok;
        if (i >= 3)
            times->push_back(clock.nsecsElapsed() / 1e6);
    }
    tvx::ClosePort();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTextStream out(stdout);
    if (Net::Ser2net::program().isEmpty()) {
        out << "ser2net is not installed\n";
        return 1;
    }

    // 1. The inventory.
    std::vector<std::unique_ptr<DeviceSimulator>> sims;
    Net::Ser2net server;
    QStringList urls;
    sims.push_back(simulator(300, false));
    urls << server.add(Net::Ser2net::Kind::Rfc2217, sims.back()->devicePath());
    for (int i = 0; i < 7; ++i) {
        sims.push_back(simulator(38400, true));
        urls << server.add(Net::Ser2net::Kind::Rfc2217, sims.back()->devicePath());
    }
    const QString error = server.start();
    if (!error.isEmpty()) {
        out << error << "\n";
        return 1;
    }
    std::vector<double> single, inventory;
    for (int i = 0; i < runs; ++i) {
        single.push_back(timeCtl({"--ports", urls.first(), "search"}, 0));
        inventory.push_back(timeCtl({"--ports", urls.join(','), "search", "--all"}, 0));
    }
    if (*std::min_element(single.begin(), single.end()) < 0 || *std::min_element(inventory.begin(), inventory.end()) < 0) {
        out << "a search failed\n";
        return 1;
    }
    const double singleMs = median(single);
    const double inventoryMs = median(inventory);
    out << "inventory of 8 ports behind one ser2net (7 silent, 1 device at 300 baud), median of " << runs << "\n";
    out << QStringLiteral("  search of the 300-baud port alone  %1 ms\n").arg(singleMs, 8, 'f', 0);
    out << QStringLiteral("  search --all over the 8 ports      %1 ms\n").arg(inventoryMs, 8, 'f', 0);
    out << QStringLiteral("  ratio                              %1 (goal <= 1.2)\n").arg(inventoryMs / singleMs, 8, 'f', 3);
    out.flush();

    // 2. One exchange, at two rates; a device of its own for each side, so
    // that blocks of exchanges can alternate and the machine's load falls on
    // both alike.
    const int rounds = 10, perRound = 10;
    for (const qint32 baud : {9600, 38400}) {
        auto localDevice = simulator(baud, false);
        auto farDevice = simulator(baud, false);
        Net::Ser2net exchangeServer;
        const QString url = exchangeServer.add(Net::Ser2net::Kind::Rfc2217, farDevice->devicePath());
        if (!exchangeServer.start().isEmpty())
            return 1;
        std::vector<double> local, remote;
        bool ok = true;
        for (int r = 0; r < rounds && ok; ++r)
            ok = timeExchanges(localDevice->devicePath(), baud, perRound, &local)
                && timeExchanges(url, baud, perRound, &remote);
        if (!ok) {
            out << "an exchange failed\n";
            return 1;
        }
        const double localFloor = floorMs(baud, 1000 / baud + 5);
        out << "read-channels exchange at " << baud << " baud, median of " << local.size() << " (ms)\n";
        out << QStringLiteral("  local port   %1   local floor %2   x floor %3\n")
                   .arg(median(local), 8, 'f', 3).arg(localFloor, 8, 'f', 3).arg(median(local) / localFloor, 6, 'f', 2);
        out << QStringLiteral("  RFC 2217     %1   x local %2 (goal <= 1.3)\n")
                   .arg(median(remote), 8, 'f', 3).arg(median(remote) / median(local), 6, 'f', 3);
        out.flush();
    }

    // 3. tx8ctl on 3, the whole process; a device of its own for each side,
    // so that the runs can alternate.
    {
        const qint32 baud = 38400;
        auto localDevice = simulator(baud, false);
        auto farDevice = simulator(baud, false);
        Net::Ser2net onServer;
        const QString url = onServer.add(Net::Ser2net::Kind::Rfc2217, farDevice->devicePath());
        if (!onServer.start().isEmpty())
            return 1;
        const QString rate = QString::number(baud);
        std::vector<double> local, remote;
        for (int i = 0; i < std::max(runs, 5) * 4; ++i) {
            local.push_back(timeCtl({"--port", localDevice->devicePath(), "--baud", rate, "on", "3"}, 0));
            remote.push_back(timeCtl({"--port", url, "--baud", rate, "on", "3"}, 0));
        }
        if (*std::min_element(local.begin(), local.end()) < 0 || *std::min_element(remote.begin(), remote.end()) < 0) {
            out << "a switch failed\n";
            return 1;
        }
        out << "tx8ctl on 3 at " << baud << " baud, whole process, median of " << local.size() << " (ms)\n";
        out << QStringLiteral("  local port   %1\n").arg(median(local), 8, 'f', 1);
        out << QStringLiteral("  RFC 2217     %1   x local %2 (goal <= 1.3)\n")
                   .arg(median(remote), 8, 'f', 1).arg(median(remote) / median(local), 6, 'f', 3);
    }
    return 0;
}
