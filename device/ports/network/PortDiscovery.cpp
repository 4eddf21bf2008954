/*
 * Browses for ser2net services through avahi and turns the answers into a sorted list of ports
 * without duplicates. One call of discover owns a poll, a client and a Browse record, and drives
 * the library's callbacks from its own loop. The browser's callback starts a resolution for each
 * new announcement, the resolver's callback stores the answer, and the loop ends when browsing has
 * gone quiet with nothing pending, or on failure, cancel or time-out. Only then are the collected
 * records merged and sorted.
 */
#include "PortDiscovery.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>

#include "AvahiLibrary.h"

namespace PortDiscovery {

namespace {

// Every announcement is seen once per interface and address family; this
// many resolutions at most are started, so a flood of names stays bounded.
constexpr int MaxResolutions = 2 * MaxPorts;

// The record with the address family it was resolved in, which portsOf needs later to prefer IPv4
// among copies of one service.
struct Resolved
{
    ServiceRecord record;
    AvahiProtocol protocol;
};

// One browse: its state lives here, in the caller's frame, and the library's
// callbacks reach it through their user data.
struct Browse
{
    explicit Browse(const AvahiLibrary &library) : api(library) {}
    const AvahiLibrary &api;
    AvahiClient *client = nullptr;
    int resolutions = 0; // started
    int pending = 0;     // started and not answered yet
    bool allForNow = false;
    bool failed = false;
    QString error;
    QList<Resolved> found;
};

QString reason(const AvahiLibrary &api, int error)
{
    return QString::fromUtf8(api.strerror(error));
}

// Answers one resolution, found or failed. Both cases must reach the last two lines: the resolver
// is freed here, and a pending count that was not lowered would hold discover's loop until its
// time-out.
void resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol protocol, AvahiResolverEvent event,
              const char *name, const char *, const char *, const char *hostName, const AvahiAddress *address,
              uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *data)
{
    auto *browse = static_cast<Browse *>(data);
    if (event == AVAHI_RESOLVER_FOUND && address && browse->found.size() < MaxResolutions) {
        Resolved entry;
        entry.protocol = protocol;
        entry.record.name = QByteArray(name ? name : "");
        entry.record.host = QByteArray(hostName ? hostName : "");
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        browse->api.address_snprint(text, sizeof text, address);
        entry.record.address = QByteArray(text);
        entry.record.port = port;
        // Copied by stored size rather than up to a terminator, since a TXT string may itself
        // contain a zero byte.
        for (AvahiStringList *string = txt; string; string = string->next)
            entry.record.txt.append(QByteArray(reinterpret_cast<const char *>(string->text), int(string->size)));
        browse->found.append(entry);
    }
    browse->api.service_resolver_free(resolver);
    --browse->pending;
}

void browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *data)
{
    auto *browse = static_cast<Browse *>(data);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        // Counts resolutions started, not those under way, so answers never make room for more:
        // with MaxPorts at 256, the 513th is not started.
        if (browse->resolutions >= MaxResolutions)
            return;
        // The address in the family the announcement came by.
        if (browse->api.service_resolver_new(browse->client, interface, protocol, name, type, domain, protocol,
                                             AvahiLookupFlags(0), resolved, browse)) {
            // Counted only when a resolver was created, because only then will a callback come to
            // lower pending again.
            ++browse->resolutions;
            ++browse->pending;
        }
        return;
    case AVAHI_BROWSER_ALL_FOR_NOW:
        browse->allForNow = true;
        return;
    case AVAHI_BROWSER_FAILURE:
        browse->failed = true;
        browse->error = reason(browse->api, browse->api.client_errno(browse->client));
        return;
    case AVAHI_BROWSER_REMOVE:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        return;
    }
}

// The library can call this from inside client_new, before browse.client is assigned, so it relies
// on the state passed in and not on that pointer.
void clientState(AvahiClient *, AvahiClientState state, void *data)
{
    auto *browse = static_cast<Browse *>(data);
    if (state == AVAHI_CLIENT_FAILURE) {
        browse->failed = true;
        browse->error = QStringLiteral("the mDNS service went away");
    }
}

