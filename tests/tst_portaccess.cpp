// Ports that other programs hold, and the reasons a port cannot be opened.
// A held port is neither listed by the probe nor opened, whatever way its
// holder took it, and its line is left as the holder set it; a port that
// cannot be opened says why.

#include <QProcess>
#include <QSerialPort>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "SerialLine.h"
#include "Expected.h"
#include "WindowFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"

using namespace tvx;

namespace {

using Expected::HeldReason;
using Expected::OpenFailed;

// Another program's hold on a port, taken in one of the ways serial programs
// use, and let go when it ends.
class PortHolder
{
public:
    enum Kind { Exclusive, Flock, QtLockFile, Tx8Test };

    // Ends the hold. A second tx8Test is asked to end as a session ending
    // would ask it (SIGTERM); true when it ended by its usual way out.
    bool release()
    {
        bool usualEnd = true;
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            usualEnd = m_process.waitForFinished(-1) && m_process.exitStatus() == QProcess::NormalExit
                && m_process.exitCode() == 0;
        }
        m_port.close();
        if (m_fd >= 0) {
            // The simulator keeps the terminal open, so the exclusive mark
            // would outlive this descriptor: take it off, as the last close
            // of a real port does.
            ::ioctl(m_fd, TIOCNXCL);
            ::close(m_fd);
            m_fd = -1;
        }
        return usualEnd;
    }

    ~PortHolder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        release();
    }

    // Takes the port; sim is the device behind it, to see a second tx8Test
    // take it. Returns an empty string or what went wrong.
    QString take(Kind kind, const QString &path, DeviceSimulator *sim)
    {
        switch (kind) {
        case Exclusive:
        case Flock:
            m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0)
                return QStringLiteral("open failed");
            if (kind == Exclusive && ::ioctl(m_fd, TIOCEXCL) != 0)
                return QStringLiteral("TIOCEXCL failed");
            if (kind == Flock && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
                return QStringLiteral("flock failed");
            return QString();
        case QtLockFile:
            m_port.setPortName(path);
            if (!m_port.open(QIODevice::ReadWrite))
                return m_port.errorString();
            // Leave Qt's lock file as the only mark of the hold.
            if (::ioctl(int(m_port.handle()), TIOCNXCL) != 0)
                return QStringLiteral("TIOCNXCL failed");
            return QString();
        case Tx8Test:
            m_process.setProgram(QStringLiteral(TX8TEST_PATH));
            m_process.setArguments({QStringLiteral("--ports"), path});
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process.start();
            if (!m_process.waitForStarted())
                return QStringLiteral("tx8Test did not start: ") + m_process.errorString();
            // It holds the port once its first attempt has reached the device;
            // then it reads the device and goes quiet.
            if (!QTest::qWaitFor([&] { return !sim->receivedFrames().isEmpty(); }, 120000))
                return QStringLiteral("tx8Test did not open the port");
            for (qsizetype seen = -1; seen != sim->receivedFrames().size();) {
                seen = sim->receivedFrames().size();
                QTest::qWait(1000);
            }
            return QString();
        }
        return QStringLiteral("unknown holder");
    }

private:
    int m_fd = -1;
    QSerialPort m_port;
    QProcess m_process;
};

} // namespace

class TestPortAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void heldPortIsNeitherListedNorOpened_data();
    void heldPortIsNeitherListedNorOpened();
    void closedPortIsFreeForOthers();
    void portWithoutPermissionSaysHowToFix();

private:
    std::unique_ptr<WindowFixture> m_fx;
};

void TestPortAccess::initTestCase()
{
    InitializeApplication();
}

void TestPortAccess::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void TestPortAccess::cleanup()
{
    m_fx.reset();
}

void TestPortAccess::heldPortIsNeitherListedNorOpened_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("byLink"); // we name the port by a link to it, as /dev/serial/by-id/ has
    QTest::newRow("open with TIOCEXCL") << int(PortHolder::Exclusive) << false;
    QTest::newRow("flock") << int(PortHolder::Flock) << false;
    QTest::newRow("Qt lock file") << int(PortHolder::QtLockFile) << false;
    QTest::newRow("Qt lock file, port named by a link") << int(PortHolder::QtLockFile) << true;
    QTest::newRow("second tx8Test") << int(PortHolder::Tx8Test) << false;
}

