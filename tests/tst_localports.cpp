// The local ports as the port lists show them: what identifies each (read
// from a fake /sys and /dev), the folders watched for ports that come and go,
// and the list model that the window's port box shows. Nothing here touches
// the machine's own /dev: every tree is a temporary folder.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "PortIdentity.h"
#include "PortList.h"
#include "PortWatcher.h"
#include "CtlRun.h"
#include "FakeSystem.h"
#include "SimFixture.h"

namespace {

QStringList namesOf(const QList<PortIdentity::Identity> &ports)
{
    QStringList names;
    for (const PortIdentity::Identity &p : ports)
        names << p.name;
    return names;
}

QStringList labelsOf(const PortList &list)
{
    QStringList labels;
    for (int i = 0; i < list.rowCount(); ++i)
        labels << list.data(list.index(i)).toString();
    return labels;
}

PortList::Port port(const QString &name, const QString &byId = QString())
{
    PortList::Port p;
    p.name = name;
    p.byId = byId;
    return p;
}

// Runs tx8ctl with the fake system's dev/ and sys/ mounted over /dev and
// /sys, and a lock folder of its own, in a mount namespace of its own: what
// it sees there is the fake tree alone, and nothing of the machine's changes.
// pty, when given, is bound over the fake dev/ttyUSB0 first, so that the
// adapter's node is a terminal with a simulated device behind it.
CtlRun runInPrivateSystem(const FakeSystem &system, const QStringList &args, const QString &pty = QString())
{
    const QString script = QStringLiteral(
        "set -e; root=$1; pty=$2; shift 2\n"
        "[ \"$pty\" = - ] || mount --bind \"$pty\" \"$root/dev/ttyUSB0\"\n"
        "mount --rbind \"$root/dev\" /dev\n"
        "mount --bind \"$root/sys\" /sys\n"
        "mount -t tmpfs tmpfs /run/lock\n"
        "exec \"$@\"\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TX8_PORTS"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return runProgram(QStringLiteral("unshare"),
                      QStringList{"--mount", "--map-root-user", "--propagation", "private", "/bin/sh", "-c", script,
                                  "sh", system.root(), pty.isEmpty() ? QStringLiteral("-") : pty, tx8ctlPath()}
                          + args,
                      env);
}

// Why a test cannot make a mount namespace here, or empty when it can.
QString namespacesRefused()
{
    const CtlRun probe = runProgram(QStringLiteral("unshare"),
                                    {"--mount", "--map-root-user", "/bin/sh", "-c", "mount -t tmpfs tmpfs /mnt"},
                                    QProcessEnvironment::systemEnvironment());
    if (probe.exitCode == 0)
        return QString();
    return QStringLiteral("no private mount namespace here (unshare: %1)").arg(QString::fromUtf8(probe.err).trimmed());
}

PortIdentity::Identity identity(const QString &name, const QString &byId = QString())
{
    PortIdentity::Identity id;
    id.name = name;
    id.path = QStringLiteral("/dev/") + name;
    id.byId = byId;
    return id;
}

} // namespace

class TestLocalPorts : public QObject
{
    Q_OBJECT

private slots:
    void identifiesAdapter_data();
    void identifiesAdapter();
    void listsPortsThatExist();
    void stableNameFollowsAdapter();

    void watcherTellsOfPortsOnly();
    void watcherFindsStableNamesMadeLater();
    void watcherTellsOfVirtualPorts();

    void listKeepsCandidatesAndAddsFound();
    void listKeepsSelectedPortThatWent();
    void listSelectionFollowsRenumberedAdapter();
    void listGroupsKeepTheirOrder();

    void ctlListsPortsWithIdentity();
    void ctlOpensPortByItsStableName();

private:
    PrivateRuntimeDir m_runtime; // the watchers watch a runtime folder of the test's own
};

void TestLocalPorts::identifiesAdapter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("byId");
    QTest::newRow("adapter by kernel name") << "ttyUSB0" << "ttyUSB0 — FT232R USB UART (A12345)" << "0403"
                                            << "6001" << "A12345" << true;
    // The name given stays the entry's name: that is what is opened.
    QTest::newRow("adapter by its by-id name") << FtdiById << FtdiById + " — FT232R USB UART (A12345)" << "0403" << "6001"
                                               << "A12345" << true;
    // A control character in an attribute is never shown.
    QTest::newRow("ACM port, maker only") << "ttyACM0" << "ttyACM0 — Maker  Ltd (95530)" << "2341" << "0043"
                                          << "95530" << false;
    QTest::newRow("adapter without serial number") << "ttyUSB12" << "ttyUSB12 — USB-Serial Controller" << "067b"
                                                   << "2303" << "" << false;
    QTest::newRow("UART") << "ttyS0" << "ttyS0" << "" << "" << "" << false;
    QTest::newRow("missing") << "ttyUSB3" << "ttyUSB3" << "" << "" << "" << false;
    QTest::newRow("network port") << "rfc2217://127.0.0.1:2000" << "rfc2217://127.0.0.1:2000" << "" << "" << ""
                                  << false;
}