// One port per service: an announcement seen over IPv4 and IPv6, or on two
// interfaces, is the same port. A usable form wins, then IPv4.
QList<AnnouncedPort> portsOf(const QList<Resolved> &found)
{
    // Parallel lists: protocols holds at each index the family of the port at the same index, so
    // both are appended to and replaced together.
    QList<AnnouncedPort> ports;
    QList<AvahiProtocol> protocols;
    for (const Resolved &entry : found) {
        if (!isSer2net(entry.record))
            continue;
        const AnnouncedPort port = portFromRecord(entry.record);
        // The address is left out of the comparison because it is what differs between the IPv4
        // and IPv6 copies of one service.
        const auto same = std::find_if(ports.begin(), ports.end(), [&](const AnnouncedPort &other) {
            return other.name == port.name && other.host == port.host && other.port == port.port;
        });
        if (same == ports.end()) {
            // A full list refuses new services only; a further copy of a port already kept can
            // still replace it below.
            if (ports.size() < MaxPorts) {
                ports.append(port);
                protocols.append(entry.protocol);
            }
            continue;
        }
        const qsizetype at = same - ports.begin();
        // For example, a usable IPv4 copy replaces a usable IPv6 one, but an unusable IPv4 copy
        // does not. Between two equally usable IPv4 copies the first one found stays.
        const bool better = (port.usable() && !same->usable())
            || (port.usable() == same->usable() && entry.protocol == AVAHI_PROTO_INET
                && protocols.at(at) != AVAHI_PROTO_INET);
        if (better) {
            *same = port;
            protocols[at] = entry.protocol;
        }
    }
    std::stable_sort(ports.begin(), ports.end(), [](const AnnouncedPort &a, const AnnouncedPort &b) {
        const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
        if (byName != 0)
            return byName < 0;
        return a.address < b.address || (a.address == b.address && a.port < b.port);
    });
    return ports;
}

} // namespace

Discovery discover(int timeoutMs, const std::atomic_bool *cancelled)
{
    Discovery discovery;
    const AvahiLibrary &api = AvahiLibrary::get();
    if (api.missing) {
        discovery.outcome = Discovery::Outcome::NoService;
        discovery.error = QStringLiteral("the mDNS client library (%1) cannot be loaded").arg(QLatin1String(api.missing));
        return discovery;
    }
    // A request for 0 ms becomes 100, and one for 90000 becomes 60000.
    timeoutMs = std::clamp(timeoutMs, MinTimeoutMs, MaxTimeoutMs);
    QElapsedTimer clock;
    clock.start();

    AvahiSimplePoll *const poll = api.simple_poll_new();
    if (!poll) {
        discovery.outcome = Discovery::Outcome::Failed;
        discovery.error = QStringLiteral("out of memory");
        return discovery;
    }
    Browse browse(api);
    int error = 0;
    browse.client = api.client_new(api.simple_poll_get(poll), AvahiClientFlags(0), clientState, &browse, &error);
    if (!browse.client) {
        // No client exists to be freed on this path, only the poll.
        api.simple_poll_free(poll);
        discovery.outcome = Discovery::Outcome::NoService;
        discovery.error = error == AVAHI_ERR_NO_DAEMON
            ? QStringLiteral("no mDNS service is running (avahi-daemon: %1)").arg(reason(api, error))
            : QStringLiteral("the mDNS service cannot be reached (avahi: %1)").arg(reason(api, error));
        return discovery;
    }
    // A failure here does not return: the failed flag skips the loop below, and the common
    // clean-up and error report follow.
    if (!api.service_browser_new(browse.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, ServiceType, nullptr,
                                 AvahiLookupFlags(0), browsed, &browse)) {
        browse.failed = true;
        browse.error = reason(api, api.client_errno(browse.client));
    }
    // Waits in slices, so that a cancel is seen within one.
    const qint64 sliceMs = 50;
    // Both conditions are needed, as the browser can report that it is done while resolutions it
    // started are still unanswered.
    while (!browse.failed && !(browse.allForNow && browse.pending == 0)) {
        if (cancelled && cancelled->load())
            break;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            discovery.timedOut = true;
            break;
        }
        // The last slice shrinks to the time left: with 120 ms to go and no events, the waits are
        // about 50, 50 and 20 ms. The callbacks run inside this call, on this thread, so Browse
        // needs no lock.
        if (api.simple_poll_iterate(poll, int(std::min(left, sliceMs))) != 0)
            break;
    }
    // Frees the browser and the resolutions still under way with it.
    api.client_free(browse.client);
    // Freed after the client, whose watches and timers are registered with this poll.
    api.simple_poll_free(poll);

    if (browse.failed) {
        discovery.outcome = Discovery::Outcome::Failed;
        discovery.error = QStringLiteral("browsing failed: %1").arg(browse.error);
    }
    // Also done after a failure, a cancel or a time-out, so ports already resolved are still
    // returned.
    discovery.ports = portsOf(browse.found);
    return discovery;
}

QStringList urls(const Discovery &discovery)
{
    QStringList list;
    for (const AnnouncedPort &port : discovery.ports)
        if (port.usable() && !list.contains(port.url))
            list.append(port.url);
    return list;
}

} // namespace PortDiscovery
