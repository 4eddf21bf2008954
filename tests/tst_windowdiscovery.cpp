// The window's network control: off at start (and then the program maps
// nothing of the mDNS library and looks at no network), and on, the ports
// ser2net announces join the port list, with what they are in their tooltip
// as plain text, and the automatic search finds the device behind one. The
// latter inside a network namespace of the test's own (see MdnsNamespace.h).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "MdnsNamespace.h"
#include "Ser2netFixture.h"
#include "WindowFixture.h"

class TestWindowDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_fx = std::make_unique<WindowFixture>(); }
    void cleanup() { m_fx.reset(); }

    void offUntilAsked();
    void foundPortsJoinTheListAndTheSearch();
    void closingEndsTheDiscovery();

private:
    std::unique_ptr<WindowFixture> m_fx;
};

namespace {

const QString HostAddress = QStringLiteral("127.0.0.2");

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

void TestWindowDiscovery::offUntilAsked()
{
    DeviceSimulator *sim = m_fx->addDevice();
    TMainForm *form = m_fx->createMain({sim->devicePath()});
    QVERIFY(form->Connection.Connected());
    QVERIFY(!form->cbNetwork->isChecked());
    QVERIFY(!form->NetworkFinder().running());
    form->BitBtn2Click();
    QVERIFY(form->Connection.Connected());
    QCOMPARE(items(form->cbComPort), QStringList{sim->devicePath()});
    QVERIFY2(!mapped("libavahi-client"), "the mDNS library was loaded without being asked for");
}

void TestWindowDiscovery::foundPortsJoinTheListAndTheSearch()
{
    if (const QString why = Mdns::whyNoNamespace(); !why.isEmpty())
        QSKIP(qPrintable(why));
    DeviceSimulator *sim = m_fx->addDevice(16, 9600);
    Net::Ser2net server;
    const quint16 rfc = server.addAnnounced(Net::Ser2net::Kind::Rfc2217, sim->devicePath(), QStringLiteral("bench 1"));
    QVERIFY2(server.start().isEmpty(), "ser2net did not start");
    const QString url = QStringLiteral("rfc2217://%1:%2").arg(HostAddress).arg(rfc);
    // Nothing listens behind this one; its name is markup.
    Mdns::Published markup(QStringLiteral("<b>bold</b>"), 4401,
                           {"provider=ser2net", "gensiostack=tcp", "product=<i>FT232R</i>"});
    QVERIFY2(markup.error().isEmpty(), qPrintable(markup.error()));
    const QString markupUrl = QStringLiteral("socket://%1:4401").arg(HostAddress);

    // ttyV3 does not exist here: only a port found on the network can hold
    // the device.
    TMainForm *form = m_fx->createMain({QStringLiteral("ttyV3")});
    QVERIFY(!form->Connection.Connected());
    QCOMPARE(items(form->cbComPort), QStringList{QStringLiteral("ttyV3")});

    QSignalSpy found(&form->NetworkFinder(), &NetworkPortFinder::found);
    // ser2net's announcement may take a moment: the control is turned on
    // again until it is there.
    auto listed = [&] { return items(form->cbComPort).contains(url) && items(form->cbComPort).contains(markupUrl); };
    QElapsedTimer clock;
    clock.start();
    while (!listed() && clock.elapsed() < 30000) {
        form->cbNetwork->setChecked(false);
        form->cbNetwork->setChecked(true);
        QVERIFY(QTest::qWaitFor([&] { return !form->NetworkFinder().running(); }, 10000));
    }
    QVERIFY2(listed(), qPrintable(items(form->cbComPort).join(QLatin1Char(' '))));
    QVERIFY(found.size() >= 1);
    QCOMPARE(items(form->cbComPort).first(), QStringLiteral("ttyV3"));
    const int markupRow = form->cbComPort->findText(markupUrl);
    const QString tip = form->cbComPort->itemData(markupRow, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QLatin1String("&lt;b&gt;bold&lt;/b&gt;")), qPrintable(tip));
    QVERIFY2(tip.contains(QLatin1String("product: &lt;i&gt;FT232R&lt;/i&gt;")), qPrintable(tip));

    // The automatic search tries the ports found as it tries the others.
    form->BitBtn2Click();
    QVERIFY(form->Connection.Connected());
    QCOMPARE(form->Connection.PortName, url);
    QCOMPARE(form->cbComPort->currentText(), url);

    // Off: the ports found leave the list, but for the one in use.
    form->cbNetwork->setChecked(false);
    QVERIFY(items(form->cbComPort).contains(url));
    QVERIFY(!items(form->cbComPort).contains(markupUrl));
}

void TestWindowDiscovery::closingEndsTheDiscovery()
{
    if (const QString why = Mdns::whyNoNamespace(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // A host without an address: its resolution holds the discovery to its
    // whole time (3 s).
    Mdns::Published ghost(QStringLiteral("ghost"), 4501, {"provider=ser2net", "gensiostack=tcp"},
                          QStringLiteral("ghost.local"));
    QVERIFY2(ghost.error().isEmpty(), qPrintable(ghost.error()));
    DeviceSimulator *sim = m_fx->addDevice();
    TMainForm *form = m_fx->createMain({sim->devicePath()});
    form->cbNetwork->setChecked(true);
    QVERIFY(form->NetworkFinder().running());
    QTest::qWait(300); // well inside the browse

    QElapsedTimer clock;
    clock.start();
    m_fx->closeForms();
    // Within a moment, not at the end of the discovery's time.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
}

TX8_MDNS_TEST_MAIN_WITH(TestWindowDiscovery, QApplication)
#include "tst_windowdiscovery.moc"
