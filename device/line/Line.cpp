#include "Line.h"

#include <QElapsedTimer>

#include <algorithm>

#include "Frame.h"

bool Line::open(const PortNames::PortAddress &address)
{
    return openAddress(address);
}

bool Line::open(const QString &portName)
{
    return openAddress(PortNames::addressOf(portName));
}

namespace {
const qint64 NsPerMs = 1000000;
} // namespace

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

bool Line::write(const QByteArray &frame)
{
    if (!isOpen())
        return false;
    const qint64 budgetNs = writeBudgetNs(int(frame.size()));
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    // Hand the frame over as fast as the line takes it, then wait until it
    // has left: one clock for both, so that a stuck line fails in time.
    while (true) {
        if (done < frame.size()) {
            const qint64 taken = writeSome(frame.constData() + done, frame.size() - done);
            if (taken < 0)
                return false;
            done += qsizetype(taken);
        }
        if (done >= frame.size() && unsentBytes() <= 0)
            return true;
        if (!waitWritable(budgetNs - clock.nsecsElapsed()))
            return false;
    }
}

bool Line::read(QByteArray &received, int maxBytes)
{
    received.clear();
    if (!isOpen())
        return false;
    const ReadPacing pacing = readPacing();
    const bool wholeFrameEnds = endsAtWholeFrame();
    const qint64 totalNs =
        (qint64(m_timeouts.readTotalMultiplier) * maxBytes + m_timeouts.readTotalConstant) * NsPerMs;
    // The interval, never shorter than the line's floor. Once the bytes make
    // one whole frame a line that reads so waits only a short guard for
    // more: a byte that follows the frame on the wire still comes with it,
    // and is seen with it as on a local line.
    const qint64 gapNs = quietGapNs(std::max(m_timeouts.readInterval, pacing.intervalFloorMs));
    const qint64 wholeFrameGapNs = std::min(
        quietGapNs(m_timeouts.readInterval),
        std::max(WholeFrameGuardChars * characterTimeNs(), qint64(WholeFrameGuardMinUs) * 1000));

    QElapsedTimer clock;
    clock.start();
    qint64 lastByteNs = -1;
    while (received.size() < maxBytes) {
        if (takeReceived(received, maxBytes - received.size()) > 0) {
            lastByteNs = clock.nsecsElapsed();
            continue;
        }
        if (!isOpen())
            return false;
        const qint64 now = clock.nsecsElapsed();
        qint64 left = totalNs - now;
        if (lastByteNs >= 0 && m_timeouts.readInterval > 0) {
            const bool whole = wholeFrameEnds && tvx::WholeFrame(received);
            left = std::min(left, lastByteNs + (whole ? wholeFrameGapNs : gapNs) - now);
        }
        if (left <= 0)
            break;
        if (!waitReadable(left))
            return false;
    }
    return true;
}
