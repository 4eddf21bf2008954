/*
 * Makes a RemoteLine for a remote address and a SerialLine for the others.
 */
#include "LineForPort.h"

#include "RemoteLine.h"
#include "SerialLine.h"

std::unique_ptr<Line> LineForPort(const PortNames::PortAddress &address)
{
    if (address.isRemote())
        return std::make_unique<RemoteLine>();
    return std::make_unique<SerialLine>();
}
