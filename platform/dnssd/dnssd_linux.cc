/*
 * Decides whether the DNS-SD library may be loaded and, if so, passes the load on to plat::module.
 * load() registers the two DLL names first and then asks bus_allowed(), which combines the
 * publication flag with the address in the environment. Both are read again at each load, so a
 * change affects later loads and not a library that is already open.
 */
#include "platform/dnssd/dnssd.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace plat::dnssd {

namespace {

std::atomic<bool> g_publication{false};

void map_names() {
  static std::once_flag once;
  // Runs once per process even when several threads enter load() together, so the names are not
  // registered twice.
  std::call_once(once, [] {
    module::map_system_library("dnssd.dll", client_library());
    module::map_system_library("Brevlo.dll", client_library());
  });
}

// The value of one key=value field of a D-Bus address entry ("unix:path=/x,guid=..").
std::string field_of(std::string_view entry, std::string_view key) {
  const size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view rest = entry.substr(colon + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view kv = rest.substr(0, comma);
    // The size test keeps kv[key.size()] in range, and the '=' test rejects longer keys: for
    // "path", "path=/x" gives "/x" while "pathx=/x" is passed over.
    if (kv.size() > key.size() && kv.substr(0, key.size()) == key && kv[key.size()] == '=') {
      return std::string(kv.substr(key.size() + 1));
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return {};
}

}  // namespace

const char* client_library() { return "libdns_sd.so.1"; }

void set_publication(bool on) { g_publication.store(on); }
bool publication() { return g_publication.load(); }

bool is_host_bus(const char* address) {
  if (!address || !*address) return true;
  // Each ';'-separated entry is tried in turn by libdbus: any entry naming the host socket
  // may reach the host's bus.
  std::string_view all(address);
  while (true) {
    const size_t semi = all.find(';');
    const std::string_view entry = all.substr(0, semi);
    const std::string path = field_of(entry, "path");
    if (path == "/run/dbus/system_bus_socket" || path == "/var/run/dbus/system_bus_socket") {
      return true;
    }
    if (semi == std::string_view::npos) break;
    all = all.substr(semi + 1);
  }
  return false;
}

bool bus_allowed() {
  return publication() || !is_host_bus(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"));
}

module::module_handle load(std::string_view dll_name) {
  map_names();
  if (!bus_allowed()) return nullptr;
  return module::load(dll_name);
}

}  // namespace plat::dnssd
