/*
 * Cuts the three leading fields off a trace line and expands the rest into one entry per byte.
 */
#include "TraceBytes.h"

#include <QRegularExpression>

QStringList traceBytes(const QString &line)
{
    const QString rest = line.section(QLatin1Char(' '), 3); // after time, rate, direction
    if (rest == QLatin1String("(nothing)"))
        return {};
    // The count must be tried first, or \S+ would split "(3 bytes hidden)" into three entries.
    static const QRegularExpression part(QStringLiteral("\\((\\d+) bytes? hidden\\)|\\S+"));
    QStringList bytes;
    auto it = part.globalMatch(rest);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).isEmpty())
            bytes << m.captured(0);
        else
            for (int i = m.captured(1).toInt(); i > 0; --i)
                bytes << QStringLiteral("hidden");
    }
    return bytes;
}
