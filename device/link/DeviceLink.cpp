/*
 * Opens and configures one line to a device, runs one request and reply at a time over it, and
 * turns the replies into outcomes. open() has to succeed before a command can; exchange() carries
 * the bytes, command() reduces the reply's status to an outcome, and the named commands pack and
 * unpack the payload around it. The channel map and the connection's channel count stay in the
 * link between calls, and switchAndConfirm() compares the two. A failed step of open() closes the
 * line and leaves its cause in m_lastOpenError.
 */
#include "DeviceLink.h"

#include "Line.h"
#include "LineForPort.h"
#include "PortNames.h"

using tvx::OpenError;
using ConfirmedSwitch = DeviceLink::ConfirmedSwitch;

namespace {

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

} // namespace

OpenError tvx::OpenFailureOf(const Line &line, const QString &PortName)
{
    OpenError error;
    error.step = OpenError::Step::Open;
    error.cause = line.openFailure();
    error.systemText = line.openFailureText();
    error.port = PortName;
    return error;
}

DeviceLink::DeviceLink() = default;

DeviceLink::~DeviceLink()
{
    close();
}

// The receivers and the patience go too, but m_linesOpened runs on, so a watcher that compares
// counts still notices the next line.
void DeviceLink::reset()
{
    close();
    m_channels = ChannelMap();
    m_lastOpenError = OpenError();
    m_openErrorFunc = nullptr;
    m_traceFunc = nullptr;
    m_lostFunc = nullptr;
    m_patience = nullptr;
    m_readsEndAtWholeFrame = false;
}

void DeviceLink::setPatience(std::function<bool()> patience)
{
    m_patience = std::move(patience);
    if (m_line)
        m_line->setPatience(m_patience);
}

void DeviceLink::setReadsEndAtWholeFrame(bool on)
{
    m_readsEndAtWholeFrame = on;
    if (m_line)
        m_line->setEndsAtWholeFrame(on);
}

void DeviceLink::close()
{
    if (m_line)
        m_line->close();
    m_line.reset();
    m_portName.clear();
    // A line opened again may lead to another device.
    m_connectionChannels = -1;
}

void DeviceLink::takeOver(DeviceLink &other)
{
    if (&other == this)
        return;
    close();
    m_line = std::move(other.m_line);
    m_portName = other.m_portName;
    m_channels = other.m_channels;
    m_connectionChannels = other.m_connectionChannels;
    m_lastOpenError = other.m_lastOpenError;
    // Closed only after the copies above, since close() clears the name and sets the connection's
    // count to -1. The pointer has been moved out by then, so the line itself stays open.
    other.close();
    if (!m_line)
        return;
    ++m_linesOpened; // a stream this link knows nothing of yet (the frame trace starts afresh)
    m_line->setPatience(m_patience);
    m_line->setEndsAtWholeFrame(m_readsEndAtWholeFrame);
    // The receiver that open() set on this line captured the other link; it is replaced so that a
    // hang-up is told to this link's receiver.
    m_line->setLostFunc([this] {
        if (m_lostFunc)
            m_lostFunc();
    });
}

bool DeviceLink::fail(OpenError error)
{
    close();
    m_lastOpenError = std::move(error);
    // A wait the user stopped is no failure to show.
    if (m_openErrorFunc && m_lastOpenError.cause != OpenFailure::GivenUp)
        m_openErrorFunc(m_lastOpenError);
    return false;
}

// Fails the open at a configuration step: the line is closed again.
bool DeviceLink::failStep(OpenError::Step step, const QString &port, qint32 baud)
{
    OpenError error;
    error.step = step;
    error.port = port;
    error.baud = baud;
    return fail(error);
}

bool DeviceLink::open(const QString &portName, qint32 baud, quint32 parityKind)
{
    return open(PortNames::addressOf(portName), baud, parityKind);
}

bool DeviceLink::open(const PortNames::PortAddress &port, qint32 baud, quint32 parityKind)
{
    const QString &portName = port.name;
    // Inside a ConnectionKept, going from 38400 to 9600 on the same port name skips the reopening
    // if the line can change its rate while open. The time-outs and settings further down are then
    // applied to the line already there.
    const bool keep = m_keepsConnection && m_line && m_portName == portName && m_line->setsRateWhileOpen();
    m_lastOpenError = OpenError();
    if (keep) {
        // The same line at another rate: it may lead to another device.
        m_connectionChannels = -1;
    } else {
        close();
        std::unique_ptr<Line> line = LineForPort(port);
        line->setPatience(m_patience);
        line->setEndsAtWholeFrame(m_readsEndAtWholeFrame);
        if (!line->open(port)) {
            // The cause is read from the local line while it still exists; m_line is set only
            // after a successful open, so fail() has no line to close here.
            OpenError error = tvx::OpenFailureOf(*line, portName);
            error.baud = baud;
            return fail(error);
        }
        m_line = std::move(line);
        m_portName = portName;
        ++m_linesOpened;
        m_line->setLostFunc([this] {
            if (m_lostFunc)
                m_lostFunc();
        });
    }

    Line::Timeouts timeouts;
    if (!m_line->getTimeouts(timeouts))
        return failStep(OpenError::Step::GetTimeouts, portName, baud);
    // A rate of 0 or less has no time-outs; refuse it here rather than divide by it.
    if (baud <= 0)
        return failStep(OpenError::Step::SetTimeouts, portName, baud);
    const tvx::ReadTimeouts t = tvx::ReadTimeoutsAt(baud);
    // Only the three read fields are replaced; the rest of the structure goes back as it was read.
    timeouts.readInterval = t.interval;
    timeouts.readTotalMultiplier = t.totalMultiplier;
    timeouts.readTotalConstant = t.totalConstant;
    if (!m_line->setTimeouts(timeouts))
        return failStep(OpenError::Step::SetTimeouts, portName, baud);

    Line::LineSettings settings;
    if (!m_line->getLineSettings(settings))
        return failStep(OpenError::Step::GetState, portName, baud);
    settings.baudRate = baud;
    settings.byteSize = 8;
    settings.parity = parityOf(parityKind);
    settings.oneStopBit = true;
    settings.dtrOn = true;
    settings.rtsOn = true;
    if (!m_line->setLineSettings(settings))
        return failStep(OpenError::Step::SetState, portName, baud);
    return true;
}

