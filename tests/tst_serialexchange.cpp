// The serial line and the frame exchange over a real pseudo-terminal: opening,
// closing, the line settings, and which replies one read accepts.

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "PortNames.h"
#include "SerialLine.h"
#include "Expected.h"
#include "SimFixture.h"

using namespace tvx;

class TestSerialExchange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendRequestWithoutPortSendsNothing();
    void openFailureShowsStepThenPortName_data();
    void openFailureShowsStepThenPortName();
    void linkToPlainFileIsNeverOpened();
    void openClosesPreviousPortEvenWhenNewOpenFails();
    void openConfiguresLine_data();
    void openConfiguresLine();
    void openFindsVirtualPortByName();
    void refusedRuntimeFolderIsNamed_data();
    void refusedRuntimeFolderIsNamed();
    void replyOverLine_data();
    void replyOverLine();
    void requestBytesPassUnchanged();
    void floodIsRefusedAndNextExchangeWorks();
    void chatterWhileIdleStaysBoundedAndNextExchangeWorks();
    void silentDeviceWaitsForTotalTimeout_data();
    void silentDeviceWaitsForTotalTimeout();
    void vanishedDeviceFailsExchanges();

private:
    std::unique_ptr<PrivateRuntimeDir> m_runtime;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<DeviceSimulator> m_sim;
};

void TestSerialExchange::init()
{
    m_runtime = std::make_unique<PrivateRuntimeDir>();
    m_log = std::make_unique<MessageLog>();
}

void TestSerialExchange::cleanup()
{
    ClosePort();
    m_sim.reset();
    m_log.reset();
    m_runtime.reset();
}

void TestSerialExchange::sendRequestWithoutPortSendsNothing()
{
    QVERIFY(!hPort());
    quint8 command = CmdReadChannels;
    TReqData data = bytes("0102");
    QVERIFY(!SendRequest(command, data));
    QCOMPARE(command, quint8(CmdReadChannels));
    QCOMPARE(data, bytes("0102"));
}

void TestSerialExchange::openFailureShowsStepThenPortName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("reason"); // a part of the reason that only this kind of failure gives
    const QString missing = QStringLiteral("Такого порта нет");
    QTest::newRow("virtual port without link") << QStringLiteral("ttyV3") << QStringLiteral("ttyV3") << missing;
    QTest::newRow("missing device path") << QStringLiteral("/nonexistent/ttyX9") << QStringLiteral("/nonexistent/ttyX9") << missing;
    QTest::newRow("relative path") << QStringLiteral("../ttyV0") << QStringLiteral("../ttyV0") << missing;
    QTest::newRow("no serial port") << QStringLiteral("/dev/null") << QStringLiteral("/dev/null")
                                    << QStringLiteral("/dev/null — не последовательный порт");
    QTest::newRow("no serial port, by its name") << QStringLiteral("null") << QStringLiteral("null")
                                                 << QStringLiteral("/dev/null — не последовательный порт");
    QTest::newRow("empty name") << QString() << QStringLiteral("Порт не выбран") << QStringLiteral("выберите его в списке");
}

void TestSerialExchange::openFailureShowsStepThenPortName()
{
    QFETCH(QString, name);
    QFETCH(QString, shownName);
    QFETCH(QString, reason);
    QVERIFY(!OpenPort(name, 38400, 0));
    QVERIFY(!hPort());
    QCOMPARE(m_log->messages,
             QStringList({Expected::OpenFailed, shownName}));
    // The reason goes with the first message, as its secondary line.
    QVERIFY2(m_log->reasons.value(0).contains(reason), qPrintable(m_log->reasons.value(0)));
    QCOMPARE(m_log->reasons.value(1), QString());
}

void TestSerialExchange::refusedRuntimeFolderIsNamed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<QString>("reason"); // %1: the folder
    QTest::newRow("others may enter it") << 0755 << false << QStringLiteral("папку %1 (XDG_RUNTIME_DIR) могут "
                                                                             "открывать другие пользователи. "
                                                                             "Закройте доступ командой: chmod 700 %1");
    QTest::newRow("the group may enter it") << 0710 << false << QStringLiteral("chmod 700 %1");
    QTest::newRow("another user's") << 0700 << true << QStringLiteral("папка %1 (XDG_RUNTIME_DIR) принадлежит "
                                                                      "другому пользователю");
}

