// Stopping the automatic search: by a second click on its button, by Escape
// and by closing the window. The stop is asked for while an exchange is on
// the wire; the search ends after that exchange and sends nothing more. And
// a connection attempt that waits for a silent server, ended by a close.

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Expected.h"
#include "Ser2netFixture.h"
#include "WindowFixture.h"
#include "tx8TestApp.h"
#include "tx8TestMainUnit.h"

using namespace tvx;

namespace {

using Expected::NoDevice;
const QList<qint32> &AllRates = Expected::Rates;
const QString SearchButton = QStringLiteral("Автоопределение");
const QString SearchStopHint = QStringLiteral("Щёлкните ещё раз или нажмите Esc, чтобы остановить поиск");

// Waits on a thread of its own until the device has received `frames`
// requests, that is, while the last of them is still waiting for its reply,
// and then queues `action` for the window's thread: it runs at the first
// point where the search lets events through.
class WhenFrames
{
public:
    WhenFrames(const DeviceSimulator *sim, int frames, std::function<void()> action)
        : m_thread([this, sim, frames, action] {
            while (!m_quit && sim->receivedFrames().size() < frames)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_quit)
                return;
            m_seen = int(sim->receivedFrames().size());
            m_queuedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            QMetaObject::invokeMethod(qApp, action, Qt::QueuedConnection);
        })
    {
    }
    ~WhenFrames()
    {
        m_quit = true;
        m_thread.join();
    }
    // How many requests the device had when the action was queued.
    int seen() const { return m_seen; }
    // Milliseconds since the action was queued.
    qint64 msSinceQueued() const
    {
        const std::chrono::steady_clock::duration queued(m_queuedAt.load());
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch() - queued).count();
    }

private:
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_seen{-1};
    std::atomic<std::chrono::steady_clock::rep> m_queuedAt{0};
    std::thread m_thread;
};

} // namespace

class TestSearchStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stopEndsSearchAfterExchangeInProgress_data();
    void stopEndsSearchAfterExchangeInProgress();
    void connectDuringSearchStartsNothing();
    void stopWhileNetworkServersAreSilent();
    void closeWhileConnectWaitsForSilentServer();

private:
    TMainForm *createShown(const QStringList &candidates);

    std::unique_ptr<WindowFixture> m_fx;
};

void TestSearchStop::initTestCase()
{
    InitializeApplication();
}

void TestSearchStop::init()
{
    m_fx = std::make_unique<WindowFixture>();
}

void TestSearchStop::cleanup()
{
    m_fx.reset();
}

TMainForm *TestSearchStop::createShown(const QStringList &candidates)
{
    m_fx->createMain(candidates);
    ShowMainForm(m_fx->form.get());
    m_fx->form->activateWindow();
    if (!QTest::qWaitForWindowActive(m_fx->form.get()))
        qWarning("the window did not become active");
    return m_fx->form.get();
}

void TestSearchStop::stopEndsSearchAfterExchangeInProgress_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("second click") << QStringLiteral("click");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("closing the window") << QStringLiteral("close");
    // The window closed while the search is stopping still lets the port go.
    QTest::newRow("Escape, then closing the window") << QStringLiteral("escape, close");
}

void TestSearchStop::stopEndsSearchAfterExchangeInProgress()
{
    QFETCH(QString, how);
    auto silent = startSimulator(16, 38400);
    silent->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    auto device = startSimulator(8, 300);
    TMainForm *form = createShown({silent->devicePath(), device->devicePath()});
    silent->clearReceived();
    device->clearReceived();

    QVERIFY(form->BitBtn2->toolTip().isEmpty());
    const int stopAt = 3;
    QString statusAtStop, captionAtStop, tipAtStop;
    WhenFrames stop(silent.get(), stopAt, [&] {
        statusAtStop = form->leStatus->text();
        captionAtStop = form->BitBtn2->text();
        tipAtStop = form->BitBtn2->toolTip();
        if (how == QLatin1String("click"))
            QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
        if (how.startsWith(QLatin1String("escape")))
            QTest::keyClick(form, Qt::Key_Escape);
        if (how.endsWith(QLatin1String("close")))
            form->close();
    });

    if (how.endsWith(QLatin1String("close"))) {
        // As in the program: the search runs inside the event loop, and the
        // closed window ends that loop once the search has stopped.
        QTimer::singleShot(0, form, [&] { QTest::mouseClick(form->BitBtn2, Qt::LeftButton); });
        QTimer hung; // only so that a failure shows as one rather than as a hang
        hung.setSingleShot(true);
        connect(&hung, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        hung.start(120000);
        QVERIFY2(QApplication::exec() == 0, "the event loop went on after the window closed");
        QVERIFY(!form->isVisible());
    } else {
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    }
    qInfo("search ended %lld ms after the stop was asked for", stop.msSinceQueued());

    // The stop came while request number stopAt was on the wire: that
    // exchange ended, the status line named the next step, and no request
    // followed.
    QCOMPARE(stop.seen(), stopAt);
    QCOMPARE(statusAtStop, Expected::Checking(silent->devicePath(), AllRates[stopAt]));
    // While it ran, the button kept its caption and its tip told how to stop it.
    QCOMPARE(captionAtStop, SearchButton);
    QCOMPARE(tipAtStop, SearchStopHint);
    QVERIFY(form->BitBtn2->toolTip().isEmpty());
    QCOMPARE(silent->receivedLineBauds(), AllRates.mid(0, stopAt));
    QVERIFY(device->receivedFrames().isEmpty());
    QVERIFY(!form->SearchRunning());
    QCOMPARE(form->Connection.DevChannels(), -1);
    QCOMPARE(form->leStatus->text(), NoDevice);
    QVERIFY(form->Image1->pixmap().toImage() == form->pilModels[0].toImage());

    if (how.endsWith(QLatin1String("close"))) {
        // The port is closed and its locks are gone: another program gets it.
        QVERIFY(!hPort());
        QSerialPort other;
        other.setPortName(silent->devicePath());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    }
}

void TestSearchStop::connectDuringSearchStartsNothing()
{
    auto silent = startSimulator(16, 38400);
    silent->edit([](DeviceModel &m) { m.setFault(SimFault::Silence); });
    auto device = startSimulator(8, 57600);
    TMainForm *form = createShown({silent->devicePath(), device->devicePath()});
    silent->clearReceived();
    device->clearReceived();

    QString tipDuringSearch;
    WhenFrames connect(silent.get(), 2, [&] {
        tipDuringSearch = form->BitBtn2->toolTip();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    });
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);

    // The search went on in its order, with no attempt of its own in between.
    QCOMPARE(connect.seen(), 2);
    QCOMPARE(silent->receivedLineBauds(), AllRates);
    QCOMPARE(device->receivedLineBauds().mid(0, 2), AllRates.mid(0, 2));
    QCOMPARE(form->Connection.PortName, device->devicePath());
    QCOMPARE(form->Connection.PortBaud, 57600);
    QCOMPARE(form->Connection.DevChannels(), 8);
    // The tip goes with a search that found its device, too.
    QCOMPARE(tipDuringSearch, SearchStopHint);
    QVERIFY(form->BitBtn2->toolTip().isEmpty());
    QCOMPARE(form->BitBtn2->text(), SearchButton);
}

