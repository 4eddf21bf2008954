// The programs themselves at their edges: started with standard descriptors
// closed, ended by signals or a reader that goes, left by a device that goes
// away, pointed at a device that is not a terminal, and the simulator's frame
// log. Each talks to a simulator of this test's own.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "CpuTime.h"
#include "CtlRun.h"
#include "SimFixture.h"
#include "WatchedNode.h"

namespace {

const qint32 Baud = 38400;
const int GuardMs = 60000; // against a hang only; nothing here measures speed

// Runs the program through a shell, so that the test can close descriptors
// (2>&-) the way a caller would; exec keeps the program's own process id.
void startThroughShell(QProcess &process, const QString &redirections, const QString &program,
                       const QStringList &args)
{
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" ") + redirections, program}
                         + args);
    process.start();
}

qint64 frameBytes(const DeviceSimulator &sim)
{
    qint64 total = 0;
    for (const QByteArray &frame : sim.receivedFrames())
        total += frame.size();
    return total;
}

// The lock file name Qt gives a terminal, in the usual lock folder.
QString qtLockFile(const QString &devicePath)
{
    return QStringLiteral("/run/lock/LCK..") + devicePath.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// Whether the lock file names the process as its holder. Once the terminal
// has gone, its number may be given to another program's terminal at once,
// and that program's lock then stands under the same name.
bool lockNames(const QString &lockFile, qint64 pid)
{
    QFile f(lockFile);
    return f.open(QIODevice::ReadOnly) && f.readLine().trimmed().toLongLong() == pid;
}

bool isExclusive(const QString &devicePath)
{
    const int fd = ::open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // refused: someone holds it exclusively
    int exclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &exclusive);
    ::close(fd);
    return exclusive != 0;
}

} // namespace

class TestEdgePrograms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closedDescriptorsKeepTextOffTheLine_data();
    void closedDescriptorsKeepTextOffTheLine();
    void simulatorWithClosedOutput();
    void ctlOutputThatCannotBeWritten_data();
    void ctlOutputThatCannotBeWritten();

    void ctlReleasesPortOnSignals_data();
    void ctlReleasesPortOnSignals();
    void ctlReleasesPortWhenItsReaderGoes_data();
    void ctlReleasesPortWhenItsReaderGoes();

    void windowLetsGoOfHungUpLine();
    void ctlWatchEndsWhenItsLineHangsUp();

    void ctlOpensNoOtherDevice();

    void simulatorLogMasksPassword();
    void windowTraceHidesRestOfRecordThatPauses();
    void ctlTraceHidesRestOfLastRunsRecord_data();
    void ctlTraceHidesRestOfLastRunsRecord();

private:
    QProcessEnvironment environment() const;
    QStringList ctlPort() const
    {
        return {QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("--baud"), QString::number(Baud)};
    }
    void expectNextRunWorks();

    PrivateRuntimeDir m_runtime;
    std::unique_ptr<DeviceSimulator> m_sim;
};

void TestEdgePrograms::init()
{
    m_sim = startSimulator(16, Baud);
}

void TestEdgePrograms::cleanup()
{
    m_sim.reset();
}

QProcessEnvironment TestEdgePrograms::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("TX8_PORTS"), m_sim->devicePath());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The port is free again: no lock file, no exclusive flag, and the next
// tx8ctl reads the device.
void TestEdgePrograms::expectNextRunWorks()
{
    QVERIFY2(!QFileInfo::exists(qtLockFile(m_sim->devicePath())), "the lock file was left behind");
    QVERIFY2(!isExclusive(m_sim->devicePath()), "the exclusive flag was left on");
    QProcess next;
    next.setProcessEnvironment(environment());
    next.start(QStringLiteral(TX8CTL_PATH), ctlPort() << QStringLiteral("status"));
    QVERIFY(next.waitForFinished(GuardMs));
    QCOMPARE(next.exitCode(), 0);
}

