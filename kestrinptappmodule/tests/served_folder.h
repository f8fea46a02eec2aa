// A folder served over HTTP on loopback by python's http.server, for tests whose downloads go
// through the web-service module's real transfers. The server stops with the object.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace ptapp_test {

class ServedFolder {
 public:
  // Serves a fresh folder named after `name` under the test's temporary folder.
  explicit ServedFolder(const std::string& name)
      : dir_(tqn::test::tmp_path(name)) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::create_directories(dir_, ec);
    const std::string out = dir_ + ".out";
    std::filesystem::remove(out, ec);
    peer_ = std::make_unique<tqn::test::peer_t>(
        "/usr/bin/python3",
        std::vector<std::string>{"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                 dir_, "0"},
        out, dir_ + ".err");
    if (!peer_->wait_output(" port ")) return;
    const std::string text = tqn::test::read_file(out);
    port_ = std::atoi(text.c_str() + text.find(" port ") + 6);
  }

  // The server answered with its port.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  // The address of `file` in the folder.
  std::string Url(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }
  // Puts `text` in the folder as `file`; its address.
  std::string Put(const std::string& file, const std::string& text) const {
    tqn::test::write_file(dir_ + "/" + file, text);
    return Url(file);
  }

 private:
  std::string dir_;
  std::unique_ptr<tqn::test::peer_t> peer_;
  int port_ = 0;
};

}  // namespace ptapp_test
