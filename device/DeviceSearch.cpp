/*
 * Finds the device by trial: the candidates are first narrowed to ports that open, then opened at
 * one rate after another until a channel read succeeds. The attempts work on the one port that tvx
 * holds, so it is closed before probing and before a new attempt.
 */
#include "DeviceSearch.h"

#include "Line.h"
#include "PortNames.h"
#include "tvx.h"

namespace DeviceSearch {

QList<qint32> rates()
{
    QList<qint32> list;
    for (const char *rate : Rates)
        list << QString::fromLatin1(rate).toInt();
    return list;
}

QList<qint32> ratesFor(const QString &port, const QList<qint32> &rates)
{
    // A single requested rate is kept even here: {9600} stays {9600}, while the full list becomes
    // {38400}.
    if (!PortNames::hasFixedRate(port) || rates.size() <= 1)
        return rates;
    return {38400};
}

QStringList openablePorts(const QStringList &candidates)
{
    tvx::ClosePort();
    QStringList found;
    for (const QString &name : candidates) {
        const std::unique_ptr<Line> probe = Line::forPort(name);
        if (probe->open(name))
            found << name;
        probe->close();
    }
    return found;
}

bool tryPort(const QString &port, qint32 baud)
{
    // A failed attempt may have opened the port and got no channels, so it can still be open here.
    tvx::ClosePort();
    return tvx::OpenPort(port, baud, 0) && tvx::ReadChannels();
}

bool find(const QStringList &candidates, const QList<qint32> &rates, QString *port, qint32 *baud,
          QStringList *ports, const AttemptFunc &onAttempt)
{
    const QStringList openable = openablePorts(candidates);
    // Filled before the attempts, so the caller has the list even when the search fails; port and
    // baud are set only on success.
    if (ports)
        *ports = openable;
    for (const QString &name : openable) {
        for (const qint32 rate : ratesFor(name, rates)) {
            if (onAttempt)
                onAttempt(name, rate);
            if (tryPort(name, rate)) {
                *port = name;
                *baud = rate;
                return true;
            }
        }
    }
    return false;
}

} // namespace DeviceSearch
