#pragma once

// The device link: the one serial port, the framed request/reply exchange with
// the device, and the device commands. Results are booleans; nothing throws.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class Line;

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
const int MaxChannels = 64;    // entries of ChannelStates

// The open port, or none. Only OpenPort and ClosePort change it.
extern std::unique_ptr<Line> hPort;

// The channel states of the last successful ReadChannels (1 = on), and how many
// channels it reported (never more than MaxChannels).
extern int ChannelCount;
extern quint8 ChannelStates[MaxChannels];

// Where OpenPort's messages go. The program shows them in a modal box; tests
// record them. With none set, they go to standard error.
using MessageFunc = std::function<void(const QString &)>;
void SetMessageFunc(MessageFunc func);
// A receiver that also takes the reason a message may carry: a second line,
// in the user's words, that says why the step failed (empty when there is
// none). Setting either kind of receiver replaces the other.
using ReasonMessageFunc = std::function<void(const QString &text, const QString &reason)>;
void SetReasonMessageFunc(ReasonMessageFunc func);
void ShowMessage(const QString &text, const QString &reason = QString());

// Watches every exchange of SendRequest: the request frame as it is written
// (outgoing) and the bytes that the reply's read took (incoming, possibly
// none). requestCommand is the exchange's command code, so that a watcher can
// tell which bytes of a frame carry the password.
using TraceFunc = std::function<void(bool outgoing, quint8 requestCommand, const QByteArray &bytes)>;
void SetTraceFunc(TraceFunc func);

void ClosePort();
// Opens and configures the port. ParityKind: 0 none, 1 mark, 2 space, 3 even,
// 4 odd, anything else none. Shows a message for the step that failed; when
// the port itself cannot be opened, that message carries the reason (no such
// port, held by another program, no permission, or the system's words) and
// a second one names the port.
bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind);

// Why the open port stopped working between exchanges (a network port whose
// connection dropped), in English; empty while it works or when none is open.
QString LineLostReason();

// CRC-8: polynomial 0x31 reflected (0x8C), initial value 0xFF, no final XOR.
quint8 CalcCRC(const quint8 *Data, quint32 Count);
quint8 CalcCRC(const QByteArray &Data);

// E2, length, command, payload, CRC.
QByteArray BuildFrame(quint8 Command, const TReqData &Data);
// Checks a received reply (start byte, length byte, CRC) and takes it apart.
// On false Status and Data are left as they were.
bool AcceptReply(const QByteArray &Reply, quint8 &Status, TReqData &Data);

// One exchange. Command: in the command code, out (on success) the reply's
// status. Data: in the request payload, out (on success) the reply payload.
bool SendRequest(quint8 &Command, TReqData &Data);

// Unpack a reply payload into ChannelCount and ChannelStates, or into a record.
// They are the second half of ReadChannels and ReadParams.
void UnpackChannelMap(const TReqData &Data);
bool UnpackParams(const TReqData &Data, TTVXParam &Param);

bool ReadChannels();
bool GetChannel(int Index);
void SetChannel(int Index, bool On);
bool ReadParams(TTVXParam &Param);
bool WriteParams(const TTVXParam &Param);

} // namespace tvx