void TestEdgePrograms::closedDescriptorsKeepTextOffTheLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("redirections");
    QTest::addColumn<int>("exitCode"); // tx8ctl's

    // With its output closed, tx8ctl's answer is lost, and it says so.
    QTest::newRow("tx8ctl, standard error closed") << "tx8ctl" << "2>&-" << 0;
    QTest::newRow("tx8ctl, standard output closed") << "tx8ctl" << ">&-" << 74;
    QTest::newRow("tx8ctl, all three closed") << "tx8ctl" << "<&- >&- 2>&-" << 74;
    QTest::newRow("tx8Test, standard error closed") << "tx8Test" << "2>&-" << 0;
    QTest::newRow("tx8Test, all three closed") << "tx8Test" << "<&- >&- 2>&-" << 0;
}

// A program started with standard error (or output) closed must not hand
// that number to the port: its trace and its output would go to the device.
// The device receives nothing but frames.
void TestEdgePrograms::closedDescriptorsKeepTextOffTheLine()
{
    QFETCH(QString, program);
    QFETCH(QString, redirections);
    QFETCH(int, exitCode);
    QProcess process;
    process.setProcessEnvironment(environment());
    if (program == QLatin1String("tx8ctl")) {
        startThroughShell(process, redirections, QStringLiteral(TX8CTL_PATH),
                          ctlPort() << QStringLiteral("--trace") << QStringLiteral("status"));
        QVERIFY(process.waitForFinished(GuardMs));
        QCOMPARE(process.exitCode(), exitCode);
    } else {
        startThroughShell(process, redirections, QStringLiteral(TX8TEST_PATH),
                          {QStringLiteral("--ports"), m_sim->devicePath(), QStringLiteral("--trace")});
        // The window's first connection attempt reads the channels.
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->receivedFrames().isEmpty(), GuardMs);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(GuardMs));
    }
    QVERIFY(!m_sim->receivedFrames().isEmpty());
    QCOMPARE(m_sim->bytesReceived(), frameBytes(*m_sim));
}

// tx8sim with its output closed: its log must not go into the terminal it
// serves, where the program would read it as part of a reply.
void TestEdgePrograms::simulatorWithClosedOutput()
{
    QProcess sim;
    sim.setProcessEnvironment(environment());
    startThroughShell(sim, QStringLiteral(">&- 2>&-"), QStringLiteral(TX8SIM_PATH),
                      {QStringLiteral("--port"), QStringLiteral("ttyV1"), QStringLiteral("-v")});
    QVERIFY(sim.waitForStarted());
    const QString link = m_runtime.path() + QStringLiteral("/ttyV1");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink() && QFileInfo::exists(link), GuardMs);
    QVERIFY(tvx::OpenPort(QStringLiteral("ttyV1"), Baud, 0));
    QVERIFY(tvx::ReadChannels());
    QVERIFY(tvx::ReadChannels());
    QCOMPARE(tvx::ChannelCount(), 16);
    tvx::ClosePort();
    sim.terminate();
    QVERIFY(sim.waitForFinished(GuardMs));
}

void TestEdgePrograms::ctlOutputThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<QStringList>("arguments");
    const QStringList status{QStringLiteral("status")};
    const QStringList jsonStatus{QStringLiteral("--json"), QStringLiteral("status")};
    const QStringList jsonOn{QStringLiteral("--json"), QStringLiteral("on"), QStringLiteral("3")};
    const QStringList search{QStringLiteral("search")};
    const QStringList searchAll{QStringLiteral("search"), QStringLiteral("--all")};
    const QStringList watch{QStringLiteral("watch")};
    const QStringList version{QStringLiteral("--version")};
    for (const auto &[sink, redirection] : {std::pair{"full disk", ">/dev/full"}, std::pair{"closed", ">&-"}}) {
        auto row = [&, sink = sink, redirection = redirection](const char *what, const QStringList &args) {
            QTest::addRow("%s, %s", what, sink) << QString::fromLatin1(redirection) << args;
        };
        row("status", status);
        row("--json status", jsonStatus);
        row("--json on 3", jsonOn);
        row("search", search);
        row("search --all", searchAll);
        row("watch", watch); // would otherwise watch on for good
        row("--version", version);
    }
}

