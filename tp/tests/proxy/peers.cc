#include "tp/tests/proxy/peers.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tp/tests/sock/harness.h"
#include "tp/tests/tls/tls_peer.h"

namespace tqn::test {

std::string file_tail(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

bool wait_listening(uint16_t port, int seconds) {
  return wait_until([port] { return tcp_listening(port); }, seconds);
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
