#pragma once

// The device link under the names the window's design gives its operations:
// each one forwards to the window's link (DeviceLink.h), which the window
// itself calls directly, as tx8ctl calls its own. Results are booleans or
// data; nothing throws, and nothing here is worded for a person.

#include <QString>

#include "DeviceLink.h"

namespace tvx {

// The window's link: the program's one port. Other programs and tests may
// hold links of their own beside it.
DeviceLink &DefaultLink();

// The window link's open port, or none.
const Line *hPort();

void ClosePort();
// Opens and configures the port. ParityKind: 0 none, 1 mark, 2 space, 3 even,
// 4 odd, anything else none. On failure no port is left open, and the
// failure goes to the link's open-error receiver.
bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind);

// One exchange. Command: in the command code, out (on success) the reply's
// status. Data: in the request payload, out (on success) the reply payload.
bool SendRequest(quint8 &Command, TReqData &Data);

// The device commands as booleans; the link's own operations tell their
// outcomes apart.
bool ReadChannels();
// How many channels the last successful ReadChannels reported.
int ChannelCount();
bool GetChannel(int Index);
void SetChannel(int Index, bool On);
bool ReadParams(TTVXParam &Param);
bool WriteParams(const TTVXParam &Param);

} // namespace tvx