// Qt takes the runtime folder, where the virtual ports live, only when it is
// the user's alone; one it refuses is named with what to do, rather than
// passing for a port that is not there.
void TestSerialExchange::refusedRuntimeFolderIsNamed()
{
    QFETCH(int, mode);
    QFETCH(bool, foreign);
    QFETCH(QString, reason);
    m_sim = startSimulator(16, 38400, QStringLiteral("ttyV0"));
    const QByteArray dir = QFile::encodeName(m_runtime->path());
    if (foreign && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QCOMPARE(::chmod(dir.constData(), mode_t(mode)), 0);
    if (foreign)
        QCOMPARE(::chown(dir.constData(), ::geteuid() + 1, gid_t(-1)), 0);
    const bool opened = OpenPort(QStringLiteral("ttyV0"), 38400, 0);
    if (foreign)
        QCOMPARE(::chown(dir.constData(), ::geteuid(), gid_t(-1)), 0);
    QCOMPARE(::chmod(dir.constData(), 0700), 0);
    QVERIFY(!opened);
    QCOMPARE(m_log->messages, QStringList({Expected::OpenFailed, QStringLiteral("ttyV0")}));
    QVERIFY2(m_log->reasons.value(0).contains(reason.arg(m_runtime->path())), qPrintable(m_log->reasons.value(0)));
    // Given back, the folder serves the port again.
    QVERIFY(OpenPort(QStringLiteral("ttyV0"), 38400, 0));
}

void TestSerialExchange::linkToPlainFileIsNeverOpened()
{
    const QString file = m_runtime->path() + QStringLiteral("/victim");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    QVERIFY(QFile::link(file, m_runtime->path() + QStringLiteral("/ttyV1")));

    QVERIFY(!OpenPort(QStringLiteral("ttyV1"), 38400, 0));
    QVERIFY(!hPort());
    QCOMPARE(m_log->messages.value(0), Expected::OpenFailed);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep"));
}

void TestSerialExchange::openClosesPreviousPortEvenWhenNewOpenFails()
{
    m_sim = startSimulator();
    QVERIFY(OpenPort(m_sim->devicePath(), 38400, 0));
    QVERIFY(hPort());

    QVERIFY(!OpenPort(QStringLiteral("ttyV2"), 38400, 0));
    QVERIFY(!hPort());
    // The first port was really let go: it can be taken again exclusively.
    QSerialPort other;
    other.setPortName(m_sim->devicePath());
    QVERIFY(other.open(QIODevice::ReadWrite));
}

void TestSerialExchange::openConfiguresLine_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parityKind");
    QTest::addColumn<QString>("format");
    QTest::newRow("115200 no parity") << 115200 << 0 << QStringLiteral("8N1");
    QTest::newRow("300 no parity") << 300 << 0 << QStringLiteral("8N1");
    QTest::newRow("unknown selector means none") << 9600 << 7 << QStringLiteral("8N1");
}

void TestSerialExchange::openConfiguresLine()
{
    QFETCH(int, baud);
    QFETCH(int, parityKind);
    QFETCH(QString, format);
    m_sim = startSimulator();
    QVERIFY(OpenPort(m_sim->devicePath(), baud, quint32(parityKind)));
    QVERIFY(m_log->messages.isEmpty());
    QCOMPARE(m_sim->lineBaud(), baud);
    QCOMPARE(m_sim->lineFormat(), format);
}

void TestSerialExchange::openFindsVirtualPortByName()
{
    m_sim = startSimulator(16, 38400, QStringLiteral("ttyV0"));
    QCOMPARE(PortNames::devicePath(QStringLiteral("ttyV0")), m_sim->devicePath());
    QVERIFY(OpenPort(QStringLiteral("ttyV0"), 38400, 0));
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), 16);
}

// A scripted reply, delivered at the line's pace, optionally with a pause.
void TestSerialExchange::replyOverLine_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("pauseBefore");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("accepted");

    const QByteArray good = bytes("E20500058019");
    QTest::newRow("whole reply at 38400") << good << -1 << 0 << 38400 << true;
    QTest::newRow("whole reply at 115200") << good << -1 << 0 << 115200 << true;
    QTest::newRow("whole reply at 1200") << good << -1 << 0 << 1200 << true;
    QTest::newRow("whole reply at 300") << good << -1 << 0 << 300 << true;
    QTest::newRow("split by 30 ms at 38400") << good << 3 << 30 << 38400 << false;
    QTest::newRow("split by 30 ms at 300") << good << 3 << 30 << 300 << false;
    QTest::newRow("one more byte at once") << good + bytes("00") << -1 << 0 << 38400 << false;
    QTest::newRow("bad crc") << bytes("E20500058018") << -1 << 0 << 38400 << false;
    QTest::newRow("three bytes") << bytes("E20300") << -1 << 0 << 38400 << false;
}

