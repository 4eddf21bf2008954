// Ports on the network: URL names, and a real ser2net in front of the
// simulator, reached over RFC 2217 and raw TCP, from the device link, from
// tx8ctl and from the window.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CtlRun.h"
#include "DeviceLink.h"
#include "DeviceSearch.h"
#include "Line.h"
#include "LineForPort.h"
#include "PortNames.h"
#include "Ser2netFixture.h"
#include "SimFixture.h"

using namespace tvx;
using Net::Ser2net;

namespace {

// A loopback server of our own that misbehaves: one that takes connections
// and never says a word, one that declines RFC 2217 and greets each
// connection with a line of text, one that drops each connection at its first bytes,
// one that closes each connection as soon as it has taken it, or a relay to
// another port: one that hands the client what the server sends one byte at
// a time, each after a pause, as a slow network in pieces would; one that
// resets the connection when the client's first frame comes; one that
// passes the first reply on and from then on sends only Telnet commands.
class FaultyServer
{
public:
    enum class Kind { Silent, Talker, DropAtFirstBytes, CloseAtOnce, SplittingRelay, ResettingRelay, FloodingRelay };
    // What a flooding relay sends after the first reply.
    enum class Flood { Nop, WillDo, EndlessSubnegotiation };

    FaultyServer(Kind kind, quint16 target = 0, int pauseMs = 0, Flood flood = Flood::Nop)
        : m_kind(kind), m_target(target), m_pauseMs(pauseMs), m_flood(flood)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t length = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 8);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &length);
        m_port = ntohs(a.sin_port);
        if (kind != Kind::Silent) // a silent one leaves connections in the backlog: accepted, never served
            m_thread = std::thread([this] { run(); });
    }
    ~FaultyServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int client : m_held)
            ::close(client);
        ::close(m_listen);
    }
    QString url(const char *scheme) const { return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(m_port); }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    bool waitReadable(int fd, int ms) const
    {
        pollfd p = {fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void run()
    {
        while (!m_stop) {
            if (!waitReadable(m_listen, 50))
                continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            if (m_kind == Kind::CloseAtOnce) {
                ::close(client);
                continue;
            }
            if (m_kind == Kind::Talker) {
                // A Telnet server that declines the COM-PORT option, then a
                // line of text.
                const char greeting[] = "\xFF\xFE\x2CWelcome to the console server\r\n";
                if (::write(client, greeting, sizeof greeting - 1) > 0)
                    m_held.push_back(client); // held open until the test ends
                else
                    ::close(client);
                continue;
            }
            if (m_kind == Kind::DropAtFirstBytes) {
                while (!m_stop && !waitReadable(client, 50)) {
                }
                char buffer[16];
                if (::read(client, buffer, sizeof buffer) < 0) {
                } // what came does not matter: the drop does
                ::close(client);
                continue;
            }
            relay(client);
        }
    }
    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(m_target);
        if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        const char frameStart = char(0xE2);
        bool frameSent = false;
        int replyLeft = -2; // -2: no reply yet, -1: its length byte comes next
        while (!m_stop && !(m_kind == Kind::FloodingRelay && replyLeft == 0)) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            char buffer[512];
            if (p[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (std::memchr(buffer, frameStart, size_t(n))) {
                    frameSent = true;
                    if (m_kind == Kind::ResettingRelay) {
                        const linger reset = {1, 0};
                        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                        break;
                    }
                }
                if (::write(server, buffer, size_t(n)) != n)
                    break;
            }
            if (p[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                // Where the first reply after the client's frame ends.
                for (ssize_t i = 0; i < n && replyLeft != 0; ++i) {
                    if (frameSent && replyLeft == -2 && buffer[i] == frameStart)
                        replyLeft = -1;
                    else if (replyLeft == -1)
                        replyLeft = quint8(buffer[i]);
                    else if (replyLeft > 0)
                        --replyLeft;
                }
                if (m_kind != Kind::SplittingRelay) {
                    if (::write(client, buffer, size_t(n)) != n)
                        break;
                    continue;
                }
                for (ssize_t i = 0; i < n; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
                    if (::write(client, buffer + i, 1) != 1)
                        break;
                }
            }
        }
        ::close(server);
        if (m_kind == Kind::FloodingRelay && replyLeft == 0)
            flood(client);
        ::close(client);
    }
    // Telnet commands as fast as the client takes them, until the test ends
    // or the client goes; what the client sends is read and dropped.
    void flood(int client)
    {
        QByteArray bytes;
        switch (m_flood) {
        case Flood::Nop: bytes = QByteArray::fromHex("FFF1").repeated(1024); break;
        case Flood::WillDo: bytes = QByteArray::fromHex("FFFB03FFFD01").repeated(256); break;
        case Flood::EndlessSubnegotiation: {
            const QByteArray opening = QByteArray::fromHex("FFFA2C65");
            if (::write(client, opening.constData(), size_t(opening.size())) != opening.size())
                return;
            bytes = QByteArray(2048, 'A'); // never the IAC SE that would end it
            break;
        }
        }
        while (!m_stop) {
            pollfd p = {client, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP))
                return;
            char dropped[512];
            if ((p.revents & POLLIN) && ::read(client, dropped, sizeof dropped) <= 0)
                return;
            if ((p.revents & POLLOUT) && ::send(client, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL) < 0
                && errno != EAGAIN)
                return;
        }
    }

    Kind m_kind;
    quint16 m_target;
    int m_pauseMs;
    Flood m_flood;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<int> m_held;
};

