// An Xvfb of the rendering tests: picks a free display itself (-displayfd), accepts no TCP
// clients, one 24-bit screen; stopped and reaped by its peer guard on every way out.
#pragma once

#include <string>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace render_test {

struct Xvfb {
  Xvfb()
      : peer(XVFB, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
             tqn::test::tmp_path("xvfb.out"), tqn::test::tmp_path("xvfb.err")) {
    if (peer.started() && peer.wait_output("\n"))
      display = ":" + std::string(peer.output().substr(0, peer.output().find('\n')));
  }
  std::string Error() const { return tqn::test::file_tail(tqn::test::tmp_path("xvfb.err")); }
  tqn::test::peer_t peer;
  std::string display;  // empty when the server did not come up
};

// The text after `key` up to the end of its line in a helper's output.
inline std::string ValueAfter(const std::string& out, const std::string& key) {
  const size_t at = out.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  return out.substr(from, out.find('\n', from) - from);
}

}  // namespace render_test
