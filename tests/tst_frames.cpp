// Known-answer tests of the frame layer: CRC, request frames, reply acceptance.

#include <QTest>

#include "tvx.h"

// Checks three functions against fixed byte strings: CalcCRC, BuildFrame and AcceptReply, with
// WholeFrame held to the same verdict as AcceptReply. The frames have one layout: E2, a length, a
// command or status byte, the payload and a CRC. The length is the frame's size less one, and the
// CRC covers what lies between the start byte and itself. The CRC cases come first, since the
// frame cases rest on them. Each data function fills the table that the test of the same name
// reads row by row.
class TestFrames : public QObject
{
    Q_OBJECT

private slots:
    void crc_data();
    void crc();
    void requestFrame_data();
    void requestFrame();
    void replyFrameLayoutMatchesKnownReplies_data();
    void replyFrameLayoutMatchesKnownReplies();
    void longestPayloadGivesLengthByteFF();
    void acceptReply_data();
    void acceptReply();
    void refusedReplyLeavesStatusAndDataUntouched();
};

void TestFrames::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // With no input the register's starting value comes back, so this row fixes the seed at 0xFF.
    QTest::newRow("nothing") << QByteArray() << 0xFF;
    QTest::newRow("check value") << QByteArray("123456789") << 0x0B;
    // These are the length and command of the "read channels" frame below, E2 03 47 11. The start
    // byte is not part of the sum.
    QTest::newRow("read channels request") << QByteArray::fromHex("0347") << 0x11;
    // Running the CRC over data and its own CRC leaves zero, so a receiver can check a frame in
    // one pass.
    QTest::newRow("whole reply including its crc") << QByteArray::fromHex("04000573") << 0x00;
}

void TestFrames::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(tvx::CalcCRC(data)), crc);
}

void TestFrames::requestFrame_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("read channels") << 0x47 << QByteArray() << QByteArray::fromHex("E2034711");
    QTest::newRow("read params") << 0x40 << QByteArray() << QByteArray::fromHex("E2034092");
    // Channel numbers count from zero on the wire: the first is 00, the third 02, the eighth 07.
    QTest::newRow("first channel on") << 0x44 << QByteArray::fromHex("00") << QByteArray::fromHex("E2044400EC");
    QTest::newRow("first channel off") << 0x45 << QByteArray::fromHex("00") << QByteArray::fromHex("E204450028");
    QTest::newRow("eighth channel on") << 0x44 << QByteArray::fromHex("07") << QByteArray::fromHex("E20444076F");
    QTest::newRow("third channel on") << 0x44 << QByteArray::fromHex("02") << QByteArray::fromHex("E204440250");
}

void TestFrames::requestFrame()
{
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // Kept to show that building a frame leaves the caller's payload as it was.
    const QByteArray before = payload;
    QCOMPARE(tvx::BuildFrame(quint8(command), payload).toHex(' '), frame.toHex(' '));
    QCOMPARE(payload, before);
}

void TestFrames::replyFrameLayoutMatchesKnownReplies_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("8 channels, 1 and 3 on") << QByteArray::fromHex("05") << QByteArray::fromHex("E204000573");
    // One bit per channel, lowest first: 05 is bits 0 and 2, channels 1 and 3, and 80 in the
    // second byte is bit 7, channel 16.
    QTest::newRow("16 channels, 1, 3 and 16 on") << QByteArray::fromHex("0580") << QByteArray::fromHex("E20500058019");
    QTest::newRow("empty payload") << QByteArray() << QByteArray::fromHex("E20300D4");
}

void TestFrames::replyFrameLayoutMatchesKnownReplies()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // A reply has its status where a request has its command, so command 0 builds a reply with
    // status 0.
    QCOMPARE(tvx::BuildFrame(0, payload).toHex(' '), frame.toHex(' '));
}

