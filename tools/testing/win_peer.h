// The window peer (tools/winpeer) driven by a test: started with a stdin pipe and awaited by
// its ready line (the handles of its windows); commands written to it, its output lines taken
// in order. Stopped and reaped with its guard on every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/peer.h"

namespace tqn::test {

class win_peer {
 public:
  // argv: prefix (setpriv ..., empty for none), then program and args.
  win_peer(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& prefix = {});
  // The handles of its ready line (empty when it never got ready).
  const std::vector<uint64_t>& windows() const { return windows_; }
  uint64_t window(size_t i = 0) const { return windows_.at(i); }
  void cmd(const std::string& line);
  // The next output line that starts with prefix, after the lines taken before; "" when none
  // comes (bounded wait).
  std::string next(const std::string& prefix);
  std::string next_line() { return next(""); }
  // Every complete output line so far.
  std::vector<std::string> lines() const;
  // Asks "count" until the peer reports `count` messages waiting in its UI thread's queue.
  bool wait_count(int count);
  peer_process& proc() { return *p_; }

 private:
  std::unique_ptr<peer_process> p_;
  std::vector<uint64_t> windows_;
  size_t cursor_ = 0;
};

// The line the peer prints for a WM_COPYDATA it receives on `window`: the data word is the
// action, the bytes are the UTF-8 text and one zero byte.
std::string copydata_line(uint64_t window, uint32_t action, const std::string& utf8);

}  // namespace tqn::test
