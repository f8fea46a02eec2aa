// plat::net name resolution: getaddrinfo as the network core uses it, with a test hook that
// stands in for the system resolver (fixed answers, failures, answers that block until a test
// releases them).
#pragma once

#include <cstdint>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::net {

struct resolved_address {
  int family = 0;            // AF_INET or AF_INET6
  sockaddr_storage addr{};   // the address (port 0)
  socklen_t len = 0;
  std::string canon_name;    // set on the first answer when the resolver gives one
};

// Resolves host for stream sockets (the socket type hint keeps one answer per address). 0 and
// the answers in resolver order, or the getaddrinfo error (EAI_*; EAI_SYSTEM leaves errno's
// Winsock number in last_error()).
int resolve(const char* host, std::vector<resolved_address>* out);

// A resolver that replaces getaddrinfo for the whole process; null restores the system's. Called
// on the resolving thread; must be thread-safe.
using resolver_fn = int (*)(void* user, const char* host, std::vector<resolved_address>* out);
void set_resolver_hook(resolver_fn fn, void* user);

// A numeric address text ("10.0.0.1", "::1", "fe80::1%eth0") of the family asked (AF_UNSPEC:
// either) as an answer, never asking a resolver; false when the text is no such literal.
// IPv4 literals are dotted quads.
bool make_resolved(const char* text, resolved_address* out, int family = AF_UNSPEC);

}  // namespace plat::net

PLAT_API_END
