// What the window does when the line itself fails: the port vanishes or
// hangs up under it, another program holds it, the user may not open it, or it is a terminal in use.

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "CpuTime.h"
#include "Expected.h"
#include "Line.h"
#include "SerialLine.h"
#include "WindowFixture.h"
#include "ProcessTable.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"

using namespace tvx;

namespace {

using Expected::Connected;
using Expected::NoDevice;
using Expected::OpenFailed;

// Run in a child process as an unprivileged user: probes and opens a port,
// and prints what happened.
int openAsUser(const QString &path)
{
    QStringList messages;
    tvx::DefaultLink().setOpenErrorFunc([&](const tvx::OpenError &error) {
        for (const PortMessages::Box &box : PortMessages::boxesFor(error))
            messages << box.text;
    });
    SerialLine probe;
    const bool probed = probe.open(path);
    probe.close();
    const bool opened = tvx::OpenPort(path, 38400, 0);
    QTextStream(stdout) << "probe=" << probed << " open=" << opened << " messages=" << messages.join(QLatin1Char('|'))
                        << Qt::endl;
    return 0;
}

// A pseudo-terminal whose port side another process holds: as the
// controlling terminal of a session of its own, as a shell's would be, or
// just open. The test keeps the master, to see what reaches the terminal.
class TerminalInUse
{
public:
    explicit TerminalInUse(bool controlling)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0
            || ptsname_r(m_master, m_name, sizeof m_name) != 0)
            qFatal("no pseudo-terminal");
        int ready[2];
        if (pipe(ready) != 0)
            qFatal("no pipe");
        m_child = fork();
        if (m_child == 0) {
            // Only async-signal-safe calls between fork and the end. The
            // master stays with the test alone.
            ::close(m_master);
            if (controlling)
                setsid();
            const int fd = ::open(m_name, O_RDWR | (controlling ? 0 : O_NOCTTY));
            if (fd < 0 || (controlling && ioctl(fd, TIOCSCTTY, 0) != 0))
                _exit(1);
            (void)!::write(ready[1], "x", 1);
            for (;;)
                pause();
        }
        ::close(ready[1]);
        char c = 0;
        m_ready = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~TerminalInUse()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        ::close(m_master);
    }
    bool isReady() const { return m_ready; }
    QString portPath() const { return QString::fromLocal8Bit(m_name); }
    termios settings() const
    {
        termios tio;
        std::memset(&tio, 0, sizeof tio);
        tcgetattr(m_master, &tio);
        return tio;
    }
    // What the terminal's user would have received.
    QByteArray received() const
    {
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    int m_master = -1;
    pid_t m_child = -1;
    bool m_ready = false;
    char m_name[128] = {};
};

} // namespace

class TestLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void vanishedPortShowsNoDeviceAndComesBack();
    void hungUpLineIsLetGoQuietly();
    void portHeldByAnotherProgramIsNotOffered();
    void portWithoutPermissionIsNotOffered();
    void terminalInUseIsNeverTouched_data();
    void terminalInUseIsNeverTouched();
    void deviceEndsInOtherProcessesStillConnect_data();
    void deviceEndsInOtherProcessesStillConnect();

private:
    std::unique_ptr<WindowFixture> m_fx;
};

void TestLineFaults::initTestCase()
{
    InitializeApplication();
}

void TestLineFaults::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void TestLineFaults::cleanup()
{
    m_fx.reset();
}

