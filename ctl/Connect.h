#pragma once

#include <QString>

#include "CtlArguments.h"

class DeviceLink;

// Where tx8ctl reached the device.
struct Connection
{
    QString port;
    PortNames::PortAddress address;
    qint32 baud = 0;
    bool searched = false;
};

// Runs the device link's search: the given port at the given rate (or at
// each rate of the search in turn), or every candidate at every rate, until
// the device answers a channel read. Without a rate, each port is tried first
// at the rate the device was last found at there (RateMemory), and the rate
// found is remembered for the next run. The port then stays open on the link
// and its channel map holds the count. Returns 0, or the exit code (2 no
// device, 3 no port could be opened) with the reasons, port by port.
int connectDevice(const CtlRequest &request, DeviceLink &link, Connection *connection, QString *error);
