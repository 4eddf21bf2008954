// Ports found over mDNS, from a real avahi-daemon: ser2net's own
// announcements, records that anyone on a network could publish, and a
// service that never resolves; inside a network namespace of the test's own
// (see MdnsNamespace.h).

#include <QElapsedTimer>
#include <QTest>

#include "MdnsNamespace.h"
#include "PortDiscovery.h"
#include "Ser2netFixture.h"
#include "SimFixture.h"
#include "tvx.h"

using PortDiscovery::AnnouncedPort;
using PortDiscovery::Discovery;

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatSer2netAnnounces();
    void hostileRecordsAreListedNotOpened();
    void endsAtItsTimeout();
};

namespace {

// The address the namespace's host announces (loopback's second address).
const QString HostAddress = QStringLiteral("127.0.0.2");

#define REQUIRE_NAMESPACE()                                                                                    \
    do {                                                                                                       \
        if (const QString why = Mdns::whyNoNamespace(); !why.isEmpty())                                        \
            QSKIP(qPrintable(why));                                                                            \
    } while (false)

const AnnouncedPort *named(const Discovery &discovery, const QString &name)
{
    for (const AnnouncedPort &port : discovery.ports)
        if (port.name == name)
            return &port;
    return nullptr;
}

QString listed(const Discovery &discovery)
{
    QStringList lines;
    for (const AnnouncedPort &port : discovery.ports)
        lines << QStringLiteral("%1 | %2 | %3").arg(port.name, port.url, port.unusable);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + discovery.error;
}

} // namespace

void TestDiscovery::findsWhatSer2netAnnounces()
{
    REQUIRE_NAMESPACE();
    PrivateRuntimeDir runtime;
    MessageLog log;
    auto sim = startSimulator(16, 38400);
    auto idle = startSimulator(8, 38400);
    Net::Ser2net server;
    const quint16 rfc = server.addAnnounced(Net::Ser2net::Kind::Rfc2217, sim->devicePath(), QStringLiteral("bench 1"));
    const quint16 raw = server.addAnnounced(Net::Ser2net::Kind::RawTcp, idle->devicePath(), QStringLiteral("bench 2"));
    server.add(Net::Ser2net::Kind::Rfc2217, idle->devicePath()); // not announced
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // ser2net publishes once its avahi client is up: the ports may take a
    // moment to appear.
    Discovery discovery;
    QVERIFY(QTest::qWaitFor(
        [&] {
            discovery = PortDiscovery::discover(3000);
            return discovery.ports.size() >= 2;
        },
        20000));
    QCOMPARE(int(discovery.outcome), int(Discovery::Outcome::Done));
    QCOMPARE(discovery.ports.size(), 2);

    const AnnouncedPort *first = named(discovery, QStringLiteral("bench 1"));
    const AnnouncedPort *second = named(discovery, QStringLiteral("bench 2"));
    QVERIFY2(first && second, qPrintable(listed(discovery)));
    QCOMPARE(first->url, QStringLiteral("rfc2217://%1:%2").arg(HostAddress).arg(rfc));
    QCOMPARE(first->stack, QStringLiteral("telnet(rfc2217),tcp"));
    QCOMPARE(first->host, QStringLiteral("tx8test-host.local"));
    QCOMPARE(first->address, HostAddress);
    QCOMPARE(int(first->port), int(rfc));
    QCOMPARE(second->url, QStringLiteral("socket://%1:%2").arg(HostAddress).arg(raw));
    QCOMPARE(PortDiscovery::urls(discovery), QStringList({first->url, second->url}));

    // The URL found is a port like any other: the device answers on it.
    QVERIFY2(tvx::OpenPort(first->url, 38400, 0), qPrintable(log.messages.join(QLatin1Char('\n'))));
    QVERIFY(tvx::ReadChannels());
    QCOMPARE(tvx::ChannelCount, 16);
    tvx::ClosePort();
}