void TestFrames::longestPayloadGivesLengthByteFF()
{
    // The largest payload one length byte can describe: 252 bytes plus start, length, command and
    // CRC make 256, and 256 - 1 = FF.
    const QByteArray frame = tvx::BuildFrame(0x41, QByteArray(252, '\x5A'));
    QCOMPARE(frame.size(), 256);
    QCOMPARE(quint8(frame[1]), quint8(0xFF));
    QCOMPARE(tvx::CalcCRC(frame.mid(1)), quint8(0));
}

void TestFrames::acceptReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("one payload byte") << QByteArray::fromHex("E204000573") << true << 0 << QByteArray::fromHex("05");
    QTest::newRow("empty payload") << QByteArray::fromHex("E20300D4") << true << 0 << QByteArray();
    QTest::newRow("two payload bytes") << QByteArray::fromHex("E20500058019") << true << 0 << QByteArray::fromHex("0580");
    // Acceptance judges the frame, not the outcome: status 1 is handed to the caller with an empty
    // payload.
    QTest::newRow("failure status is still a reply") << QByteArray::fromHex("E203018A") << true << 1 << QByteArray();
    QTest::newRow("start and flow bytes in payload")
        << QByteArray::fromHex("E20700E2E2111342") << true << 0 << QByteArray::fromHex("E2E21113");
    // 3 bytes of head, 96 of payload and the CRC make 100, so the length byte is 99, hex 63.
    const QByteArray longest = QByteArray::fromHex("E26300") + QByteArray(96, '\x33') + QByteArray::fromHex("B2");
    QTest::newRow("100 bytes") << longest << true << 0 << QByteArray(96, '\x33');

    QTest::newRow("nothing") << QByteArray() << false << 0 << QByteArray();
    // Length 3 promises four bytes in all, and the last, the CRC, has not come.
    QTest::newRow("three bytes") << QByteArray::fromHex("E20300") << false << 0 << QByteArray();
    QTest::newRow("wrong start byte") << QByteArray::fromHex("E304000573") << false << 0 << QByteArray();
    QTest::newRow("length one too large") << QByteArray::fromHex("E205000573") << false << 0 << QByteArray();
    QTest::newRow("length one too small") << QByteArray::fromHex("E203000573") << false << 0 << QByteArray();
    // The first five bytes are a valid frame, yet the reply as a whole is refused: the length must
    // match exactly.
    QTest::newRow("one trailing byte") << QByteArray::fromHex("E20400057300") << false << 0 << QByteArray();
    QTest::newRow("payload byte changed") << QByteArray::fromHex("E204000473") << false << 0 << QByteArray();
    // Each of the CRC's eight bits is flipped alone, bit 0 turning 73 into 72, so a comparison
    // that ignored a bit would be caught.
    for (int bit = 0; bit < 8; ++bit) {
        QByteArray reply = QByteArray::fromHex("E204000573");
        reply[4] = char(quint8(reply[4]) ^ (1 << bit));
        QTest::addRow("crc bit %d flipped", bit) << reply << false << 0 << QByteArray();
    }
}

void TestFrames::acceptReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(int, status);
    QFETCH(QByteArray, payload);

    // Starting values that no accepted row expects, so an output left unset fails the comparison.
    // For refused rows the status and payload columns are fillers that are not compared.
    quint8 gotStatus = 0x47;
    QByteArray gotData = "untouched";
    QCOMPARE(tvx::AcceptReply(reply, gotStatus, gotData), accepted);
    // A line that reads in pieces ends its read early on the same rule.
    QCOMPARE(tvx::WholeFrame(reply), accepted);
    if (accepted) {
        QCOMPARE(int(gotStatus), status);
        QCOMPARE(gotData.toHex(' '), payload.toHex(' '));
    }
}

void TestFrames::refusedReplyLeavesStatusAndDataUntouched()
{
    quint8 status = 0x47;
    QByteArray data = QByteArray::fromHex("0102");
    // The frame is right but for its CRC, 74 where 73 belongs, so an AcceptReply that stored its
    // results before checking the CRC would be caught here.
    QVERIFY(!tvx::AcceptReply(QByteArray::fromHex("E204000574"), status, data));
    QCOMPARE(status, quint8(0x47));
    QCOMPARE(data, QByteArray::fromHex("0102"));
}

QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"
