#pragma once

#include <QList>
#include <QString>

#include <atomic>

#include "AnnouncedPort.h"

// Finds the serial ports that ser2net servers announce on the local network,
// through the system's mDNS service (avahi-daemon). Only ever called when the
// user asks for it: nothing else in the program goes onto the network by
// itself. Plain functions over locals, so a window may run one on a thread of
// its own.
namespace PortDiscovery {

// How long a discovery looks by default, in milliseconds.
constexpr int DefaultTimeoutMs = 3000;
// The bounds a timeout is held to.
constexpr int MinTimeoutMs = 100;
constexpr int MaxTimeoutMs = 60000;

struct Discovery
{
    enum class Outcome {
        Done,      // the network was browsed (ports may be empty)
        NoService, // no mDNS service to ask: avahi-daemon is not running, or its library is missing
        Failed,    // the service failed while browsing
    };
    Outcome outcome = Outcome::Done;
    QString error; // one line (English) when not Done
    // The ports that say they are ser2net's, usable or not, by name and then
    // address; at most MaxPorts.
    QList<AnnouncedPort> ports;
    // The service had not said it was done, or some announcements were still
    // being resolved, when the time ran out.
    bool timedOut = false;
};

// Browses for ServiceType and resolves what it finds, for at most timeoutMs
// (held to MinTimeoutMs..MaxTimeoutMs). Ends earlier once the service says it
// has nothing more for now and every announcement is resolved, or within a
// moment of *cancelled becoming true (a window that closes meanwhile), with
// what it found so far.
Discovery discover(int timeoutMs = DefaultTimeoutMs, const std::atomic_bool *cancelled = nullptr);

// The usable ports' URLs, in the discovery's order, without repeats.
QStringList urls(const Discovery &discovery);

} // namespace PortDiscovery
