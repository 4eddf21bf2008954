#include "tvx.h"

#include "Line.h"

namespace tvx {

DeviceLink &DefaultLink()
{
    static DeviceLink link;
    return link;
}

void ResetDefaultLink()
{
    DefaultLink().reset();
}

const std::unique_ptr<Line> &hPort = DefaultLink().line();
int &ChannelCount = DefaultLink().channels().count;
quint8 (&ChannelStates)[MaxChannels] = DefaultLink().channels().states;

void SetOpenErrorFunc(OpenErrorFunc func)
{
    DefaultLink().setOpenErrorFunc(std::move(func));
}

const OpenError &LastOpenError()
{
    return DefaultLink().lastOpenError();
}

void SetTraceFunc(TraceFunc func)
{
    DefaultLink().setTraceFunc(std::move(func));
}

void SetLostFunc(std::function<void()> func)
{
    DefaultLink().setLostFunc(std::move(func));
}

void ClosePort()
{
    DefaultLink().close();
}

bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind)
{
    return DefaultLink().open(PortName, Baud, ParityKind);
}

QString LineLostReason()
{
    return DefaultLink().lostReason();
}

bool LinePresent()
{
    return DefaultLink().present();
}

bool SendRequest(quint8 &Command, TReqData &Data)
{
    return DefaultLink().exchange(Command, Data);
}

bool ReadChannels()
{
    return DefaultLink().readChannels() == DeviceCommands::Outcome::Done;
}

bool GetChannel(int Index)
{
    return DefaultLink().channel(Index);
}

void SetChannel(int Index, bool On)
{
    if (Index < 0 || Index >= MaxChannels)
        return;
    ChannelStates[Index] = On ? 1 : 0;
    // The outcome is not looked at: the refresh that follows shows the real state.
    DefaultLink().switchChannel(Index, On);
}

bool ReadParams(TTVXParam &Param)
{
    return DefaultLink().readParams(Param) == DeviceCommands::Outcome::Done;
}

bool WriteParams(const TTVXParam &Param)
{
    return DefaultLink().writeParams(Param) == DeviceCommands::Outcome::Done;
}

} // namespace tvx
