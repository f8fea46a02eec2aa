// An Xvfb a test starts itself: it picks a free display (-displayfd), accepts no TCP clients,
// has one 24-bit screen of the given size and, when asked, a given resolution; stopped and
// reaped by its peer guard on every way out. The suite passes the program's path (found by
// tqn_require_program(... Xvfb)).
#pragma once

#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace tqn::test {

struct xvfb_options {
  std::string screen = "1920x1080x24";
  int dpi = 0;  // 0: the server's default
  std::string name = "xvfb";  // the output files' base name, distinct per server of a test
};

class xvfb_server {
 public:
  xvfb_server(const std::string& program, const xvfb_options& o = {})
      : err_(tmp_path(o.name + ".err")), peer_(program, args(o), tmp_path(o.name + ".out"), err_) {
    if (peer_.started() && peer_.wait_output("\n"))
      display_ = ":" + std::string(peer_.output().substr(0, peer_.output().find('\n')));
  }
  // Empty when the server did not come up.
  const std::string& display() const { return display_; }
  std::string error() const { return file_tail(err_); }

 private:
  static std::vector<std::string> args(const xvfb_options& o) {
    std::vector<std::string> a{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", o.screen};
    if (o.dpi > 0) {
      a.push_back("-dpi");
      a.push_back(std::to_string(o.dpi));
    }
    return a;
  }
  std::string err_;
  peer_t peer_;
  std::string display_;
};

}  // namespace tqn::test
