// The read and write loops that every kind of line shares: where a read ends
// (the quiet gap, the network's floor, a whole frame's guard, the total
// budget, the byte count) and when a write has finished or failed. A
// scripted line stands in for the port, so that each case is decided by the
// script and not by how busy the machine is.

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include "Frame.h"
#include "Line.h"

namespace {

// A line whose bytes come by a script: each piece arrives a given time after
// the one before. A piece arrives within a wait when the wait offered is at
// least its gap, so each case is decided by the gaps alone; a wait that sees
// nothing arrive takes its whole time.
class ScriptedLine : public Line
{
public:
    struct Piece
    {
        int gapMs;
        QByteArray bytes;
    };

    ScriptedLine(bool network, QList<Piece> script) : m_network(network), m_script(std::move(script)) {}

    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    qintptr handle() const override { return m_open ? 0 : -1; }
    qint64 bufferedBytes() const override { return m_arrived.size(); }
    bool setLineSettings(const LineSettings &s) override
    {
        m_settings = s;
        return true;
    }
    bool purge() override { return true; }

    // How the far end takes a write: at most takesPerCall bytes a call, and
    // a line that stops taking or sending anything at all.
    int takesPerCall = 1 << 20;
    bool stalls = false;
    bool fails = false;
    QByteArray written;
    qint64 pendingOut = 0; // handed over, not yet sent

protected:
    bool openAddress(const PortNames::PortAddress &) override
    {
        m_open = true;
        return true;
    }
    ReadPacing readPacing() const override
    {
        return m_network ? ReadPacing{50, true} : ReadPacing{};
    }
    qint64 takeReceived(QByteArray &into, qint64 maxBytes) override
    {
        const QByteArray taken = m_arrived.left(qsizetype(maxBytes));
        m_arrived.remove(0, taken.size());
        into += taken;
        return taken.size();
    }
    bool waitReadable(qint64 waitNs) override
    {
        if (fails)
            return false;
        if (!m_script.isEmpty() && qint64(m_script.first().gapMs) * 1000000 <= waitNs) {
            m_arrived += m_script.takeFirst().bytes;
            return true;
        }
        QThread::usleep(quint64(std::max<qint64>(waitNs, 0) / 1000 + 1));
        return true;
    }
    qint64 writeSome(const char *data, qint64 size) override
    {
        if (fails)
            return -1;
        if (stalls)
            return 0;
        const qint64 taken = std::min<qint64>(size, takesPerCall);
        written.append(data, qsizetype(taken));
        pendingOut += taken;
        return taken;
    }
    qint64 unsentBytes() const override { return pendingOut; }
    bool waitWritable(qint64 waitNs) override
    {
        if (waitNs <= 0)
            return false;
        if (stalls) {
            QThread::usleep(quint64(waitNs / 1000 + 1));
            return false;
        }
        pendingOut = 0; // what was handed over has left
        return true;
    }
    qint64 writeBudgetNs(int) const override { return 200 * 1000000LL; }

private:
    bool m_open = false;
    bool m_network;
    QList<Piece> m_script;
    QByteArray m_arrived;
};

// An open line at 9600 baud with the link's time-outs at that rate, unless
// another interval is given: a gap of 5 ms ends a read, and a read lasts at
// most 100 + maxBytes ms.
void openAt9600(ScriptedLine &line, int intervalMs = 5)
{
    QVERIFY(line.open(QStringLiteral("scripted")));
    Line::LineSettings settings;
    settings.baudRate = 9600;
    QVERIFY(line.setLineSettings(settings));
    Line::Timeouts timeouts;
    timeouts.readInterval = intervalMs;
    timeouts.readTotalMultiplier = 1;
    timeouts.readTotalConstant = 100;
    QVERIFY(line.setTimeouts(timeouts));
}

const QByteArray Reply = QByteArray::fromHex("E204000573"); // status 0, one payload byte
const QByteArray Head = Reply.left(2);
const QByteArray Tail = Reply.mid(2);

} // namespace

Q_DECLARE_METATYPE(QList<ScriptedLine::Piece>)

class TestLineLoop : public QObject
{
    Q_OBJECT

private slots:
    void readEndsWhereTheLineSays_data();
    void readEndsWhereTheLineSays();
    void readOfAFailedLineFails();
    void writeFinishesOrFailsInTime_data();
    void writeFinishesOrFailsInTime();
};