// The TCP port of a network port's URL.
quint16 tcpPortOf(const QString &url)
{
    PortNames::RemotePort remote;
    return PortNames::parseRemote(url, &remote) ? remote.port : 0;
}

QList<quint8> commandsOf(const QList<QByteArray> &frames)
{
    QList<quint8> commands;
    for (const QByteArray &f : frames)
        commands << quint8(f.at(2));
    return commands;
}

} // namespace

class TestRemotePorts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portNames_data();
    void portNames();
    void badNamesAreUsageErrors_data();
    void badNamesAreUsageErrors();
    void listAcceptsRemotePorts();

    void searchFindsDeviceAtLaterRate();
    void switchWithReadBack();
    void lineOutlivesTheThreadThatOpenedIt();
    void parametersWriteWithPasswordMasked();
    void rawTcpStatusAndOneRateSearch();
    void replySplitByTheNetwork();
    void replyEndsWithItsFrame_data();
    void replyEndsWithItsFrame();
    void openFailures_data();
    void openFailures();
    void nameThatDoesNotResolve();
    void mappedAddressWorksOrSaysWhy();
    void dropMidExchange();
    void resetOnTheFirstFrameIsLost_data();
    void resetOnTheFirstFrameIsLost();
    void telnetFloodEndsEachExchangeAtItsTimeOut_data();
    void telnetFloodEndsEachExchangeAtItsTimeOut();
    void watchEndsOnSigtermDuringTelnetFlood();
    void inventoryOverHundredsOfRefusedPorts();
    void portInUseIsRefused();
    void windowStartsOnRemotePort();
    void inventoryListsEveryDevice();

private:
    std::unique_ptr<PrivateRuntimeDir> m_runtime;
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<Ser2net> m_server;
    // Starts a simulator at the rate and a ser2net port of the kind in front
    // of it; returns the port's URL.
    QString deviceBehind(Ser2net::Kind kind, qint32 baud, int channels = 16);
};

void TestRemotePorts::init()
{
    m_runtime = std::make_unique<PrivateRuntimeDir>();
}

void TestRemotePorts::cleanup()
{
    ClosePort();
    m_server.reset();
    m_sim.reset();
    m_runtime.reset();
}

QString TestRemotePorts::deviceBehind(Ser2net::Kind kind, qint32 baud, int channels)
{
    if (Ser2net::program().isEmpty())
        return QString();
    m_sim = startSimulator(channels, baud);
    m_server = std::make_unique<Ser2net>();
    const QString url = m_server->add(kind, m_sim->devicePath());
    const QString error = m_server->start();
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return url;
}

#define REQUIRE_SER2NET(url)                                                                  \
    do {                                                                                      \
        if ((url).isEmpty())                                                                  \
            QSKIP("ser2net is not installed (the scripts install it: scripts/common.sh)");    \
    } while (0)

void TestRemotePorts::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("raw");

    QTest::newRow("rfc2217 by address") << "rfc2217://192.168.1.20:4001" << true << "192.168.1.20" << 4001 << false;
    QTest::newRow("socket by name") << "socket://rack-7.example.net:2000" << true << "rack-7.example.net" << 2000 << true;
    QTest::newRow("bracketed IPv6") << "rfc2217://[fe80::1]:65535" << true << "fe80::1" << 65535 << false;
    QTest::newRow("scheme alone") << "rfc2217://" << false << "" << 0 << false;
    QTest::newRow("no port") << "rfc2217://host" << false << "" << 0 << false;
    QTest::newRow("empty port") << "rfc2217://host:" << false << "" << 0 << false;
    QTest::newRow("port 0") << "rfc2217://host:0" << false << "" << 0 << false;
    QTest::newRow("port 70000") << "socket://host:70000" << false << "" << 0 << false;
    QTest::newRow("space in host") << "rfc2217://my host:4000" << false << "" << 0 << false;
    QTest::newRow("space in port") << "rfc2217://host: 4000" << false << "" << 0 << false;
    QTest::newRow("no host") << "socket://:4000" << false << "" << 0 << false;
    QTest::newRow("IPv6 without brackets") << "rfc2217://fe80::1:4000" << false << "" << 0 << false;
    QTest::newRow("IPv6 without a port") << "rfc2217://[::1]" << false << "" << 0 << false;
    QTest::newRow("library syntax in host") << "rfc2217://a,b:4000" << false << "" << 0 << false;
    QTest::newRow("options after the port") << "rfc2217://host:4000?logging=debug" << false << "" << 0 << false;
    QTest::newRow("unknown scheme") << "telnet://host:23" << false << "" << 0 << false;
}

