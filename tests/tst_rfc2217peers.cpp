// RFC 2217 servers other than ser2net's usual set-up, in front of the
// simulator: pyserial's server, which offers the COM-PORT option itself, and
// a Telnet server without the option, which no serial port client can use.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "CtlRun.h"
#include "DeviceSearch.h"
#include "DeviceSimulator.h"
#include "Line.h"
#include "LineForPort.h"
#include "Ser2netFixture.h"
#include "SimFixture.h"
#include "tvx.h"

class TestRfc2217Peers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pyserialServerRunsEveryCommand_data();
    void pyserialServerRunsEveryCommand();
    void pyserialServerSearchFindsTheRate_data();
    void pyserialServerSearchFindsTheRate();
    void bytesFFCrossBothWays();
    void plainTelnetServerIsNamedAsSuch();

private:
    // A simulator at the rate behind pyserial's server; the server's URL.
    QString behindPyserial(qint32 baud, const Net::PyserialServer::Options &options = {});

    std::unique_ptr<PrivateRuntimeDir> m_runtime;
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<Net::PyserialServer> m_pyserial;
    std::unique_ptr<Net::Ser2net> m_ser2net;
};

void TestRfc2217Peers::init()
{
    m_runtime = std::make_unique<PrivateRuntimeDir>();
}

void TestRfc2217Peers::cleanup()
{
    tvx::ClosePort();
    m_pyserial.reset();
    m_ser2net.reset();
    m_sim.reset();
    m_runtime.reset();
}

QString TestRfc2217Peers::behindPyserial(qint32 baud, const Net::PyserialServer::Options &options)
{
    if (!Net::PyserialServer::available())
        return QString();
    m_sim = startSimulator(16, baud);
    m_pyserial = std::make_unique<Net::PyserialServer>();
    QString error;
    const QString url = m_pyserial->start(m_sim->devicePath(), options, &error);
    if (url.isEmpty())
        qFatal("%s", qPrintable(error));
    return url;
}

#define REQUIRE(url, what)                                                                    \
    do {                                                                                      \
        if ((url).isEmpty())                                                                  \
            QSKIP(what " is not installed (the scripts install it: scripts/common.sh)");      \
    } while (0)

void TestRfc2217Peers::pyserialServerRunsEveryCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("channelOn"); // the channel index on after the run, -1 none

    QTest::newRow("status") << QStringList{"status"} << QByteArray() << -1;
    QTest::newRow("on") << QStringList{"on", "3"} << QByteArray() << 2;
    QTest::newRow("set") << QStringList{"set", "5=on", "1=off"} << QByteArray() << 4;
    QTest::newRow("params") << QStringList{"params"} << QByteArray() << -1;
    QTest::newRow("params set") << QStringList{"params", "set", "--delay", "20", "--password-file", "-"}
                                << QByteArray("13572468\n") << -1;
}

void TestRfc2217Peers::pyserialServerRunsEveryCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, channelOn);
    const QString url = behindPyserial(19200);
    REQUIRE(url, "pyserial (python3-serial)");
    const CtlRun run = runCtl(QStringList{"--port", url, "--baud", "19200"} + arguments, input);
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    if (channelOn >= 0)
        QVERIFY(m_sim->model().channelState(channelOn));
    if (!input.isEmpty()) {
        QCOMPARE(int(m_sim->model().params().SoftTime), 20);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(m_sim->model().params().PassWord), 8),
                 QByteArray::fromHex("0103050702040608"));
    }
}

void TestRfc2217Peers::pyserialServerSearchFindsTheRate_data()
{
    QTest::addColumn<bool>("silentModemLines");
    QTest::addColumn<bool>("signature");
    QTest::addColumn<int>("connections");

    // Five rates, down to the device's 9600.
    QTest::newRow("answers the modem lines") << false << false << 1;
    // As ser2net in front of a port whose driver ignores them: its answers
    // to the signature clear the requests it leaves unanswered.
    QTest::newRow("silent modem lines, answers the signature") << true << true << 1;
    // Nothing clears those requests: each rate on a connection of its own.
    QTest::newRow("silent modem lines, no signature") << true << false << 5;
}

void TestRfc2217Peers::pyserialServerSearchFindsTheRate()
{
    QFETCH(bool, silentModemLines);
    QFETCH(bool, signature);
    QFETCH(int, connections);
    Net::PyserialServer::Options options;
    options.silentModemLines = silentModemLines;
    options.signature = signature;
    const QString url = behindPyserial(9600, options);
    REQUIRE(url, "pyserial (python3-serial)");
    const DeviceSearch::Result found = DeviceSearch::run(tvx::DefaultLink(), {url}, tvx::LineRates());
    QVERIFY(found.found);
    QCOMPARE(found.baud, 9600);
    QCOMPARE(tvx::ChannelCount(), 16);
    // Each rate reached the far port before its request did, none refused.
    QCOMPARE(m_sim->receivedLineBauds(), (QList<qint32>{115200, 57600, 38400, 19200, 9600}));
    QCOMPARE(m_pyserial->connections(), connections);
}

// 0xFF is Telnet's escape: a delay of 255 ms puts it into the record written,
// and into the record read back, and both must cross unchanged.
void TestRfc2217Peers::bytesFFCrossBothWays()
{
    const QString url = behindPyserial(38400);
    REQUIRE(url, "pyserial (python3-serial)");
    const CtlRun set = runCtl({"--port", url, "--baud", "38400", "params", "set", "--delay", "255", "--password-file",
                               "-"},
                              QByteArray("99999999\n"));
    QVERIFY2(set.exitCode == 0, qPrintable(context(set)));
    QCOMPARE(int(m_sim->model().params().SoftTime), 255);
    const QList<QByteArray> frames = m_sim->receivedFrames();
    QVERIFY(std::any_of(frames.begin(), frames.end(),
                        [](const QByteArray &f) { return f.size() > 3 && quint8(f[2]) == 0x41 && f.contains('\xff'); }));

    const CtlRun read = runCtl({"--json", "--port", url, "--baud", "38400", "params"});
    QVERIFY2(read.exitCode == 0, qPrintable(context(read)));
    const QJsonObject params = QJsonDocument::fromJson(read.out).object().value("params").toObject();
    QCOMPARE(params.value("delay").toInt(), 255);
}

// ser2net's telnet accepter without rfc2217 declines the option at once: the
// user is told that the port speaks no serial port settings, not that the
// server was slow.
void TestRfc2217Peers::plainTelnetServerIsNamedAsSuch()
{
    if (Net::Ser2net::program().isEmpty())
        QSKIP("ser2net is not installed (the scripts install it: scripts/common.sh)");
    m_sim = startSimulator(16, 38400);
    m_ser2net = std::make_unique<Net::Ser2net>();
    const QString url = m_ser2net->add(Net::Ser2net::Kind::Telnet, m_sim->devicePath());
    const QString error = m_ser2net->start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const std::unique_ptr<Line> line = LineForPort(PortNames::addressOf(url));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!line->open(url));
    QCOMPARE(int(line->openFailure()), int(OpenFailure::NoComPort));
    // Told apart from a server that says nothing, which is given up only at
    // the connect time-out of 3 s.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    const CtlRun run = runCtl({"--port", url, "--baud", "38400", "status"});
    QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
    QVERIFY2(run.err.contains("the server does not answer the serial port settings (RFC 2217)"),
             qPrintable(context(run)));
    QVERIFY(m_sim->receivedFrames().isEmpty());
}

QTEST_GUILESS_MAIN(TestRfc2217Peers)
#include "tst_rfc2217peers.moc"
