#include "Line.h"

#include <algorithm>

#include "PortNames.h"
#include "RemoteLine.h"
#include "SerialLine.h"

std::unique_ptr<Line> Line::forPort(const QString &portName)
{
    if (PortNames::isRemote(portName))
        return std::make_unique<RemoteLine>();
    return std::make_unique<SerialLine>();
}

namespace {
Line::Patience patienceFunc;
}

void Line::setPatience(Patience patience)
{
    patienceFunc = std::move(patience);
}

bool Line::givesUp()
{
    return patienceFunc && patienceFunc();
}

bool Line::getTimeouts(Timeouts &t) const
{
    if (!isOpen())
        return false;
    t = m_timeouts;
    return true;
}

bool Line::setTimeouts(const Timeouts &t)
{
    if (!isOpen() || t.readInterval < 0 || t.readTotalMultiplier < 0 || t.readTotalConstant < 0)
        return false;
    m_timeouts = t;
    return true;
}

bool Line::getLineSettings(LineSettings &s) const
{
    if (!isOpen())
        return false;
    s = m_settings;
    return true;
}

bool Line::failOpen(OpenFailure failure, const QString &text)
{
    m_failure = failure;
    m_failureText = text;
    return false;
}

void Line::clearFailure()
{
    m_failure = OpenFailure::None;
    m_failureText.clear();
}

qint64 Line::quietGapNs(int intervalMs) const
{
    // Bytes arrive at least one character time apart, even back to back.
    // Where a character takes half the interval time-out or more (2400 baud
    // and below; at 1200 and below it takes longer than the whole interval),
    // the interval counts from the end of the next character's own wire time,
    // so that only a real pause on the line ends the read. On faster lines the
    // gap between arrivals is measured as it is. Either way a pause longer
    // than the interval ends the read.
    const qint64 intervalNs = qint64(intervalMs) * 1000000LL;
    const qint64 charNs = characterTimeNs();
    return 2 * charNs >= intervalNs ? charNs + intervalNs : intervalNs;
}

qint64 Line::characterTimeNs() const
{
    const int bits = 1 + m_settings.byteSize + (m_settings.parity == Parity::None ? 0 : 1)
        + (m_settings.oneStopBit ? 1 : 2);
    return qint64(bits) * 1000000000LL / std::max<qint32>(m_settings.baudRate, 1);
}
