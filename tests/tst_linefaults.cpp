// What the window does when the line itself fails: the port vanishes, another
// program holds it, or the user may not open it.

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "SerialLine.h"
#include "SimFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"

using namespace tvx;

namespace {

const QString OpenError = QStringLiteral("Ошибка при открытии порта (CreateFile)");
const QString NoDevice = QStringLiteral("Устройство не обнаружено");
const QString Connected = QStringLiteral("Устройство подключено");

// Run in a child process as an unprivileged user: probes and opens a port,
// and prints what happened.
int openAsUser(const QString &path)
{
    QStringList messages;
    tvx::SetMessageFunc([&](const QString &text) { messages << text; });
    SerialLine probe;
    const bool probed = probe.open(path);
    probe.close();
    const bool opened = tvx::OpenPort(path, 38400, 0);
    QTextStream(stdout) << "probe=" << probed << " open=" << opened << " messages=" << messages.join(QLatin1Char('|'))
                        << Qt::endl;
    return 0;
}

} // namespace

class TestLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void vanishedPortShowsNoDeviceAndComesBack();
    void portHeldByAnotherProgramIsNotOffered();
    void portWithoutPermissionIsNotOffered();

private:
    std::unique_ptr<PrivateRuntimeDir> m_runtime;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<TMainForm> m_form;
};

void TestLineFaults::initTestCase()
{
    InitializeApplication();
}

void TestLineFaults::init()
{
    m_runtime = std::make_unique<PrivateRuntimeDir>();
    m_log = std::make_unique<MessageLog>();
}

void TestLineFaults::cleanup()
{
    m_form.reset();
    MainForm = nullptr;
    ClosePort();
    m_log.reset();
    m_runtime.reset();
}

void TestLineFaults::vanishedPortShowsNoDeviceAndComesBack()
{
    auto sim = startSimulator(16, 38400, QStringLiteral("ttyV0"));
    m_form.reset(CreateMainForm({QStringLiteral("ttyV0")}));
    QCOMPARE(m_form->leStatus->text(), Connected);

    sim.reset(); // the adapter is pulled: the terminal and its link are gone
    QVERIFY(!ReadChannels());
    m_form->rclChanelsChange(m_form->rclChanels, 3, cbChecked);
    QCOMPARE(DevChannels, -1);
    QCOMPARE(m_form->leStatus->text(), NoDevice);
    QCOMPARE(m_form->rclChanels->Count(), 0);

    m_form->BitBtn1Click(); // nothing there yet
    QCOMPARE(m_log->messages, QStringList({OpenError, QStringLiteral("ttyV0")}));
    QCOMPARE(m_form->leStatus->text(), NoDevice);

    sim = startSimulator(16, 38400, QStringLiteral("ttyV0")); // plugged back in
    m_form->BitBtn1Click();
    QCOMPARE(DevChannels, 16);
    QCOMPARE(m_form->leStatus->text(), Connected);
    QCOMPARE(m_form->rclChanels->Count(), 16);
}

void TestLineFaults::portHeldByAnotherProgramIsNotOffered()
{
    auto sim = startSimulator(16);
    QSerialPort other;
    other.setPortName(sim->devicePath());
    QVERIFY(other.open(QIODevice::ReadWrite));

    m_form.reset(CreateMainForm({sim->devicePath()}));
    QCOMPARE(m_log->messages, QStringList({OpenError, sim->devicePath()}));
    QCOMPARE(m_form->leStatus->text(), NoDevice);

    m_log->messages.clear();
    m_form->BitBtn2Click();
    QCOMPARE(m_form->cbComPort->count(), 0);
    QVERIFY(m_log->messages.isEmpty());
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
        capture << "probe=" << probed << " open=" << opened << " messages=" << m_log->messages.join(QLatin1Char('|'));
    }
    QCOMPARE(output, QStringLiteral("probe=0 open=0 messages=%1|%2").arg(OpenError, sim->devicePath()));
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
