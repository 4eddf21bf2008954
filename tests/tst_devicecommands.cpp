// The device commands against the simulated device over a pseudo-terminal.

#include <QTest>

#include "AttemptAhead.h"
#include "DeviceSearch.h"
#include "Line.h"
#include "SimFixture.h"

using namespace tvx;

// Drives the device commands against a simulated device and checks three things: what the caller
// gets back, what the device ends up holding and which frames it received. Some tests use the free
// functions, which act on the default link, and others make DeviceLink objects of their own. The
// default link outlives a test, so init() resets it before a new message log is made. A test then
// starts a simulator itself or through connect(). cleanup() fails a test that leaves messages in
// the log, so a test that provokes them has to clear them first.
class TestDeviceCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readChannelsUnpacksMap_data();
    void readChannelsUnpacksMap();
    void failedReadChannelsKeepsPreviousStates_data();
    void failedReadChannelsKeepsPreviousStates();
    void deviceAtAnotherRateDoesNotAnswer();
    void setChannelSendsSwitchAndDeviceFollows_data();
    void setChannelSendsSwitchAndDeviceFollows();
    void setChannelWithoutPortOnlyRecords();
    void channelIndexOutsideStatesIsIgnored();
    void powerCycleStopsWhereAStepFails_data();
    void powerCycleStopsWhereAStepFails();
    void readParams_data();
    void readParams();
    void writeParamsSendsRecord();
    void writeParamsResult_data();
    void writeParamsResult();
    void searchLeavesOnlyPortsThatWillNotOpen();
    void searchStopsBetweenAttempts();
    void twoLinksHoldTwoDevicesAtOnce();
    void portOfOneLinkIsRefusedToAnother();
    void freshDefaultLinkForgetsEverything();
    void connectionKeepsCountOfItsFirstReading();
    void attemptAheadGoesToTheLinkThatAsksForIt_data();
    void attemptAheadGoesToTheLinkThatAsksForIt();
    void attemptAheadLineHearsItsHangUpOnTheLinkThread();

private:
    // Hides QObject::connect inside this class: a signal connection made here would need the
    // qualified name.
    void connect(int channels = 16, qint32 baud = 38400);

    std::unique_ptr<MessageLog> m_log;
    // Stays null in tests that need no device or that keep their simulators in local variables.
    std::unique_ptr<DeviceSimulator> m_sim;
};

void TestDeviceCommands::init()
{
    // The reset comes before the new log because it drops the link's receivers; a log made first
    // would hear nothing of later open failures.
    DefaultLink().reset();
    m_log = std::make_unique<MessageLog>();
}

void TestDeviceCommands::cleanup()
{
    // The port closes before the simulator goes, since a device that disappears under an open line
    // is a hang-up to that line.
    ClosePort();
    m_sim.reset();
    // Applies to all tests: a message nobody expected fails the test even when its own checks
    // passed.
    QVERIFY(m_log->messages.isEmpty());
    m_log.reset();
}

// A port whose open step fails is given up at once; one that opens is
// tried at every rate until the device answers.
void TestDeviceCommands::searchLeavesOnlyPortsThatWillNotOpen()
{
    m_sim = startSimulator(8, 9600);
    const QString missing = QStringLiteral("/nonexistent/ttyX0");
    const DeviceSearch::Result result = DeviceSearch::run(DefaultLink(), {missing, m_sim->devicePath()}, LineRates());
    m_log->messages.clear(); // the missing port's boxes

    QVERIFY(result.found);
    QCOMPARE(result.port, m_sim->devicePath());
    QCOMPARE(result.baud, 9600);
    // One attempt for the missing port, then five for the simulator's port, the fifth being the
    // one at 9600 that got the answer.
    QCOMPARE(result.attempts.size(), 1 + 5);
    QVERIFY(result.attempts[0].portUnusable());
    QCOMPARE(result.attempts[0].openError.cause, OpenFailure::Missing);
    // The first try on the simulator's port did open; it failed only in the reading, which is why
    // the search went on to the next rate there.
    QCOMPARE(result.attempts[1].read, DeviceLink::Outcome::NoReply);
    // A successful search leaves the link ready for use, with the channel map read and the port
    // still open.
    QCOMPARE(ChannelCount(), 8);
    QVERIFY(hPort());
}

