#include "TraceMask.h"

#include <QStringList>

#include <algorithm>

#include "Frame.h"

namespace TraceMask {

namespace {

const int RecordBytes = int(sizeof(TTVXParam));
const int RecordLengthByte = RecordBytes + 3;  // length, command or status, record, CRC
const int RecordFrameBytes = RecordBytes + 4;  // and the start byte
const int FirstSecretOffset = 5;               // after start, length, status, Flags, SoftTime
const int ShortFrameBytes = 4;                 // a frame without payload

QString hexByte(char byte)
{
    return QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
}

// The length of the well-formed frame that starts at `at` (start byte,
// length byte, CRC), or 0.
int frameAt(const QByteArray &bytes, int at)
{
    if (quint8(bytes[at]) != tvx::FrameStart || at + 1 >= bytes.size())
        return 0;
    const int length = quint8(bytes[at + 1]) + 1;
    if (length < ShortFrameBytes || at + length > bytes.size())
        return 0;
    const QByteArray checked = bytes.mid(at + 1, length - 1);
    return tvx::CalcCRC(checked) == 0 ? length : 0;
}

bool startsRecordFrame(const QByteArray &bytes, int at)
{
    return quint8(bytes[at]) == tvx::FrameStart && at + 1 < bytes.size()
        && quint8(bytes[at + 1]) == RecordLengthByte;
}

// Whether `byte` can stand at `offset` of a record frame: the digits are 0 to
// 9, the length byte is the record's; the status, the flags, the delay and
// the CRC may be anything.
bool fitsRecord(char byte, int offset)
{
    if (offset == 0)
        return quint8(byte) == tvx::FrameStart;
    if (offset == 1)
        return quint8(byte) == RecordLengthByte;
    if (offset >= FirstSecretOffset && offset < RecordFrameBytes - 1)
        return quint8(byte) <= 9;
    return true;
}

// How many leading bytes of a read can be the rest of a record frame whose
// first `seen` bytes earlier reads took. All of that rest, as far as the read
// goes, unless a well-formed frame starts at j with what comes before it
// fitting the record's last j bytes, and j cannot be a secret byte of the
// record: a start byte is never a digit, so past the delay byte j could only
// be the record's CRC, and a frame that began with the CRC would not check,
// since what follows a record is the next reply with its own start byte.
int leadingRecordBytes(const QByteArray &bytes, int seen)
{
    const int rest = std::min<int>(RecordFrameBytes - seen, int(bytes.size()));
    for (int j = 0; j < rest; ++j) {
        if (seen + j < FirstSecretOffset || frameAt(bytes, j) == 0)
            continue;
        bool fits = true;
        for (int i = 0; i < j && fits; ++i)
            fits = fitsRecord(bytes[i], RecordFrameBytes - j + i);
        if (fits)
            return j;
    }
    return rest;
}

// Describes bytes whose first `leadingHidden` are hidden already, and sets
// *recordBytesCut to the number of bytes of a record frame that the bytes end
// inside (0 for none).
QString describeFrom(const QByteArray &bytes, bool recordExchange, int leadingHidden, int *recordBytesCut)
{
    *recordBytesCut = 0;
    QStringList parts;
    int hidden = 0;
    auto hide = [&](int count) { hidden += count; };
    auto flushHidden = [&] {
        if (hidden > 0)
            parts << (hidden == 1 ? QStringLiteral("(1 byte hidden)") : QStringLiteral("(%1 bytes hidden)").arg(hidden));
        hidden = 0;
    };
    auto show = [&](const QString &part) {
        flushHidden();
        parts << part;
    };

    hide(leadingHidden);
    int at = leadingHidden;
    while (at < bytes.size()) {
        // A start byte that ends the bytes can begin a record frame whose
        // rest the next read takes.
        if (at == bytes.size() - 1 && quint8(bytes[at]) == tvx::FrameStart)
            *recordBytesCut = 1;
        const int frame = frameAt(bytes, at);
        if (startsRecordFrame(bytes, at)) {
            if (frame == RecordFrameBytes) {
                for (int i = 0; i < RecordFrameBytes; ++i)
                    show(i < FirstSecretOffset ? hexByte(bytes[at + i]) : QStringLiteral("**"));
                at += frame;
            } else {
                const int claimed = std::min<int>(RecordFrameBytes, int(bytes.size()) - at);
                if (claimed < RecordFrameBytes)
                    *recordBytesCut = claimed;
                hide(claimed);
                at += claimed;
            }
            continue;
        }
        if (!recordExchange) {
            show(hexByte(bytes[at++]));
            continue;
        }
        // In a record exchange the only other frames are those without
        // payload (the read's request, the write's reply); one is believed
        // only where the next frame or the end follows it, since a broken
        // record's digits can happen to form such a frame.
        const int end = at + frame;
        if (frame == ShortFrameBytes && (end == bytes.size() || quint8(bytes[end]) == tvx::FrameStart)) {
            for (int i = at; i < end; ++i)
                show(hexByte(bytes[i]));
            at = end;
            continue;
        }
        hide(1);
        ++at;
    }
    flushHidden();
    return parts.join(QLatin1Char(' '));
}

} // namespace

QString describe(const QByteArray &bytes, bool recordExchange)
{
    int cut = 0;
    return describeFrom(bytes, recordExchange, 0, &cut);
}

QString Incoming::describe(const QByteArray &bytes, bool recordExchange)
{
    // An empty read takes nothing of the record's rest; it may still come.
    if (bytes.isEmpty())
        return TraceMask::describe(bytes, recordExchange);
    const int leading = m_recordBytesSeen > 0 ? leadingRecordBytes(bytes, m_recordBytesSeen) : 0;
    // The whole read can still be the record's rest, with more to come.
    const bool stillInside = m_recordBytesSeen > 0 && leading == bytes.size()
        && m_recordBytesSeen + leading < RecordFrameBytes;
    const int seenBefore = m_recordBytesSeen;
    int cut = 0;
    const QString text = describeFrom(bytes, recordExchange, leading, &cut);
    m_recordBytesSeen = stillInside ? seenBefore + leading : cut;
    return text;
}

} // namespace TraceMask
