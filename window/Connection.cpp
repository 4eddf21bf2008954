#include "Connection.h"

void TConnection::BeginAttempt(const QString &port, qint32 baud)
{
    DevParams = TTVXParam{};
    DevParamsRead = false;
    PortName = port;
    PortBaud = baud;
}

QString TConnection::ModelCaption() const
{
    if (!Connected())
        return QString();
    const QString name = tvx::ModelName(DevChannels);
    return name.isEmpty() ? tvx::ModelName(8) : name;
}