void TestDiscovery::hostileRecordsAreListedNotOpened()
{
    REQUIRE_NAMESPACE();
    // Anyone on the network may publish these.
    const QString markup = QString::fromUtf8("<b>evil</b>\xe2\x80\xae" "1");
    Mdns::Published records[] = {
        {markup, 4101, {"provider=ser2net", "gensiostack=serialdev,/dev/ttyS0,9600n81"}},
        {QStringLiteral("options"), 4102,
         {"provider=ser2net", "gensiostack=telnet(rfc2217),ssl(key=/etc/shadow),tcp"}},
        {QStringLiteral("not ser2net"), 4103, {"provider=other", "gensiostack=tcp"}},
        {QStringLiteral("no provider"), 4104, {"gensiostack=tcp"}},
        {QStringLiteral("identity"), 4105,
         {"provider=ser2net", "gensiostack=telnet(rfc2217),tcp", "devicetype=serialusb", "idVendor=0403",
          "idProduct=6001", "serial=A12345\n<i>x</i>", "manufacturer=" + QString(200, QLatin1Char('m')),
          "product=FT232R USB UART", "gensiostack=tcp"}},
    };
    for (const Mdns::Published &record : records)
        QVERIFY2(record.error().isEmpty(), qPrintable(record.error()));

    Discovery discovery;
    QVERIFY(QTest::qWaitFor(
        [&] {
            discovery = PortDiscovery::discover(3000);
            return discovery.ports.size() >= 3;
        },
        20000));
    QCOMPARE(discovery.ports.size(), 3);

    const AnnouncedPort *device = named(discovery, QStringLiteral("<b>evil</b>1"));
    QVERIFY2(device, qPrintable(listed(discovery)));
    QVERIFY(!device->usable());
    QCOMPARE(device->stack, QStringLiteral("serialdev,/dev/ttyS0,9600n81"));
    const AnnouncedPort *options = named(discovery, QStringLiteral("options"));
    QVERIFY(options && !options->usable());

    const AnnouncedPort *identity = named(discovery, QStringLiteral("identity"));
    QVERIFY(identity);
    QCOMPARE(identity->url, QStringLiteral("rfc2217://%1:4105").arg(HostAddress));
    QCOMPARE(identity->field(QStringLiteral("serial")), QStringLiteral("A12345 <i>x</i>"));
    QCOMPARE(identity->field(QStringLiteral("idVendor")), QStringLiteral("0403"));
    QCOMPARE(identity->field(QStringLiteral("manufacturer")).size(), 64);
    QCOMPARE(PortDiscovery::urls(discovery), QStringList{identity->url});
}

void TestDiscovery::endsAtItsTimeout()
{
    REQUIRE_NAMESPACE();
    // A host name that has no address: its resolution never comes within
    // the time the discovery is given.
    Mdns::Published ghost(QStringLiteral("ghost"), 4201, {"provider=ser2net", "gensiostack=tcp"},
                          QStringLiteral("ghost.local"));
    Mdns::Published real(QStringLiteral("real"), 4202, {"provider=ser2net", "gensiostack=tcp"});
    QVERIFY2(ghost.error().isEmpty(), qPrintable(ghost.error()));
    QVERIFY2(real.error().isEmpty(), qPrintable(real.error()));

    QElapsedTimer clock;
    clock.start();
    Discovery discovery = PortDiscovery::discover(1500);
    const qint64 took = clock.elapsed();
    QVERIFY(discovery.timedOut);
    // At its time, with room for a loaded machine, and well before the
    // resolution would have given up by itself (5 s).
    QVERIFY2(took >= 1400 && took < 4000, qPrintable(QString::number(took)));
    QVERIFY2(named(discovery, QStringLiteral("real")), qPrintable(listed(discovery)));
    QVERIFY(!named(discovery, QStringLiteral("ghost")));
}

TX8_MDNS_TEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
