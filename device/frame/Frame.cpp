/*
 * Turns commands and parameter records into checksummed byte frames and takes received ones apart
 * again. Building and checking share one CRC routine, so both ends of a frame follow the same
 * rule. A reply passes the whole-frame check first; only then is its payload ready for the channel
 * map or record unpackers.
 */
#include "Frame.h"

#include <algorithm>
#include <cstring>

namespace tvx {

quint8 CalcCRC(const quint8 *Data, quint32 Count)
{
    quint8 c = 0xFF;
    for (quint32 i = 0; i < Count; ++i) {
        quint8 b = Data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Bits enter lowest first, hence the right shift.
            c = ((c ^ b) & 1) ? quint8((c >> 1) ^ 0x8C) : quint8(c >> 1);
            b >>= 1;
        }
    }
    return c;
}

quint8 CalcCRC(const QByteArray &Data)
{
    return CalcCRC(reinterpret_cast<const quint8 *>(Data.constData()), quint32(Data.size()));
}

QByteArray BuildFrame(quint8 Command, const TReqData &Data)
{
    QByteArray frame;
    frame.reserve(Data.size() + 4);
    // Counts itself, command, payload and CRC: a 10-byte record gives 13. Payloads up to 252 bytes
    // fit.
    frame += char((Data.size() + 3) & 0xFF);
    frame += char(Command);
    frame += Data;
    frame += char(CalcCRC(frame));
    // Prepended last, so the CRC leaves the start byte out.
    frame.prepend(char(FrameStart));
    return frame;
}

bool WholeFrame(const QByteArray &Bytes)
{
    const int k = int(Bytes.size());
    if (k < 4)
        return false;
    if (quint8(Bytes[0]) != FrameStart)
        return false;
    if (quint8(Bytes[1]) != k - 1)
        return false;
    // Running the CRC over its own trailing byte cancels it to 0.
    return CalcCRC(reinterpret_cast<const quint8 *>(Bytes.constData()) + 1, quint32(k - 1)) == 0;
}

bool AcceptReply(const QByteArray &Reply, quint8 &Status, TReqData &Data)
{
    if (!WholeFrame(Reply))
        return false;
    const int k = int(Reply.size());
    Status = quint8(Reply[2]);
    // A 4-byte reply yields empty Data.
    Data = Reply.mid(3, k - 4);
    return true;
}

int UnpackChannelMap(const TReqData &Data, quint8 (&States)[MaxChannels])
{
    std::fill(std::begin(States), std::end(States), quint8(0));
    // A map longer than 8 bytes would name more channels than we keep: the
    // first 64 are taken and the rest ignored.
    const int count = int(std::min<qsizetype>(8 * Data.size(), MaxChannels));
    // Lowest bit first: index 10 is byte 1, bit 2.
    for (int i = 0; i < count; ++i)
        States[i] = (quint8(Data[i / 8]) >> (i % 8)) & 1;
    return count;
}

bool UnpackParams(const TReqData &Data, TTVXParam &Param)
{
    if (Data.size() != int(sizeof(TTVXParam)))
        return false;
    std::memcpy(&Param, Data.constData(), sizeof(TTVXParam));
    return true;
}

TReqData PackParams(const TTVXParam &Param)
{
    return TReqData(reinterpret_cast<const char *>(&Param), int(sizeof(TTVXParam)));
}

} // namespace tvx
