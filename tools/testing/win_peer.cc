#include "tools/testing/win_peer.h"

#include <atomic>
#include <sstream>

#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/wait.h"

namespace tqn::test {

win_peer::win_peer(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix) {
  static std::atomic<int> n{0};
  std::vector<std::string> argv = prefix;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  p_ = std::make_unique<peer_process>(argv, tmp_path("winpeer-" + std::to_string(++n) + ".out"));
  std::istringstream in(next("ready"));
  std::string word;
  in >> word;
  uint64_t h;
  while (in >> h) windows_.push_back(h);
}

void win_peer::cmd(const std::string& line) { p_->write_stdin(line + "\n"); }

std::vector<std::string> win_peer::lines() const {
  const std::string all = p_->output();
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1) out.push_back(all.substr(pos, nl - pos));
  return out;  // a line still being written is left for later
}

std::string win_peer::next(const std::string& prefix) {
  std::string found;
  wait_until([&] {
    const auto ls = lines();
    for (size_t i = cursor_; i < ls.size(); ++i) {
      if (ls[i].rfind(prefix, 0) == 0) {
        cursor_ = i + 1;
        found = ls[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

bool win_peer::wait_count(int count) {
  return wait_until([&] {
    cmd("count");
    return next("count") == "count " + std::to_string(count);
  });
}

std::string copydata_line(uint64_t window, uint32_t action, const std::string& utf8) {
  return "copydata " + std::to_string(window) + " 0 " + std::to_string(action) + " " +
         std::to_string(utf8.size() + 1) + " " + to_hex(utf8 + '\0');
}

}  // namespace tqn::test
