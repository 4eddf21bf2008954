#include "FrameTrace.h"

#include <cstdio>

#include "Line.h"
#include "tvx.h"

namespace FrameTrace {

namespace {

// Offsets of the password within a frame: start, length, command or status,
// then the record's Flags and SoftTime before its eight digits.
const int PasswordFirst = 5;
const int PasswordLast = 12;

bool carriesPassword(bool outgoing, quint8 requestCommand)
{
    return outgoing ? requestCommand == tvx::CmdWriteParams : requestCommand == tvx::CmdReadParams;
}

} // namespace

QString formatLine(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand,
                   const QByteArray &bytes)
{
    QString line = time.toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ')
        + QString::number(baud) + (outgoing ? QStringLiteral(" >") : QStringLiteral(" <"));
    if (bytes.isEmpty())
        return line + QStringLiteral(" (nothing)");
    const bool mask = carriesPassword(outgoing, requestCommand);
    for (int i = 0; i < bytes.size(); ++i) {
        const bool secret = mask && ((i >= PasswordFirst && i <= PasswordLast) || i == bytes.size() - 1);
        line += QLatin1Char(' ');
        line += secret ? QStringLiteral("**")
                       : QStringLiteral("%1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return line;
}

void toStandardError()
{
    tvx::SetTraceFunc([](bool outgoing, quint8 requestCommand, const QByteArray &bytes) {
        Line::LineSettings settings;
        const qint32 baud = tvx::hPort && tvx::hPort->getLineSettings(settings) ? settings.baudRate : 0;
        const QByteArray line =
            formatLine(QTime::currentTime(), baud, outgoing, requestCommand, bytes).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

} // namespace FrameTrace
