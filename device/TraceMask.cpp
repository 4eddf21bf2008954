#include "TraceMask.h"

#include <QStringList>

#include <algorithm>

#include "tvx.h"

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

} // namespace

QString describe(const QByteArray &bytes, bool recordExchange)
{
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

    int at = 0;
    while (at < bytes.size()) {
        const int frame = frameAt(bytes, at);
        if (startsRecordFrame(bytes, at)) {
            if (frame == RecordFrameBytes) {
                for (int i = 0; i < RecordFrameBytes; ++i)
                    show(i < FirstSecretOffset ? hexByte(bytes[at + i]) : QStringLiteral("**"));
                at += frame;
            } else {
                const int claimed = std::min<int>(RecordFrameBytes, int(bytes.size()) - at);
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

} // namespace TraceMask
