#pragma once

// The device's frames and records as bytes: what travels on the line, with no
// line behind it. QtCore alone, so that the simulator and the fuzz targets
// build without the serial port library.

#include <QByteArray>

// A request payload going to the device, or the reply payload coming back.
using TReqData = QByteArray;

// The device's parameter record; it travels as these 10 bytes in this order.
struct TTVXParam
{
    quint8 Flags;       // option bits 0..3, see the Flag* masks
    quint8 SoftTime;    // switching delay in ms
    quint8 PassWord[8]; // eight decimal digits, one per byte, as numbers 0..9
};
static_assert(sizeof(TTVXParam) == 10, "TTVXParam must be exactly the 10 bytes on the wire");

namespace tvx {

// Bits of TTVXParam::Flags.
enum : quint8 {
    FlagClickSound = 0x01,
    FlagLocalKeyboard = 0x02,
    FlagSoftSwitching = 0x04,
    FlagRestoreOnPowerUp = 0x08,
};

// Command codes.
enum : quint8 {
    CmdReadParams = 0x40,
    CmdWriteParams = 0x41,
    CmdChannelOn = 0x44,
    CmdChannelOff = 0x45,
    CmdReadChannels = 0x47,
};

const quint8 FrameStart = 0xE2;
const int MaxReplyBytes = 100; // one read takes at most this many bytes

// How many channels the link keeps: entries of a channel map beyond these are
// dropped. The one limit on a channel number anywhere in the programs.
const int MaxChannels = 64;

// CRC-8: polynomial 0x31 reflected (0x8C), initial value 0xFF, no final XOR.
quint8 CalcCRC(const quint8 *Data, quint32 Count);
quint8 CalcCRC(const QByteArray &Data);

// E2, length, command, payload, CRC.
QByteArray BuildFrame(quint8 Command, const TReqData &Data);
// Whether the bytes are exactly one whole frame: the start byte, a length
// byte that counts the bytes after the start byte, and a CRC that checks.
// A reply is accepted only so, and a line that receives in uneven pieces
// asks it to know that nothing more belongs to the reply.
bool WholeFrame(const QByteArray &Bytes);
// Checks a received reply (start byte, length byte, CRC) and takes it apart.
// On false Status and Data are left as they were.
bool AcceptReply(const QByteArray &Reply, quint8 &Status, TReqData &Data);

// A channel map's states (1 = on) into states[0..count), the rest 0; returns
// the count: 8 per payload byte, never more than MaxChannels.
int UnpackChannelMap(const TReqData &Data, quint8 (&States)[MaxChannels]);
// A record reply's payload; false (Param untouched) unless exactly 10 bytes.
bool UnpackParams(const TReqData &Data, TTVXParam &Param);
// The record as the 10 bytes of a write's payload.
TReqData PackParams(const TTVXParam &Param);

} // namespace tvx