void TestDeviceCommands::searchStopsBetweenAttempts()
{
    // The device speaks neither of the two rates tried, so the search is ended by the hook and not
    // by an answer.
    m_sim = startSimulator(8, 300);
    int asked = 0;
    QStringList tried;
    DeviceSearch::Hooks hooks;
    // Calls 1 to 4 return false and let two attempts run; the fifth returns true, before a third
    // attempt begins.
    hooks.stopRequested = [&asked]() { return ++asked > 4; }; // twice an attempt
    hooks.before = [&tried](const QString &, qint32 baud) { tried << QString::number(baud); };
    const DeviceSearch::Result result = DeviceSearch::run(DefaultLink(), {m_sim->devicePath()}, LineRates(), hooks);

    QVERIFY(result.stopped);
    QVERIFY(!result.found);
    QCOMPARE(result.attempts.size(), 2);
    QCOMPARE(tried, QStringList({QStringLiteral("115200"), QStringLiteral("57600")}));
}

// Two devices at once in one process: each link keeps its own line, channel
// map and connection, and neither is the window's default link.
void TestDeviceCommands::twoLinksHoldTwoDevicesAtOnce()
{
    // Both simulators are declared before the links, so the links are destroyed first and no line
    // loses its device while still open.
    const std::unique_ptr<DeviceSimulator> first = startSimulator(8, 9600);
    const std::unique_ptr<DeviceSimulator> second = startSimulator(24, 115200);
    second->edit([](DeviceModel &m) { m.setChannelState(20, true); });
    DeviceLink a;
    DeviceLink b;
    QVERIFY(a.open(first->devicePath(), 9600, 0));
    // The search reads the channels itself, which is why b has its count of 24 below without a
    // readChannels() call, while a needs one.
    QVERIFY(DeviceSearch::run(b, {second->devicePath()}, LineRates()).found);
    QCOMPARE(a.readChannels(), DeviceLink::Outcome::Done);
    QCOMPARE(a.channels().count, 8);
    QCOMPARE(b.channels().count, 24);
    QVERIFY(b.channel(20));
    QVERIFY(!a.channel(20));

    // Drops the frames of the search, so that the empty list checked below proves that switching
    // on a sent nothing to the second device.
    second->clearReceived();
    const DeviceLink::ConfirmedSwitch on = a.switchAndConfirm(3, true);
    QVERIFY(on.confirmed);
    QCOMPARE(on.countBefore, 8);
    QVERIFY(first->model().channelState(3));
    QVERIFY(!second->model().channelState(3));
    QVERIFY(!b.channel(3));
    QVERIFY(second->receivedFrames().isEmpty());

    // One link's close leaves the other's connection as it was.
    a.close();
    // -1 stands for no count known: the link is closed, or nothing has been read yet on its
    // connection.
    QCOMPARE(a.channelsOfConnection(), -1);
    QCOMPARE(b.channelsOfConnection(), 24);
    QVERIFY(b.switchAndConfirm(20, false).confirmed);
    QVERIFY(!second->model().channelState(20));

    QVERIFY(!hPort());
    QCOMPARE(ChannelCount(), 0);
}

// A port is one link's at a time, also within one process, and free again
// as soon as the link that held it is gone.
void TestDeviceCommands::portOfOneLinkIsRefusedToAnother()
{
    m_sim = startSimulator(8, 38400);
    // Held by pointer so that the test can destroy the link midway, without calling close().
    auto holder = std::make_unique<DeviceLink>();
    QVERIFY(holder->open(m_sim->devicePath(), 38400, 0));

    DeviceLink other;
    QVERIFY(!other.open(m_sim->devicePath(), 38400, 0));
    QCOMPARE(other.lastOpenError().cause, OpenFailure::Held);
    // The refused open must not disturb the holder, whose line still carries a whole exchange.
    QCOMPARE(holder->readChannels(), DeviceLink::Outcome::Done);

    holder.reset();
    QVERIFY(other.open(m_sim->devicePath(), 38400, 0));
    QCOMPARE(other.readChannels(), DeviceLink::Outcome::Done);
}