void TestRemotePorts::portNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    PortNames::RemotePort remote;
    QString error;
    QVERIFY(PortNames::isRemote(name));
    QCOMPARE(PortNames::parseRemote(name, &remote, &error), valid);
    QVERIFY(PortNames::devicePath(name).isEmpty()); // never a local path
    // The address that the name is taken apart into once says the same.
    const PortNames::PortAddress address = PortNames::addressOf(name);
    QCOMPARE(address.name, name);
    QVERIFY(address.isRemote());
    QCOMPARE(address.kind == PortNames::PortAddress::Kind::Network, valid);
    if (!valid) {
        QVERIFY(error.contains(name));
        QCOMPARE(address.error, error);
        QVERIFY(!address.hasFixedRate());
        return;
    }
    QTEST(remote.host, "host");
    QTEST(int(remote.port), "port");
    QTEST(remote.kind == PortNames::RemotePort::Kind::RawTcp, "raw");
    QTEST(PortNames::hasFixedRate(name), "raw");
    QTEST(address.network.host, "host");
    QTEST(int(address.network.port), "port");
    QTEST(address.hasFixedRate(), "raw");
}

void TestRemotePorts::badNamesAreUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("says");
    const QByteArray notNetworkPort = "is not a network port";
    QTest::newRow("--port scheme alone") << QStringList{"--port", "rfc2217://", "status"} << notNetworkPort;
    QTest::newRow("--port port 0") << QStringList{"--port", "rfc2217://127.0.0.1:0", "status"} << notNetworkPort;
    QTest::newRow("--port port 70000") << QStringList{"--port", "socket://127.0.0.1:70000", "status"}
                                       << notNetworkPort;
    QTest::newRow("--port spaces") << QStringList{"--port", "rfc2217://local host:4000", "status"} << notNetworkPort;
    QTest::newRow("--ports no port") << QStringList{"--ports", "ttyV0,rfc2217://127.0.0.1", "search"}
                                     << notNetworkPort;
    QTest::newRow("--all with one --port") << QStringList{"--port", "ttyV0", "search", "--all"}
                                           << QByteArray("--all searches the list of ports");
    QTest::newRow("--all on another command") << QStringList{"status", "--all"}
                                              << QByteArray("--all belongs to \"search\"");
}

void TestRemotePorts::badNamesAreUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, says);
    const CtlRun run = runCtl(arguments);
    QVERIFY2(run.exitCode == 64, qPrintable(context(run)));
    QVERIFY2(run.err.contains(says), qPrintable(context(run)));
}

void TestRemotePorts::listAcceptsRemotePorts()
{
    QStringList names;
    QString error;
    QVERIFY2(PortNames::parseList(QStringLiteral(" ttyV0 , rfc2217://[::1]:4001,socket://srv:2001 "), &names, &error),
             qPrintable(error));
    QCOMPARE(names, (QStringList{"ttyV0", "rfc2217://[::1]:4001", "socket://srv:2001"}));
    // The system's own candidates never reach the network.
    for (const QString &name : PortNames::candidates())
        QVERIFY(!PortNames::isRemote(name));
}

void TestRemotePorts::searchFindsDeviceAtLaterRate()
{
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 9600);
    REQUIRE_SER2NET(url);
    const quint64 linesBefore = DefaultLink().linesOpened();
    const DeviceSearch::Result found = DeviceSearch::run(DefaultLink(), {url}, LineRates());
    QVERIFY(found.found);
    QCOMPARE(found.port, url);
    QCOMPARE(found.baud, 9600);
    QCOMPARE(ChannelCount(), 16);
    // Each rate reached the far port before its request did, in order, with
    // the device's character format.
    QCOMPARE(m_sim->receivedLineBauds(), (QList<qint32>{115200, 57600, 38400, 19200, 9600}));
    QCOMPARE(m_sim->lineFormat(), QStringLiteral("8N1"));
    // All of them on one connection, although ser2net never answers the
    // modem lines of a pseudo-terminal.
    QCOMPARE(DefaultLink().linesOpened() - linesBefore, quint64(1));
}