// What tx8ctl prints is its answer: when standard output cannot take it,
// the run says so on standard error and does not end as a success.
void TestEdgePrograms::ctlOutputThatCannotBeWritten()
{
    QFETCH(QString, redirection);
    QFETCH(QStringList, arguments);
    if (redirection.contains(QLatin1String("/dev/full")) && !QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    QProcess process;
    process.setProcessEnvironment(environment());
    const bool needsPort = arguments != QStringList{QStringLiteral("--version")}
                           && !arguments.contains(QStringLiteral("search"));
    startThroughShell(process, redirection, QStringLiteral(TX8CTL_PATH),
                      (needsPort ? ctlPort() : QStringList()) + arguments);
    QVERIFY(process.waitForFinished(GuardMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 74);
    QVERIFY2(error.contains(QLatin1String("tx8ctl: cannot write to standard output: ")), qPrintable(error));
    expectNextRunWorks();
}

void TestEdgePrograms::ctlReleasesPortOnSignals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::newRow("watch, SIGTERM") << "watch" << int(SIGTERM);
    QTest::newRow("watch, SIGINT") << "watch" << int(SIGINT);
    QTest::newRow("watch, SIGHUP") << "watch" << int(SIGHUP);
    QTest::newRow("search, SIGTERM") << "search" << int(SIGTERM);
    QTest::newRow("search, SIGINT") << "search" << int(SIGINT);
}

// tx8ctl is ended by a signal while it holds the port, as a service stop, a
// Ctrl+C or a closed terminal ends it: watching the device, or searching the
// rates of a device that does not answer. The port is left free for the next
// run, as the window leaves it.
void TestEdgePrograms::ctlReleasesPortOnSignals()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    if (command == QLatin1String("watch")) {
        ctl.start(QStringLiteral(TX8CTL_PATH), ctlPort() << QStringLiteral("watch") << QStringLiteral("--interval")
                                                         << QStringLiteral("50"));
        QVERIFY(ctl.waitForReadyRead(GuardMs)); // the first states: the port is open
    } else {
        m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
        ctl.start(QStringLiteral(TX8CTL_PATH),
                  {QStringLiteral("--port"), m_sim->devicePath(), QStringLiteral("search")});
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->receivedFrames().isEmpty(), GuardMs); // the port is open
        m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::None); });
    }
    ::kill(pid_t(ctl.processId()), signal);
    QVERIFY(ctl.waitForFinished(GuardMs));
    expectNextRunWorks();
}

void TestEdgePrograms::ctlReleasesPortWhenItsReaderGoes_data()
{
    QTest::addColumn<bool>("deviceChanges");
    QTest::newRow("device changes") << true;
    QTest::newRow("idle device") << false;
}