// What a test (or a program) starts from: one call makes the default link as
// it is at program start.
void TestDeviceCommands::freshDefaultLinkForgetsEverything()
{
    connect(16);
    QVERIFY(ReadChannels());
    QVERIFY(!OpenPort(QStringLiteral("/nonexistent/ttyX0"), 38400, 0));
    QCOMPARE(m_log->errors.size(), 1);
    int traced = 0;
    // Set after the first exchanges, so traced can only count what happens from here on; it must
    // still be 0 after the reading that follows the reset.
    DefaultLink().setTraceFunc([&traced](bool, quint8, const QByteArray &) { ++traced; });

    DefaultLink().reset();
    QVERIFY(!hPort());
    QCOMPARE(ChannelCount(), 0);
    // Goes through every entry and not just the 16 that were read, as the count is already 0 and
    // would not show a stale state.
    for (int i = 0; i < MaxChannels; ++i)
        QVERIFY(!GetChannel(i));
    QCOMPARE(DefaultLink().lastOpenError().step, OpenError::Step::None);

    // Its receivers are gone with it: the failures and exchanges that follow
    // reach neither.
    QVERIFY(!OpenPort(QStringLiteral("/nonexistent/ttyX0"), 38400, 0));
    // Still the one error from before the reset, although the same open has just failed again.
    QCOMPARE(m_log->errors.size(), 1);
    QVERIFY(OpenPort(m_sim->devicePath(), 38400, 0));
    QVERIFY(ReadChannels());
    QCOMPARE(traced, 0);
    m_log->messages.clear(); // the missing port's boxes
}

// The device a line reached has the count its first reading reported; a
// later reading that reports another one changes the channel map only.
void TestDeviceCommands::connectionKeepsCountOfItsFirstReading()
{
    connect(8);
    QCOMPARE(DefaultLink().channelsOfConnection(), -1);
    QVERIFY(ReadChannels());
    // The device changes its channel count while the line stays open, so the second reading
    // reports 16 on a connection whose first reading said 8.
    m_sim->edit([](DeviceModel &m) { m.setChannels(16); });
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), 16);
    QCOMPARE(DefaultLink().channelsOfConnection(), 8);

    // Opening again, even on the same port, makes a new connection: the count goes back to -1 and
    // the next reading sets it to 16.
    QVERIFY(OpenPort(m_sim->devicePath(), 38400, 0));
    QCOMPARE(DefaultLink().channelsOfConnection(), -1);
    QVERIFY(ReadChannels());
    QCOMPARE(DefaultLink().channelsOfConnection(), 16);
}

void TestDeviceCommands::attemptAheadGoesToTheLinkThatAsksForIt_data()
{
    QTest::addColumn<QString>("started");
    QTest::addColumn<qint32>("startedBaud");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<qint32>("askedBaud");
    // What start() returns. True says that an attempt began, not that its port opened: the row
    // with the missing port starts and is still not taken.
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the port and rate asked for") << "sim" << 38400 << "sim" << 38400 << true << true;
    // A device that does not answer at the rate is still an attempt made.
    QTest::newRow("a rate the device does not speak") << "sim" << 9600 << "sim" << 9600 << true << true;
    // Made for another port or rate: its line is closed, its port free.
    QTest::newRow("another rate") << "sim" << 38400 << "sim" << 9600 << true << false;
    QTest::newRow("another port") << "sim" << 38400 << "/nonexistent/ttyX0" << 38400 << true << false;
    // A port that would not open: the link makes its own attempt, whose
    // failure it reports.
    QTest::newRow("a port that is not there") << "/nonexistent/ttyX0" << 38400 << "/nonexistent/ttyX0" << 38400 << true
                                              << false;
    // A server's connection waits with the window's patience: not ahead.
    QTest::newRow("a network port") << "socket://127.0.0.1:1" << 38400 << "socket://127.0.0.1:1" << 38400 << false
                                    << false;
    QTest::newRow("no port") << "" << 38400 << "" << 38400 << false << false;
}