// A line waits on the event loop of the thread that opened it (a search of
// many ports opens each on a thread of its own). The loop lasts as long as
// the line, also when that thread has ended and another goes on with it.
void TestRemotePorts::lineOutlivesTheThreadThatOpenedIt()
{
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(url);
    DeviceLink link;
    bool readThere = false;
    std::thread([&] { readThere = link.open(url, 38400, 0) && link.readChannels() == DeviceLink::Outcome::Done; })
        .join();
    QVERIFY(readThere);
    QCOMPARE(link.readChannels(), DeviceLink::Outcome::Done);
    QCOMPARE(link.channels().count, 16);
    link.close();
}

void TestRemotePorts::switchWithReadBack()
{
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 19200);
    REQUIRE_SER2NET(url);
    const CtlRun run = runCtl({"--json", "--port", url, "--baud", "19200", "on", "3"});
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    const QJsonObject reply = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(reply.value("port").toString(), url);
    QVERIFY2(run.out.contains("\"confirmed\": true"), run.out.constData());
    QVERIFY(m_sim->model().channelState(2));
}

void TestRemotePorts::parametersWriteWithPasswordMasked()
{
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(url);
    QProcess ctl;
    ctl.start(QStringLiteral(TX8CTL_PATH), {"--trace", "--port", url, "--baud", "38400", "params", "set", "--delay",
                                            "99", "--password-file", "-"});
    ctl.write("24681357\n");
    ctl.closeWriteChannel();
    QVERIFY(ctl.waitForFinished(60000));
    const QByteArray err = ctl.readAllStandardError();
    QVERIFY2(ctl.exitCode() == 0, err.constData());
    QCOMPARE(int(m_sim->model().params().SoftTime), 99);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(m_sim->model().params().PassWord), 8),
             QByteArray::fromHex("0204060801030507"));
    // The trace shows the exchanges over the network as on a local port, the
    // password masked.
    QVERIFY2(err.contains("38400 > E2 0D 41 ") && err.contains(" ** ** ** ** ** ** ** ** **"), err.constData());
    QVERIFY2(!err.contains("02 04 06 08 01 03 05 07"), err.constData());
    // The password crossed the network in clear: one line says so.
    QCOMPARE(err.count("warning: the password crosses the network in clear"), 1);
}

void TestRemotePorts::rawTcpStatusAndOneRateSearch()
{
    const QString url = deviceBehind(Ser2net::Kind::RawTcp, 38400);
    REQUIRE_SER2NET(url);
    const CtlRun status = runCtl({"--port", url, "status"});
    QVERIFY2(status.exitCode == 0, qPrintable(context(status)));
    QVERIFY2(status.out.contains("channels: 16"), qPrintable(context(status)));
    // The rate printed is not the line's: the program says so beside it, in
    // the text and in JSON, for one port and for search --all.
    QVERIFY2(status.out.contains("baud: 38400 (raw TCP: only the time-outs are reckoned from it"),
             qPrintable(context(status)));
    const CtlRun json = runCtl({"--json", "--port", url, "status"});
    QVERIFY2(QJsonDocument::fromJson(json.out).object().value("rateFixedByServer").toBool(), qPrintable(context(json)));
    const CtlRun all = runCtl({"--ports", url, "search", "--all"});
    QVERIFY2(all.exitCode == 0, qPrintable(context(all)));
    QVERIFY2(all.out.startsWith((url + "\t38400\tMirvex Tarnix16\t16\t(raw TCP: only the time-outs").toUtf8()),
             qPrintable(context(all)));
    // The server holds the rate: nothing the program does changes it, and a
    // search tries the port once rather than at every rate.
    m_sim->clearReceived();
    const CtlRun search = runCtl({"--ports", url, "search"});
    QVERIFY2(search.exitCode == 0, qPrintable(context(search)));
    QCOMPARE(m_sim->receivedLineBauds(), QList<qint32>{38400});
    m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    m_sim->clearReceived();
    const CtlRun silent = runCtl({"--ports", url, "search"});
    QVERIFY2(silent.exitCode == 2, qPrintable(context(silent)));
    QCOMPARE(m_sim->receivedFrames().size(), 1);
}

// ser2net gathers the bytes of its port for a while before it sends them,
// and a network may deliver them in pieces. A reply that comes byte by byte,
// each piece 20 ms after the last (four times the local interval time-out),
// is still one reply on a network port.
void TestRemotePorts::replySplitByTheNetwork()
{
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(url);
    PortNames::RemotePort behind;
    QVERIFY(PortNames::parseRemote(url, &behind));
    FaultyServer relay(FaultyServer::Kind::SplittingRelay, behind.port, 20);
    MessageLog log;
    QVERIFY2(OpenPort(relay.url("rfc2217"), 38400, 0), qPrintable(log.messages.join('\n') + log.reasons.join('\n')));
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), 16);
}

// A read on a network port ends soon after the bytes make a whole frame,
// and still sees a byte that the device sent right after it, as a local
// port does.
void TestRemotePorts::replyEndsWithItsFrame_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a whole reply") << int(SimFault::None) << true;
    QTest::newRow("a byte after the reply") << int(SimFault::TrailingByte) << false;
    QTest::newRow("a reply one byte short") << int(SimFault::BadLength) << false;
}

