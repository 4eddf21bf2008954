/*
 * Keeps the one open line and the last known channel states, and carries out single request and
 * reply exchanges over that line. OpenPort must succeed before SendRequest can do anything; each
 * configuration step that fails goes through one path that closes the port, records the error and
 * reports it. The channel and parameter calls hand over to DeviceCommands and reduce its outcome
 * to a boolean. The state is plain globals without a lock, so calls that use it must not overlap.
 */
#include "tvx.h"

#include "DeviceCommands.h"
#include "Line.h"
#include "PortNames.h"

namespace tvx {

std::unique_ptr<Line> hPort;
int ChannelCount = 0;
quint8 ChannelStates[MaxChannels] = {};

namespace {

OpenErrorFunc openErrorFunc;
TraceFunc traceFunc;
OpenError lastOpenError;

// Closes first, so the receiver already finds no port open when it is called. The error is stored
// even when it is not reported, and the constant false lets callers return this call directly.
bool fail(OpenError error)
{
    ClosePort();
    lastOpenError = std::move(error);
    // A wait the user stopped is no failure to show.
    if (openErrorFunc && lastOpenError.cause != OpenFailure::GivenUp)
        openErrorFunc(lastOpenError);
    return false;
}

// Fails the open at a configuration step: the port is closed again.
bool failStep(OpenError::Step step, const QString &port, qint32 baud)
{
    OpenError error;
    error.step = step;
    error.port = port;
    error.baud = baud;
    return fail(error);
}

Line::Parity parityOf(quint32 kind)
{
    switch (kind) {
    case 1: return Line::Parity::Mark;
    case 2: return Line::Parity::Space;
    case 3: return Line::Parity::Even;
    case 4: return Line::Parity::Odd;
    default: return Line::Parity::None;
    }
}

bool validIndex(int index)
{
    return index >= 0 && index < MaxChannels;
}

} // namespace

void SetOpenErrorFunc(OpenErrorFunc func)
{
    openErrorFunc = std::move(func);
}

const OpenError &LastOpenError()
{
    return lastOpenError;
}

void SetTraceFunc(TraceFunc func)
{
    traceFunc = std::move(func);
}

// May be called with no port open: the line steps then do nothing, and only the connection state
// in DeviceCommands is dropped.
void ClosePort()
{
    if (hPort)
        hPort->close();
    hPort.reset();
    DeviceCommands::ForgetConnection();
}

OpenError OpenFailureOf(const Line &line, const QString &PortName)
{
    OpenError error;
    error.step = OpenError::Step::Open;
    error.cause = line.openFailure();
    error.systemText = line.openFailureText();
    error.port = PortName;
    return error;
}

bool OpenPort(const QString &PortName, qint32 Baud, quint32 ParityKind)
{
    return OpenPort(PortNames::addressOf(PortName), Baud, ParityKind);
}

bool OpenPort(const PortNames::PortAddress &Port, qint32 Baud, quint32 ParityKind)
{
    ClosePort();
    lastOpenError = OpenError();

    const QString &PortName = Port.name;
    // Held locally until the open succeeds, so hPort never points to a line that failed to open.
    // The failure details are copied out before this line is destroyed.
    std::unique_ptr<Line> line = Line::forPort(Port);
    if (!line->open(Port)) {
        OpenError error = OpenFailureOf(*line, PortName);
        error.baud = Baud;
        return fail(error);
    }
    hPort = std::move(line);

    Line::Timeouts timeouts;
    if (!hPort->getTimeouts(timeouts))
        return failStep(OpenError::Step::GetTimeouts, PortName, Baud);
    // A rate of 0 or less has no time-outs; refuse it here rather than divide by it.
    if (Baud <= 0)
        return failStep(OpenError::Step::SetTimeouts, PortName, Baud);
    // Only the three read values are replaced; the rest of the structure goes back as getTimeouts
    // delivered it.
    const ReadTimeouts t = ReadTimeoutsAt(Baud);
    timeouts.readInterval = t.interval;
    timeouts.readTotalMultiplier = t.totalMultiplier;
    timeouts.readTotalConstant = t.totalConstant;
    if (!hPort->setTimeouts(timeouts))
        return failStep(OpenError::Step::SetTimeouts, PortName, Baud);

    Line::LineSettings settings;
    if (!hPort->getLineSettings(settings))
        return failStep(OpenError::Step::GetState, PortName, Baud);
    settings.baudRate = Baud;
    settings.byteSize = 8;
    settings.parity = parityOf(ParityKind);
    settings.oneStopBit = true;
    settings.dtrOn = true;
    settings.rtsOn = true;
    if (!hPort->setLineSettings(settings))
        return failStep(OpenError::Step::SetState, PortName, Baud);
    return true;
}

QString LineLostReason()
{
    return hPort ? hPort->lostReason() : QString();
}

bool LinePresent()
{
    return hPort && hPort->checkPresent();
}

bool SendRequest(quint8 &Command, TReqData &Data)
{
    if (!hPort)
        return false;
    const QByteArray frame = BuildFrame(Command, Data);
    // Must come before the write: a purge after it could discard the start of the new reply.
    if (!hPort->purge())
        return false;
    // Traced ahead of the write, so a watcher sees the request even if writing it fails.
    if (traceFunc)
        traceFunc(true, Command, frame);
    if (!hPort->write(frame))
        return false;
    QByteArray reply;
    if (!hPort->read(reply, MaxReplyBytes))
        return false;
    // Command still holds the request's code here, as the watcher expects; AcceptReply may replace
    // it with the reply's status.
    if (traceFunc)
        traceFunc(false, Command, reply);
    return AcceptReply(reply, Command, Data);
}

void UnpackChannelMap(const TReqData &Data)
{
    ChannelCount = UnpackChannelMap(Data, ChannelStates);
}

bool ReadChannels()
{
    return DeviceCommands::readChannels() == DeviceCommands::Outcome::Done;
}

bool GetChannel(int Index)
{
    // The bounds check has to stand first, as it keeps the array from being read at a bad index.
    // It tests against MaxChannels, not ChannelCount.
    return validIndex(Index) && ChannelStates[Index] != 0;
}

void SetChannel(int Index, bool On)
{
    if (!validIndex(Index))
        return;
    // Set before the command is sent, so GetChannel returns the requested state until a later
    // channel map overwrites it.
    ChannelStates[Index] = On ? 1 : 0;
    // The outcome is not looked at: the refresh that follows shows the real state.
    DeviceCommands::switchChannel(Index, On);
}

bool ReadParams(TTVXParam &Param)
{
    return DeviceCommands::readParams(Param) == DeviceCommands::Outcome::Done;
}

bool WriteParams(const TTVXParam &Param)
{
    return DeviceCommands::writeParams(Param) == DeviceCommands::Outcome::Done;
}

} // namespace tvx