// Servers that take the connection and never say a word: the search waits
// seconds for each, and a stop asked for meanwhile still acts at once.
void TestSearchStop::stopWhileNetworkServersAreSilent()
{
    QStringList urls;
    std::vector<int> listening;
    for (int i = 0; i < 4; ++i) {
        quint16 port = 0;
        const int fd = Net::loopbackSocket(true, &port);
        QVERIFY(fd >= 0);
        listening.push_back(fd);
        urls << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    }
    TMainForm *form = createShown(urls);
    // The stop click is due 300 ms into the search; the time counts from
    // then, whether or not the search let the click through.
    const int stopAtMs = 300;
    bool stopClicked = false;
    QTimer::singleShot(stopAtMs, form, [&] {
        stopClicked = true;
        QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    const qint64 ms = clock.elapsed() - stopAtMs;
    for (const int fd : listening)
        ::close(fd);
    qInfo("search ended %lld ms after the stop was due", ms);
    QVERIFY(stopClicked);
    // Within one exchange's time (the longest read), and a second for a busy
    // machine; each silent server alone would hold it for 3 s.
    QVERIFY2(ms < 500 + 1000, qPrintable(QString::number(ms)));
    QVERIFY(!form->SearchRunning());
    QCOMPARE(form->Connection.DevChannels(), -1);
}

// "Подключиться" on a server that takes the connection and never answers
// waits seconds for it; meanwhile the window handles its events, and a close
// ends the wait at once and lets the connection go.
void TestSearchStop::closeWhileConnectWaitsForSilentServer()
{
    quint16 port = 0;
    const int listening = Net::loopbackSocket(true, &port);
    QVERIFY(listening >= 0);
    const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    TMainForm *form = createShown({QStringLiteral("/nonexistent/ttyX0"), url});
    m_fx->log.messages.clear(); // the first candidate's boxes
    form->cbComPort->setCurrentIndex(1);

    int ticksWhileWaiting = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] {
        if (form->CurrentActivity() == TMainForm::Activity::Connecting)
            ++ticksWhileWaiting;
    });
    tick.start(20);
    const int closeAtMs = 300;
    QElapsedTimer clock;
    QTimer::singleShot(0, form, [&] {
        clock.start();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    });
    QTimer::singleShot(closeAtMs, form, [&] { form->close(); });
    QTimer hung; // only so that a failure shows as one rather than as a hang
    hung.setSingleShot(true);
    connect(&hung, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    hung.start(120000);
    QVERIFY2(QApplication::exec() == 0, "the event loop went on after the window closed");
    const qint64 ms = clock.elapsed() - closeAtMs;
    tick.stop();
    qInfo("the attempt ended %lld ms after the close", ms);

    QVERIFY(!form->isVisible());
    QVERIFY2(ticksWhileWaiting > 0, "no event was handled while the attempt waited");
    // Before the server's time would have run out (3 s from the click).
    QVERIFY2(ms < 3000 - closeAtMs, qPrintable(QString::number(ms)));
    QVERIFY(m_fx->log.messages.isEmpty()); // a wait given up is no failure to show
    QCOMPARE(form->Connection.DevChannels(), -1);
    QVERIFY(!hPort());
    // The server sees its connection closed: what it takes from it is the end.
    const int served = ::accept(listening, nullptr, nullptr);
    QVERIFY(served >= 0);
    // The client's own greeting, if any, then the end.
    for (;;) {
        pollfd ready = {served, POLLIN, 0};
        QVERIFY2(::poll(&ready, 1, 5000) == 1, "the connection is still held");
        char byte;
        if (::recv(served, &byte, 1, 0) <= 0)
            break;
    }
    ::close(served);
    ::close(listening);
}

QTEST_MAIN(TestSearchStop)
#include "tst_searchstop.moc"
