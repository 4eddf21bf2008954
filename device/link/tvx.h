#pragma once

// The device link as the window uses it: named functions over one default
// link (DeviceLink.h), the one serial port, the framed request/reply exchange
// with the device, and the device commands. Results are booleans or data;
// nothing throws, and nothing here is worded for a person: a failure comes
// back as what failed and why, and each front end says it in its own words.

#include <QString>

#include <memory>

#include "DeviceLink.h"

namespace tvx {

// The link that the named functions below work on: the window's one port.
// Other programs and tests may hold links of their own beside it.
DeviceLink &DefaultLink();
// Makes the default link fresh, as at program start: no port, nothing read,
// no failure and no receivers.
void ResetDefaultLink();

// The default link's open port, or none. Only OpenPort and ClosePort change it.
extern const std::unique_ptr<Line> &hPort;

// The channel states of the default link's last successful ReadChannels
// (1 = on), and how many channels it reported (never more than MaxChannels).
extern int &ChannelCount;
extern quint8 (&ChannelStates)[MaxChannels];

// The receiver of every failure of OpenPort.
void SetOpenErrorFunc(OpenErrorFunc func);
// The failure of the latest OpenPort (step None after a success).
const OpenError &LastOpenError();

// The watcher of every exchange of SendRequest.
void SetTraceFunc(TraceFunc func);

// The receiver told when the open port hangs up while idle (DeviceLink::setLostFunc).
void SetLostFunc(std::function<void()> func);

void ClosePort();
// Opens and configures the port. ParityKind: 0 none, 1 mark, 2 space, 3 even,
// 4 odd, anything else none. On failure no port is left open, and the
// failure goes to the receiver of SetOpenErrorFunc and to LastOpenError.
bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind);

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

// The device commands as booleans; DeviceCommands tells their outcomes apart.
bool ReadChannels();
bool GetChannel(int Index);
void SetChannel(int Index, bool On);
bool ReadParams(TTVXParam &Param);
bool WriteParams(const TTVXParam &Param);

} // namespace tvx