void TestRemotePorts::replyEndsWithItsFrame()
{
    QFETCH(int, fault);
    QFETCH(bool, accepted);
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(url);
    QVERIFY(OpenPort(url, 38400, 0));
    m_sim->edit([fault](DeviceModel &m) { m.setFault(SimFault(fault)); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ReadChannels(), accepted);
    // A whole reply does not wait out the network's interval floor (50 ms)
    // after its last byte; the others wait for more until the floor or the
    // total time-out.
    if (accepted)
        QVERIFY2(clock.elapsed() < 50, qPrintable(QString::number(clock.elapsed())));
}

void TestRemotePorts::openFailures_data()
{
    QTest::addColumn<int>("server"); // -1 none, else a FaultyServer::Kind
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("exitCode");

    const QString refused = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Net::freeLoopbackPort());
    QTest::newRow("connection refused") << -1 << refused << int(OpenFailure::Refused) << 3;
    QTest::newRow("server never negotiates") << int(FaultyServer::Kind::Silent) << QStringLiteral("rfc2217")
                                             << int(OpenFailure::NoAnswer) << 3;
    QTest::newRow("server declines RFC 2217") << int(FaultyServer::Kind::Talker) << QStringLiteral("rfc2217")
                                               << int(OpenFailure::NoComPort) << 3;
    // Raw TCP has nothing to negotiate: the line is up and the device silent.
    QTest::newRow("raw server says nothing") << int(FaultyServer::Kind::Silent) << QStringLiteral("socket")
                                             << int(OpenFailure::None) << 2;
}

void TestRemotePorts::openFailures()
{
    QFETCH(int, server);
    QFETCH(QString, url);
    QFETCH(int, failure);
    QFETCH(int, exitCode);
    std::unique_ptr<FaultyServer> faulty;
    if (server >= 0) {
        faulty = std::make_unique<FaultyServer>(FaultyServer::Kind(server));
        url = faulty->url(qPrintable(url));
    }
    const std::unique_ptr<Line> line = LineForPort(PortNames::addressOf(url));
    QCOMPARE(line->open(url), failure == int(OpenFailure::None));
    QCOMPARE(int(line->openFailure()), failure);
    line->close();

    const CtlRun run = runCtl({"--port", url, "--baud", "38400", "status"});
    QVERIFY2(run.exitCode == exitCode, qPrintable(context(run)));
    QVERIFY2(run.err.contains(url.toUtf8()), qPrintable(context(run)));
    if (failure == int(OpenFailure::NoAnswer))
        QVERIFY2(run.err.contains("the server did not answer in time"), qPrintable(context(run)));
    if (failure == int(OpenFailure::NoComPort))
        QVERIFY2(run.err.contains("the server does not answer the serial port settings (RFC 2217)"),
                 qPrintable(context(run)));
}

// A name that does not resolve, asked of no resolver but our own: tx8ctl
// runs in a mount namespace of its own, where the resolver's configuration
// points at loopback (where nothing answers) and the hosts file lacks the
// name, so that the question never leaves the machine.
void TestRemotePorts::nameThatDoesNotResolve()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    const QString hosts = dir.filePath(QStringLiteral("hosts"));
    const QString nsswitch = dir.filePath(QStringLiteral("nsswitch.conf"));
    for (const auto &[path, text] : {std::pair{resolv, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"},
                                     std::pair{hosts, "127.0.0.1 localhost\n::1 localhost\n"},
                                     std::pair{nsswitch, "hosts: files dns\n"}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) > 0);
    }
    // Each of the machine's files is covered only where it exists.
    QString binds;
    for (const QString &file : {resolv, hosts, nsswitch}) {
        const QString target = QStringLiteral("/etc/") + QFileInfo(file).fileName();
        if (QFileInfo::exists(target))
            binds += QStringLiteral("mount --bind '%1' '%2' || exit 99; ").arg(file, target);
    }
    const QString url = QStringLiteral("rfc2217://no-such-host.invalid:4001");
    const QString script = binds + QStringLiteral("exec \"$0\" \"$@\"");
    const QString program = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (program.isEmpty())
        QSKIP("unshare is not installed");
    const QStringList namespaced{"--map-root-user", "--mount", "--propagation", "private", "sh", "-c", script,
                                 TX8CTL_PATH, "--port", url, "--baud", "38400", "status"};
    const CtlRun run = runCtl(namespaced, QProcessEnvironment::systemEnvironment(), program);
    if (run.exitCode == 99 || (run.exitCode != 3 && run.err.contains("unshare")))
        QSKIP("no private mount namespace here");
    QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
    QVERIFY2(run.err.contains("the server's name does not resolve"), qPrintable(context(run)));
}