void TestDeviceCommands::attemptAheadGoesToTheLinkThatAsksForIt()
{
    QFETCH(QString, started);
    QFETCH(qint32, startedBaud);
    QFETCH(QString, asked);
    QFETCH(qint32, askedBaud);
    QFETCH(bool, starts);
    QFETCH(bool, taken);
    m_sim = startSimulator(16, 38400);
    // The rows write "sim" for the simulator's port, because its path is known only once the
    // simulator runs.
    const auto port = [this](const QString &name) { return name == QLatin1String("sim") ? m_sim->devicePath() : name; };
    int traced = 0;
    DeviceLink link;
    {
        AttemptAhead ahead;
        // Set before start(), so that the receiver is in place when the attempt begins its
        // exchange on its own thread.
        ahead.link().setTraceFunc([&traced](bool, quint8, const QByteArray &) { ++traced; });
        QCOMPARE(ahead.start(port(started), startedBaud), starts);
        // Hands the opened line to the link if port and rate are the ones asked for; otherwise the
        // result is empty and the link gets no line.
        const std::optional<DeviceSearch::Attempt> attempt = ahead.take(link, port(asked), askedBaud);
        QCOMPARE(attempt.has_value(), taken);
        QVERIFY(!ahead.take(link, port(asked), askedBaud)); // once
        if (taken) {
            QVERIFY(attempt->opened);
            QCOMPARE(attempt->found(), startedBaud == 38400);
            // The link takes over the count the attempt has read. At 9600 the device did not
            // answer, so the line is open with the count still at -1.
            QCOMPARE(link.channelsOfConnection(), attempt->found() ? 16 : -1);
            QVERIFY(link.line() && link.line()->isOpen());
            QVERIFY(traced > 0); // the attempt's exchange went to the attempt's own receivers
        } else {
            QVERIFY(!link.line());
        }
    }
    // The link goes on with the line as if it had opened it; a line that was
    // not taken has let its port go.
    const bool answers = !taken || startedBaud == 38400;
    // By now the attempt object is destroyed. In the rows where it had opened the simulator's port
    // for another request, this open succeeds only if that port was released.
    if (!taken)
        QVERIFY(link.open(m_sim->devicePath(), 38400, 0));
    // Started and taken at 9600, the link sits on a line the device does not understand: NoReply
    // and 0 channels. In the other rows it reads 16.
    QCOMPARE(link.readChannels(), answers ? DeviceLink::Outcome::Done : DeviceLink::Outcome::NoReply);
    QCOMPARE(link.channels().count, answers ? 16 : 0);
}

// The line opened on the attempt's thread tells of its hang-up through the
// event loop of the thread that took it, as a line the link opened would.
void TestDeviceCommands::attemptAheadLineHearsItsHangUpOnTheLinkThread()
{
    m_sim = startSimulator(16, 38400);
    DeviceLink link;
    int lost = 0;
    link.setLostFunc([&lost] { ++lost; });
    AttemptAhead ahead;
    QVERIFY(ahead.start(m_sim->devicePath(), 38400));
    const std::optional<DeviceSearch::Attempt> attempt = ahead.take(link, m_sim->devicePath(), 38400);
    QVERIFY(attempt && attempt->found());
    // Destroying the simulator takes away the device's end of the pseudo-terminal, which the open
    // line sees as a hang-up.
    m_sim.reset();
    // Runs the event loop while it waits, up to 5 seconds; a plain comparison would look before
    // the notice could be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 5000);
    QVERIFY(!link.present());
    QVERIFY2(link.lostReason().contains(QLatin1String("hung up")), qPrintable(link.lostReason()));
}

void TestDeviceCommands::connect(int channels, qint32 baud)
{
    // The simulator has to run before the port is opened, as it supplies the path. Both sides get
    // the same rate, so a test of differing rates must do these steps itself.
    m_sim = startSimulator(channels, baud);
    QVERIFY(OpenPort(m_sim->devicePath(), baud, 0));
}

