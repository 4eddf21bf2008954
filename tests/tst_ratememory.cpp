// The rates tx8ctl remembers per port: what it tries first, and a cache file
// that is only ever a hint: damaged, foreign or unwritable files change
// nothing but the speed.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "PortNames.h"
#include "RateMemory.h"

// Checks RateMemory through its public calls: the order in which rates are tried, the file behind
// remember() and rateFor(), and the key a port is stored under. Qt Test runs a slot once per row
// of the slot with the same name plus _data, and the rows reach it by column name through QFETCH.
// The tests share no state, since those that touch the disk make their own temporary folder. They
// mostly write through one RateMemory and read through a second on the same path, so the answer
// must come from the file and not from the first object's memory.
class TestRateMemory : public QObject
{
    Q_OBJECT

private slots:
    void triesRememberedRateFirst_data();
    void triesRememberedRateFirst();
    void remembersAcrossRunsInPrivateFile();
    void keepsNewestPorts();
    void ignoresFileNotOurs_data();
    void ignoresFileNotOurs();
    void unwritableCacheOnlyCostsSpeed();
    void keysByStableName_data();
    void keysByStableName();
};

void TestRateMemory::triesRememberedRateFirst_data()
{
    QTest::addColumn<qint32>("first");
    QTest::addColumn<QList<qint32>>("rates");
    QTest::addColumn<QList<qint32>>("expected");
    const QList<qint32> all{115200, 57600, 38400, 9600, 300};
    // A first rate of 0 stands for nothing remembered, the same value rateFor() gives for an
    // unknown port, so the list must come back unchanged.
    QTest::newRow("none") << 0 << all << all;
    // The remembered rate is moved, not copied: 38400 leaves third place for the front, the other
    // four keep their order, and no rate is tried twice.
    QTest::newRow("middle") << 38400 << all << QList<qint32>{38400, 115200, 57600, 9600, 300};
    QTest::newRow("already first") << 115200 << all << all;
    QTest::newRow("last") << 300 << all << QList<qint32>{300, 115200, 57600, 38400, 9600};
    // A rate that is not asked for (--baud, a fixed-rate port) is not added.
    QTest::newRow("not in the list") << 9600 << QList<qint32>{38400} << QList<qint32>{38400};
}

void TestRateMemory::triesRememberedRateFirst()
{
    QFETCH(qint32, first);
    QFETCH(QList<qint32>, rates);
    QFETCH(QList<qint32>, expected);
    QCOMPARE(RateMemory::tryFirst(first, rates), expected);
}

