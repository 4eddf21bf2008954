#pragma once

#include <QString>

#include "DeviceLink.h"

// The window's side of its link to a device: where the latest connection
// attempt went and whether the window shows a device there. The main window
// owns it; the device view is built from it, and the parameters dialog is
// shown for it. What the device reported lives in the link alone.
struct TConnection
{
    explicit TConnection(DeviceLink &link) : Link(link) {}

    DeviceLink &Link;           // the window's link to the device
    QString PortName;           // port of the latest connection attempt
    qint32 PortBaud = 115200;   // its rate
    quint32 PortParity = 0;     // always 0: no parity
    bool DeviceFound = false;   // the latest attempt found the device, and no refresh since found it gone
    TTVXParam DevParams = {};   // the device's parameter record as last read or edited
    bool DevParamsRead = false; // DevParams was read from the device connected now

    // The channel count of the connected device, as its connection first
    // reported it; -1 while none is connected.
    int DevChannels() const;
    bool Connected() const { return DevChannels() >= 0; }

    // A new attempt on port at baud. Whatever was read from the device
    // connected before belongs to it: the record is never offered to another
    // one.
    void BeginAttempt(const QString &port, qint32 baud);

    // The model name of the connected device, as the window shows it; empty
    // while none is connected. A count that is no model still shows the
    // family's first model name.
    QString ModelCaption() const;
};