void TestLineLoop::readEndsWhereTheLineSays_data()
{
    using Script = QList<ScriptedLine::Piece>;
    QTest::addColumn<bool>("network");
    // A local line asked to end its reads at a whole frame (as tx8ctl asks).
    QTest::addColumn<bool>("wholeFrame");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QByteArray>("received");

    QTest::newRow("local: a pause longer than the interval ends the read")
        << false << false << Script{{0, Head}, {20, Tail}} << 100 << 5 << Head;
    QTest::newRow("network: pieces of one reply within the floor are one read")
        << true << false << Script{{0, Head}, {20, Tail}} << 100 << 5 << Reply;
    QTest::newRow("network: a pause beyond the floor still ends the read")
        << true << false << Script{{0, Head}, {80, Tail}} << 100 << 5 << Head;
    QTest::newRow("local: a byte within the interval after a whole frame is taken with it")
        << false << false << Script{{0, Reply}, {10, "x"}} << 100 << 20 << Reply + "x";
    QTest::newRow("network: a byte right after a whole frame is taken with it")
        << true << false << Script{{0, Reply}, {1, "x"}} << 100 << 5 << Reply + "x";
    QTest::newRow("network: a whole frame ends the read after a short guard, shorter than the interval")
        << true << false << Script{{0, Reply}, {10, "x"}} << 100 << 20 << Reply;
    QTest::newRow("local, read to a whole frame: a partial frame still waits the interval")
        << false << true << Script{{0, Head}, {10, Tail}} << 100 << 20 << Reply;
    QTest::newRow("local, read to a whole frame: the frame ends the read after the guard")
        << false << true << Script{{0, Reply}, {10, "x"}} << 100 << 20 << Reply;
    QTest::newRow("local, read to a whole frame: a byte right after the frame is taken with it")
        << false << true << Script{{0, Reply}, {1, "x"}} << 100 << 20 << Reply + "x";
    QTest::newRow("local, read to a whole frame: bytes that are no frame wait the interval")
        << false << true << Script{{0, QByteArray("\xE2\x04\x00\x05\x74", 5)}, {10, "x"}} << 100 << 20
        << QByteArray("\xE2\x04\x00\x05\x74x", 6);
    QTest::newRow("the byte count ends the read") << false << false << Script{{0, Reply}} << 3 << 5 << Reply.left(3);
    QTest::newRow("nothing comes: the total budget ends the read, empty")
        << true << false << Script{{500, Reply}} << 100 << 5 << QByteArray();
    QTest::newRow("a first byte late in the budget is still taken")
        << false << false << Script{{150, Reply}} << 100 << 5 << Reply;
}

void TestLineLoop::readEndsWhereTheLineSays()
{
    QFETCH(bool, network);
    QFETCH(bool, wholeFrame);
    QFETCH(QList<ScriptedLine::Piece>, script);
    QFETCH(int, maxBytes);
    QFETCH(int, intervalMs);
    ScriptedLine line(network, script);
    openAt9600(line, intervalMs);
    line.setEndsAtWholeFrame(wholeFrame);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(line.read(received, maxBytes));
    QTEST(received, "received");
    // Every read is bounded by the total budget, and a little more on a busy
    // machine.
    QVERIFY(clock.elapsed() < 10 * (100 + maxBytes));
}

void TestLineLoop::readOfAFailedLineFails()
{
    ScriptedLine line(false, {{0, Head}});
    openAt9600(line);
    line.fails = true;
    QByteArray received;
    QVERIFY(!line.read(received, 100));
    line.close();
    QVERIFY(!line.read(received, 100)); // closed: nothing is read
}

void TestLineLoop::writeFinishesOrFailsInTime_data()
{
    QTest::addColumn<int>("takesPerCall");
    QTest::addColumn<bool>("stalls");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("written");

    QTest::newRow("taken at once") << 100 << false << false << true;
    QTest::newRow("taken a byte at a time") << 1 << false << false << true;
    QTest::newRow("a line that takes nothing fails at its budget") << 1 << true << false << false;
    QTest::newRow("a failed line fails at once") << 1 << false << true << false;
}

void TestLineLoop::writeFinishesOrFailsInTime()
{
    QFETCH(int, takesPerCall);
    QFETCH(bool, stalls);
    QFETCH(bool, fails);
    ScriptedLine line(true, {});
    openAt9600(line);
    line.takesPerCall = takesPerCall;
    line.stalls = stalls;
    line.fails = fails;
    QElapsedTimer clock;
    clock.start();
    QTEST(line.write(Reply), "written");
    if (!stalls && !fails) {
        QCOMPARE(line.written, Reply);
        QCOMPARE(line.pendingOut, 0);
    }
    QVERIFY(clock.elapsed() < 2000); // the budget is 200 ms
}

QTEST_GUILESS_MAIN(TestLineLoop)
#include "tst_lineloop.moc"
