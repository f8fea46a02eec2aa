// A second process for the cross-process tests of plat::sync.
//   sync_peer wait NAME TIMEOUT_MS     open the named event and wait: exit 0 signalled,
//                                      1 time-out, 2 failed, 3 no such event
//   sync_peer waitfd FD TIMEOUT_MS     the same with an inherited event descriptor
//   sync_peer hold NAME                create the auto-reset event NAME, print "ready", then
//                                      per stdin line "set" set it and print "ok"; end at EOF
//                                      or "quit"
//   sync_peer semwait NAME TIMEOUT_MS  open the named semaphore and take one unit (codes as wait)
//   sync_peer mutexhold NAME           create the named mutex owned, print "ready", then per
//                                      stdin line "release" release it and print "ok"; end at
//                                      EOF or "quit"
//   sync_peer mutexwait NAME TIMEOUT_MS  open the named mutex and take it: exit 0 owned,
//                                      1 time-out, 4 abandoned, 3 no such mutex
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/sync/sync.h"

using namespace plat::sync;

namespace {

int code_of(uint32_t r) {
  if (r == wait_object_0) return 0;
  if (r == wait_timeout) return 1;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string cmd = argv[1];
  if (cmd == "wait" && argc == 4) {
    auto ev = named_event::open(argv[2]);
    if (!ev) return 3;
    return code_of(ev->wait(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))));
  }
  if (cmd == "waitfd" && argc == 4) {
    auto ev = named_event::from_fd(std::atoi(argv[2]));
    if (!ev) return 3;
    return code_of(ev->wait(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))));
  }
  if (cmd == "semwait" && argc == 4) {
    auto sem = named_semaphore::open(argv[2]);
    if (!sem) return 3;
    return code_of(sem->wait(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))));
  }
  if (cmd == "mutexwait" && argc == 4) {
    auto m = named_mutex::open(argv[2]);
    if (!m) return 3;
    uint32_t r = m->wait(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    return r == wait_abandoned_0 ? 4 : code_of(r);
  }
  if (cmd == "mutexhold" && argc == 3) {
    auto m = named_mutex::create(argv[2], true);
    if (!m) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "release") {
        std::printf(m->release() ? "ok\n" : "refused\n");
        std::fflush(stdout);
      }
      if (line == "quit") break;
    }
    return 0;
  }
  if (cmd == "hold" && argc == 3) {
    auto ev = named_event::create(argv[2], false, false);
    if (!ev) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "set") {
        ev->set();
        std::printf("ok\n");
        std::fflush(stdout);
      }
      if (line == "quit") break;
    }
    return 0;
  }
  return 64;
}
