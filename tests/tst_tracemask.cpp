// The frame trace never shows a digit of the password nor a record's CRC, as
// a property over whole sessions: runs of a program one after another on one
// line, each exchange purging part of what waits, an echoing line, stray
// bytes, replies cut anywhere by a pause, late and missing replies, and the
// rest of one run's record read by the next run. Every byte of every read is
// tagged with whether it is secret, and every line of the trace is taken
// apart byte by byte.

#include <QRandomGenerator>
#include <QTest>

#include "Frame.h"
#include "FrameTrace.h"
#include "TraceBytes.h"

namespace {

// One byte on the line and whether it is a digit or the CRC of a record.
struct WireByte
{
    char value;
    bool secret;
};
using Wire = QList<WireByte>;

void append(Wire &wire, const QByteArray &bytes, bool record)
{
    for (int i = 0; i < bytes.size(); ++i)
        wire << WireByte{bytes[i], record && i >= 5};
}

QByteArray valuesOf(const Wire &wire)
{
    QByteArray bytes;
    for (const WireByte &b : wire)
        bytes += b.value;
    return bytes;
}

// A record as a device holds it: any option bits, a delay that is often the
// start byte, eight digits.
QByteArray randomRecord(QRandomGenerator &random)
{
    QByteArray record;
    record += char(random.bounded(16));
    record += random.bounded(4) == 0 ? char(tvx::FrameStart) : char(random.bounded(256));
    for (int i = 0; i < 8; ++i)
        record += char(random.bounded(10));
    return record;
}

QByteArray strays(QRandomGenerator &random)
{
    switch (random.bounded(4)) {
    case 0: return QByteArray(1, char(tvx::FrameStart));
    case 1: return QByteArray::fromHex("E20D");
    default: break;
    }
    QByteArray bytes;
    for (int i = int(random.bounded(1, 4)); i > 0; --i)
        bytes += char(random.bounded(256));
    return bytes;
}

struct Knobs
{
    int echoPercent;   // sessions on a line that echoes every request
    int strayPercent;  // exchanges with stray bytes before (or after) the reply
    int splitPercent;  // reads that end before all that waits (a pause in the reply)
    int silentPercent; // exchanges the device does not answer in time
};

} // namespace

class TestTraceMask : public QObject
{
    Q_OBJECT

private slots:
    void noSecretInAnyRun_data();
    void noSecretInAnyRun();
};

void TestTraceMask::noSecretInAnyRun_data()
{
    QTest::addColumn<quint32>("series"); // which random series the row draws from
    QTest::addColumn<int>("echo");
    QTest::addColumn<int>("stray");
    QTest::addColumn<int>("split");
    QTest::addColumn<int>("silent");
    QTest::newRow("replies split anywhere") << 1u << 0 << 0 << 60 << 0;
    QTest::newRow("stray bytes") << 2u << 0 << 60 << 30 << 0;
    QTest::newRow("echoing line") << 3u << 100 << 20 << 40 << 10;
    QTest::newRow("late and missing replies") << 4u << 30 << 20 << 40 << 40;
    QTest::newRow("everything at once") << 5u << 50 << 50 << 50 << 25;
}

void TestTraceMask::noSecretInAnyRun()
{
    QFETCH(quint32, series);
    QFETCH(int, echo);
    QFETCH(int, stray);
    QFETCH(int, split);
    QFETCH(int, silent);
    QRandomGenerator random(series);
    auto chance = [&](int percent) { return int(random.bounded(100)) < percent; };
    const quint8 commands[] = {tvx::CmdReadChannels, tvx::CmdChannelOn, tvx::CmdReadParams, tvx::CmdWriteParams};
    int secretsRead = 0;

    for (int session = 0; session < 400; ++session) {
        const bool echoes = chance(echo);
        Wire waiting; // arrived or on its way, not read yet
        for (int run = int(random.bounded(1, 4)); run > 0; --run) {
            // A program of its own: its trace knows nothing of the last one.
            FrameTrace::Log log;
            for (int exchange = int(random.bounded(1, 7)); exchange > 0; --exchange) {
                const quint8 command = commands[random.bounded(4)];
                const QByteArray payload = command == tvx::CmdWriteParams ? randomRecord(random)
                    : command == tvx::CmdChannelOn                        ? QByteArray(1, char(random.bounded(16)))
                                                                          : QByteArray();
                const QByteArray request = tvx::BuildFrame(command, payload);

                // The purge drops what has arrived; what is still on its way
                // comes after it.
                waiting.remove(0, qsizetype(random.bounded(int(waiting.size()) + 1)));
                const QStringList out =
                    traceBytes(log.line(QTime(12, 0), 38400, true, command, request));
                QCOMPARE(out.size(), request.size());
                for (int i = 5; command == tvx::CmdWriteParams && i < 14; ++i)
                    QCOMPARE(out[i], QStringLiteral("**"));

                Wire incoming;
                if (echoes)
                    append(incoming, request, command == tvx::CmdWriteParams);
                if (chance(stray))
                    append(incoming, strays(random), false);
                if (!chance(silent)) {
                    if (command == tvx::CmdReadParams)
                        append(incoming, tvx::BuildFrame(0x00, randomRecord(random)), true);
                    else if (command == tvx::CmdReadChannels)
                        append(incoming, tvx::BuildFrame(0x00, QByteArray(2, char(random.bounded(256)))), false);
                    else
                        append(incoming, tvx::BuildFrame(0x00, QByteArray()), false);
                }
                if (chance(stray / 2))
                    append(incoming, strays(random), false);
                // The echo may overtake the rest of a record that was on its
                // way; the device's own bytes keep their order.
                if (echoes && chance(30))
                    waiting = incoming.mid(0, request.size()) + waiting + incoming.mid(request.size());
                else
                    waiting += incoming;

                const int taken = chance(split) ? int(random.bounded(int(waiting.size()) + 1)) : int(waiting.size());
                const Wire read = waiting.mid(0, taken);
                waiting.remove(0, taken);
                const QString line = log.line(QTime(12, 0), 38400, false, command, valuesOf(read));
                const QStringList shown = traceBytes(line);
                QVERIFY2(shown.size() == read.size(), qPrintable(line));
                for (int i = 0; i < read.size(); ++i) {
                    secretsRead += read[i].secret ? 1 : 0;
                    QVERIFY2(!read[i].secret || shown[i] == QLatin1String("**") || shown[i] == QLatin1String("hidden"),
                             qPrintable(QStringLiteral("session %1: byte %2 of %3 shown in %4")
                                            .arg(session)
                                            .arg(i)
                                            .arg(QString::fromLatin1(valuesOf(read).toHex(' ')), line)));
                }
            }
        }
    }
    // The sessions did carry secrets through the trace.
    QVERIFY(secretsRead > 1000);
}

QTEST_GUILESS_MAIN(TestTraceMask)
#include "tst_tracemask.moc"