// An IPv4 address in IPv6's mapped form reaches the same server as the
// IPv4 form; one the system cannot reach says why in the system's words.
void TestRemotePorts::mappedAddressWorksOrSaysWhy()
{
    const QString behind = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(behind);
    const QString mapped = QStringLiteral("rfc2217://[::ffff:127.0.0.1]:%1").arg(tcpPortOf(behind));
    MessageLog log;
    QVERIFY2(OpenPort(mapped, 38400, 0), qPrintable(log.reasons.join('\n')));
    QVERIFY(ReadChannels());
    ClosePort();
    // The mapped form in hex goes out as IPv6, which the library's sockets
    // cannot reach: the system's reason is only in the library's log.
    const QString nowhere = QStringLiteral("rfc2217://[::ffff:7f00:1]:%1").arg(tcpPortOf(behind));
    const std::unique_ptr<Line> line = LineForPort(PortNames::addressOf(nowhere));
    if (line->open(nowhere))
        QSKIP("this system connects there");
    QVERIFY2(!line->openFailureText().endsWith(QLatin1String("see logs")), qPrintable(line->openFailureText()));
}

void TestRemotePorts::dropMidExchange()
{
    // A raw server that drops the connection when the request comes.
    {
        FaultyServer dropping(FaultyServer::Kind::DropAtFirstBytes);
        QVERIFY(OpenPort(dropping.url("socket"), 38400, 0));
        QVERIFY(!ReadChannels());
        QVERIFY(!DefaultLink().lostReason().isEmpty());
        ClosePort();
        const CtlRun run = runCtl({"--port", dropping.url("socket"), "--baud", "38400", "status"});
        QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
        QVERIFY2(run.err.contains("connection to " + dropping.url("socket").toUtf8() + " was lost"),
                 qPrintable(context(run)));
    }
    // Writes to a connection the server has closed fail (the first reaches
    // the far system, which resets the connection; the next is refused by
    // our own); they do not end the program with SIGPIPE.
    {
        FaultyServer closing(FaultyServer::Kind::CloseAtOnce);
        const std::unique_ptr<Line> line = LineForPort(PortNames::addressOf(closing.url("socket")));
        QVERIFY(line->open(closing.url("socket")));
        QTest::qWait(200);
        bool written = true;
        for (int i = 0; i < 5 && written; ++i) {
            written = line->write(QByteArray::fromHex("E2034711"));
            QTest::qWait(20);
        }
        QVERIFY(!written);
        QVERIFY(!line->isOpen() || !line->lostReason().isEmpty());
    }
    // ser2net ends while the read waits for a reply that does not come.
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(url);
    QVERIFY(OpenPort(url, 38400, 0));
    QVERIFY(ReadChannels());
    m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    const qint64 pid = m_server->processId();
    std::thread killer([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid_t(pid), SIGKILL);
    });
    const bool answered = ReadChannels();
    killer.join();
    QVERIFY(!answered);
    // Either the read saw the drop, or the next exchange does: never a hang.
    if (DefaultLink().lostReason().isEmpty())
        QVERIFY(!ReadChannels());
    QVERIFY(!DefaultLink().lostReason().isEmpty());
}

// ser2net turns a second client away while the first holds its port: the
// open fails at once as refused.
void TestRemotePorts::portInUseIsRefused()
{
    if (Ser2net::program().isEmpty())
        QSKIP("ser2net is not installed (the scripts install it: scripts/common.sh)");
    m_sim = startSimulator(16, 38400);
    m_server = std::make_unique<Ser2net>();
    const QString url = m_server->add(Ser2net::Kind::Rfc2217, m_sim->devicePath(), false);
    const QString error = m_server->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(OpenPort(url, 38400, 0));
    const std::unique_ptr<Line> second = LineForPort(PortNames::addressOf(url));
    QVERIFY(!second->open(url));
    QVERIFY2(second->openFailure() == OpenFailure::Refused, qPrintable(second->openFailureText()));
    // The server's line of text comes with the refusal when it reaches us
    // before the connection's set-up ends; then it is what the server said.
    const QString words = second->openFailureText();
    QVERIFY2(words.isEmpty() || words.contains(QLatin1String("in use")), qPrintable(words));
    // tx8ctl is refused, and quotes the server's words when the network
    // library hands them over before the close: ser2net writes its line and
    // closes at once, and which of the two reaches us first is a race. What
    // is quoted is only ever the server's line.
    const CtlRun run = runCtl({"--port", url, "--baud", "38400", "status"});
    QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
    QVERIFY2(run.err.contains("the server refused the connection"), qPrintable(context(run)));
    if (run.err.contains("the server said:"))
        QVERIFY2(run.err.contains("the server said: \"Port already in use\""), qPrintable(context(run)));
    QVERIFY(ReadChannels()); // the first client keeps its port
}