void TestDeviceCommands::readChannelsUnpacksMap_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<int>>("on");
    QTest::addColumn<int>("count");
    // A reply without map bytes is a successful reading of 0 channels, not a failure.
    QTest::newRow("no payload") << 0 << QList<int>() << 0;
    QTest::newRow("one byte") << 8 << QList<int>({0, 2}) << 8;
    QTest::newRow("16 channels, 1, 3 and 16 on") << 16 << QList<int>({0, 2, 15}) << 16;
    // Indexes count from 0, eight to a byte, lowest bit first: 8 is bit 0 of the second byte, 23 =
    // 2 * 8 + 7 is bit 7 of the third.
    QTest::newRow("three bytes, ninth is bit 0 of second") << 24 << QList<int>({8, 23}) << 24;
    QTest::newRow("40 channels") << 40 << QList<int>({39}) << 40;
    QTest::newRow("64 channels") << 64 << QList<int>({0, 63}) << 64;
    // Channels 64 and 71 are on in the device but lie beyond the 64 kept, so they must read as
    // off.
    QTest::newRow("9 bytes: first 64 kept") << 72 << QList<int>({63, 64, 71}) << 64;
}

void TestDeviceCommands::readChannelsUnpacksMap()
{
    QFETCH(int, channels);
    QFETCH(QList<int>, on);
    QFETCH(int, count);
    SetChannel(5, true); // with no port: a stale entry, which the reading must clear
    connect(channels);
    m_sim->edit([&](DeviceModel &m) {
        for (int i : on)
            m.setChannelState(i, true);
    });
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), count);
    // No row has index 5 on, so the stale entry set above would fail here in any row. Entries from
    // count upwards must be off too.
    for (int i = 0; i < MaxChannels; ++i)
        QCOMPARE(GetChannel(i), i < count && on.contains(i));
}

void TestDeviceCommands::failedReadChannelsKeepsPreviousStates_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("status 1") << int(SimFault::BadStatus);
    QTest::newRow("silence") << int(SimFault::Silence);
    QTest::newRow("bad crc") << int(SimFault::BadCrc);
    QTest::newRow("split reply") << int(SimFault::SplitReply);
    QTest::newRow("trickling byte by byte") << int(SimFault::Trickle);
    QTest::newRow("trailing byte") << int(SimFault::TrailingByte);
    QTest::newRow("wrong length byte") << int(SimFault::BadLength);
    QTest::newRow("wrong start byte") << int(SimFault::BadStart);
}

void TestDeviceCommands::failedReadChannelsKeepsPreviousStates()
{
    QFETCH(int, fault);
    connect(8);
    m_sim->edit([](DeviceModel &m) { m.setChannelState(1, true); });
    QVERIFY(ReadChannels());
    // Count and state both change along with the fault, so anything taken over from the failed
    // reply would show as 16 channels or as channel 1 off.
    m_sim->edit([&](DeviceModel &m) {
        m.setChannels(16);
        m.setChannelState(1, false);
        m.setFault(SimFault(fault));
    });
    QVERIFY(!ReadChannels());
    QCOMPARE(ChannelCount(), 8);
    QVERIFY(GetChannel(1));
}

void TestDeviceCommands::deviceAtAnotherRateDoesNotAnswer()
{
    m_sim = startSimulator(16, 9600);
    QVERIFY(OpenPort(m_sim->devicePath(), 38400, 0));
    QVERIFY(!ReadChannels());
    // The same device answers once the rate matches, which shows that the rate alone was the
    // cause. Opening again needs no ClosePort() in between.
    QVERIFY(OpenPort(m_sim->devicePath(), 9600, 0));
    QVERIFY(ReadChannels());
}

void TestDeviceCommands::setChannelSendsSwitchAndDeviceFollows_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("third on") << 2 << true << bytes("E204440250");
    // The channel goes out as its index from 0, so the third is 02. The byte before it is 44 for
    // on and 45 for off.
    QTest::newRow("first off") << 0 << false << bytes("E204450028");
    QTest::newRow("eighth on") << 7 << true << bytes("E20444076F");
}

void TestDeviceCommands::setChannelSendsSwitchAndDeviceFollows()
{
    QFETCH(int, index);
    QFETCH(bool, on);
    QFETCH(QByteArray, frame);
    connect(8);
    // Starts the device in the opposite state, so that the state checked at the end can only come
    // from the frame sent.
    m_sim->edit([&](DeviceModel &m) { m.setChannelState(index, !on); });
    SetChannel(index, on);
    QCOMPARE(GetChannel(index), on);
    // Exactly one frame: SetChannel() sends the switch without reading it back, so GetChannel()
    // above gives the link's own record, not a confirmation.
    QCOMPARE(m_sim->receivedFrames(), QList<QByteArray>({frame}));
    QCOMPARE(m_sim->model().channelState(index), on);
}

