#pragma once

struct gensio_os_funcs;

// The network library is loaded when a network port first needs it (see
// NetworkLibraries.cpp); these say what could be loaded, so that a missing
// library is reported as such rather than as the failure it causes.
namespace NetworkLibraries {

// Whether the network library and its system layer are there.
bool networkLibraryLoads();

// Whether the library can make a TLS layer: its TLS module (with OpenSSL
// behind it) is a file of its own that it loads on first use.
bool tlsModuleLoads(gensio_os_funcs *o);

} // namespace NetworkLibraries
