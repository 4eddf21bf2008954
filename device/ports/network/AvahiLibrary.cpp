/*
 * Opens the two avahi libraries at run time and looks up each function the discovery uses, filling
 * one table of pointers that the whole process shares. The handles are never closed, so the
 * pointers stay valid until the program ends. A caller must look at missing before it calls
 * through the table.
 */
#include "AvahiLibrary.h"

#include <dlfcn.h>

namespace {

// By their run-time names (sonames), as the build found them.
const char *const ClientLibrary = TX8_AVAHI_CLIENT_SONAME;
const char *const CommonLibrary = TX8_AVAHI_COMMON_SONAME;

// A null library is not passed to dlsym, where glibc would take it as a search of everything
// already loaded. The complete flag is only ever cleared, so one miss survives later successes.
template <typename Function>
void find(void *library, const char *name, Function *function, bool *complete)
{
    *function = library ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
    if (!*function)
        *complete = false;
}

AvahiLibrary load()
{
    AvahiLibrary api;
    // Local: nothing else in the program looks these functions up by name.
    void *const common = ::dlopen(CommonLibrary, RTLD_LAZY | RTLD_LOCAL);
    void *const client = common ? ::dlopen(ClientLibrary, RTLD_LAZY | RTLD_LOCAL) : nullptr;
    bool complete = true;
    find(common, "avahi_simple_poll_new", &api.simple_poll_new, &complete);
    find(common, "avahi_simple_poll_free", &api.simple_poll_free, &complete);
    find(common, "avahi_simple_poll_get", &api.simple_poll_get, &complete);
    find(common, "avahi_simple_poll_iterate", &api.simple_poll_iterate, &complete);
    find(common, "avahi_strerror", &api.strerror, &complete);
    find(common, "avahi_address_snprint", &api.address_snprint, &complete);
    find(client, "avahi_client_new", &api.client_new, &complete);
    find(client, "avahi_client_free", &api.client_free, &complete);
    find(client, "avahi_client_errno", &api.client_errno, &complete);
    find(client, "avahi_service_browser_new", &api.service_browser_new, &complete);
    find(client, "avahi_service_resolver_new", &api.service_resolver_new, &complete);
    find(client, "avahi_service_resolver_free", &api.service_resolver_free, &complete);
    if (!complete)
        api.missing = common ? ClientLibrary : CommonLibrary;
    return api;
}

} // namespace

const AvahiLibrary &AvahiLibrary::get()
{
    // Initialised once even when threads race here. A failed load is kept as well, so later calls
    // report the same missing library without trying again.
    static const AvahiLibrary api = load();
    return api;
}