// Which reply one read takes depends on when its bytes arrive, and a busy
// machine moves arrivals both ways: a simulator thread that waits for a core
// opens a gap between bytes of a slow line, and a reader that waits for one
// finds both halves of a split reply already there. Neither can make a
// malformed reply pass or a whole reply at a steady rate fail on its own, so
// a row holds when one of a few exchanges ends as it should; a link that
// decides wrongly fails every one of them.
void TestSerialExchange::replyOverLine()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, pauseBefore);
    QFETCH(int, pauseMs);
    QFETCH(int, baud);
    QFETCH(bool, accepted);

    m_sim = startSimulator(16, baud);
    m_sim->edit([&](DeviceModel &m) { m.setScript(reply, pauseBefore, pauseMs); });
    QVERIFY(OpenPort(m_sim->devicePath(), baud, 0));

    const int attempts = 10;
    QList<bool> results;
    // Time for a cut-off reply's tail to land before the next request purges.
    const int settleMs = reply.size() * 10000 / baud + pauseMs + 20;
    for (int i = 0; i < attempts && (results.isEmpty() || results.last() != accepted); ++i) {
        if (i > 0)
            QThread::msleep(settleMs);
        quint8 command = CmdReadChannels;
        TReqData data;
        const bool ok = SendRequest(command, data);
        results << ok;
        if (ok) {
            QCOMPARE(command, quint8(0));
            QCOMPARE(data, bytes("0580"));
        } else {
            QCOMPARE(command, quint8(CmdReadChannels));
            QVERIFY(data.isEmpty());
        }
    }
    QVERIFY2(results.last() == accepted, qPrintable(QStringLiteral("%1 exchanges, none ended as expected").arg(attempts)));
}

void TestSerialExchange::requestBytesPassUnchanged()
{
    m_sim = startSimulator();
    QVERIFY(OpenPort(m_sim->devicePath(), 38400, 0));
    // A reply carrying the flow-control bytes and the start byte must pass too.
    const QByteArray payload = bytes("11 13 E2 0D 0A 00 FF");
    m_sim->edit([&](DeviceModel &m) { m.setScript(bytes("E2 0A 00 11 13 E2 0D 0A 00 FF F9")); });
    quint8 command = CmdReadChannels;
    TReqData data;
    QVERIFY(SendRequest(command, data));
    QCOMPARE(data.toHex(' '), payload.toHex(' '));
    QCOMPARE(m_sim->receivedFrames(), QList<QByteArray>({bytes("E2034711")}));
}

void TestSerialExchange::floodIsRefusedAndNextExchangeWorks()
{
    m_sim = startSimulator(16, 115200);
    QVERIFY(OpenPort(m_sim->devicePath(), 115200, 0));
    m_sim->edit([&](DeviceModel &m) { m.setScript(QByteArray(150, '\xE2')); });
    quint8 command = CmdReadChannels;
    TReqData data;
    QVERIFY(!SendRequest(command, data));

    // Let the rest of the flood land in the receive buffer: the next
    // exchange's purge must throw it away.
    QThread::msleep(50);
    m_sim->edit([&](DeviceModel &m) { m.setFault(SimFault::None); });
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), 16);
}

namespace {

qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE) / 1024;
}

} // namespace

void TestSerialExchange::chatterWhileIdleStaysBoundedAndNextExchangeWorks()
{
    m_sim = startSimulator(16, 115200);
    QVERIFY(OpenPort(m_sim->devicePath(), 115200, 0));
    QVERIFY(ReadChannels());

    // An open port between exchanges, the event loop running as in the idle
    // program, and a line that never stops talking. Every read Qt made in
    // the background used to keep its bytes and a fresh block of memory.
    m_sim->setChatter(50000);
    QTest::qWait(300);
    const qint64 residentBefore = residentKiB();
    const qint64 deliveredBefore = m_sim->chatterDelivered();
    QTest::qWait(2000);
    QVERIFY2(m_sim->chatterDelivered() - deliveredBefore > 0, "the line carried no chatter");
    QVERIFY(m_sim->chatterDelivered() > 2 * SerialLine::ReadBufferBytes);
    QVERIFY(hPort()->bufferedBytes() <= SerialLine::ReadBufferBytes);
    const qint64 growth = residentKiB() - residentBefore;
    QVERIFY2(growth < 1024, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(growth)));

    // The chatter stops; the next exchange discards what is left and works.
    m_sim->setChatter(0);
    QTest::qWait(200);
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), 16);
}

void TestSerialExchange::silentDeviceWaitsForTotalTimeout_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("totalMs");
    QTest::newRow("38400") << 38400 << 500;
    QTest::newRow("600") << 600 << 600;
    QTest::newRow("300") << 300 << 800;
}

void TestSerialExchange::silentDeviceWaitsForTotalTimeout()
{
    QFETCH(int, baud);
    QFETCH(int, totalMs);
    m_sim = startSimulator(16, baud);
    m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    QVERIFY(OpenPort(m_sim->devicePath(), baud, 0));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ReadChannels());
    QVERIFY2(clock.elapsed() >= totalMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(hPort()); // a silent device does not close the port
}

void TestSerialExchange::vanishedDeviceFailsExchanges()
{
    m_sim = startSimulator();
    QVERIFY(OpenPort(m_sim->devicePath(), 38400, 0));
    QVERIFY(ReadChannels());
    m_sim->stop();
    QVERIFY(!ReadChannels());
    QVERIFY(!ReadChannels());
}

QTEST_GUILESS_MAIN(TestSerialExchange)
#include "tst_serialexchange.moc"
