/*
 * Free functions that pass calls on to one shared link and reduce most of its outcomes to
 * booleans. All go through DefaultLink(), so they share one port and its state.
 */
#include "tvx.h"

namespace tvx {

DeviceLink &DefaultLink()
{
    // Built on the first call and kept until the program ends, so references to it stay valid
    // between calls.
    static DeviceLink link;
    return link;
}

const Line *hPort()
{
    return DefaultLink().line().get();
}

void ClosePort()
{
    DefaultLink().close();
}

bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind)
{
    return DefaultLink().open(PortName, Baud, ParityKind);
}

bool SendRequest(quint8 &Command, TReqData &Data)
{
    return DefaultLink().exchange(Command, Data);
}

bool ReadChannels()
{
    // Every outcome but Done becomes false.
    return DefaultLink().readChannels() == DeviceLink::Outcome::Done;
}

int ChannelCount()
{
    return DefaultLink().channels().count;
}

bool GetChannel(int Index)
{
    return DefaultLink().channel(Index);
}

void SetChannel(int Index, bool On)
{
    // The outcome is not looked at: the refresh that follows shows the real state.
    DefaultLink().switchChannel(Index, On);
}

bool ReadParams(TTVXParam &Param)
{
    return DefaultLink().readParams(Param) == DeviceLink::Outcome::Done;
}

bool WriteParams(const TTVXParam &Param)
{
    return DefaultLink().writeParams(Param) == DeviceLink::Outcome::Done;
}

} // namespace tvx