void TestLineFaults::vanishedPortShowsNoDeviceAndComesBack()
{
    auto sim = startSimulator(16, 38400, QStringLiteral("ttyV0"));
    m_fx->form.reset(CreateMainForm({QStringLiteral("ttyV0")}));
    QCOMPARE(m_fx->form->leStatus->text(), Connected);

    sim.reset(); // the adapter is pulled: the terminal and its link are gone
    QVERIFY(!ReadChannels());
    m_fx->form->rclChanelsChange(m_fx->form->rclChanels, 3, cbChecked);
    QCOMPARE(m_fx->form->Connection.DevChannels(), -1);
    QCOMPARE(m_fx->form->leStatus->text(), NoDevice);
    QCOMPARE(m_fx->form->rclChanels->Count(), 0);

    m_fx->form->BitBtn1Click(); // nothing there yet
    QCOMPARE(m_fx->log.messages, QStringList({OpenFailed, QStringLiteral("ttyV0")}));
    QCOMPARE(m_fx->form->leStatus->text(), NoDevice);

    sim = startSimulator(16, 38400, QStringLiteral("ttyV0")); // plugged back in
    m_fx->form->BitBtn1Click();
    QCOMPARE(m_fx->form->Connection.DevChannels(), 16);
    QCOMPARE(m_fx->form->leStatus->text(), Connected);
    QCOMPARE(m_fx->form->rclChanels->Count(), 16);
}

// The device behind the connected port goes away while the window waits for
// the user (the simulator ends: its terminal hangs up, as an unplugged
// adapter's does). The window lets go of the line at once instead of reading
// it in a loop, and shows nothing new until the user acts; «Подключиться»
// then connects again once the device is back.
void TestLineFaults::hungUpLineIsLetGoQuietly()
{
    auto sim = startSimulator(16, 38400, QStringLiteral("ttyV0"));
    m_fx->form.reset(CreateMainForm({QStringLiteral("ttyV0")}));
    QCOMPARE(m_fx->form->leStatus->text(), Connected);

    sim.reset();
    const CpuSpent spent = runEventLoop(1000);
    QVERIFY2(spent.farBelowACore(20 * 1000000LL), qPrintable(spent.text()));
    QVERIFY2(!tvx::hPort() || !tvx::hPort()->isOpen(), "the hung-up line is still open");
    QCOMPARE(m_fx->form->leStatus->text(), Connected);
    QCOMPARE(m_fx->form->rclChanels->Count(), 16);
    QVERIFY(m_fx->log.messages.isEmpty());

    sim = startSimulator(16, 38400, QStringLiteral("ttyV0")); // plugged back in
    m_fx->form->BitBtn1Click();
    QCOMPARE(m_fx->form->Connection.DevChannels(), 16);
    QCOMPARE(m_fx->form->leStatus->text(), Connected);
    QVERIFY(m_fx->log.messages.isEmpty());
}

void TestLineFaults::portHeldByAnotherProgramIsNotOffered()
{
    auto sim = startSimulator(16);
    QSerialPort other;
    other.setPortName(sim->devicePath());
    QVERIFY(other.open(QIODevice::ReadWrite));

    m_fx->form.reset(CreateMainForm({sim->devicePath()}));
    QCOMPARE(m_fx->log.messages, QStringList({OpenFailed, sim->devicePath()}));
    QCOMPARE(m_fx->form->leStatus->text(), NoDevice);

    m_fx->log.messages.clear();
    m_fx->form->BitBtn2Click();
    QCOMPARE(m_fx->form->cbComPort->count(), 0);
    QVERIFY(m_fx->log.messages.isEmpty());
    QVERIFY(sim->receivedFrames().isEmpty());
}

void TestLineFaults::portWithoutPermissionIsNotOffered()
{
    auto sim = startSimulator(16);
    const QByteArray path = QFile::encodeName(sim->devicePath());
    QString output;
    if (geteuid() == 0) {
        // Root may open anything: ask an unprivileged user to try instead.
        QVERIFY(::chmod(path.constData(), 0600) == 0);
        QProcess child;
        child.setChildProcessModifier([] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
        });
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-as-user"), sim->devicePath()});
        // From a checkout in a folder only root may enter, the program never
        // starts as that user, and a process that never started never finishes.
        if (!child.waitForFinished(-1) && child.error() == QProcess::FailedToStart)
            QSKIP("this test program cannot be run by an unprivileged user from where it lies");
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 3)
            QSKIP("cannot become an unprivileged user here");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    } else {
        QVERIFY(::chmod(path.constData(), 0) == 0);
        QTextStream capture(&output);
        SerialLine probe;
        const bool probed = probe.open(sim->devicePath());
        probe.close();
        const bool opened = OpenPort(sim->devicePath(), 38400, 0);
        capture << "probe=" << probed << " open=" << opened << " messages=" << m_fx->log.messages.join(QLatin1Char('|'));
    }
    QCOMPARE(output, QStringLiteral("probe=0 open=0 messages=%1|%2").arg(OpenFailed, sim->devicePath()));
}

