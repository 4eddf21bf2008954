// The local ports as the port lists show them: what identifies each (read
// from a fake /sys and /dev), the folders watched for ports that come and go,
// and the list model that the window's port box shows. Nothing here touches
// the machine's own /dev: every tree is a temporary folder.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "PortIdentity.h"
#include "PortList.h"
#include "PortWatcher.h"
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

QTEST_GUILESS_MAIN(TestLocalPorts)
#include "tst_localports.moc"