void TestDeviceCommands::setChannelWithoutPortOnlyRecords()
{
    QVERIFY(!hPort());
    SetChannel(5, true);
    QVERIFY(GetChannel(5));
    SetChannel(5, false);
    QVERIFY(!GetChannel(5));
}

void TestDeviceCommands::channelIndexOutsideStatesIsIgnored()
{
    connect(8);
    // 64 is the first index past the last valid one, 63. Nothing is sent for it or for -1, and
    // reading either gives false.
    SetChannel(64, true);
    SetChannel(-1, true);
    QVERIFY(!GetChannel(64));
    QVERIFY(!GetChannel(-1));
    QVERIFY(m_sim->receivedFrames().isEmpty());
}

// Has to stand ahead of the first addColumn<SimFault>(), which uses the template specialised here,
// and outside any namespace.
Q_DECLARE_METATYPE(SimFault)

// A power cycle goes off, wait, on, each switch confirmed, and goes no
// further than the step that failed: the channel is never switched on
// without a confirmed off and a whole wait.
void TestDeviceCommands::powerCycleStopsWhereAStepFails_data()
{
    QTest::addColumn<SimFault>("fault");           // from the start
    QTest::addColumn<bool>("waitRunsOut");         // what the wait returns
    QTest::addColumn<SimFault>("faultDuringWait"); // the device changes while off
    QTest::addColumn<bool>("waitCalled");
    QTest::addColumn<bool>("onTried");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("endsOn"); // the channel on the device at the end

    QTest::newRow("off, wait, on") << SimFault::None << true << SimFault::None << true << true << true << true;
    QTest::newRow("wait cut short: stays off, nothing more sent")
        << SimFault::None << false << SimFault::None << true << false << false << false;
    // The channel starts on and the off never takes effect, so it ends on without a switch on
    // having been sent.
    QTest::newRow("off not confirmed: no wait, never switched on")
        << SimFault::RefuseSwitches << true << SimFault::None << false << false << false << true;
    QTest::newRow("off refused: no wait, never switched on")
        << SimFault::BadStatus << true << SimFault::None << false << false << false << true;
    // The off was confirmed before the device fell silent, so the channel stays off although the
    // switch on was sent.
    QTest::newRow("device silent after the wait: on tried, not confirmed")
        << SimFault::None << true << SimFault::Silence << true << true << false << false;
}

void TestDeviceCommands::powerCycleStopsWhereAStepFails()
{
    QFETCH(SimFault, fault);
    QFETCH(bool, waitRunsOut);
    QFETCH(SimFault, faultDuringWait);
    const int index = 2;
    connect(8);
    m_sim->edit([&](DeviceModel &m) {
        m.setChannelState(index, true);
        m.setFault(fault);
    });
    bool waitCalled = false;
    bool offDuringWait = false;
    // cycleChannel() calls this function between the confirmed off and the on. It notes the
    // device's state, then changes the fault for the steps that follow; returning false ends the
    // cycle there.
    const DeviceLink::PowerCycle cycle = DefaultLink().cycleChannel(index, [&]() {
        waitCalled = true;
        offDuringWait = !m_sim->model().channelState(index);
        // Removes the frames of the off step, leaving only those sent after the wait for the check
        // at the end.
        m_sim->clearReceived();
        m_sim->edit([&](DeviceModel &m) { m.setFault(faultDuringWait); });
        return waitRunsOut;
    });
    // QTEST compares with the data column of that name, so these columns need no QFETCH.
    QTEST(waitCalled, "waitCalled");
    // Covers both cases: if the wait ran, the channel must have been off during it; if not, both
    // values are still false.
    QCOMPARE(offDuringWait, waitCalled);
    QTEST(cycle.onTried, "onTried");
    QTEST(cycle.done(), "done");
    QTEST(m_sim->model().channelState(index), "endsOn");
    if (waitCalled) {
        // After the wait: the switch on and its read-back, or nothing.
        const QList<QByteArray> afterWait = cycle.onTried ? QList<QByteArray>{bytes("E204440250"), bytes("E2034711")}
                                                          : QList<QByteArray>{};
        // Holds for the silent device too: it records the frames it does not answer, and the
        // read-back is sent even though the switch on got no reply. Without a wait the list still
        // has the off step's frames, hence the condition.
        QCOMPARE(m_sim->receivedFrames(), afterWait);
    }
}

