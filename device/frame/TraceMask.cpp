#include "TraceMask.h"

#include <QStringList>

#include <algorithm>
#include <vector>

#include "Frame.h"

namespace TraceMask {

namespace {

const int RecordBytes = int(sizeof(TTVXParam));
const int RecordLengthByte = RecordBytes + 3;  // length, command or status, record, CRC
const int RecordFrameBytes = RecordBytes + 4;  // and the start byte
const int FirstSecretOffset = 5;               // after start, length, status, Flags, SoftTime
const int ShortFrameBytes = 4;                 // a frame without payload
const int NoRest = RecordFrameBytes;           // no record can be coming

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

// Whether the bytes are frames that check, one after another, from the
// first byte to the last.
bool wholeFrames(const QByteArray &bytes)
{
    int at = 0;
    while (at < bytes.size()) {
        const int frame = frameAt(bytes, at);
        if (frame == 0)
            return false;
        at += frame;
    }
    return at > 0;
}

struct Reading
{
    QString text;
    // The lowest record offset the next read's first byte can have where
    // the bytes end inside a claim; NoRest otherwise.
    int restFrom = NoRest;
    // Whether the bytes hold an answer: a record that checks, or another
    // frame that checks and is not the request's echo.
    bool answered = false;
};

// Describes the bytes. [leadFrom, leadTo) may be the rest of a record that
// came before them: hidden. cautious: a record may be around, so a byte
// outside the claims is shown only in a frame that checks and is followed by
// the next frame or the end; in a record exchange only a frame without
// payload (the read's request, the write's reply) is believed there.
Reading read(const QByteArray &bytes, bool recordExchange, const QByteArray &request, int leadFrom, int leadTo,
             bool cautious)
{
    Reading result;
    const int n = int(bytes.size());
    std::vector<bool> claimed(size_t(n), false);
    std::vector<bool> secret(size_t(n), false);
    for (int i = leadFrom; i < leadTo; ++i)
        claimed[size_t(i)] = secret[size_t(i)] = true;
    for (int s = 0; s < n; ++s) {
        if (quint8(bytes[s]) != tvx::FrameStart || (s + 1 < n && quint8(bytes[s + 1]) != RecordLengthByte))
            continue;
        const int end = std::min(s + RecordFrameBytes, n);
        for (int i = s; i < end; ++i) {
            claimed[size_t(i)] = true;
            if (i - s >= FirstSecretOffset)
                secret[size_t(i)] = true;
        }
        if (s + RecordFrameBytes > n)
            result.restFrom = std::min(result.restFrom, n - s);
        if (frameAt(bytes, s) == RecordFrameBytes)
            result.answered = true;
    }

    QStringList parts;
    int hidden = 0;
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
    while (at < n) {
        const bool inLead = at >= leadFrom && at < leadTo;
        const int frame = frameAt(bytes, at);
        if (!inLead && frame == RecordFrameBytes && quint8(bytes[at + 1]) == RecordLengthByte) {
            // The head is shown where no other claim could make it a digit.
            for (int i = 0; i < RecordFrameBytes; ++i) {
                const int pos = at + i;
                if (i >= FirstSecretOffset)
                    show(QStringLiteral("**"));
                else if (secret[size_t(pos)] || (pos >= leadFrom && pos < leadTo))
                    ++hidden;
                else
                    show(hexByte(bytes[pos]));
            }
            at += RecordFrameBytes;
            continue;
        }
        if (claimed[size_t(at)]) {
            ++hidden;
            ++at;
            continue;
        }
        bool free = frame > 0;
        for (int i = at; free && i < at + frame; ++i)
            free = !claimed[size_t(i)];
        const int end = at + frame;
        const bool believed = free
            && (!cautious
                || ((end == n || quint8(bytes[end]) == tvx::FrameStart)
                    && (!recordExchange || frame == ShortFrameBytes)));
        if (believed) {
            for (int i = at; i < end; ++i)
                show(hexByte(bytes[i]));
            if (bytes.mid(at, frame) != request)
                result.answered = true;
            at = end;
            continue;
        }
        if (cautious)
            ++hidden;
        else
            show(hexByte(bytes[at]));
        ++at;
    }
    flushHidden();
    result.text = parts.join(QLatin1Char(' '));
    return result;
}

} // namespace

QString describe(const QByteArray &bytes, bool recordExchange)
{
    return read(bytes, recordExchange, QByteArray(), 0, 0, recordExchange).text;
}

QString Incoming::describe(const QByteArray &bytes, bool recordExchange, const QByteArray &request)
{
    const int n = int(bytes.size());
    const bool restMayLead = m_restFrom < NoRest && !(m_first && wholeFrames(bytes));
    // A record still on its way leads what comes now, after the echo of our
    // own request where the line gives one back at once. Its head has been
    // seen or was dropped with a purge (a whole record claims itself), so
    // the rest begins at offset 1 or later.
    const int leadFrom = restMayLead && !request.isEmpty() && bytes.startsWith(request) ? int(request.size()) : 0;
    const int restLength = NoRest - std::max(m_restFrom, 1);
    const int leadTo = restMayLead ? std::min(n, leadFrom + restLength) : leadFrom;
    const Reading reading =
        read(bytes, recordExchange, request, leadFrom, leadTo, recordExchange || m_restFrom < NoRest);

    int restFrom = reading.restFrom;
    // The read ended with the rest still going.
    if (restMayLead && leadTo == n && leadTo - leadFrom < restLength)
        restFrom = std::min(restFrom, std::max(m_restFrom, 1) + (leadTo - leadFrom));
    // An exchange that carries a record and got no answer: the record may
    // still come, the next purge dropping any part of it.
    if (recordExchange && !reading.answered)
        restFrom = 0;
    m_restFrom = restFrom;
    m_first = m_first && n == 0;
    return reading.text;
}

void Incoming::restart()
{
    m_first = true;
    m_restFrom = 0;
}

} // namespace TraceMask
