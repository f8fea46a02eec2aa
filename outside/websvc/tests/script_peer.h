// A Python peer script of the web-service tests: started in a folder of its own, it prints
// "PORT <n>" once it listens; its go-ahead is a file "go" in that folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace websvc_test {

class script_peer {
 public:
  script_peer(const std::string& script, const std::string& name, std::vector<std::string> args) {
    // A folder of its own each time: a go-ahead left by an earlier peer never applies.
    static int made = 0;
    dir_ = tqn::test::tmp_path("peer_" + name + "_" + std::to_string(++made));
    ::mkdir(dir_.c_str(), 0700);
    std::vector<std::string> argv{script, "--dir", dir_};
    argv.insert(argv.end(), args.begin(), args.end());
    out_ = dir_ + "/out.txt";
    peer_ = std::make_unique<tqn::test::peer_t>(WEBSVC_PYTHON, argv, out_, dir_ + "/err.txt");
    if (peer_->wait_output("PORT ")) {
      const std::string text = tqn::test::read_file(out_);
      port_ = std::atoi(text.c_str() + text.find("PORT ") + 5);
    } else {
      ADD_FAILURE() << "the peer did not start: " << tqn::test::read_file(dir_ + "/err.txt");
    }
  }
  ~script_peer() { Go(); }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  void Go() const { tqn::test::write_file(dir_ + "/go", "go"); }
  std::string output() const { return tqn::test::read_file(out_); }

 private:
  std::string dir_, out_;
  int port_ = 0;
  std::unique_ptr<tqn::test::peer_t> peer_;
};

// The tests' certificates, made once per process: a CA that joins plat::trust's roots (they
// are read once per process, so every suite of a program shares it), a "localhost" server
// certificate it issued and one from a CA nobody trusts.
struct test_certs {
  tqn::test::issued_cert ca, server, untrusted;
};
inline const test_certs& certs() {
  static const test_certs* made = [] {
    auto* c = new test_certs;
    c->ca = tqn::test::make_cert({"Websvc Test CA", {}, -3600, 86400, true, 1}, nullptr, "websvc_ca");
    c->server = tqn::test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 2}, &c->ca,
                                     "websvc_server");
    const tqn::test::issued_cert other =
        tqn::test::make_cert({"Other CA", {}, -3600, 86400, true, 3}, nullptr, "other_ca");
    c->untrusted = tqn::test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 4},
                                        &other, "untrusted_server");
    ::setenv("PLAT_TRUST_ROOTS", c->ca.cert_file.c_str(), 1);
    return c;
  }();
  return *made;
}

}  // namespace websvc_test
