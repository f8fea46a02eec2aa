// The push test server (tools/qpns/qpns_server.py) as tests run it: wss on loopback with a
// certificate of a test CA that this process trusts, its report lines ("PORT", "RECV", "DONE",
// ...) and the frames it received. The caller's test runs in its own network namespace; the
// server is stopped and reaped with this object however the test ends. Header only: the test
// programs that use it pass the interpreter and the script.
#pragma once

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace ns_qpns::testing {

// One CA and server certificate for the test program; the CA becomes the process's trusted root.
inline const tqn::test::issued_cert& QpnsServerCert() {
  struct Certs {
    tqn::test::issued_cert ca, server;
  };
  static const Certs* made = [] {
    auto* c = new Certs;
    c->ca = tqn::test::make_cert({"Push Test CA", {}, -3600, 86400, true, 1}, nullptr, "push_ca");
    c->server = tqn::test::make_cert({"localhost", {"localhost"}, -3600, 86400, false, 2}, &c->ca, "push_server");
    ::setenv("PLAT_TRUST_ROOTS", c->ca.cert_file.c_str(), 1);
    return c;
  }();
  return made->server;
}

class QpnsTestServer {
 public:
  // Starts the server with the program's certificate; false when it reported no port.
  bool Start(const std::string& python, const std::string& script) {
    const tqn::test::issued_cert& cert = QpnsServerCert();
    static int n = 0;
    server_ = std::make_unique<tqn::test::peer_process>(
        std::vector<std::string>{python, script, "--cert", cert.cert_file, "--key", cert.key_file},
        tqn::test::tmp_path("qpns_server_" + std::to_string(++n) + ".txt"));
    if (!server_->wait_output("PORT ")) return false;
    const std::string text = server_->output();
    port_ = std::atoi(text.c_str() + text.find("PORT ") + 5);
    return port_ > 0;
  }
  void Stop() {
    if (server_) server_->stop();
  }
  int port() const { return port_; }
  std::string Url() const { return "wss://localhost:" + std::to_string(port_) + "/push"; }
  std::string Output() const { return server_ ? server_->output() : std::string(); }
  // The report lines starting with a word, without it.
  std::vector<std::string> Lines(const std::string& word) const {
    std::vector<std::string> out;
    std::istringstream in(Output());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(word + " ", 0) == 0) out.push_back(line.substr(word.size() + 1));
    }
    return out;
  }
  // Every frame the server received, in order.
  std::vector<std::string> Received() const {
    std::vector<std::string> out;
    for (const auto& l : Lines("RECV")) {
      const auto bytes = tqn::test::from_hex(l.substr(l.find(' ') + 1));
      out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
  }
  // A command line on the server's input (the caller waits for its "DONE").
  bool WriteCommand(const std::string& json) { return server_ && server_->write_stdin(json + "\n"); }

 private:
  std::unique_ptr<tqn::test::peer_process> server_;
  int port_ = 0;
};

}  // namespace ns_qpns::testing
