// Ports found over mDNS, from a real avahi-daemon: ser2net's own
// announcements, records that anyone on a network could publish, and a
// service that never resolves; inside a network namespace of the test's own
// (see MdnsNamespace.h).

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "CtlRun.h"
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
    void ctlListsThePorts();
    void ctlSearchesTheFoundPorts();
    void ctlWithoutService();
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

// A discovery once every name is among its ports (the announcements of
// a server just started take a moment to appear), or the last one tried.
// Names are the tests' own: a port of a test before may linger a moment.
Discovery discoveryWith(const QStringList &names)
{
    Discovery discovery;
    // Whether all came is what the caller's checks say, name by name.
    (void)QTest::qWaitFor(
        [&] {
            discovery = PortDiscovery::discover(3000);
            return std::all_of(names.begin(), names.end(),
                               [&](const QString &name) { return named(discovery, name) != nullptr; });
        },
        20000);
    return discovery;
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

    const Discovery discovery = discoveryWith({QStringLiteral("bench 1"), QStringLiteral("bench 2")});
    QCOMPARE(int(discovery.outcome), int(Discovery::Outcome::Done));
    const AnnouncedPort *first = named(discovery, QStringLiteral("bench 1"));
    const AnnouncedPort *second = named(discovery, QStringLiteral("bench 2"));
    QVERIFY2(first && second, qPrintable(listed(discovery)));
    QCOMPARE(first->url, QStringLiteral("rfc2217://%1:%2").arg(HostAddress).arg(rfc));
    QCOMPARE(first->stack, QStringLiteral("telnet(rfc2217),tcp"));
    QCOMPARE(first->host, QStringLiteral("tx8test-host.local"));
    QCOMPARE(first->address, HostAddress);
    QCOMPARE(int(first->port), int(rfc));
    QCOMPARE(second->url, QStringLiteral("socket://%1:%2").arg(HostAddress).arg(raw));
    QVERIFY(PortDiscovery::urls(discovery).contains(first->url));
    QVERIFY(PortDiscovery::urls(discovery).contains(second->url));
    // The port that is not announced is not found.
    for (const AnnouncedPort &port : discovery.ports)
        QVERIFY2(port.port == rfc || port.port == raw || !port.url.contains(HostAddress), qPrintable(listed(discovery)));

    // The URL found is a port like any other: the device answers on it.
    QVERIFY2(tvx::OpenPort(first->url, 38400, 0), qPrintable(log.messages.join(QLatin1Char('\n'))));
    QVERIFY(tvx::ReadChannels());
    QCOMPARE(tvx::ChannelCount(), 16);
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

    const Discovery discovery =
        discoveryWith({QStringLiteral("<b>evil</b>1"), QStringLiteral("options"), QStringLiteral("identity")});
    QVERIFY2(!named(discovery, QStringLiteral("not ser2net")), qPrintable(listed(discovery)));
    QVERIFY2(!named(discovery, QStringLiteral("no provider")), qPrintable(listed(discovery)));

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
    QVERIFY(PortDiscovery::urls(discovery).contains(identity->url));
    for (const QString &url : PortDiscovery::urls(discovery))
        QVERIFY2(url.startsWith(QLatin1String("rfc2217://")) || url.startsWith(QLatin1String("socket://")), qPrintable(url));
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

void TestDiscovery::ctlListsThePorts()
{
    REQUIRE_NAMESPACE();
    PrivateRuntimeDir runtime;
    auto sim = startSimulator(16, 38400);
    Net::Ser2net server;
    const quint16 rfc = server.addAnnounced(Net::Ser2net::Kind::Rfc2217, sim->devicePath(), QStringLiteral("bench 1"));
    QVERIFY2(server.start().isEmpty(), "ser2net did not start");
    Mdns::Published markup(QString::fromUtf8("<b>evil</b>\xe2\x80\xae" "1"), 4301,
                           {"provider=ser2net", "gensiostack=serialdev,/dev/ttyS0", "serial=A1\tB"});
    QVERIFY2(markup.error().isEmpty(), qPrintable(markup.error()));

    const QString evilName = QStringLiteral("<b>evil</b>1");
    const QString benchName = QStringLiteral("bench 1");
    CtlRun run;
    QJsonObject evil;
    QJsonObject bench;
    QVERIFY(QTest::qWaitFor(
        [&] {
            run = runCtl({"--json", "discover"});
            for (const QJsonValue &port : QJsonDocument::fromJson(run.out).object().value("ports").toArray()) {
                if (port.toObject().value("name").toString() == evilName)
                    evil = port.toObject();
                if (port.toObject().value("name").toString() == benchName)
                    bench = port.toObject();
            }
            return run.exitCode != 0 || (!evil.isEmpty() && !bench.isEmpty());
        },
        20000));
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    QVERIFY(evil.value("url").isNull());
    QCOMPARE(evil.value("usable").toBool(), false);
    QCOMPARE(evil.value("stack").toString(), QStringLiteral("serialdev,/dev/ttyS0"));
    QCOMPARE(evil.value("serial").toString(), QStringLiteral("A1 B"));
    QCOMPARE(bench.value("url").toString(), QStringLiteral("rfc2217://%1:%2").arg(HostAddress).arg(rfc));
    QCOMPARE(bench.value("host").toString(), QStringLiteral("tx8test-host.local"));
    QCOMPARE(bench.value("address").toString(), HostAddress);
    QCOMPARE(bench.value("port").toInt(), int(rfc));
    QCOMPARE(bench.value("stack").toString(), QStringLiteral("telnet(rfc2217),tcp"));
    QCOMPARE(bench.value("usable").toBool(), true);

    // One line a port, its columns apart by tabs that no name can hold; by
    // name, so "<b>evil</b>1" before "bench 1".
    run = runCtl({"discover"});
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString benchLine = QStringLiteral("rfc2217://%1:%2\tbench 1\ttx8test-host.local").arg(HostAddress).arg(rfc);
    qsizetype evilAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).startsWith(QStringLiteral("-\t<b>evil</b>1\ttx8test-host.local\tnot usable: ")))
            evilAt = i;
    QVERIFY2(evilAt >= 0, qPrintable(context(run)));
    QVERIFY2(lines.at(evilAt).endsWith(QStringLiteral("\tserial=A1 B")), qPrintable(lines.at(evilAt)));
    QVERIFY2(lines.indexOf(benchLine) > evilAt, qPrintable(context(run)));
}

