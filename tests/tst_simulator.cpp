// The simulated device: its request parser, its faults, and the standalone
// program publishing a virtual port.

#include <QDir>
#include <QScopeGuard>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

#include "PortNames.h"
#include "Expected.h"
#include "SimFixture.h"

// A simulator started as its own process on a machine whose cores are both
// busy can take longer than QTRY's five seconds to publish its port.
constexpr int ProcessStartMs = 30000;

// Checks the simulated device at two levels. The in-process tests feed request bytes to
// RequestParser and DeviceModel directly and compare what comes out, with no port involved. The
// standalone tests start the tx8sim program as a child process, each in a runtime folder of its
// own, and judge it by its output, its exit code and what it leaves in that folder; some also open
// the published port through the tvx functions. No state is kept between tests, so they can run in
// any order.
class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row
    // added there, so the two must be renamed together.
    void parserFindsFrames_data();
    void parserFindsFrames();
    void unknownOrMalformedRequestGetsNoReply_data();
    void unknownOrMalformedRequestGetsNoReply();
    void faultShapesReply_data();
    void faultShapesReply();
    void refusedSwitchKeepsState();
    void faultNamesRoundTrip();
    void standaloneServesVirtualPortAndCleansUp();
    void standaloneRefusesWhatNoDeviceCanBe_data();
    void standaloneRefusesWhatNoDeviceCanBe();
    void standaloneRestartsAfterBeingKilled();
    void standalonePrintsItsVersion();
    void standaloneReplacesOnlyItsOwnLink_data();
    void standaloneReplacesOnlyItsOwnLink();
};

// A frame is the start byte E2, a length, a command, its payload and a checksum. The length counts
// every byte after the start byte: in E2 03 47 11 the 03 covers itself, 47 and 11.
void TestSimulator::parserFindsFrames_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");
    const QByteArray read = bytes("E2034711");
    const QByteArray on = bytes("E204440250");
    QTest::newRow("one frame") << QList<QByteArray>({read}) << QList<QByteArray>({read});
    // The parser has to keep a partial frame between calls: the frame is complete only with the
    // fourth chunk.
    QTest::newRow("byte by byte") << QList<QByteArray>({bytes("E2"), bytes("03"), bytes("47"), bytes("11")})
                                  << QList<QByteArray>({read});
    QTest::newRow("two in one chunk") << QList<QByteArray>({read + on}) << QList<QByteArray>({read, on});
    // The noise ends in a false start byte, so the real E2 is first seen as a length of 226. The
    // parser must drop the false start rather than wait for that many bytes, since nothing more
    // arrives in this row.
    QTest::newRow("noise before") << QList<QByteArray>({bytes("0011E2") + read}) << QList<QByteArray>({read});
    // Only the last byte differs from the valid read request (12 in place of 11); the frame right
    // behind it must still be found.
    QTest::newRow("bad crc skipped") << QList<QByteArray>({bytes("E2034712") + on}) << QList<QByteArray>({on});
    // The smallest length is 3: the length itself, a command and a checksum. A 2 leaves no room
    // for a command.
    QTest::newRow("length too small skipped") << QList<QByteArray>({bytes("E202") + read}) << QList<QByteArray>({read});
    // A length of 4 promises five bytes in all and only three come, so nothing may be reported.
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
        // One chunk can complete several frames or none, so the parser is drained after each
        // chunk, before the next one is fed.
        while (parser.next(frame))
            found << frame;
    }
    QCOMPARE(found, frames);
}

// The checksums in these rows are right, so the silence has to come from the command or the
// payload size and not from a damaged frame.
void TestSimulator::unknownOrMalformedRequestGetsNoReply_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("unknown command") << bytes("E203422E");
    QTest::newRow("switch without index") << bytes("E20344F3");
    QTest::newRow("read with payload") << bytes("E2044700B9");
    // The length 0C is 12: itself, the command, nine payload bytes and the checksum.
    QTest::newRow("write of 9 bytes") << bytes("E20C41010101010101010101F1");
}

// The model answers with an optional; an empty one means that the device stays silent, which
// differs from a reply that reports an error.
void TestSimulator::unknownOrMalformedRequestGetsNoReply()
{
    QFETCH(QByteArray, frame);
    DeviceModel model;
    QVERIFY(!model.respond(frame).has_value());
}