// The window started on a network port makes the same start-up exchanges as
// on a local one: the connection's channel read, the view's record and
// channel reads, and the refresh.
void TestRemotePorts::windowStartsOnRemotePort()
{
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(url);
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QStringLiteral(TX8TEST_PATH), {"--ports", url});
    QVERIFY(window.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return m_sim->receivedFrames().size() >= 4; }, 60000));
    // Quiet for a while: the start-up is over.
    for (qsizetype seen = -1; seen != m_sim->receivedFrames().size();) {
        seen = m_sim->receivedFrames().size();
        QTest::qWait(1000);
    }
    window.terminate();
    window.waitForFinished(10000);
    QCOMPARE(commandsOf(m_sim->receivedFrames()), (QList<quint8>{CmdReadChannels, CmdReadParams, CmdReadChannels,
                                                                 CmdReadChannels}));
    QCOMPARE(m_sim->receivedLineBauds(), (QList<qint32>{38400, 38400, 38400, 38400}));
}

// Two devices behind one server, one on a local port, a port that refuses and
// one that does not exist: search --all lists the three devices, each at its
// own rate, and says what became of every port.
void TestRemotePorts::inventoryListsEveryDevice()
{
    if (Ser2net::program().isEmpty())
        QSKIP("ser2net is not installed (the scripts install it: scripts/common.sh)");
    auto slow = startSimulator(8, 1200);
    auto raw = startSimulator(24, 38400);
    auto local = startSimulator(32, 57600, QStringLiteral("ttyV1"));
    Ser2net server;
    const QString slowUrl = server.add(Ser2net::Kind::Rfc2217, slow->devicePath());
    const QString rawUrl = server.add(Ser2net::Kind::RawTcp, raw->devicePath());
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString refused = QStringLiteral("rfc2217://127.0.0.1:%1").arg(Net::freeLoopbackPort());
    const QStringList ports{slowUrl, refused, QStringLiteral("ttyV1"), QStringLiteral("ttyV3"), rawUrl};

    const CtlRun run = runCtl({"--json", "--ports", ports.join(','), "search", "--all"});
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(doc.value("command").toString(), QStringLiteral("search --all"));
    QStringList devices;
    for (const QJsonValue &d : doc.value("devices").toArray())
        devices << QStringLiteral("%1 %2 %3 %4")
                       .arg(d["port"].toString())
                       .arg(d["baud"].toInt())
                       .arg(d["channels"].toInt())
                       .arg(d["model"].toString());
    QCOMPARE(devices, (QStringList{slowUrl + " 1200 8 Mirvex Tarnix8", "ttyV1 57600 32 Mirvex Tarnix32",
                                   rawUrl + " 38400 24 Mirvex Tarnix24"}));
    // Every port named has its result, in the order named; the missing local
    // one, which is not searched, says why.
    QStringList results;
    for (const QJsonValue &p : doc.value("ports").toArray())
        results << QStringLiteral("%1 %2").arg(p["port"].toString()).arg(p["exit"].toInt());
    QCOMPARE(results, (QStringList{slowUrl + " 0", refused + " 3", "ttyV1 0", "ttyV3 3", rawUrl + " 0"}));
    QCOMPARE(doc.value("ports").toArray().at(3)["error"].toString(),
             QStringLiteral("the port ttyV3 cannot be opened: there is no such port "
                            "(is the adapter plugged in, is the name right?)"));
    // Each port's rates in the search's order, down to the device's.
    QCOMPARE(slow->receivedLineBauds(), (QList<qint32>{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200}));
    QCOMPARE(raw->receivedLineBauds().size(), 1);

    const CtlRun text = runCtl({"--ports", ports.join(','), "search", "--all"});
    QVERIFY2(text.exitCode == 0, qPrintable(context(text)));
    QVERIFY2(text.out.contains(QStringLiteral("ttyV1\t57600\tMirvex Tarnix32\t32\n").toUtf8()), qPrintable(context(text)));
    QVERIFY2(text.err.contains(refused.toUtf8()), qPrintable(context(text)));
}

// A server that resets the connection when the first frame comes: the
// connection was lost (exit 3), whichever option named the port.
void TestRemotePorts::resetOnTheFirstFrameIsLost_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("--port") << "--port";
    QTest::newRow("--ports") << "--ports";
    QTest::newRow("TX8_PORTS") << "TX8_PORTS";
}

void TestRemotePorts::resetOnTheFirstFrameIsLost()
{
    QFETCH(QString, how);
    const QString behind = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(behind);
    FaultyServer resetting(FaultyServer::Kind::ResettingRelay, tcpPortOf(behind));
    const QString url = resetting.url("rfc2217");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList arguments{"--baud", "38400", "status"};
    if (how == QLatin1String("TX8_PORTS"))
        env.insert(QStringLiteral("TX8_PORTS"), url);
    else
        arguments = QStringList{how, url} + arguments;
    const CtlRun run = runCtl(arguments, env);
    QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
    QVERIFY2(run.err.contains("connection to " + url.toUtf8() + " was lost"), qPrintable(context(run)));
}

