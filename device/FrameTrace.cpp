/*
 * Writes the traffic of the device link to standard error, one line of text for each call of the
 * trace hook, with time, line rate, direction and the described bytes.
 */
#include "FrameTrace.h"

#include <cstdio>

#include "Line.h"
#include "TraceMask.h"
#include "tvx.h"

namespace FrameTrace {

QString formatLine(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand,
                   const QByteArray &bytes)
{
    const QString line = time.toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ')
        + QString::number(baud) + (outgoing ? QStringLiteral(" >") : QStringLiteral(" <"));
    // An empty read at 9600 baud gives "12:00:00.000 9600 < (nothing)".
    if (bytes.isEmpty())
        return line + QStringLiteral(" (nothing)");
    // Judged by the request's command in both directions, so a reply is described under the same
    // rule as its request.
    const bool recordExchange = requestCommand == tvx::CmdWriteParams || requestCommand == tvx::CmdReadParams;
    return line + QLatin1Char(' ') + TraceMask::describe(bytes, recordExchange);
}

void toStandardError()
{
    tvx::SetTraceFunc([](bool outgoing, quint8 requestCommand, const QByteArray &bytes) {
        Line::LineSettings settings;
        // The rate is shown as 0 when there is no port or its settings cannot be had.
        const qint32 baud = tvx::hPort && tvx::hPort->getLineSettings(settings) ? settings.baudRate : 0;
        const QByteArray line =
            formatLine(QTime::currentTime(), baud, outgoing, requestCommand, bytes).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

} // namespace FrameTrace
