// search --all as a rack runs it: every port at once, the results in the
// order named whatever the descriptor limit, and every port let go however
// the whole search is ended. The ports are simulated devices, loopback
// servers of the test's own that accept and stay silent, and loopback ports
// that refuse.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Ser2netFixture.h"
#include "SimFixture.h"

namespace {

// A loopback port of the test's own: refusing, or accepting connections that
// it never serves.
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening) : m_fd(Net::loopbackSocket(listening, &m_port)) {}
    ~LoopbackPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackPort(const LoopbackPort &) = delete;
    LoopbackPort &operator=(const LoopbackPort &) = delete;
    bool ok() const { return m_fd >= 0; }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }
    // Whether the connection a client made here has been closed by it
    // within ms: taken from the backlog, and read to its end.
    bool clientClosedWithin(int ms) const
    {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return false;
        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        while (!closed && clock.elapsed() < ms) {
            pollfd p = {c, POLLIN, 0};
            char buffer[256];
            if (::poll(&p, 1, 50) == 1)
                closed = ::read(c, buffer, sizeof buffer) <= 0;
        }
        ::close(c);
        return closed;
    }

private:
    quint16 m_port = 0;
    int m_fd = -1;
};

// The ports' exits in the document, "PORT EXIT" each, in its order.
QStringList exitsOf(const QJsonObject &doc)
{
    QStringList exits;
    for (const QJsonValue &p : doc.value(QStringLiteral("ports")).toArray())
        exits << QStringLiteral("%1 %2").arg(p[QStringLiteral("port")].toString()).arg(p[QStringLiteral("exit")].toInt());
    return exits;
}

} // namespace

class TestInventory : public QObject
{
    Q_OBJECT

private slots:
    void rightAnswerAtAnyDescriptorLimit_data();
    void rightAnswerAtAnyDescriptorLimit();
    void morePortsThanTheNetworkLibraryTakes();
    void everyPortLetGoWhenTheWholeEnds_data();
    void everyPortLetGoWhenTheWholeEnds();

private:
    struct SearchRun
    {
        bool ended = false; // ended by itself, in time
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // tx8ctl --json search --all over ports at 38400, under the descriptor
    // limits given.
    SearchRun searchAll(const QStringList &ports, rlim_t soft, rlim_t hard) const;