// A server that answers the first frame and from then on sends only Telnet
// commands: each exchange still ends at its time-out.
void TestRemotePorts::telnetFloodEndsEachExchangeAtItsTimeOut_data()
{
    QTest::addColumn<int>("flood");
    QTest::newRow("IAC NOP") << int(FaultyServer::Flood::Nop);
    QTest::newRow("WILL and DO") << int(FaultyServer::Flood::WillDo);
    QTest::newRow("a subnegotiation that never ends") << int(FaultyServer::Flood::EndlessSubnegotiation);
}

void TestRemotePorts::telnetFloodEndsEachExchangeAtItsTimeOut()
{
    QFETCH(int, flood);
    const QString behind = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(behind);
    FaultyServer flooding(FaultyServer::Kind::FloodingRelay, tcpPortOf(behind), 0, FaultyServer::Flood(flood));
    QVERIFY(OpenPort(flooding.url("rfc2217"), 38400, 0));
    QVERIFY(ReadChannels());
    // The longest read at this rate, and a second for a busy machine.
    const ReadTimeouts t = ReadTimeoutsAt(38400);
    const qint64 boundMs = 100 * t.totalMultiplier + t.totalConstant + 1000;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ReadChannels());
        QVERIFY2(clock.elapsed() < boundMs, qPrintable(QStringLiteral("exchange %1 took %2 ms").arg(i).arg(clock.elapsed())));
    }
}

// watch under the same flood ends soon after SIGTERM.
void TestRemotePorts::watchEndsOnSigtermDuringTelnetFlood()
{
    const QString behind = deviceBehind(Ser2net::Kind::Rfc2217, 38400);
    REQUIRE_SER2NET(behind);
    FaultyServer flooding(FaultyServer::Kind::FloodingRelay, tcpPortOf(behind));
    QProcess watch;
    watch.start(QStringLiteral(TX8CTL_PATH),
                {"--port", flooding.url("rfc2217"), "--baud", "38400", "watch", "--interval", "100"});
    QVERIFY(watch.waitForStarted());
    // The first states come from the reply that went through; the flood
    // follows at once.
    QVERIFY(QTest::qWaitFor([&] { return watch.canReadLine() || watch.state() == QProcess::NotRunning; }, 60000));
    QVERIFY2(watch.state() == QProcess::Running, watch.readAllStandardError().constData());
    QTest::qWait(300);
    QElapsedTimer clock;
    clock.start();
    watch.terminate();
    QVERIFY(watch.waitForFinished(60000));
    const ReadTimeouts t = ReadTimeoutsAt(38400);
    QVERIFY2(clock.elapsed() < 100 * t.totalMultiplier + t.totalConstant + 1500,
             qPrintable(QStringLiteral("watch ended %1 ms after SIGTERM").arg(clock.elapsed())));
}

// search --all over 300 ports that refuse and one local device, with the
// descriptors a login gets by default: the device is listed, exit 0.
void TestRemotePorts::inventoryOverHundredsOfRefusedPorts()
{
    auto local = startSimulator(16, 38400, QStringLiteral("ttyV1"));
    // Bound and not listening: a connection there is refused, and the port
    // stays ours while the test runs.
    std::vector<int> held;
    QStringList ports;
    for (int i = 0; i < 300; ++i) {
        quint16 port = 0;
        const int fd = Net::loopbackSocket(false, &port);
        QVERIFY(fd >= 0);
        held.push_back(fd);
        ports << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    }
    ports.insert(150, QStringLiteral("ttyV1"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TX8_PORTS"), ports.join(','));
    const CtlRun run = runCtl({"-c", "ulimit -n 1024 && exec \"$0\" --json search --all", TX8CTL_PATH}, env,
                              QStringLiteral("/bin/sh"));
    for (const int fd : held)
        ::close(fd);
    QVERIFY2(run.exitCode == 0, qPrintable(context(run).left(4000)));
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    const QJsonArray devices = doc.value("devices").toArray();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first()["port"].toString(), QStringLiteral("ttyV1"));
    const QJsonArray results = doc.value("ports").toArray();
    QCOMPARE(results.size(), 301);
    for (const QJsonValue &r : results) {
        if (r["port"].toString() == QLatin1String("ttyV1"))
            continue;
        QVERIFY2(r["exit"].toInt() == 3 && r["error"].toString().contains("refused"),
                 qPrintable(QJsonDocument(r.toObject()).toJson()));
    }
}

QTEST_GUILESS_MAIN(TestRemotePorts)
#include "tst_remoteports.moc"
