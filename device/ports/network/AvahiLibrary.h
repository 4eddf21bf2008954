#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

// The client library of the system's mDNS service (avahi), loaded the first
// time a discovery is asked for rather than at every start: a program that
// never discovers never maps it, nor the D-Bus library it brings.
struct AvahiLibrary
{
    AvahiSimplePoll *(*simple_poll_new)(void) = nullptr;
    void (*simple_poll_free)(AvahiSimplePoll *) = nullptr;
    const AvahiPoll *(*simple_poll_get)(AvahiSimplePoll *) = nullptr;
    int (*simple_poll_iterate)(AvahiSimplePoll *, int) = nullptr;
    const char *(*strerror)(int) = nullptr;
    char *(*address_snprint)(char *, size_t, const AvahiAddress *) = nullptr;

    AvahiClient *(*client_new)(const AvahiPoll *, AvahiClientFlags, AvahiClientCallback, void *, int *) = nullptr;
    void (*client_free)(AvahiClient *) = nullptr;
    int (*client_errno)(AvahiClient *) = nullptr;
    AvahiServiceBrowser *(*service_browser_new)(AvahiClient *, AvahiIfIndex, AvahiProtocol, const char *,
                                                const char *, AvahiLookupFlags, AvahiServiceBrowserCallback,
                                                void *) = nullptr;
    AvahiServiceResolver *(*service_resolver_new)(AvahiClient *, AvahiIfIndex, AvahiProtocol, const char *,
                                                  const char *, const char *, AvahiProtocol, AvahiLookupFlags,
                                                  AvahiServiceResolverCallback, void *) = nullptr;
    int (*service_resolver_free)(AvahiServiceResolver *) = nullptr;

    // Null when every function was found; otherwise the library that is missing.
    const char *missing = nullptr;

    // The library, loaded on the first call. Thread-safe.
    static const AvahiLibrary &get();
};
