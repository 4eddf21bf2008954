// The simulated device: its request parser, its faults, and the standalone
// program publishing a virtual port.

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include "PortNames.h"
#include "SimFixture.h"

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void parserFindsFrames_data();
    void parserFindsFrames();
    void unknownOrMalformedRequestGetsNoReply_data();
    void unknownOrMalformedRequestGetsNoReply();
    void faultShapesReply_data();
    void faultShapesReply();
    void refusedSwitchKeepsState();
    void faultNamesRoundTrip();
    void standaloneServesVirtualPortAndCleansUp();
};

void TestSimulator::parserFindsFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");
    const QByteArray read = bytes("E2034711");
    const QByteArray on = bytes("E204440250");
    QTest::newRow("one frame") << QList<QByteArray>({read}) << QList<QByteArray>({read});
    QTest::newRow("byte by byte") << QList<QByteArray>({bytes("E2"), bytes("03"), bytes("47"), bytes("11")})
                                  << QList<QByteArray>({read});
    QTest::newRow("two in one chunk") << QList<QByteArray>({read + on}) << QList<QByteArray>({read, on});
    QTest::newRow("noise before") << QList<QByteArray>({bytes("0011E2") + read}) << QList<QByteArray>({read});
    QTest::newRow("bad crc skipped") << QList<QByteArray>({bytes("E2034712") + on}) << QList<QByteArray>({on});
    QTest::newRow("length too small skipped") << QList<QByteArray>({bytes("E202") + read}) << QList<QByteArray>({read});
    QTest::newRow("incomplete") << QList<QByteArray>({bytes("E20447")}) << QList<QByteArray>();
}

void TestSimulator::parserFindsFrames()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, frames);
    RequestParser parser;
    QList<QByteArray> found;
    for (const QByteArray &chunk : chunks) {
        parser.feed(chunk);
        QByteArray frame;
        while (parser.next(frame))
            found << frame;
    }
    QCOMPARE(found, frames);
}

void TestSimulator::unknownOrMalformedRequestGetsNoReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("unknown command") << tvx::BuildFrame(0x42, QByteArray());
    QTest::newRow("switch without index") << tvx::BuildFrame(tvx::CmdChannelOn, QByteArray());
    QTest::newRow("read with payload") << tvx::BuildFrame(tvx::CmdReadChannels, bytes("00"));
    QTest::newRow("write of 9 bytes") << tvx::BuildFrame(tvx::CmdWriteParams, QByteArray(9, '\1'));
}

void TestSimulator::unknownOrMalformedRequestGetsNoReply()
{
    QFETCH(QByteArray, frame);
    DeviceModel model;
    QVERIFY(!model.respond(frame).has_value());
}

void TestSimulator::faultShapesReply_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("acceptable");
    QTest::addColumn<int>("status");
    QTest::newRow("none") << int(SimFault::None) << true << 0;
    QTest::newRow("bad crc") << int(SimFault::BadCrc) << false << 0;
    QTest::newRow("bad length") << int(SimFault::BadLength) << false << 0;
    QTest::newRow("bad start") << int(SimFault::BadStart) << false << 0;
    QTest::newRow("trailing byte") << int(SimFault::TrailingByte) << false << 0;
    QTest::newRow("bad status") << int(SimFault::BadStatus) << true << 1;
}

void TestSimulator::faultShapesReply()
{
    QFETCH(int, fault);
    QFETCH(bool, acceptable);
    QFETCH(int, status);
    DeviceModel model(16);
    model.setChannelState(0, true);
    model.setFault(SimFault(fault));
    const auto reply = model.respond(tvx::BuildFrame(tvx::CmdReadChannels, QByteArray()));
    QVERIFY(reply.has_value());
    quint8 gotStatus = 0xFF;
    QByteArray payload;
    QCOMPARE(tvx::AcceptReply(reply->bytes, gotStatus, payload), acceptable);
    if (acceptable) {
        QCOMPARE(int(gotStatus), status);
        QCOMPARE(payload, status == 0 ? bytes("0100") : QByteArray());
    }
}

void TestSimulator::refusedSwitchKeepsState()
{
    DeviceModel model(8);
    model.setFault(SimFault::RefuseSwitches);
    const auto reply = model.respond(tvx::BuildFrame(tvx::CmdChannelOn, bytes("03")));
    QVERIFY(reply.has_value());
    QVERIFY(!model.channelState(3));
    model.setFault(SimFault::None);
    model.respond(tvx::BuildFrame(tvx::CmdChannelOn, bytes("03")));
    QVERIFY(model.channelState(3));
}

void TestSimulator::faultNamesRoundTrip()
{
    for (SimFault f : {SimFault::None, SimFault::Silence, SimFault::BadCrc, SimFault::BadLength,
                       SimFault::BadStart, SimFault::SplitReply, SimFault::Trickle, SimFault::TrailingByte,
                       SimFault::BadStatus, SimFault::RefuseSwitches}) {
        SimFault parsed = SimFault::Scripted;
        int arg = -1;
        QVERIFY(parseFault(faultName(f), parsed, arg));
        QCOMPARE(int(parsed), int(f));
    }
    SimFault parsed;
    int arg = 0;
    QVERIFY(parseFault(QStringLiteral("payload-length=9"), parsed, arg));
    QCOMPARE(arg, 9);
    QVERIFY(!parseFault(QStringLiteral("payload-length=x"), parsed, arg));
    QVERIFY(!parseFault(QStringLiteral("silence=1"), parsed, arg));
    QVERIFY(!parseFault(QStringLiteral("scripted"), parsed, arg));
}

void TestSimulator::standaloneServesVirtualPortAndCleansUp()
{
    PrivateRuntimeDir runtime;
    MessageLog log;
    QProcess sim;
    sim.setProgram(QStringLiteral(TX8SIM_PATH));
    sim.setArguments({QStringLiteral("-v"), QStringLiteral("--port"), QStringLiteral("ttyV2"),
                      QStringLiteral("--channels"), QStringLiteral("24")});
    sim.start();
    QVERIFY(sim.waitForStarted());
    QByteArray out;
    QTRY_VERIFY((out += sim.readAllStandardOutput()).contains("ttyV2"));
    const QString link = runtime.path() + QStringLiteral("/ttyV2");
    QVERIFY(QFileInfo(link).isSymLink());

    QVERIFY(tvx::OpenPort(QStringLiteral("ttyV2"), 38400, 0));
    QVERIFY(tvx::ReadChannels());
    QCOMPARE(tvx::ChannelCount, 24);
    tvx::ClosePort();
    QTRY_VERIFY((out += sim.readAllStandardOutput()).contains("<- E2 03 47 11"));
    QVERIFY(out.contains("-> E2 06 00"));

    ::kill(pid_t(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