// The faults travel as plain int, which QFETCH handles without a metatype for SimFault. The status
// column is read only in rows whose reply is acceptable.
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
    // This reply is well formed, so it passes the frame check; the failure shows only in its
    // status byte.
    QTest::newRow("bad status") << int(SimFault::BadStatus) << true << 1;
}

// Runs the model's reply through AcceptReply, the function under tvx that judges replies, so the
// faults are measured by the receiving side's own rules.
void TestSimulator::faultShapesReply()
{
    QFETCH(int, fault);
    QFETCH(bool, acceptable);
    QFETCH(int, status);
    DeviceModel model(16);
    model.setChannelState(0, true);
    model.setFault(SimFault(fault));
    const auto reply = model.respond(bytes("E2034711"));
    QVERIFY(reply.has_value());
    // Neither expected status is FF, so a call that accepted the reply without setting the status
    // would show.
    quint8 gotStatus = 0xFF;
    QByteArray payload;
    QCOMPARE(tvx::AcceptReply(reply->bytes, gotStatus, payload), acceptable);
    if (acceptable) {
        QCOMPARE(int(gotStatus), status);
        // Each channel takes one bit, channel 0 the lowest bit of the first byte: with 16 channels
        // and only channel 0 on, the payload is 01 00. A reply with an error status carries no
        // payload.
        QCOMPARE(payload, status == 0 ? bytes("0100") : QByteArray());
    }
}

// A refusing device still answers, so the reply alone does not prove a switch; the channel state
// does. The same frame is sent again without the fault to show that the refusal came from the
// fault and not from the request.
void TestSimulator::refusedSwitchKeepsState()
{
    DeviceModel model(8);
    model.setFault(SimFault::RefuseSwitches);
    const auto reply = model.respond(bytes("E20444030E")); // channel 3 on
    QVERIFY(reply.has_value());
    QVERIFY(!model.channelState(3));
    model.setFault(SimFault::None);
    model.respond(bytes("E20444030E"));
    QVERIFY(model.channelState(3));
}

void TestSimulator::faultNamesRoundTrip()
{
    for (SimFault f : {SimFault::None, SimFault::Silence, SimFault::BadCrc, SimFault::BadLength,
                       SimFault::BadStart, SimFault::SplitReply, SimFault::Trickle, SimFault::TrailingByte,
                       SimFault::BadStatus, SimFault::RefuseSwitches}) {
        // Scripted is not in the list above, so a parser that returns true but leaves the value
        // untouched fails the comparison.
        SimFault parsed = SimFault::Scripted;
        int arg = -1;
        QVERIFY(parseFault(faultName(f), parsed, arg));
        QCOMPARE(int(parsed), int(f));
    }
    SimFault parsed;
    int arg = 0;
    // Some faults need a number after an equals sign and others accept none; both a missing number
    // and a surplus one are refused below.
    QVERIFY(parseFault(QStringLiteral("payload-length=9"), parsed, arg));
    QCOMPARE(arg, 9);
    QVERIFY(!parseFault(QStringLiteral("payload-length=x"), parsed, arg));
    QVERIFY(parseFault(QStringLiteral("split-record=5"), parsed, arg));
    QCOMPARE(int(parsed), int(SimFault::SplitRecord));
    QCOMPARE(arg, 5);
    QVERIFY(!parseFault(QStringLiteral("split-record=0"), parsed, arg));  // no pause before the reply
    QVERIFY(!parseFault(QStringLiteral("split-record=14"), parsed, arg)); // nor after its end
    QVERIFY(!parseFault(QStringLiteral("split-record"), parsed, arg));
    QVERIFY(!parseFault(QStringLiteral("silence=1"), parsed, arg));
    // A scripted reply needs bytes that a name cannot carry, so this fault can be set only from
    // code.
    QVERIFY(!parseFault(QStringLiteral("scripted"), parsed, arg));
}

