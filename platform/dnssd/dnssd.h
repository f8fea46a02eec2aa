// plat::dnssd - the DNS-SD client library ("dnssd.dll", "Brevlo.dll").
//
// Both DLL names load the system's DNS-SD compatibility library (libdns_sd.so.1) through
// plat::module; its responder is avahi-daemon, reached over the system D-Bus. Callers look the
// DNSService and TXTRecord calls up by name in the handle load() returns.
//
// Publishing on the host's own system bus advertises this machine on its real network, so it
// happens only when publication was asked for (the receiver's "--publish" switch for real
// rooms). Without that request the library counts as not loadable while the bus the library
// would reach is the host's: DBUS_SYSTEM_BUS_ADDRESS unset, or naming the default system
// socket. Tests always run a private bus and name it in DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/api.h"
#include "platform/module/module.h"

PLAT_API_BEGIN

namespace plat::dnssd {

// DNS-SD error codes this seam answers itself.
inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kUnknown = -65537;
inline constexpr int32_t kUnsupported = -65544;

// The soname both DLL names map to ("libdns_sd.so.1").
const char* client_library();

// Asks for (or withdraws) publication on the host's own system bus. Off by default.
void set_publication(bool on);
bool publication();

// True when `address` (a DBUS_SYSTEM_BUS_ADDRESS value; null when unset) names the host's
// system bus: unset, empty, or a unix path that is the default system socket.
bool is_host_bus(const char* address);

// True when the library may be loaded now: a private bus is named, or publication was asked.
bool bus_allowed();

// Maps the DLL name ("dnssd.dll", "Brevlo.dll", or any name a test registered as a built-in
// module) and loads it: null when the bus is refused (nothing is loaded then), or when the
// library cannot be loaded (plat::module's last error tells why). Release with
// plat::module::unload.
module::module_handle load(std::string_view dll_name);

}  // namespace plat::dnssd

PLAT_API_END
