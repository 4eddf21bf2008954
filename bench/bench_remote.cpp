// Ports on the network, behind a real ser2net on loopback.
//
// 1. A rack's inventory: 8 ports behind one ser2net, 7 with no device and 1
//    with a device at 300 baud. "tx8ctl search --all" over the 8 against
//    "tx8ctl search" over the 300-baud port alone: the inventory searches the
//    ports at once, so it should take about as long as its slowest port (a
//    silent one, printed too). Goal: at most 1.2 times.
// 2. One read-channels exchange over RFC 2217 against the same exchange on the
//    local port, at 9600 and at 38400 baud, and against the local floor (wire
//    time and interval time-out). Goal: at most 1.3 times the local port.
// 3. "tx8ctl on 3", the whole process, at 9600 and 38400 baud, through
//    ser2net with nodelay, ser2net's default accepter (no nodelay) and
//    pyserial's RFC 2217 server, against the local port, devices alike, the
//    runs alternated. Goal: at most 1.3 times each.
// 4. A search that finds the device at 1200 baud, its eighth rate, over
//    rfc2217:// and rfc2217+tls:// (ser2net with the client's certificate)
//    and over pyserial's RFC 2217 server, against the same search of a local
//    port: each rate's time-outs are the same, so what a network port adds
//    is its connection, and what each further rate costs on it. A search
//    keeps one connection per port, also where the server never answers the
//    modem lines (ser2net in front of the simulator's pseudo-terminal); the
//    connections each search made are printed beside its time.
//
// Usage: bench_remote [runs] [inventory|search]   (part 1 or part 4 alone)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

#include "DeviceLink.h"
#include "DeviceSearch.h"
#include "DeviceSimulator.h"
#include "RemoteLine.h"
#include "Ser2netFixture.h"
#include "TlsTrust.h"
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

bool keygen(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("gtlssh-keygen"), QStringList{"--force"} + arguments);
    return tool.waitForFinished(60000) && tool.exitCode() == 0;
}

// A home of the bench's own with the client's key and a server key, and
// ser2net asking for the client's certificate; the server trusted. Empty
// when the tools are missing.
QString tlsPortBehind(const QTemporaryDir &home, Net::Ser2net &server, const QString &terminal)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString keys = home.path() + QStringLiteral("/server");
    const QString allowed = home.path() + QStringLiteral("/auth/tx8bench/allowed_certs");
    if (!QDir().mkpath(keys) || !QDir().mkpath(allowed) || !keygen({"--commonname", "tx8bench", "setup"})
        || !keygen({"--keydir", keys, "--commonname", "tx8-bench-ser2net", "serverkey", "ser2net"})
        || !QFile::copy(home.path() + QStringLiteral("/.gtlssh/default.crt"), allowed + QStringLiteral("/client.crt"))
        || !keygen({"rehash", allowed}))
        return QString();
    const Net::Ser2net::TlsFiles files{keys + QStringLiteral("/ser2net.key"), keys + QStringLiteral("/ser2net.crt"),
                                       home.path() + QStringLiteral("/auth")};
    return server.addTls(Net::Ser2net::Kind::Rfc2217, Net::Ser2net::Login::ClientCertificate, files, terminal);
}

bool trust(const QString &url)
{
    const PortNames::PortAddress address = PortNames::addressOf(url);
    RemoteLine line;
    QByteArray pem;
    TlsTrust::Check check;
    QString error;
    return line.fetchServerCertificate(address, &pem, &check)
        && (check.verdict == TlsTrust::Check::Trusted
            || TlsTrust::trustServer(address.network.host, address.network.port, pem, &error).verdict
                == TlsTrust::Check::Trusted);
}

// The search's time on its own link, in ms; -1 when it did not find the
// device at the rate. *connections: how many the link opened.
double timeSearch(const QString &port, qint32 expectedBaud, quint64 *connections)
{
    DeviceLink link;
    QElapsedTimer clock;
    clock.start();
    const DeviceSearch::Result result = DeviceSearch::run(link, QStringList{port}, tvx::LineRates());
    const double ms = clock.nsecsElapsed() / 1e6;
    *connections = link.linesOpened();
    return result.found && result.baud == expectedBaud ? ms : -1;
}