// Follows one process from publishing its port to SIGTERM. The exchange goes through the same tvx
// calls that the serial tests use, and the verbose output must show both directions of it.
void TestSimulator::standaloneServesVirtualPortAndCleansUp()
{
    // Declared before the process, so the folder is there when the child starts and outlives the
    // QProcess object when the test returns early.
    PrivateRuntimeDir runtime;
    MessageLog log;
    QProcess sim;
    sim.setProgram(QStringLiteral(TX8SIM_PATH));
    sim.setArguments({QStringLiteral("-v"), QStringLiteral("--port"), QStringLiteral("ttyV2"),
                      QStringLiteral("--channels"), QStringLiteral("24")});
    sim.start();
    QVERIFY(sim.waitForStarted());
    QByteArray out;
    // Each read empties the pipe, so the output is gathered in one string; the macro evaluates the
    // condition again on every try. The port's name in it is the sign that the port is published.
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("ttyV2"), ProcessStartMs);
    const QString link = runtime.path() + QStringLiteral("/ttyV2");
    QVERIFY(QFileInfo(link).isSymLink());

    QVERIFY(tvx::OpenPort(QStringLiteral("ttyV2"), 38400, 0));
    QVERIFY(tvx::ReadChannels());
    QCOMPARE(tvx::ChannelCount(), 24);
    tvx::ClosePort();
    // The log comes through a pipe and may arrive after the exchange itself has ended, so it is
    // waited for too.
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("<- E2 03 47 11"), ProcessStartMs);
    // For 24 channels the length is 6: itself, the status, three bytes of channel bits and the
    // checksum.
    QVERIFY(out.contains("-> E2 06 00"));

    ::kill(pid_t(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 0);
    // exists() follows the link and is false for a dangling one as well, so isSymLink() is needed
    // to prove that the link itself is gone.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    // Hidden is needed to see the dot file that tx8sim keeps as a mark beside its link, and System
    // to see dangling links.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList());
}

// Arguments that must be refused before anything is published, each with the message the user
// gets.
void TestSimulator::standaloneRefusesWhatNoDeviceCanBe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString rates = QStringLiteral("(%1)").arg(Expected::RatesText);
    // The equals form passes an empty value within a single argument.
    QTest::newRow("empty port name") << QStringList({QStringLiteral("--port=")})
                                     << QStringLiteral("the port name is empty: give one of ttyV0..ttyV3");
    QTest::newRow("not a virtual port") << QStringList({QStringLiteral("--port"), QStringLiteral("ttyS0")})
                                        << QStringLiteral("ttyS0 is not a virtual port name (ttyV0..ttyV3)");
    QTest::newRow("rate the program does not use") << QStringList({QStringLiteral("--baud"), QStringLiteral("14400")})
                                                   << QStringLiteral("14400 is not a rate that tx8Test uses ") + rates;
    QTest::newRow("rate that is no number") << QStringList({QStringLiteral("--baud"), QStringLiteral("fast")})
                                            << QStringLiteral("fast is not a rate that tx8Test uses ") + rates;
    QTest::newRow("negative channel count") << QStringList({QStringLiteral("--channels"), QStringLiteral("-8")})
                                            << QStringLiteral("-8 is not a channel count");
    // 65 is the first count above the limit of 64.
    QTest::newRow("one more than the programs keep")
        << QStringList({QStringLiteral("--channels"), QStringLiteral("65")})
        << QStringLiteral("65 channels are more than tx8Test and tx8ctl keep (at most 64)");
    // 2040 channels would need 255 bytes of bits and so a length of 258, more than its one byte
    // holds; the limit of 64 is still what the message names.
    QTest::newRow("more than a reply holds")
        << QStringList({QStringLiteral("--channels"), QStringLiteral("2040")})
        << QStringLiteral("2040 channels are more than tx8Test and tx8ctl keep (at most 64)");
}

void TestSimulator::standaloneRefusesWhatNoDeviceCanBe()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    PrivateRuntimeDir runtime;
    QProcess sim;
    sim.start(QStringLiteral(TX8SIM_PATH), arguments);
    QVERIFY(sim.waitForFinished());
    // Bad arguments end with 2, while a name that is taken ends with 1, as the tests below expect.
    QCOMPARE(sim.exitCode(), 2);
    // The whole error output is compared, so any extra line or warning fails the row.
    QCOMPARE(QString::fromUtf8(sim.readAllStandardError()).trimmed(), QStringLiteral("tx8sim: ") + message);
    QCOMPARE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), QStringList());
}

