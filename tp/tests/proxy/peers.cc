#include "tp/tests/proxy/peers.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tqn::test {

namespace {

bool listening_now(uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* f : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(f);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string sl, local, remote, st;
      ls >> sl >> local >> remote >> st;
      if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hex) return true;
    }
  }
  return false;
}

}  // namespace

std::string file_tail(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

bool wait_listening(uint16_t port, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (listening_now(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return listening_now(port);
}

std::string peer_dir(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const char* home = std::getenv("TQN_TEST_HOME");
  if (home) ::chmod(home, 0711);
  if (tmp) ::chmod(tmp, 0711);
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/" + name;
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 0777);
  return dir;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  ::chmod(path.c_str(), 0644);
}

}  // namespace tqn::test