// Part 4.
int benchSearch(QTextStream &out, int runs)
{
    const qint32 baud = 1200;
    auto localDevice = simulator(baud, false);
    auto plainDevice = simulator(baud, false);
    auto tlsDevice = simulator(baud, false);
    auto pyserialDevice = simulator(baud, false);
    Net::PyserialServer pyserial;
    const QString pyserialUrl =
        Net::PyserialServer::available() ? pyserial.start(pyserialDevice->devicePath()) : QString();
    Net::Ser2net server;
    const QString plainUrl = server.add(Net::Ser2net::Kind::Rfc2217, plainDevice->devicePath());
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QString tlsUrl = tlsPortBehind(home, server, tlsDevice->devicePath());
    const QString error = server.start();
    if (!error.isEmpty()) {
        out << error << "\n";
        return 1;
    }
    if (!tlsUrl.isEmpty() && !trust(tlsUrl)) {
        out << "the TLS server cannot be trusted\n";
        return 1;
    }
    struct Side
    {
        const char *name;
        QString port;
        std::vector<double> ms;
        quint64 connections = 0; // of the last search
    };
    std::vector<Side> sides{{"local port", localDevice->devicePath(), {}},
                            {"rfc2217://", plainUrl, {}},
                            {"rfc2217+tls://", tlsUrl, {}},
                            {"rfc2217:// pyserial", pyserialUrl, {}}};
    for (int i = 0; i < std::max(runs, 3); ++i)
        for (Side &side : sides)
            if (!side.port.isEmpty())
                side.ms.push_back(timeSearch(side.port, baud, &side.connections));
    qputenv("HOME", oldHome);
    for (const Side &side : sides)
        if (!side.ms.empty() && *std::min_element(side.ms.begin(), side.ms.end()) < 0) {
            out << "a search failed (" << side.name << ")\n";
            return 1;
        }
    const double localMs = median(sides.front().ms);
    const int attempts = int(tvx::LineRates().indexOf(baud)) + 1;
    out << "search that finds the device at " << baud << " baud (" << attempts << " rates), median of "
        << sides.front().ms.size() << " (ms)\n";
    out << QStringLiteral("  %1 %2\n").arg(QLatin1String(sides.front().name), -20).arg(localMs, 8, 'f', 1);
    for (size_t s = 1; s < sides.size(); ++s) {
        if (sides[s].ms.empty()) {
            out << QStringLiteral("  %1 not measured (tools missing)\n").arg(QLatin1String(sides[s].name), -20);
            continue;
        }
        const double ms = median(sides[s].ms);
        out << QStringLiteral("  %1 %2   x local %3   added per rate %4 ms   connections %5\n")
                   .arg(QLatin1String(sides[s].name), -20)
                   .arg(ms, 8, 'f', 1)
                   .arg(ms / localMs, 6, 'f', 3)
                   .arg((ms - localMs) / attempts, 6, 'f', 1)
                   .arg(sides[s].connections);
    }
    out.flush();
    return 0;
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
    // The rates tx8ctl remembers go to a cache of the bench's own, never the
    // user's.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    if (argc > 2 && QByteArray(argv[2]) == "search")
        return benchSearch(out, runs);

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
    // Both searches start cold: tx8ctl remembers the rate it found a port
    // at, and a search that tries that rate first would measure the memory,
    // not the search.
    const auto cold = [&cache](const QStringList &arguments, int expectedExit) {
        QDir(cache.filePath(QStringLiteral("tx8ctl"))).removeRecursively();
        return timeCtl(arguments, expectedExit);
    };
    // A silent port tries every rate, the last (300 baud) with the longest
    // time-out: the slowest port of the inventory, and its floor.
    std::vector<double> single, silent, inventory;
    for (int i = 0; i < runs; ++i) {
        single.push_back(cold({"--ports", urls.first(), "search"}, 0));
        silent.push_back(cold({"--ports", urls.last(), "search"}, 2));
        inventory.push_back(cold({"--ports", urls.join(','), "search", "--all"}, 0));
    }
    for (const std::vector<double> *times : {&single, &silent, &inventory})
        if (*std::min_element(times->begin(), times->end()) < 0) {
            out << "a search failed\n";
            return 1;
        }
    const double singleMs = median(single);
    const double silentMs = median(silent);
    const double inventoryMs = median(inventory);
    out << "inventory of 8 ports behind one ser2net (7 silent, 1 device at 300 baud), median of " << runs << "\n";
    out << QStringLiteral("  search of the 300-baud port alone  %1 ms\n").arg(singleMs, 8, 'f', 0);
    out << QStringLiteral("  search of a silent port alone      %1 ms\n").arg(silentMs, 8, 'f', 0);
    out << QStringLiteral("  search --all over the 8 ports      %1 ms\n").arg(inventoryMs, 8, 'f', 0);
    out << QStringLiteral("  ratio                              %1 (goal <= 1.2)\n").arg(inventoryMs / singleMs, 8, 'f', 3);
    out << QStringLiteral("  x the silent port alone            %1\n").arg(inventoryMs / silentMs, 8, 'f', 3);
    out.flush();
    if (argc > 2 && QByteArray(argv[2]) == "inventory")
        return 0;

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

    // 3. tx8ctl on 3, the whole process, through the servers users run: ser2net
    // as the README configures it (nodelay), ser2net's default accepter (no
    // nodelay) and pyserial's RFC 2217 server, against the local port; a
    // device of its own for each, so that the runs can alternate.
    for (const qint32 baud : {9600, 38400}) {
        auto localDevice = simulator(baud, false);
        auto nodelayDevice = simulator(baud, false);
        auto defaultDevice = simulator(baud, false);
        auto pyserialDevice = simulator(baud, false);
        Net::Ser2net onServer;
        const QString nodelayUrl = onServer.add(Net::Ser2net::Kind::Rfc2217, nodelayDevice->devicePath());
        onServer.setNodelay(false);
        const QString defaultUrl = onServer.add(Net::Ser2net::Kind::Rfc2217, defaultDevice->devicePath());
        if (!onServer.start().isEmpty())
            return 1;
        Net::PyserialServer pyserial;
        const QString pyserialUrl =
            Net::PyserialServer::available() ? pyserial.start(pyserialDevice->devicePath()) : QString();
        const QString rate = QString::number(baud);
        struct Side
        {
            const char *name;
            QString port;
            std::vector<double> ms;
        };
        std::vector<Side> sides{{"local port", localDevice->devicePath(), {}},
                                {"ser2net, nodelay", nodelayUrl, {}},
                                {"ser2net, default accepter", defaultUrl, {}},
                                {"pyserial RFC 2217 server", pyserialUrl, {}}};
        for (int i = 0; i < std::max(runs, 5) * 4; ++i)
            for (Side &side : sides)
                if (!side.port.isEmpty())
                    side.ms.push_back(timeCtl({"--port", side.port, "--baud", rate, "on", "3"}, 0));
        for (const Side &side : sides)
            if (!side.ms.empty() && *std::min_element(side.ms.begin(), side.ms.end()) < 0) {
                out << "a switch failed (" << side.name << ")\n";
                return 1;
            }
        const double localMs = median(sides.front().ms);
        out << "tx8ctl on 3 at " << baud << " baud, whole process, median of " << sides.front().ms.size()
            << " (ms)\n";
        out << QStringLiteral("  %1 %2\n").arg(QLatin1String(sides.front().name), -28).arg(localMs, 8, 'f', 1);
        for (size_t s = 1; s < sides.size(); ++s) {
            if (sides[s].ms.empty()) {
                out << QStringLiteral("  %1 not measured (no pyserial)\n").arg(QLatin1String(sides[s].name), -28);
                continue;
            }
            const double ms = median(sides[s].ms);
            out << QStringLiteral("  %1 %2   x local %3 (goal <= 1.3)\n")
                       .arg(QLatin1String(sides[s].name), -28)
                       .arg(ms, 8, 'f', 1)
                       .arg(ms / localMs, 6, 'f', 3);
        }
        out.flush();
    }
    return benchSearch(out, runs);
}