// --version prints and ends without publishing a port; -v stays verbose.
void TestSimulator::standalonePrintsItsVersion()
{
    PrivateRuntimeDir runtime;
    QProcess sim;
    sim.start(QStringLiteral(TX8SIM_PATH), {QStringLiteral("--version")});
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // The two literals are joined at compile time, so TX8_VERSION has to be defined as a quoted
    // string.
    QCOMPARE(sim.readAllStandardOutput().trimmed(), QByteArray("tx8sim " TX8_VERSION));
    QCOMPARE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList());
}

// Three processes ask for the same name in turn: the first holds it, the second is turned away
// while the first lives, and the third takes over after the first was killed.
void TestSimulator::standaloneRestartsAfterBeingKilled()
{
    PrivateRuntimeDir runtime;
    const QString link = runtime.path() + QStringLiteral("/ttyV0");
    const QStringList arguments = {QStringLiteral("--port"), QStringLiteral("ttyV0")};
    auto startSim = [&](QProcess &sim) {
        sim.start(QStringLiteral(TX8SIM_PATH), arguments);
        return sim.waitForStarted();
    };

    QProcess first;
    QVERIFY(startSim(first));
    // Both checks together mean that the link stands and that what it points to is there.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink() && QFileInfo::exists(link), ProcessStartMs);

    // A live simulator keeps its port.
    QProcess second;
    QVERIFY(startSim(second));
    QVERIFY(second.waitForFinished());
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(second.readAllStandardError()).trimmed(),
             QStringLiteral("tx8sim: %1 is already in use").arg(link));

    // Killed, it leaves its link behind; the next one replaces it.
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished());
    // SIGKILL cannot be caught, so the process had no chance to remove its link. This is the
    // precondition for the third start.
    QVERIFY(QFileInfo(link).isSymLink());
    QProcess third;
    QVERIFY(startSim(third));
    QByteArray out;
    // The output is awaited rather than the link, because the old link already stands at the name
    // and would end the wait too early.
    QTRY_VERIFY_WITH_TIMEOUT((out += third.readAllStandardOutput()).contains("ttyV0"), ProcessStartMs);
    QVERIFY(tvx::OpenPort(QStringLiteral("ttyV0"), 38400, 0));
    QVERIFY(tvx::ReadChannels());
    // 16 is the channel count when no --channels is given.
    QCOMPARE(tvx::ChannelCount(), 16);
    tvx::ClosePort();
    ::kill(pid_t(third.processId()), SIGTERM);
    QVERIFY(third.waitForFinished());
    QCOMPARE(third.exitCode(), 0);
}

namespace {
// What stands at the port's name in the runtime folder before tx8sim starts.
enum class AtTheName {
    UsersBrokenLink,
    UsersLinkToFile,
    UsersFile,
    UsersLinkBesideFifoMark, // a "mark" that is a link to a FIFO: never opened
    DeadSimulatorsLink,
    LiveSimulatorsLink,
};
} // namespace
// QTest::addColumn and QFETCH need the enum as a metatype, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(AtTheName)

void TestSimulator::standaloneReplacesOnlyItsOwnLink_data()
{
    QTest::addColumn<AtTheName>("before");
    QTest::addColumn<QString>("refusal"); // %1 the link, %2 its target; empty: tx8sim takes the name
    // The link and its target are known only when a row runs, so the rows put the placeholders
    // back: arg() with two strings replaces in a single pass, and the result still holds %1 and,
    // for links, %2.
    const QString notOurs = QStringLiteral("%1 was not made by tx8sim (it is %2): it is left as it is; "
                                           "remove it yourself or choose another port (ttyV0..ttyV3)");
    QTest::newRow("the user's broken link") << AtTheName::UsersBrokenLink << notOurs.arg("%1", "a link to %2");
    QTest::newRow("the user's link to a file") << AtTheName::UsersLinkToFile << notOurs.arg("%1", "a link to %2");
    QTest::newRow("the user's file") << AtTheName::UsersFile << notOurs.arg("%1", "not a link");
    QTest::newRow("the user's link, a FIFO for a mark")
        << AtTheName::UsersLinkBesideFifoMark << notOurs.arg("%1", "a link to %2");
    QTest::newRow("a killed tx8sim's link") << AtTheName::DeadSimulatorsLink << QString();
    QTest::newRow("a live tx8sim's link") << AtTheName::LiveSimulatorsLink << QStringLiteral("%1 is already in use");
}

