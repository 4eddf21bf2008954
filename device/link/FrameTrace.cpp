/*
 * Turns the bytes of each exchange into a text line with time, rate, direction and masked content.
 * toStandardError() sets a receiver on the link that passes each frame to a Log. The Log keeps the
 * latest request and the state of the incoming bytes from one call to the next, so the masking can
 * span several reads; formatLine() works without that memory.
 */
#include "FrameTrace.h"

#include <cstdio>
#include <memory>

#include "DeviceLink.h"
#include "Line.h"

namespace FrameTrace {

namespace {

QString headOf(const QTime &time, qint32 baud, bool outgoing)
{
    return time.toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ') + QString::number(baud)
        + (outgoing ? QStringLiteral(" >") : QStringLiteral(" <"));
}

// Judged by the request's command in both directions, so the reply to a parameter read is masked
// as a record too.
bool carriesRecord(quint8 requestCommand)
{
    return requestCommand == tvx::CmdWriteParams || requestCommand == tvx::CmdReadParams;
}

} // namespace

QString Log::line(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand, const QByteArray &bytes)
{
    const QString head = headOf(time, baud, outgoing);
    const bool recordExchange = carriesRecord(requestCommand);
    // A request is written whole, so only what comes in can arrive in
    // pieces. An empty read counts too: the record it did not bring may
    // still come.
    QString text;
    if (outgoing) {
        m_request = bytes;
        text = TraceMask::describe(bytes, recordExchange);
    } else {
        text = m_incoming.describe(bytes, recordExchange, m_request);
    }
    return head + (bytes.isEmpty() ? QStringLiteral(" (nothing)") : QLatin1Char(' ') + text);
}

void Log::restart()
{
    m_incoming.restart();
    m_request.clear();
}

QString formatLine(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand,
                   const QByteArray &bytes)
{
    const QString head = headOf(time, baud, outgoing);
    if (bytes.isEmpty())
        return head + QStringLiteral(" (nothing)");
    return head + QLatin1Char(' ') + TraceMask::describe(bytes, carriesRecord(requestCommand));
}

void toStandardError(DeviceLink &link)
{
    // Shared pointers, because std::function copies its target: every copy of the receiver then
    // uses the same log and the same count. The link is captured by reference, as the receiver is
    // held by that link itself.
    auto log = std::make_shared<Log>();
    auto linesOpened = std::make_shared<quint64>(link.linesOpened());
    link.setTraceFunc([log, linesOpened, &link](bool outgoing, quint8 requestCommand, const QByteArray &bytes) {
        if (link.linesOpened() != *linesOpened) {
            *linesOpened = link.linesOpened();
            log->restart();
        }
        Line::LineSettings settings;
        // The rate is read anew for each frame, since a kept line may change it; 0 is shown where
        // no settings can be read.
        const qint32 baud = link.line() && link.line()->getLineSettings(settings) ? settings.baudRate : 0;
        const QByteArray line =
            log->line(QTime::currentTime(), baud, outgoing, requestCommand, bytes).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

} // namespace FrameTrace