void TestLocalPorts::identifiesAdapter()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(QString, serial);
    QFETCH(bool, byId);
    FakeSystem system;
    fillWithAdapters(system);
    const PortIdentity::Identity id = PortIdentity::identify(name, system.root());
    QCOMPARE(id.name, name);
    QCOMPARE(id.label(), label);
    QCOMPARE(id.vendorId, vendor);
    QCOMPARE(id.productId, product);
    QCOMPARE(id.serial, serial);
    QCOMPARE(id.byId, byId ? system.byIdPath(FtdiById) : QString());
}

void TestLocalPorts::listsPortsThatExist()
{
    FakeSystem system;
    fillWithAdapters(system);
    const QStringList candidates = {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS1", "rfc2217://host:2000"};
    // The candidates that exist, in their order (not the UART without
    // hardware, not a network port), then the other serial ports in the
    // order people count them; never a console, nor a port twice.
    QCOMPARE(namesOf(PortIdentity::present(candidates, system.root())),
             (QStringList{"ttyUSB0", "ttyACM0", "ttyS0", "ttyACM9", "ttyS9", "ttyUSB12"}));
    QCOMPARE(namesOf(PortIdentity::present({FtdiById}, system.root())).mid(0, 2), (QStringList{FtdiById, "ttyACM0"}));
}

void TestLocalPorts::stableNameFollowsAdapter()
{
    FakeSystem system;
    fillWithAdapters(system);
    QCOMPARE(PortIdentity::stableName(QStringLiteral("ttyUSB0"), system.root()), system.byIdPath(FtdiById));
    QCOMPARE(PortIdentity::stableName(QStringLiteral("ttyACM0"), system.root()), QStringLiteral("ttyACM0"));
    // Pulled and plugged in again: the kernel gives it another number.
    system.removeNode(QStringLiteral("ttyUSB0"));
    system.addUsb(QStringLiteral("ttyUSB1"), QStringLiteral("1-5"), {{"idVendor", "0403"}, {"serial", "A12345"}});
    system.addById(FtdiById, QStringLiteral("ttyUSB1"));
    QCOMPARE(PortIdentity::stableName(QStringLiteral("ttyUSB1"), system.root()), system.byIdPath(FtdiById));
    QCOMPARE(PortIdentity::stableName(QStringLiteral("ttyUSB0"), system.root()), QStringLiteral("ttyUSB0"));
}

void TestLocalPorts::watcherTellsOfPortsOnly()
{
    FakeSystem system;
    PortWatcher watcher(system.root());
    QVERIFY(watcher.isWatching());
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);
    // What else comes and goes in /dev wakes nothing.
    system.addNode(QStringLiteral("sda1"));
    QDir(system.root()).mkpath(QStringLiteral("dev/snd"));
    QTest::qWait(100);
    QCOMPARE(changed.count(), 0);
    system.addNode(QStringLiteral("ttyUSB4"));
    QVERIFY(changed.wait(5000));
    changed.clear();
    system.removeNode(QStringLiteral("ttyUSB4"));
    QVERIFY(changed.wait(5000));
}

void TestLocalPorts::watcherFindsStableNamesMadeLater()
{
    FakeSystem system;
    PortWatcher watcher(system.root());
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);
    // udev makes dev/serial/by-id with the first adapter and removes it
    // with the last: the watcher follows the folder as it comes and goes.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(QDir(system.root()).mkpath(QStringLiteral("dev/serial/by-id")));
        QVERIFY(changed.wait(5000));
        QTest::qWait(50);
        changed.clear();
        system.addById(FtdiById, QStringLiteral("ttyUSB0"));
        QVERIFY(changed.wait(5000));
        QTest::qWait(50);
        changed.clear();
        QVERIFY(QDir(system.path(QStringLiteral("dev/serial"))).removeRecursively());
        QVERIFY(changed.wait(5000));
        QTest::qWait(50);
        changed.clear();
    }
}