// The runtime folder is the user's own, and the README has them put links
// there themselves: tx8sim clears only a link that one of its own left.
void TestSimulator::standaloneReplacesOnlyItsOwnLink()
{
    QFETCH(AtTheName, before);
    QFETCH(QString, refusal);
    PrivateRuntimeDir runtime;
    const QString link = runtime.path() + QStringLiteral("/ttyV1");
    const QStringList arguments = {QStringLiteral("--port"), QStringLiteral("ttyV1")};
    QProcess earlier;
    // Runs on every way out, including a failed check and the early return below. It is declared
    // after the folder and the process, so both still exist when it stops a live simulator.
    const auto stopEarlier = qScopeGuard([&] {
        if (earlier.state() != QProcess::NotRunning) {
            earlier.terminate();
            earlier.waitForFinished();
        }
    });
    QString target;
    switch (before) {
    case AtTheName::UsersBrokenLink:
        target = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_TX8NONE-if00-port0");
        break;
    // The file's object closes at the end of this block, so the text is on disk before tx8sim
    // starts.
    case AtTheName::UsersLinkToFile: {
        target = runtime.path() + QStringLiteral("/notes.txt");
        QFile notes(target);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("the adapter on the left\n");
        break;
    }
    case AtTheName::UsersLinkBesideFifoMark: {
        target = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_TX8NONE-if00-port0");
        const QByteArray fifo = QFile::encodeName(runtime.path() + QStringLiteral("/fifo"));
        // Opening a FIFO for reading blocks while nobody writes to it, so a tx8sim that opened
        // this mark could hang instead of refusing.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(QFile::link(QFile::decodeName(fifo), runtime.path() + QStringLiteral("/.ttyV1.tx8sim")));
        break;
    }
    case AtTheName::UsersFile: {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine\n");
        break;
    }
    case AtTheName::DeadSimulatorsLink:
    case AtTheName::LiveSimulatorsLink:
        earlier.start(QStringLiteral(TX8SIM_PATH), arguments);
        QVERIFY(earlier.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink() && QFileInfo::exists(link), ProcessStartMs);
        // Only the dead row kills the earlier process; in the live row it goes on holding the port
        // until the guard stops it.
        if (before == AtTheName::DeadSimulatorsLink) {
            ::kill(pid_t(earlier.processId()), SIGKILL);
            QVERIFY(earlier.waitForFinished());
        }
        break;
    }
    // The target stays empty for the plain file and for both simulator rows, where something
    // already stands at the name.
    if (!target.isEmpty())
        QVERIFY(QFile::link(target, link));
    const QString targetBefore = QFileInfo(link).symLinkTarget();
    // Taken before tx8sim starts, and with hidden entries, so that a mark added or removed by a
    // refused start would show.
    const QStringList folderBefore =
        QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);

    QProcess sim;
    sim.start(QStringLiteral(TX8SIM_PATH), arguments);
    QVERIFY(sim.waitForStarted());
    if (!refusal.isEmpty()) {
        QVERIFY(sim.waitForFinished());
        QCOMPARE(sim.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(sim.readAllStandardError()).trimmed(),
                 QStringLiteral("tx8sim: ") + QString(refusal).replace("%1", link).replace("%2", target));
        QCOMPARE(QFileInfo(link).symLinkTarget(), targetBefore);
        QCOMPARE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
                 folderBefore);
        return;
    }
    // Only the killed simulator's row gets here; the name must be taken over and the port must
    // work.
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("ttyV1"), ProcessStartMs);
    QVERIFY(QFileInfo::exists(link));
    QVERIFY(tvx::OpenPort(QStringLiteral("ttyV1"), 38400, 0));
    QVERIFY(tvx::ReadChannels());
    tvx::ClosePort();
    sim.terminate();
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 0);
    // An empty folder shows that the killed process's leftovers went as well as the new one's own
    // entries.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
             QStringList());
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
