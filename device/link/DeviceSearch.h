#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "DeviceLink.h"
#include "PortNames.h"

// The connection attempt and the automatic search: which ports are tried, at
// which rates, in which order, and when a port is given up. The window and
// tx8ctl both run these, so that they find the device at the same place by
// the same steps and for the same reasons.
namespace DeviceSearch {

// One attempt: open the port at the rate and read the channels.
struct Attempt
{
    QString port;
    qint32 baud = 0;
    bool opened = false;
    tvx::OpenError openError;                                     // when not opened
    DeviceLink::Outcome read = DeviceLink::Outcome::NoReply; // when opened
    QString lostReason; // a network port whose connection dropped during the read
    bool found() const { return opened && read == DeviceLink::Outcome::Done; }
    // The port itself would not open, or its connection dropped: no other
    // rate will reach it either. A port that opened but refused a rate may
    // still answer at another.
    bool portUnusable() const
    {
        return (!opened && openError.step == tvx::OpenError::Step::Open) || !lostReason.isEmpty();
    }
};

// Made on the link given. On success the port stays open at the rate and the
// link's channel map holds the count. A port that opened stays open at the
// rate also when nothing answered.
Attempt attempt(DeviceLink &link, const PortNames::PortAddress &port, qint32 baud);

// The rates to try on a port, out of those asked for. A port whose rate the
// server fixes (socket://) is tried once: at the one rate asked for, or at
// 38400 when a whole list was; its rate only sets the read time-outs.
QList<qint32> ratesFor(const PortNames::PortAddress &port, const QList<qint32> &rates);

// The candidates that can be opened now (exclusively), in their order. The
// link's port is closed first so that it is probed as well; a network
// candidate waits for its server with the link's patience.
QStringList openablePorts(DeviceLink &link, const QStringList &candidates);

// How a search reports and may be stopped. All members are optional.
struct Hooks
{
    // Asked before each attempt, and again after before(): true ends the
    // search there, between two exchanges.
    std::function<bool()> stopRequested;
    // Told of the attempt about to be made (the window's status line).
    std::function<void(const QString &port, qint32 baud)> before;
    // Makes the attempt; attempt() by default. The window's own connection
    // attempt keeps its connection state on the way.
    std::function<Attempt(const QString &port, qint32 baud)> attempt;
    // The rate to try first on a port, ahead of the list's order (the rate
    // the device was last found at); 0 keeps the order.
    std::function<qint32(const PortNames::PortAddress &port)> firstRate;
};

struct Result
{
    bool found = false;
    bool stopped = false;
    QString port;
    PortNames::PortAddress address; // of the port where the device was found
    qint32 baud = 0;
    QList<Attempt> attempts; // every attempt made, in order
};

// Tries each port at each rate, in order, until an attempt finds the device;
// a port whose open step fails is left for the rest of the search. The
// attempts are made on the link given.
Result run(DeviceLink &link, const QList<PortNames::PortAddress> &ports, const QList<qint32> &rates,
           const Hooks &hooks = Hooks());
Result run(DeviceLink &link, const QStringList &ports, const QList<qint32> &rates, const Hooks &hooks = Hooks());

} // namespace DeviceSearch