void TestRateMemory::remembersAcrossRunsInPrivateFile()
{
    QTemporaryDir cache;
    // The program's folder does not exist yet: it is made, for the user alone.
    const QString file = cache.filePath(QStringLiteral("tx8ctl/rates"));
    {
        RateMemory memory(file);
        QCOMPARE(memory.rateFor(QStringLiteral("ttyV0")), 0);
        QVERIFY(memory.remember(QStringLiteral("ttyV0"), 9600));
        QVERIFY(memory.remember(QStringLiteral("rfc2217://127.0.0.1:2000"), 38400));
        // A second rate for the same port replaces the first: the new object below must read 300,
        // not 9600, while the entry of the other port stays.
        QVERIFY(memory.remember(QStringLiteral("ttyV0"), 300)); // the device moved
    }
    RateMemory again(file);
    QCOMPARE(again.rateFor(QStringLiteral("ttyV0")), 300);
    QCOMPARE(again.rateFor(QStringLiteral("rfc2217://127.0.0.1:2000")), 38400);
    QCOMPARE(again.rateFor(QStringLiteral("ttyV1")), 0);

    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving just the permissions to
    // compare.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(cache.filePath(QStringLiteral("tx8ctl"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // Written by a rename: no temporary file is left beside it.
    QCOMPARE(QDir(cache.filePath(QStringLiteral("tx8ctl"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("rates")});
}

void TestRateMemory::keepsNewestPorts()
{
    QTemporaryDir cache;
    const QString file = cache.filePath(QStringLiteral("rates"));
    RateMemory memory(file);
    // Stores ports 0 to MaxPorts + 4, five more than fit. The oldest five, 0 to 4, must go, which
    // makes port5 the oldest one kept; the checks below sit on both sides of that edge.
    for (int i = 0; i < RateMemory::MaxPorts + 5; ++i)
        QVERIFY(memory.remember(QStringLiteral("/dev/serial/by-id/port%1").arg(i), 9600));
    RateMemory again(file);
    QCOMPARE(again.rateFor(QStringLiteral("/dev/serial/by-id/port4")), 0);
    QCOMPARE(again.rateFor(QStringLiteral("/dev/serial/by-id/port5")), 9600);
    QCOMPARE(again.rateFor(QStringLiteral("/dev/serial/by-id/port%1").arg(RateMemory::MaxPorts + 4)), 9600);
}

void TestRateMemory::ignoresFileNotOurs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("asLink"); // the file is a link to one with the content
    // Content that would be accepted in a private regular file, so in the mode and link rows only
    // the mode or the link can be the cause of refusal.
    const QByteArray good = "tx8ctl rates 1\n9600 ttyV0\n";
    QTest::newRow("other format") << QByteArray("{\"ttyV0\": 9600}\n") << 0600 << false;
    QTest::newRow("no header") << QByteArray("9600 ttyV0\n") << 0600 << false;
    QTest::newRow("a rate of no list") << QByteArray("tx8ctl rates 1\n12345 ttyV0\n") << 0600 << false;
    // The ttyV0 line is whole and only the last line is cut off, yet the test expects 0 for ttyV0:
    // one bad line discards the entire file.
    QTest::newRow("a damaged line") << QByteArray("tx8ctl rates 1\n9600 ttyV0\n96") << 0600 << false;
    QTest::newRow("others may read it") << good << 0644 << false;
    QTest::newRow("others may write it") << good << 0622 << false;
    QTest::newRow("a link") << good << 0600 << true;
    QTest::newRow("too large") << good + QByteArray(300 * 1024, 'x') << 0600 << false;
}

void TestRateMemory::ignoresFileNotOurs()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, asLink);
    QTemporaryDir cache;
    const QString file = cache.filePath(QStringLiteral("rates"));
    const QString written = asLink ? cache.filePath(QStringLiteral("elsewhere")) : file;
    {
        QFile f(written);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The mode is set explicitly because the one given at creation depends on the umask; a umask
    // of 022, for example, would turn 0622 into 0600 and the row would test nothing.
    QCOMPARE(::chmod(QFile::encodeName(written).constData(), mode_t(mode)), 0);
    if (asLink)
        QVERIFY(QFile::link(written, file));

    RateMemory memory(file);
    QCOMPARE(memory.rateFor(QStringLiteral("ttyV0")), 0);
    // The next success writes a good file of its own in its place.
    QVERIFY(memory.remember(QStringLiteral("ttyV1"), 38400));
    RateMemory again(file);
    QCOMPARE(again.rateFor(QStringLiteral("ttyV1")), 38400);
    // Entries of the refused file must not be carried into the new one.
    QCOMPARE(again.rateFor(QStringLiteral("ttyV0")), 0);
    // In the link row, saving must replace the link itself rather than write through it to the
    // file it points at.
    QVERIFY(!QFileInfo(file).isSymLink());
}

void TestRateMemory::unwritableCacheOnlyCostsSpeed()
{
    QTemporaryDir cache;
    // A file where the cache folder should be.
    QFile blocker(cache.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    // A path cannot lead through a regular file, so the folder cannot be made even by root, and
    // remember() reports the failure by returning false.
    QVERIFY(!RateMemory(blocker.fileName() + QStringLiteral("/tx8ctl/rates")).remember(QStringLiteral("x"), 9600));
    // No cache at all (no home, no XDG_CACHE_HOME).
    QVERIFY(!RateMemory(QString()).remember(QStringLiteral("ttyV0"), 9600));
    QCOMPARE(RateMemory(QString()).rateFor(QStringLiteral("ttyV0")), 0);
    // Permission bits do not stop root, so the locked folder below would prove nothing. The skip
    // comes after the cases above so that they still run for root.
    if (::geteuid() == 0)
        QSKIP("root writes into a folder without write permission");
    const QString dir = cache.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(dir));
    // Mode 0500 lets the owner list and enter the folder but not create anything in it, so the
    // tx8ctl folder cannot be made.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0500), 0);
    RateMemory memory(dir + QStringLiteral("/tx8ctl/rates"));
    QVERIFY(!memory.remember(QStringLiteral("ttyV0"), 9600));
    QCOMPARE(RateMemory(dir + QStringLiteral("/tx8ctl/rates")).rateFor(QStringLiteral("ttyV0")), 0);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
}

void TestRateMemory::keysByStableName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("network port") << "rfc2217+certauth://ops@host:2000" << "rfc2217+certauth://ops@host:2000";
    QTest::newRow("virtual port") << "ttyV0" << "ttyV0";
    // An empty key means there is no stable name to remember: the system hands out pseudo-terminal
    // numbers again, so /dev/pts/7 may be something else next time.
    QTest::newRow("pseudo-terminal") << "/dev/pts/7" << "";
    // Without a by-id name to use, the key falls back to the port's own name.
    QTest::newRow("port without by-id name") << "ttyNOSUCH9" << "ttyNOSUCH9";
}

void TestRateMemory::keysByStableName()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(RateMemory::keyFor(PortNames::addressOf(name)), key);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestRateMemory)
#include "tst_ratememory.moc"
