#pragma once

// The device link: the one serial port, the framed request/reply exchange with
// the device, and the device commands. Results are booleans or data; nothing
// throws, and nothing here is worded for a person: a failure comes back as
// what failed and why, and each front end says it in its own words.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "DeviceFacts.h"
#include "Frame.h"
#include "OpenFailure.h"

class Line;
namespace PortNames {
struct PortAddress;
}

namespace tvx {

// The open port, or none. Only OpenPort and ClosePort change it.
extern std::unique_ptr<Line> hPort;

// The channel states of the last successful ReadChannels (1 = on), and how many
// channels it reported (never more than MaxChannels).
extern int ChannelCount;
extern quint8 ChannelStates[MaxChannels];

// Why OpenPort failed: the step, and for the open step itself the cause and
// the system's own words.
struct OpenError
{
    enum class Step {
        None,        // nothing failed
        Open,        // the port itself could not be opened
        GetTimeouts, // reading the read time-outs
        SetTimeouts, // setting them for the rate
        GetState,    // reading the line settings
        SetState,    // setting the rate and the frame format
    };
    Step step = Step::None;
    OpenFailure cause = OpenFailure::None; // for the open step; None for the others
    QString systemText; // the system's description, where it gave one
    QString port;
    qint32 baud = 0;
};

// Receives every failure of OpenPort, at the moment it fails: the program
// shows it in its boxes, tests record it. None set: nothing is shown.
using OpenErrorFunc = std::function<void(const OpenError &)>;
void SetOpenErrorFunc(OpenErrorFunc func);
// The failure of the latest OpenPort (step None after a success).
const OpenError &LastOpenError();
// The failure of a line's own open step, for a caller that opened a line
// itself (the trust of a server's certificate).
OpenError OpenFailureOf(const Line &line, const QString &PortName);

// Watches every exchange of SendRequest: the request frame as it is written
// (outgoing) and the bytes that the reply's read took (incoming, possibly
// none). requestCommand is the exchange's command code, so that a watcher can
// tell which bytes of a frame carry the password.
using TraceFunc = std::function<void(bool outgoing, quint8 requestCommand, const QByteArray &bytes)>;
void SetTraceFunc(TraceFunc func);

void ClosePort();
// Opens and configures the port. ParityKind: 0 none, 1 mark, 2 space, 3 even,
// 4 odd, anything else none. On failure no port is left open, and the
// failure goes to the receiver of SetOpenErrorFunc and to LastOpenError.
bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind);
bool OpenPort(const PortNames::PortAddress &Port, qint32 Baud, quint32 ParityKind);

// Why the open port stopped working between exchanges (a network port whose
// connection dropped, a serial line that hung up), in English; empty while it
// works or when none is open.
QString LineLostReason();
// Looks, without waiting, whether the open port is still there: a serial line
// that hung up (its device or adapter gone) is closed here, and
// LineLostReason says so. False when no port is open or it has gone.
bool LinePresent();

// One exchange. Command: in the command code, out (on success) the reply's
// status. Data: in the request payload, out (on success) the reply payload.
bool SendRequest(quint8 &Command, TReqData &Data);

// Unpack a reply payload into ChannelCount and ChannelStates.
void UnpackChannelMap(const TReqData &Data);

// The device commands as booleans; DeviceCommands tells their outcomes apart.
bool ReadChannels();
bool GetChannel(int Index);
void SetChannel(int Index, bool On);
bool ReadParams(TTVXParam &Param);
bool WriteParams(const TTVXParam &Param);

} // namespace tvx
