#include "FrameTrace.h"

#include <cstdio>
#include <memory>

#include "DeviceLink.h"
#include "Line.h"

namespace FrameTrace {

QString Log::line(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand, const QByteArray &bytes)
{
    const QString head = time.toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ')
        + QString::number(baud) + (outgoing ? QStringLiteral(" >") : QStringLiteral(" <"));
    if (bytes.isEmpty())
        return head + QStringLiteral(" (nothing)");
    const bool recordExchange = requestCommand == tvx::CmdWriteParams || requestCommand == tvx::CmdReadParams;
    // A request is written whole, so only what comes in can arrive in pieces.
    const QString text =
        outgoing ? TraceMask::describe(bytes, recordExchange) : m_incoming.describe(bytes, recordExchange);
    return head + QLatin1Char(' ') + text;
}

QString formatLine(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand,
                   const QByteArray &bytes)
{
    return Log().line(time, baud, outgoing, requestCommand, bytes);
}

void toStandardError(DeviceLink &link)
{
    auto log = std::make_shared<Log>();
    link.setTraceFunc([log, &link](bool outgoing, quint8 requestCommand, const QByteArray &bytes) {
        Line::LineSettings settings;
        const qint32 baud = link.line() && link.line()->getLineSettings(settings) ? settings.baudRate : 0;
        const QByteArray line =
            log->line(QTime::currentTime(), baud, outgoing, requestCommand, bytes).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

} // namespace FrameTrace
