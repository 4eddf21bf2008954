/*
 * Tries ports and rates in turn on one link until a channel read succeeds, and records what each
 * attempt came to. run() takes the ports in the order given, gets each one's rates from ratesFor()
 * and the firstRate hook, and makes each attempt through the attempt hook or attempt(). The
 * attempts share the link, so when attempt() finds the device the link is left open at the rate
 * that worked.
 */
#include "DeviceSearch.h"

#include "Line.h"
#include "LineForPort.h"
#include "PortNames.h"
#include "RateMemory.h"
#include "TerminalGuard.h"

namespace DeviceSearch {

Attempt attempt(DeviceLink &link, const PortNames::PortAddress &port, qint32 baud)
{
    Attempt a;
    a.port = port.name;
    a.baud = baud;
    a.opened = link.open(port, baud, 0);
    if (!a.opened) {
        a.openError = link.lastOpenError();
        return a;
    }
    a.read = link.readChannels();
    // Asked for only after a failed read: a reason that is not empty makes portUnusable() true,
    // which ends the tries on this port.
    if (a.read != DeviceLink::Outcome::Done)
        a.lostReason = link.lostReason();
    return a;
}

QList<qint32> ratesFor(const PortNames::PortAddress &port, const QList<qint32> &rates)
{
    if (!port.hasFixedRate() || rates.size() <= 1)
        return rates;
    return {38400};
}

QStringList openablePorts(DeviceLink &link, const QStringList &candidates)
{
    link.close();
    QStringList found;
    for (const QString &name : candidates) {
        const PortNames::PortAddress address = PortNames::addressOf(name);
        const std::unique_ptr<Line> probe = LineForPort(address);
        probe->setPatience(link.patience());
        if (probe->open(address))
            found << name;
        probe->close();
    }
    return found;
}

Result run(DeviceLink &link, const QList<PortNames::PortAddress> &ports, const QList<qint32> &rates, const Hooks &hooks)
{
    // Each port is opened at one rate after another: its users are looked
    // for once.
    const TerminalGuard::SearchLooksOnce looksOnce;
    // A network port's connection takes each rate as it is.
    const DeviceLink::ConnectionKept connectionKept(link);
    Result result;
    auto stop = [&hooks, &result]() {
        if (hooks.stopRequested && hooks.stopRequested())
            result.stopped = true;
        return result.stopped;
    };
    for (const PortNames::PortAddress &address : ports) {
        const QString &port = address.name;
        QList<qint32> portRates = ratesFor(address, rates);
        // tryFirst() reorders and adds nothing: 9600 with the list 38400, 9600 gives 9600, 38400,
        // while a rate that is not in the list leaves the order alone.
        if (hooks.firstRate)
            portRates = RateMemory::tryFirst(hooks.firstRate(address), portRates);
        for (const qint32 baud : portRates) {
            if (stop())
                return result;
            if (hooks.before)
                hooks.before(port, baud);
            // Asked again because before() runs the caller's code, during which a stop may have
            // been requested.
            if (stop())
                return result;
            const Attempt a = hooks.attempt ? hooks.attempt(port, baud) : attempt(link, address, baud);
            result.attempts << a;
            if (a.found()) {
                result.found = true;
                result.port = port;
                result.address = address;
                result.baud = baud;
                return result;
            }
            // Leaves only the loop over the rates, so the next port still gets its turn. A port
            // that opened but stayed silent goes on to its next rate.
            if (a.portUnusable())
                break;
        }
    }
    return result;
}

Result run(DeviceLink &link, const QStringList &ports, const QList<qint32> &rates, const Hooks &hooks)
{
    QList<PortNames::PortAddress> addresses;
    for (const QString &port : ports)
        addresses << PortNames::addressOf(port);
    return run(link, addresses, rates, hooks);
}

} // namespace DeviceSearch