void TestLocalPorts::watcherTellsOfVirtualPorts()
{
    PrivateRuntimeDir runtime;
    FakeSystem system;
    PortWatcher watcher(system.root());
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);
    QFile other(runtime.path() + QStringLiteral("/other"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    QTest::qWait(100);
    QCOMPARE(changed.count(), 0);
    auto sim = startSimulator(8, 38400, QStringLiteral("ttyV2"));
    QVERIFY(changed.wait(5000));
    changed.clear();
    sim.reset();
    QVERIFY(changed.wait(5000));
}

void TestLocalPorts::listKeepsCandidatesAndAddsFound()
{
    PortList list;
    list.setCandidates({"ttyUSB0", "ttyUSB1", "ttyV0"});
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB1", "ttyV0"}));
    PortIdentity::Identity ftdi = identity(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/serial/by-id/") + FtdiById);
    ftdi.product = QStringLiteral("FT232R USB UART");
    ftdi.serial = QStringLiteral("A12345");
    list.setLocalPorts({ftdi, identity(QStringLiteral("ttyUSB12")), identity(QStringLiteral("ttyACM9"))});
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB1", "ttyV0", "ttyUSB12", "ttyACM9"}));
    QCOMPARE(labelsOf(list).first(), QStringLiteral("ttyUSB0 — FT232R USB UART (A12345)"));
    QCOMPARE(list.data(list.index(0), PortList::NameRole).toString(), QStringLiteral("ttyUSB0"));
    QVERIFY(list.data(list.index(0), Qt::ToolTipRole).toString().contains(FtdiById));
    // Gone: candidates stay, as themselves; the others leave.
    list.setLocalPorts({identity(QStringLiteral("ttyACM9"))});
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB1", "ttyV0", "ttyACM9"}));
    QCOMPARE(labelsOf(list).first(), QStringLiteral("ttyUSB0"));
    // A search leaves only the ports that opened. A port that did not comes
    // back once it has gone and come again, as a port that is new does.
    list.setCandidates({"ttyV0"});
    QCOMPARE(list.names(), (QStringList{"ttyV0"}));
    list.setLocalPorts({identity(QStringLiteral("ttyACM9")), identity(QStringLiteral("ttyUSB5"))});
    QCOMPARE(list.names(), (QStringList{"ttyV0", "ttyUSB5"}));
    list.setLocalPorts({identity(QStringLiteral("ttyUSB5"))});
    list.setLocalPorts({identity(QStringLiteral("ttyUSB5")), identity(QStringLiteral("ttyACM9"))});
    QCOMPARE(list.names(), (QStringList{"ttyV0", "ttyUSB5", "ttyACM9"}));
}

void TestLocalPorts::listKeepsSelectedPortThatWent()
{
    PortList list;
    list.setCandidates({"ttyUSB0"});
    list.setLocalPorts({identity(QStringLiteral("ttyUSB12")), identity(QStringLiteral("ttyUSB13"))});
    list.setSelected(QStringLiteral("ttyUSB12"));
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    list.setLocalPorts({identity(QStringLiteral("ttyUSB13"))});
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB12", "ttyUSB13"}));
    QCOMPARE(removed.count(), 0);
    // Once another is chosen, the one that went leaves, row by row: a view
    // keeps its current entry.
    list.setSelected(QStringLiteral("ttyUSB13"));
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB13"}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(reset.count(), 0);
}

void TestLocalPorts::listSelectionFollowsRenumberedAdapter()
{
    const QString byId = QStringLiteral("/dev/serial/by-id/") + FtdiById;
    PortList list;
    list.setCandidates({"ttyUSB0", "ttyUSB1"});
    list.setLocalPorts({identity(QStringLiteral("ttyUSB0"), byId), identity(QStringLiteral("ttyUSB1"))});
    list.setSelected(QStringLiteral("ttyUSB0"));
    QSignalSpy moved(&list, &PortList::selectionMoved);
    // Pulled, and back as ttyUSB2 while ttyUSB1 is something else.
    list.setLocalPorts({identity(QStringLiteral("ttyUSB1"))});
    QCOMPARE(moved.count(), 0);
    list.setLocalPorts({identity(QStringLiteral("ttyUSB1")), identity(QStringLiteral("ttyUSB2"), byId)});
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.first().first().toInt(), list.rowOf(QStringLiteral("ttyUSB2")));
    QCOMPARE(list.selected(), QStringLiteral("ttyUSB2"));
    // An adapter without a stable name is never taken for another.
    list.setSelected(QStringLiteral("ttyUSB1"));
    list.setLocalPorts({identity(QStringLiteral("ttyUSB3"))});
    QCOMPARE(moved.count(), 1);
}

void TestLocalPorts::listGroupsKeepTheirOrder()
{
    PortList list;
    list.setCandidates({"ttyUSB0"});
    list.setLocalPorts({identity(QStringLiteral("ttyUSB12"))});
    list.setFound(QStringLiteral("network"), {port(QStringLiteral("rfc2217://10.0.0.5:2000")), port(QStringLiteral("ttyUSB12"))});
    // The network's ports after the local ones; a name already listed is not
    // listed again.
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB12", "rfc2217://10.0.0.5:2000"}));
    list.setLocalPorts({identity(QStringLiteral("ttyUSB12")), identity(QStringLiteral("ttyUSB13"))});
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB12", "ttyUSB13", "rfc2217://10.0.0.5:2000"}));
    list.setFound(QStringLiteral("network"), {});
    QCOMPARE(list.names(), (QStringList{"ttyUSB0", "ttyUSB12", "ttyUSB13"}));
}

// tx8ctl ports in a system of the test's own: the same identity as the
// window's list, as text and as JSON.
void TestLocalPorts::ctlListsPortsWithIdentity()
{
    const QString refused = namespacesRefused();
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    FakeSystem system;
    fillWithAdapters(system);
    const CtlRun json = runInPrivateSystem(system, {"--json", "ports"});
    QVERIFY2(json.exitCode == 0, qPrintable(context(json)));
    const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(doc.value("command").toString(), QStringLiteral("ports"));
    QStringList names;
    for (const QJsonValue &p : doc.value("ports").toArray())
        names << p.toObject().value("name").toString();
    QCOMPARE(names, (QStringList{"ttyUSB0", "ttyACM0", "ttyS0", "ttyACM9", "ttyS9", "ttyUSB12"}));
    const QJsonObject ftdi = doc.value("ports").toArray().first().toObject();
    QCOMPARE(ftdi.value("path").toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(ftdi.value("byId").toString(), QStringLiteral("/dev/serial/by-id/") + FtdiById);
    QCOMPARE(ftdi.value("vendorId").toString(), QStringLiteral("0403"));
    QCOMPARE(ftdi.value("productId").toString(), QStringLiteral("6001"));
    QCOMPARE(ftdi.value("serial").toString(), QStringLiteral("A12345"));
    QCOMPARE(ftdi.value("description").toString(), QStringLiteral("FT232R USB UART (A12345)"));

    const CtlRun text = runInPrivateSystem(system, {"ports"});
    QVERIFY2(text.exitCode == 0, qPrintable(context(text)));
    const QStringList lines = QString::fromUtf8(text.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.first(), QStringLiteral("ttyUSB0\t/dev/serial/by-id/%1\tFT232R USB UART (A12345)").arg(FtdiById));
    QCOMPARE(lines.at(2), QStringLiteral("ttyS0\t-\t-"));
    // A list given: its ports that exist, then the others.
    const CtlRun given = runInPrivateSystem(system, {"--ports", "ttyS9,ttyUSB3", "ports"});
    QCOMPARE(QString::fromUtf8(given.out).section(QLatin1Char('\t'), 0, 0), QStringLiteral("ttyS9"));
}

// --port takes a stable name without its folder, and the port is found by it.
void TestLocalPorts::ctlOpensPortByItsStableName()
{
    const QString refused = namespacesRefused();
    if (!refused.isEmpty())
        QSKIP(qPrintable(refused));
    FakeSystem system;
    fillWithAdapters(system);
    auto sim = startSimulator(16, 38400);
    const CtlRun run = runInPrivateSystem(system, {"--port", FtdiById, "--baud", "38400", "status"}, sim->devicePath());
    QVERIFY2(run.exitCode == 0, qPrintable(context(run)));
    QVERIFY2(run.out.contains("port: " + FtdiById.toUtf8()), run.out.constData());
    QVERIFY(!sim->receivedFrames().isEmpty());
}

QTEST_GUILESS_MAIN(TestLocalPorts)
#include "tst_localports.moc"