void TestDeviceCommands::readParams_data()
{
    QTest::addColumn<int>("payloadLength");
    QTest::addColumn<bool>("ok");
    QTest::newRow("10 bytes") << 10 << true;
    // The record is 10 bytes, two single values and eight more; a payload one byte off in either
    // direction is refused whole.
    QTest::newRow("9 bytes") << 9 << false;
    QTest::newRow("11 bytes") << 11 << false;
    QTest::newRow("none") << 0 << false;
}

void TestDeviceCommands::readParams()
{
    QFETCH(int, payloadLength);
    QFETCH(bool, ok);
    connect();
    // The eight values all differ, so bytes stored in the wrong order would show.
    const TTVXParam device{0xF3, 255, {9, 8, 7, 6, 5, 4, 3, 2}};
    m_sim->edit([&](DeviceModel &m) {
        m.setParams(device);
        m.setFault(SimFault::PayloadLength, payloadLength);
    });
    // Filled with values unlike the device's and unlike zero, so a failed read that wrote or
    // cleared part of the record would be noticed.
    TTVXParam param{0x11, 0x22, {1, 1, 1, 1, 1, 1, 1, 1}};
    const TTVXParam before = param;
    QCOMPARE(ReadParams(param), ok);
    const TTVXParam &expected = ok ? device : before;
    // Compares the raw bytes, which relies on the record being laid out without padding; as hex
    // text, a mismatch is readable in the test output.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&param), 10).toHex(' '),
             QByteArray(reinterpret_cast<const char *>(&expected), 10).toHex(' '));
    // One request in failing rows too: a reply of the wrong length is not followed by another try.
    QCOMPARE(m_sim->receivedFrames(), QList<QByteArray>({bytes("E2034092")}));
}

void TestDeviceCommands::writeParamsSendsRecord()
{
    connect();
    const TTVXParam param{0x0A, 100, {0, 9, 0, 9, 0, 9, 0, 9}};
    QVERIFY(WriteParams(param));
    const QList<QByteArray> frames = m_sim->receivedFrames();
    QCOMPARE(frames.size(), 1);
    // Three leading bytes, 10 of the record and a closing check byte make 14. The second byte, 0D,
    // is 13: it counts everything after the first byte.
    QCOMPARE(frames[0].size(), 14);
    // Leaves out the check byte; that the device took the frame is shown by the record it stored,
    // compared below.
    QCOMPARE(frames[0].left(13).toHex(' '), bytes("E20D410A64 00090009 00090009").toHex(' '));
    const TTVXParam stored = m_sim->model().params();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&stored), 10).toHex(),
             QByteArray(reinterpret_cast<const char *>(&param), 10).toHex());
}

void TestDeviceCommands::writeParamsResult_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("status 0, no payload") << bytes("E20300D4") << true;
    // Success depends on the status and a valid frame; four payload bytes that a write has no use
    // for do not make it fail.
    QTest::newRow("status 0, any payload") << bytes("E20700DEADBEEF57") << true;
    QTest::newRow("status 1") << bytes("E203018A") << false;
    // Same frame as the first row except for the last byte, D5 in place of D4, so status 0 alone
    // is not enough.
    QTest::newRow("bad crc") << bytes("E20300D5") << false;
}

void TestDeviceCommands::writeParamsResult()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    connect();
    // The simulator sends these bytes as its reply, which allows replies its own model would not
    // produce.
    m_sim->edit([&](DeviceModel &m) { m.setScript(reply); });
    const TTVXParam param{0x05, 20, {1, 2, 3, 4, 5, 6, 7, 8}};
    QCOMPARE(WriteParams(param), ok);
}

// Gives the tests an event loop, which the hang-up test needs, without requiring a display.
QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "tst_devicecommands.moc"