void TestLineFaults::terminalInUseIsNeverTouched_data()
{
    QTest::addColumn<bool>("controlling");
    QTest::newRow("controlling terminal of a session") << true;
    QTest::newRow("held open by another process") << false;
}

void TestLineFaults::terminalInUseIsNeverTouched()
{
    QFETCH(bool, controlling);
    TerminalInUse terminal(controlling);
    QVERIFY(terminal.isReady());
    // A stale virtual port link whose terminal number has been given out again.
    QVERIFY(QFile::link(terminal.portPath(), m_fx->runtime.path() + QStringLiteral("/ttyV0")));
    const termios before = terminal.settings();

    struct stat st;
    QVERIFY(::stat(QFile::encodeName(terminal.portPath()).constData(), &st) == 0);
    QCOMPARE(ProcessTable().controls(st.st_rdev), controlling);
    QVERIFY(ProcessTable().holdsOpen(st.st_rdev));

    // The start's attempt, the probe and the search: refused, never listed.
    m_fx->form.reset(CreateMainForm({QStringLiteral("ttyV0")}));
    QCOMPARE(m_fx->log.messages, QStringList({OpenFailed, QStringLiteral("ttyV0")}));
    QCOMPARE(m_fx->form->leStatus->text(), NoDevice);
    m_fx->log.messages.clear();
    m_fx->form->BitBtn2Click();
    QCOMPARE(m_fx->form->cbComPort->count(), 0);
    QVERIFY(m_fx->log.messages.isEmpty());
    QVERIFY(!hPort());

    QCOMPARE(terminal.received(), QByteArray());
    const termios after = terminal.settings();
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
}

void TestLineFaults::deviceEndsInOtherProcessesStillConnect_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // The simulator as a program of its own, publishing ttyV1.
    QTest::newRow("simulator") << QStringLiteral(TX8SIM_PATH)
                               << QStringList({QStringLiteral("--port"), QStringLiteral("ttyV1")});
    // A bridge that holds both sides of its own terminal, to a simulator in
    // this process.
    QTest::newRow("socat bridge") << QStringLiteral("socat")
                                  << QStringList({QStringLiteral("pty,link=RUNTIME/ttyV1,raw,echo=0"),
                                                  QStringLiteral("SIMULATOR,raw,echo=0")});
}

void TestLineFaults::deviceEndsInOtherProcessesStillConnect()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const QString executable = QStandardPaths::findExecutable(program);
    QVERIFY2(!executable.isEmpty(), qPrintable(program + QStringLiteral(" is not installed")));
    auto sim = startSimulator(16);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("SIMULATOR"), sim->devicePath())
            .replace(QLatin1String("RUNTIME"), m_fx->runtime.path());

    QProcess end;
    end.start(executable, arguments);
    QVERIFY(end.waitForStarted());
    const QString link = m_fx->runtime.path() + QStringLiteral("/ttyV1");
    QTRY_VERIFY(QFileInfo(link).isSymLink() && QFileInfo::exists(link));

    QVERIFY(OpenPort(QStringLiteral("ttyV1"), 38400, 0));
    QVERIFY(ReadChannels());
    QCOMPARE(ChannelCount(), 16);
    QVERIFY(m_fx->log.messages.isEmpty());
    ClosePort();
    end.terminate();
    QVERIFY(end.waitForFinished());
}

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--open-as-user") {
        QCoreApplication app(argc, argv);
        return openAsUser(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    TestLineFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linefaults.moc"