QString DeviceLink::lostReason() const
{
    return m_line ? m_line->lostReason() : QString();
}

bool DeviceLink::present()
{
    return m_line && m_line->checkPresent();
}

bool DeviceLink::exchange(quint8 &command, TReqData &data)
{
    if (!m_line)
        return false;
    const QByteArray frame = tvx::BuildFrame(command, data);
    if (!m_line->purge())
        return false;
    if (m_traceFunc)
        m_traceFunc(true, command, frame);
    if (!m_line->write(frame))
        return false;
    QByteArray reply;
    if (!m_line->read(reply, tvx::MaxReplyBytes))
        return false;
    // Traced before AcceptReply() judges the bytes, so that a rejected reply shows in the trace as
    // well. command still stands for the request here, as the status replaces it only on
    // acceptance.
    if (m_traceFunc)
        m_traceFunc(false, command, reply);
    return tvx::AcceptReply(reply, command, data);
}

DeviceLink::Outcome DeviceLink::command(quint8 code, TReqData &data)
{
    // One byte serves both ways: it goes in as the command code and comes out as the reply's
    // status, so it means a status only after exchange() returned true. A 0 coming out is Done, a
    // 3 is Refused.
    quint8 status = code;
    if (!exchange(status, data))
        return Outcome::NoReply;
    return status == 0 ? Outcome::Done : Outcome::Refused;
}

DeviceLink::Outcome DeviceLink::readChannels()
{
    TReqData data;
    const Outcome o = command(tvx::CmdReadChannels, data);
    if (o == Outcome::Done) {
        m_channels.count = tvx::UnpackChannelMap(data, m_channels.states);
        // Only the first read on a connection sets this. If it reports 4 channels and a later one
        // 2, m_channels.count becomes 2 while this stays 4, until close() or a rate change on a
        // kept line puts it back to -1.
        if (m_connectionChannels < 0)
            m_connectionChannels = m_channels.count;
    }
    return o;
}

DeviceLink::Outcome DeviceLink::readParams(TTVXParam &param)
{
    TReqData data;
    const Outcome o = command(tvx::CmdReadParams, data);
    if (o != Outcome::Done)
        return o;
    // A reply with status 0 whose payload cannot be unpacked counts as Refused, not as Done.
    return tvx::UnpackParams(data, param) ? Outcome::Done : Outcome::Refused;
}

DeviceLink::Outcome DeviceLink::writeParams(const TTVXParam &param)
{
    TReqData data = tvx::PackParams(param);
    return command(tvx::CmdWriteParams, data);
}

DeviceLink::Outcome DeviceLink::switchChannel(int index, bool on)
{
    if (index < 0 || index >= tvx::MaxChannels)
        return Outcome::NoReply;
    m_channels.states[index] = on ? 1 : 0;
    // The payload is the index alone, as one byte: the third channel goes out as 2. On or off is
    // told by the command code.
    TReqData data(1, char(index));
    return command(on ? tvx::CmdChannelOn : tvx::CmdChannelOff, data);
}

ConfirmedSwitch DeviceLink::switchAndConfirm(int index, bool on)
{
    ConfirmedSwitch s;
    if (m_connectionChannels < 0) {
        s.before = readChannels();
        if (s.before != Outcome::Done)
            return s;
    }
    s.countBefore = m_connectionChannels;
    s.sent = switchChannel(index, on);
    // Read back whatever the switch returned: after a lost reply this can still show the channel
    // as asked, and after a refusal it replaces the state that switchChannel() had already put in
    // the map.
    s.readBack = readChannels();
    if (s.readBack != Outcome::Done)
        return s;
    s.countAfter = m_channels.count;
    // channel() checks the index against the size of the map, not the reported count, so the count
    // is tested here too; otherwise a 0 beyond the last reported channel could pass for a
    // confirmed off.
    s.confirmed = s.countAfter == s.countBefore && index < s.countAfter && channel(index) == on;
    return s;
}

DeviceLink::PowerCycle DeviceLink::cycleChannel(int index, const std::function<bool()> &waitOff)
{
    DeviceLink::PowerCycle cycle;
    cycle.off = switchAndConfirm(index, false);
    if (!cycle.off.succeeded())
        return cycle;
    cycle.waited = waitOff();
    if (!cycle.waited)
        return cycle;
    cycle.onTried = true;
    cycle.on = switchAndConfirm(index, true);
    return cycle;
}

bool DeviceLink::channel(int index) const
{
    return index >= 0 && index < tvx::MaxChannels && m_channels.states[index] != 0;
}