// `tx8ctl --json watch | head -c 10`: the reader goes away. With changes on
// the device, the next line tx8ctl writes raises SIGPIPE; on an idle device
// nothing is ever written, and watch must notice the closed pipe itself. The
// port must be left free all the same.
void TestEdgePrograms::ctlReleasesPortWhenItsReaderGoes()
{
    QFETCH(bool, deviceChanges);
    QProcess pipeline;
    pipeline.setProcessEnvironment(environment());
    pipeline.setProgram(QStringLiteral("/bin/sh"));
    const QStringList ctl = QStringList{QStringLiteral(TX8CTL_PATH), QStringLiteral("--json")} + ctlPort()
        + QStringList{QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("20")};
    pipeline.setArguments(QStringList{QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | head -c 10")} + ctl);
    pipeline.start();
    QVERIFY(pipeline.waitForReadyRead(GuardMs));
    // Changes give tx8ctl something to write after head has gone.
    bool on = false;
    for (int round = 0; round < GuardMs / 50 && !pipeline.waitForFinished(50); ++round) {
        on = deviceChanges && !on;
        m_sim->edit([on](DeviceModel &m) { m.setChannelState(0, on); });
    }
    QCOMPARE(pipeline.state(), QProcess::NotRunning);
    expectNextRunWorks();
}

// tx8Test connected to a device that goes away (the simulator ends: its
// terminal hangs up, as an unplugged adapter's line does). The window must
// let go of the port instead of reading the dead line in a loop.
void TestEdgePrograms::windowLetsGoOfHungUpLine()
{
    QProcess window;
    window.setProcessEnvironment(environment());
    window.start(QStringLiteral(TX8TEST_PATH), {QStringLiteral("--ports"), m_sim->devicePath()});
    // Connected, and the device view read: channels, parameters, channels.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedFrames().size() >= 3, GuardMs);
    const QString lockFile = qtLockFile(m_sim->devicePath());
    const bool locked = QFileInfo::exists(lockFile);

    m_sim.reset();
    QTest::qWait(200); // the window notices
    CpuSpent spent;
    const qint64 cpuBefore = processCpuNs(window.processId());
    QVERIFY(cpuBefore >= 0);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(2000);
    spent.cpuNs = processCpuNs(window.processId()) - cpuBefore;
    spent.wallNs = wall.nsecsElapsed();
    QVERIFY2(spent.farBelowACore(50 * 1000000LL), qPrintable(spent.text()));
    QVERIFY2(!locked || !lockNames(lockFile, window.processId()), "the lock file was kept");
    QCOMPARE(window.state(), QProcess::Running);
    window.terminate();
    QVERIFY(window.waitForFinished(GuardMs));
}

// The same under tx8ctl watch, with a long interval: the hang-up ends it at
// once, says why, and frees the port.
void TestEdgePrograms::ctlWatchEndsWhenItsLineHangsUp()
{
    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    ctl.start(QStringLiteral(TX8CTL_PATH), ctlPort() << QStringLiteral("watch") << QStringLiteral("--interval")
                                                     << QStringLiteral("3600000"));
    QVERIFY(ctl.waitForReadyRead(GuardMs)); // the first states: the port is open
    const QString lockFile = qtLockFile(m_sim->devicePath());
    const bool locked = QFileInfo::exists(lockFile);
    const qint64 pid = ctl.processId();

    m_sim.reset();
    QVERIFY(ctl.waitForFinished(GuardMs));
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), 3);
    const QByteArray error = ctl.readAllStandardError();
    QVERIFY2(error.contains("hung up"), error.constData());
    QVERIFY2(!locked || !lockNames(lockFile, pid), "the lock file was left behind");
}

// --port naming a character device that is no terminal (a watchdog would arm
// itself on open): refused without opening it. The node is our own, with the
// numbers of /dev/zero, and is watched for opens.
void TestEdgePrograms::ctlOpensNoOtherDevice()
{
    const WatchedNode watched;
    if (!watched.isReady())
        QSKIP("cannot make a device node here (not root)");
    const QString node = watched.path();

    QProcess ctl;
    ctl.setProcessEnvironment(environment());
    ctl.start(QStringLiteral(TX8CTL_PATH), {QStringLiteral("--port"), node, QStringLiteral("status")});
    QVERIFY(ctl.waitForFinished(GuardMs));
    QCOMPARE(ctl.exitCode(), 3);

    QVERIFY2(!watched.wasOpened(), "the device was opened");
}

// tx8sim -v logs the record's frames as the programs' trace does: the digits
// and the CRC masked.
void TestEdgePrograms::simulatorLogMasksPassword()
{
    QProcess sim;
    sim.setProcessEnvironment(environment());
    sim.start(QStringLiteral(TX8SIM_PATH), {QStringLiteral("--port"), QStringLiteral("ttyV2"), QStringLiteral("-v")});
    QVERIFY(sim.waitForReadyRead(GuardMs));
    QVERIFY(tvx::OpenPort(QStringLiteral("ttyV2"), Baud, 0));
    TTVXParam p;
    QVERIFY(tvx::ReadParams(p));
    p.PassWord[7] = quint8((p.PassWord[7] + 1) % 10);
    QVERIFY(tvx::WriteParams(p));
    tvx::ClosePort();
    sim.terminate();
    QVERIFY(sim.waitForFinished(GuardMs));

    const QList<QByteArray> lines = sim.readAllStandardOutput().split('\n');
    int recordLines = 0;
    for (const QByteArray &line : lines) {
        if (!line.contains("E2 0D"))
            continue;
        ++recordLines;
        QVERIFY2(line.endsWith(" ** ** ** ** ** ** ** ** **"), line.constData());
    }
    QCOMPARE(recordLines, 2); // the read's reply, the write's request
}

