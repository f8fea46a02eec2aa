// A fake installer for tests of the room application: it holds the installer's mutex for as
// long as the test wants, then (optionally) starts the room program again with an action id,
// as the real installer does when an update is done.
//
//   fake_installer [--actionid=N] [--room=PROGRAM] [--mutex=NAME]
//   fake_installer --actionid=N --domain=D        (as the product's launcher)
//
// 1. Creates the mutex (default "orvanet Installer Mutex 1.0.0.0") owned; when another process
//    holds it, waits up to 10 s for it (a holder that died counts as released).
// 2. Prints "holding <pid>" on standard output.
// 3. Holds the mutex until a line "end" or the end of standard input.
// 4. Releases it; with --actionid=N starts PROGRAM (--room, else $FAKE_INSTALLER_ROOM) with the
//    single argument "--actionid=N", prints "started <pid>", and exits.
//
// As the launcher (a --domain argument, as the forced update starts it): appends the line
// "launcher --actionid=N --domain=D" to the file $FAKE_INSTALLER_LOG (when set) and to standard
// output, and exits 0 without taking the mutex.
//
// Exit codes: 0 done, 1 the mutex could not be taken, 2 bad arguments, 3 the room program
// could not be started.
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/process/process.h"
#include "platform/sync/sync.h"

namespace {

constexpr char kDefaultMutex[] = "orvanet Installer Mutex 1.0.0.0";
constexpr uint32_t kTakeWaitMs = 10000;

bool Value(const std::string& arg, const char* prefix, std::string* out) {
  const std::string p(prefix);
  if (arg.compare(0, p.size(), p) != 0) return false;
  *out = arg.substr(p.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string actionId, room, domain, mutexName = kDefaultMutex;
  bool launcher = false;
  if (const char* env = std::getenv("FAKE_INSTALLER_ROOM")) room = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (Value(arg, "--domain=", &domain)) {
      launcher = true;
      continue;
    }
    if (!Value(arg, "--actionid=", &actionId) && !Value(arg, "--room=", &room) &&
        !Value(arg, "--mutex=", &mutexName)) {
      std::fprintf(stderr, "fake_installer: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (launcher) {
    const std::string line = "launcher --actionid=" + actionId + " --domain=" + domain;
    if (const char* log = std::getenv("FAKE_INSTALLER_LOG")) {
      std::ofstream(log, std::ios::app) << line << "\n";
    }
    std::cout << line << std::endl;
    return 0;
  }
  if (!actionId.empty() && (room.empty() || actionId.find_first_not_of("-0123456789") !=
                                                std::string::npos)) {
    std::fprintf(stderr, "fake_installer: --actionid needs a number and a room program\n");
    return 2;
  }

  bool existed = false;
  auto mutex = plat::sync::named_mutex::create(mutexName, true, &existed);
  if (mutex == nullptr) return 1;
  if (existed) {
    const uint32_t r = mutex->wait(kTakeWaitMs);
    if (r != plat::sync::wait_object_0 && r != plat::sync::wait_abandoned_0) return 1;
  }
  std::cout << "holding " << plat::process::current_pid() << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "end") break;
  }
  mutex->release();
  mutex.reset();

  if (!actionId.empty()) {
    int error = 0;
    auto child = plat::process::process::spawn(room, {room, "--actionid=" + actionId}, {}, &error);
    if (child == nullptr) {
      std::fprintf(stderr, "fake_installer: cannot start %s (%d)\n", room.c_str(), error);
      return 3;
    }
    std::cout << "started " << child->id() << std::endl;
  }
  return 0;
}
