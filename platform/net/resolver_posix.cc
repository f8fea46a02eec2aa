/*
 * Resolves names through getaddrinfo or a process-wide hook, and parses numeric addresses without
 * either. Both paths produce resolved_address values that own their data, so the system's list is
 * freed before returning. The hook and its user pointer are guarded by one mutex and always change
 * together.
 */
#include "platform/net/resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>

#include "platform/net/net.h"

namespace plat::net {
namespace {

std::mutex g_hook_mu;
resolver_fn g_hook = nullptr;
void* g_hook_user = nullptr;

}  // namespace

void set_resolver_hook(resolver_fn fn, void* user) {
  std::lock_guard<std::mutex> hold(g_hook_mu);
  g_hook = fn;
  g_hook_user = user;
}

int resolve(const char* host, std::vector<resolved_address>* out) {
  if (!out) return EAI_FAIL;
  out->clear();
  resolver_fn fn;
  void* user;
  {
    // The pair is copied and the lock released before the call, so a blocking hook does not hold
    // up set_resolver_hook(). A replaced hook may therefore still be running, and its user data
    // must outlive that call.
    std::lock_guard<std::mutex> hold(g_hook_mu);
    fn = g_hook;
    user = g_hook_user;
  }
  if (fn) return fn(user, host, out);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int rv = ::getaddrinfo(host, nullptr, &hints, &list);
  if (rv != 0) {
    // errno is meaningful only for EAI_SYSTEM; other failures leave 11001, and the EAI code
    // returned tells them apart.
    set_last_error(rv == EAI_SYSTEM ? winsock_error(errno) : 11001 /* WSAHOST_NOT_FOUND */);
    return rv;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    resolved_address r;
    r.family = a->ai_family;
    r.len = a->ai_addrlen <= sizeof r.addr ? a->ai_addrlen : sizeof r.addr;
    std::memcpy(&r.addr, a->ai_addr, r.len);
    if (a->ai_canonname) r.canon_name = a->ai_canonname;
    out->push_back(std::move(r));
  }
  ::freeaddrinfo(list);
  set_last_error(0);
  return 0;
}

bool make_resolved(const char* text, resolved_address* out, int family) {
  if (!text || !out || !*text) return false;
  *out = resolved_address{};
  if (family != AF_INET6) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&out->addr);
    // inet_pton accepts only four decimal parts, so a short form such as 127.1 is not taken as
    // IPv4.
    if (inet_pton(AF_INET, text, &sin->sin_addr) == 1) {
      sin->sin_family = AF_INET;
      out->family = AF_INET;
      out->len = sizeof(sockaddr_in);
      return true;
    }
    if (family == AF_INET) return false;
  }
  // IPv6, zone included: numeric conversion only.
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (::getaddrinfo(text, nullptr, &hints, &list) != 0 || !list) return false;
  out->family = AF_INET6;
  out->len = sizeof(sockaddr_in6);
  // The whole sockaddr_in6 is copied to keep the scope id, which holds the interface index for a
  // text like fe80::1%eth0.
  std::memcpy(&out->addr, list->ai_addr, sizeof(sockaddr_in6));
  ::freeaddrinfo(list);
  return true;
}

}  // namespace plat::net