void TestDiscovery::ctlSearchesTheFoundPorts()
{
    REQUIRE_NAMESPACE();
    PrivateRuntimeDir runtime;
    auto sim = startSimulator(16, 9600);
    Net::Ser2net server;
    const quint16 rfc = server.addAnnounced(Net::Ser2net::Kind::Rfc2217, sim->devicePath(), QStringLiteral("bench 1"));
    QVERIFY2(server.start().isEmpty(), "ser2net did not start");
    const QString url = QStringLiteral("rfc2217://%1:%2").arg(HostAddress).arg(rfc);
    QVERIFY(QTest::qWaitFor([&] { return runCtl({"discover"}).out.contains(url.toUtf8()); }, 20000));

    // ttyV3 does not exist here: only the port found can hold the device.
    const CtlRun run = runCtl({"--ports", "ttyV3", "--discover", "search", "--all"});
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    QVERIFY2(run.out.contains((url + QStringLiteral("\t9600\tMirvex Tarnix16\t16")).toUtf8()), qPrintable(context(run)));

    // Without --discover the network is not looked at.
    const CtlRun local = runCtl({"--ports", "ttyV3", "search", "--all"});
    QVERIFY2(local.exitCode == 3, qPrintable(context(local)));
    QVERIFY(!local.out.contains("rfc2217://") && !local.err.contains("rfc2217://"));
}

void TestDiscovery::ctlWithoutService()
{
    // A system bus where nothing listens, as on a machine without
    // avahi-daemon: nothing is sent anywhere, so this runs outside the
    // namespace too.
    QTemporaryDir folder;
    const QProcessEnvironment none = Mdns::withoutService(folder.path());
    QElapsedTimer clock;
    clock.start();
    CtlRun run = runCtl({"discover", "--timeout", "20000"}, none);
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains("no mDNS service is running (avahi-daemon"), qPrintable(context(run)));
    // Said at once, not at the end of the time allowed.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    run = runCtl({"--json", "discover"}, none);
    QCOMPARE(run.exitCode, 4);
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(doc.value("exit").toInt(), 4);
    QVERIFY(doc.value("error").toString().contains(QLatin1String("avahi-daemon")));

    // A search with --discover still searches the ports it has.
    PrivateRuntimeDir runtime;
    auto sim = startSimulator(16, 38400);
    QProcessEnvironment withRuntime = none;
    withRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    run = runCtl({"--ports", sim->devicePath(), "--discover", "--baud", "38400", "search"}, withRuntime);
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    QVERIFY2(run.err.contains("--discover: no mDNS service is running"), qPrintable(context(run)));
    QVERIFY(run.out.contains("model: Mirvex Tarnix16"));
}

TX8_MDNS_TEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