void TestPortAccess::heldPortIsNeitherListedNorOpened()
{
    QFETCH(int, kind);
    QFETCH(bool, byLink);
    auto held = startSimulator(16, 38400);
    auto device = startSimulator(8, 115200);
    PortHolder holder;
    const QString error = holder.take(PortHolder::Kind(kind), held->devicePath(), held.get());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    held->clearReceived();
    const qint32 heldBaud = held->lineBaud();
    QString name = held->devicePath();
    if (byLink) {
        name = m_fx->runtime.path() + QStringLiteral("/usb-Adapter_A12345-if00-port0");
        QVERIFY(QFile::link(held->devicePath(), name));
    }

    // Opened by name, it fails and says why.
    QVERIFY(!OpenPort(name, 1200, 0));
    QVERIFY(!hPort());
    QCOMPARE(m_fx->log.messages, QStringList({OpenFailed, name}));
    QVERIFY2(m_fx->log.reasons.value(0).startsWith(HeldReason), qPrintable(m_fx->log.reasons.value(0)));

    // The search leaves it out and goes on to the next candidate.
    m_fx->log.messages.clear();
    TMainForm form({name, device->devicePath()});
    MainForm = &form;
    form.BitBtn2Click();
    QCOMPARE(items(form.cbComPort), QStringList{device->devicePath()});
    QCOMPARE(form.Connection.DevChannels(), 8);
    QCOMPARE(form.Connection.PortName, device->devicePath());
    QVERIFY(m_fx->log.messages.isEmpty());

    // Nothing reached the held port, and its line is as its holder left it.
    QVERIFY(held->receivedFrames().isEmpty());
    QCOMPARE(held->lineBaud(), heldBaud);

    // Once the holder lets go, the port is ours.
    QVERIFY(holder.release());
    QVERIFY(OpenPort(name, 38400, 0));
    QVERIFY(ReadChannels());
}

void TestPortAccess::closedPortIsFreeForOthers()
{
    auto sim = startSimulator();
    // Another program that opened the port first (the exclusive open keeps
    // later ones out) asks for flock() while the port is ours: refused.
    const int fd = ::open(QFile::encodeName(sim->devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(OpenPort(sim->devicePath(), 38400, 0));
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), -1);
    ClosePort();
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    QSerialPort other;
    other.setPortName(sim->devicePath());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
}

// The user may not open a terminal that root created. Run as root, a child
// process becomes "nobody" and tries; it needs no program of its own, so a
// checkout in a private folder does not stop it.
void TestPortAccess::portWithoutPermissionSaysHowToFix()
{
    if (::geteuid() != 0)
        QSKIP("needs root to become an unprivileged user");
    auto sim = startSimulator();
    const QByteArray path = QFile::encodeName(sim->devicePath());

    int out[2];
    QVERIFY(::pipe(out) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Only a port that the user really may not open tells anything.
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0)
            ::_exit(3);
        QStringList shown;
        DefaultLink().setOpenErrorFunc([&](const OpenError &error) {
            for (const PortMessages::Box &box : PortMessages::boxesFor(error))
                shown << box.text << box.reason;
        });
        const bool opened = OpenPort(QString::fromLocal8Bit(path), 38400, 0);
        const QByteArray report = shown.join(QLatin1Char('\n')).toUtf8();
        if (::write(out[1], report.constData(), size_t(report.size())) != report.size())
            ::_exit(4);
        ::_exit(opened ? 1 : 0);
    }
    ::close(out[1]);
    QByteArray report;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, int(n));
    ::close(out[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        QSKIP("cannot become the user nobody here");
    if (WEXITSTATUS(status) == 3)
        QSKIP("every user may open terminals here");
    QCOMPARE(WEXITSTATUS(status), 0);

    const QStringList shown = QString::fromUtf8(report).split(QLatin1Char('\n'));
    QCOMPARE(shown.value(0), OpenFailed);
    QVERIFY2(shown.value(1).contains(QLatin1String("sudo usermod -aG dialout $USER")), qPrintable(shown.value(1)));
    QCOMPARE(shown.value(2), sim->devicePath());
    QVERIFY(sim->receivedFrames().isEmpty());
}

QTEST_MAIN(TestPortAccess)
#include "tst_portaccess.moc"