// tx8Test --trace against a device that pauses after the record's fifth
// byte: the rest reaches the channel read that follows, and its digits
// (1 to 8 on the simulator) stay hidden there too.
void TestEdgePrograms::windowTraceHidesRestOfRecordThatPauses()
{
    m_sim->edit([](DeviceModel &m) { m.setFault(SimFault::SplitRecord, 5); });
    QProcess window;
    window.setProcessEnvironment(environment());
    window.start(QStringLiteral(TX8TEST_PATH), {QStringLiteral("--ports"), m_sim->devicePath(), QStringLiteral("--trace")});
    // Connected, then the device view: the parameters, the channels.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedFrames().size() >= 3, GuardMs);
    QByteArray trace;
    QTRY_VERIFY_WITH_TIMEOUT((trace += window.readAllStandardError()).count('\n') >= 6, GuardMs);
    window.terminate();
    QVERIFY(window.waitForFinished(GuardMs));
    trace += window.readAllStandardError();

    QVERIFY2(trace.contains(" < (5 bytes hidden)\n"), trace.constData());
    for (const QByteArray &line : trace.split('\n'))
        QVERIFY2(!line.contains("06 07 08"), trace.constData());
}

void TestEdgePrograms::ctlTraceHidesRestOfLastRunsRecord_data()
{
    QTest::addColumn<int>("cut");
    for (int cut = 1; cut < 14; ++cut)
        QTest::addRow("cut after %d bytes", cut) << cut;
}

// The record's reply stops part-way in one run of tx8ctl --trace, and its rest
// leads the first read of the next run, which knows nothing of the last: that
// read is shown only as a count, and no digit of the password (1 to 8 on the
// simulator) nor the record's CRC shows in either run.
void TestEdgePrograms::ctlTraceHidesRestOfLastRunsRecord()
{
    QFETCH(int, cut);
    m_sim->edit([cut](DeviceModel &m) { m.setFault(SimFault::SplitRecord, cut); });
    TTVXParam record = {};
    m_sim->edit([&record](DeviceModel &m) { record = m.params(); });
    const QByteArray frame = tvx::BuildFrame(0x00, recordBytes(record));
    QStringList secrets; // every two bytes in a row of the digits and the CRC, as the trace would print them
    for (int i = 5; i + 1 < frame.size(); ++i)
        secrets << QString::fromLatin1(frame.mid(i, 2).toHex(' ')).toUpper();

    QList<QByteArray> incoming[2];
    for (int run = 0; run < 2; ++run) {
        const CtlRun ctl = runCtl(ctlPort() << QStringLiteral("--trace") << QStringLiteral("status"), environment());
        QVERIFY2(ctl.exitCode >= 0, qPrintable(context(ctl)));
        for (const QByteArray &line : ctl.err.split('\n'))
            if (line.contains(" < "))
                incoming[run] << line.mid(line.indexOf(" < ") + 3);
        for (const QString &secret : secrets)
            QVERIFY2(!ctl.err.contains(secret.toLatin1()), qPrintable(QStringLiteral("run %1: %2 in\n%3")
                                                                        .arg(run)
                                                                        .arg(secret, QString::fromLatin1(ctl.err))));
    }
    QVERIFY2(!incoming[1].isEmpty() && incoming[1].first().startsWith('('), incoming[1].join('\n').constData());
}

QTEST_GUILESS_MAIN(TestEdgePrograms)
#include "tst_edgeprograms.moc"
