// The network library and libcrypto come into a program only with its first
// port on the network: a program that works on a local port never loads them
// (nor the dozen libraries they bring), and a network port still finds them.

#include <QFile>
#include <QTest>

#include <unistd.h>

#include "Ser2netFixture.h"
#include "SimFixture.h"
#include "tvx.h"

class TestNetworkLibraries : public QObject
{
    Q_OBJECT

private slots:
    void loadedWithTheFirstNetworkPort();
};

namespace {

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

void TestNetworkLibraries::loadedWithTheFirstNetworkPort()
{
    PrivateRuntimeDir runtime;
    MessageLog log;
    {
        auto sim = startSimulator();
        QVERIFY(tvx::OpenPort(sim->devicePath(), 38400, 0));
        QVERIFY(tvx::ReadChannels());
        tvx::ClosePort();
    }
    QVERIFY2(!mapped("libgensio"), "the network library was loaded for a local port");
    QVERIFY2(!mapped("libcrypto"), "libcrypto was loaded for a local port");

    // Nothing listens there, so the attempt fails; it needs the library all
    // the same, and says why it failed, as the library words it.
    quint16 port = 0;
    const int refusing = Net::loopbackSocket(false, &port);
    QVERIFY(refusing >= 0);
    QVERIFY(!tvx::OpenPort(QStringLiteral("socket://127.0.0.1:%1").arg(port), 38400, 0));
    ::close(refusing);
    QVERIFY(mapped("libgensio"));
    QCOMPARE(log.errors.size(), 1);
    QCOMPARE(int(log.errors.first().cause), int(OpenFailure::Refused));
}

QTEST_GUILESS_MAIN(TestNetworkLibraries)
#include "tst_networklibraries.moc"
