/*
 * Holds what the window knows of its device, with the channel count deciding whether one is
 * connected.
 */
#include "Connection.h"

int TConnection::DevChannels() const
{
    return DeviceFound ? Link.channelsOfConnection() : -1;
}

void TConnection::BeginAttempt(const QString &port, qint32 baud)
{
    DevParams = TTVXParam{};
    DevParamsRead = false;
    // With this false, DevChannels() gives -1 until the attempt succeeds.
    DeviceFound = false;
    PortName = port;
    PortBaud = baud;
}

QString TConnection::ModelCaption() const
{
    if (!Connected())
        return QString();
    const QString name = tvx::ModelName(DevChannels());
    return name.isEmpty() ? tvx::ModelName(8) : name;
}