    PrivateRuntimeDir m_runtime;
};

TestInventory::SearchRun TestInventory::searchAll(const QStringList &ports, rlim_t soft, rlim_t hard) const
{
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    ctl.setProcessEnvironment(env);
    ctl.setChildProcessModifier([soft, hard] {
        const rlimit limit = {soft, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    ctl.start(QStringLiteral(TX8CTL_PATH), {QStringLiteral("--json"), QStringLiteral("--baud"),
                                            QStringLiteral("38400"), QStringLiteral("--ports"),
                                            ports.join(QLatin1Char(',')), QStringLiteral("search"),
                                            QStringLiteral("--all")});
    SearchRun run;
    run.ended = ctl.waitForFinished(120000) && ctl.exitStatus() == QProcess::NormalExit;
    if (!run.ended)
        ctl.kill();
    ctl.waitForFinished(10000);
    run.exitCode = run.ended ? ctl.exitCode() : -1;
    run.out = ctl.readAllStandardOutput();
    run.err = ctl.readAllStandardError();
    return run;
}

void TestInventory::rightAnswerAtAnyDescriptorLimit_data()
{
    QTest::addColumn<int>("soft");
    QTest::addColumn<int>("hard");
    // Debian's default soft limit, raised to the hard one as far as needed.
    QTest::newRow("1024 of 4096") << 1024 << 4096;
    // Too few for the pools: searched here, one port at a time.
    QTest::newRow("16") << 16 << 16;
    QTest::newRow("13") << 13 << 13;
    QTest::newRow("10") << 10 << 10;
    // The soft limit alone is low: raised to the hard one.
    QTest::newRow("10 of 4096") << 10 << 4096;
}

void TestInventory::rightAnswerAtAnyDescriptorLimit()
{
    QFETCH(int, soft);
    QFETCH(int, hard);
    rlimit own = {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
    if (rlim_t(hard) > own.rlim_max)
        QSKIP("the hard descriptor limit here is lower than the row's");
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs descriptors of its own (it looks at
    // memory through a pipe): with too few it reports faults that are not.
    if (hard < 16)
        QSKIP("too few descriptors for the sanitizers' own runtime");
#endif

    auto device = startSimulator(16, 38400);
    auto silentDevice = startSimulator(8, 38400);
    silentDevice->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    const LoopbackPort silentServer(true), refused1(false), refused2(false);
    QVERIFY(silentServer.ok() && refused1.ok() && refused2.ok());
    const QString missing = m_runtime.path() + QStringLiteral("/ttyMissing");
    const QStringList ports{refused1.url(), silentDevice->devicePath(), silentServer.url(), device->devicePath(),
                            missing, refused2.url()};

    const SearchRun run = searchAll(ports, rlim_t(soft), rlim_t(hard));
    QVERIFY2(run.ended && run.exitCode == 0, (run.out + run.err).constData());
    const QByteArray &out = run.out;
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    QCOMPARE(exitsOf(doc), (QStringList{refused1.url() + " 3", silentDevice->devicePath() + " 2",
                                        silentServer.url() + " 3", device->devicePath() + " 0", missing + " 3",
                                        refused2.url() + " 3"}));
    const QJsonArray devices = doc.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.at(0)[QStringLiteral("port")].toString(), device->devicePath());
    QCOMPARE(devices.at(0)[QStringLiteral("channels")].toInt(), 16);
    for (const QJsonValue &p : doc.value(QStringLiteral("ports")).toArray())
        QVERIFY2(!p[QStringLiteral("error")].toString().contains(QLatin1String("abnormally")), out.constData());
}

// More network ports than the network library can hold descriptors for at
// once, under a soft limit that would let the system hand out more: the
// search neither crashes nor runs out, and every port has its result.
void TestInventory::morePortsThanTheNetworkLibraryTakes()
{
    rlimit own = {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &own) == 0);
    if (own.rlim_max < 4096)
        QSKIP("the hard descriptor limit here is below 4096");
    auto device = startSimulator(16, 38400);
    // A quarter of them hold their connections for seconds.
    std::vector<std::unique_ptr<LoopbackPort>> servers;
    QStringList ports{device->devicePath()};
    for (int i = 0; i < 1100; ++i) {
        servers.push_back(std::make_unique<LoopbackPort>(i % 4 == 0));
        QVERIFY(servers.back()->ok());
        ports << servers.back()->url();
    }
    const SearchRun run = searchAll(ports, 4096, 4096);
    QVERIFY2(run.ended && run.exitCode == 0, run.err.constData());
    const QByteArray &out = run.out;
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    const QStringList exits = exitsOf(doc);
    QCOMPARE(exits.size(), ports.size());
    QCOMPARE(exits.first(), device->devicePath() + " 0");
    for (qsizetype i = 1; i < ports.size(); ++i)
        QCOMPARE(exits[i], ports[i] + " 3");
    QVERIFY2(!out.contains("open files"), out.constData());
}

void TestInventory::everyPortLetGoWhenTheWholeEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

// The whole search ended while every port is at work: each local port is
// free again at once for the next program (its exclusive hold and lock
// gone), each network connection is closed.
void TestInventory::everyPortLetGoWhenTheWholeEnds()
{
    QFETCH(int, signal);
    std::vector<std::unique_ptr<DeviceSimulator>> silent;
    QStringList ports;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(startSimulator(16, 38400));
        silent.back()->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
        ports << silent.back()->devicePath();
    }
    const LoopbackPort server1(true), server2(true);
    QVERIFY(server1.ok() && server2.ok());
    ports << server1.url() << server2.url();

    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(TX8CTL_PATH),
              {QStringLiteral("--ports"), ports.join(QLatin1Char(',')), QStringLiteral("search"), QStringLiteral("--all")});
    QVERIFY(ctl.waitForStarted());
    // Every local port is being searched (each has had a frame); the silent
    // ones keep their searches busy for seconds.
    for (const auto &sim : silent)
        QTRY_VERIFY_WITH_TIMEOUT(!sim->receivedFrames().isEmpty(), 30000);
    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(30000));
    QCOMPARE(ctl.exitStatus(), QProcess::CrashExit);
    QCOMPARE(ctl.exitCode(), signal);

    for (const auto &sim : silent) {
        // Its worker, told of the end, lets the port go within a moment.
        QTRY_VERIFY_WITH_TIMEOUT(tvx::OpenPort(sim->devicePath(), 38400, 0), 10000);
        tvx::ClosePort();
    }
    QVERIFY(server1.clientClosedWithin(10000));
    QVERIFY(server2.clientClosedWithin(10000));
}

QTEST_GUILESS_MAIN(TestInventory)
#include "tst_inventory.moc"
