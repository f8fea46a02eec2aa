// Shared pieces of the room call-out suites: the test CA and the fake server's certificate, the
// fake call-out server as a peer process driven through its standard input, a recording owner
// of the client, and waits that pump the test thread (the client's owner thread) meanwhile.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/callout/CallManagerClient.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/wait.h"
#include "tp/tp_start.h"
#include "util/start.h"

namespace callout_test {

struct Certs {
  tqn::test::issued_cert ca;
  tqn::test::issued_cert server;
};

// Made once per test process (in its private temporary folder).
inline const Certs& TestCerts() {
  static const Certs certs = [] {
    Certs c;
    c.ca = tqn::test::make_cert({"Callout Test CA", {}, -3600, 86400, true, 1}, nullptr, "callout_ca");
    c.server = tqn::test::make_cert({"127.0.0.1", {"127.0.0.1"}, -3600, 86400, false, 2}, &c.ca, "callout_server");
    return c;
  }();
  return certs;
}

// The network library with its TLS client context, as the room's start-up makes it (once per
// test process; the harness stops it after the last test).
inline bool StartNetwork() {
  static const bool started =
      tqn::tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) == 0;
  return started;
}

// One pass of the test thread's loop: the client's socket events arrive there.
inline void Pump() { tqn::util_run_once(); }

// Waits (bounded) until cond holds, pumping the test thread meanwhile.
inline bool Until(const std::function<bool()>& cond, int seconds = 30) {
  return tqn::test::wait_until([&] {
    Pump();
    return cond();
  }, seconds);
}

inline std::string Address(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The fake call-out server (tools/callout) on a loopback port, stopped and reaped with the guard.
class FakeServer {
 public:
  explicit FakeServer(uint16_t port)
      : port_(port),
        out_(tqn::test::tmp_path("callout_fake_" + std::to_string(port) + "_" + std::to_string(Serial()) + ".out")),
        proc_({CALLOUT_FAKE, "--port", std::to_string(port), "--cert", TestCerts().server.cert_file, "--key",
               TestCerts().server.key_file},
              out_) {}
  // Ready: the program printed its line and the port listens.
  bool Ready() { return proc_.wait_output("ready port " + std::to_string(port_)) && tqn::test::wait_listening(port_); }
  // Hands the fake a script line and waits until it ran it.
  void Say(const std::string& command) {
    const size_t before = Count("did " + command);
    proc_.write_stdin(command + "\n");
    WaitCount("did " + command, before + 1);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(proc_.output());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // The printed lines that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  size_t Count(const std::string& prefix) const { return Lines(prefix).size(); }
  // Waits, pumping the test thread, until at least n lines start with prefix.
  bool WaitCount(const std::string& prefix, size_t n, int seconds = 30) const {
    return Until([&] { return Count(prefix) >= n; }, seconds);
  }
  uint16_t port() const { return port_; }
  std::string address() const { return Address(port_); }
  std::string output() const { return proc_.output(); }

 private:
  static int Serial() {
    static std::atomic<int> n{0};
    return ++n;
  }
  uint16_t port_;
  std::string out_;
  tqn::test::peer_process proc_;
};

// The client's owner: statuses as "seq:status", called-party information as "seq:node:name".
class RecordingOwner final : public CallManagerClientSink {
 public:
  void OnCallStatusUpdate(uint32_t sequence, uint32_t status, const std::string& address) override {
    statuses.push_back(std::to_string(sequence) + ":" + std::to_string(status));
    addresses.push_back(address);
  }
  void OnCallClientInfoUpdate(uint32_t sequence, const CallClientInfo& info) override {
    infos.push_back(std::to_string(sequence) + ":" + std::to_string(info.node_id) + ":" + info.user_name);
  }
  bool OnCheckProxyByURL(const std::string& url, std::vector<CalloutProxy>* out) override {
    urls.push_back(url);
    if (proxies.empty()) return false;
    *out = proxies;
    return true;
  }
  std::vector<std::string> statuses, addresses, infos, urls;
  std::vector<CalloutProxy> proxies;
};

// A client held as its owner holds it: the first reference, released at the end.
class ClientRef {
 public:
  ClientRef() : c_(new CallManagerClient()) { c_->add_ref(); }
  ~ClientRef() {
    c_->Reset();
    c_->release();
  }
  ClientRef(const ClientRef&) = delete;
  ClientRef& operator=(const ClientRef&) = delete;
  CallManagerClient* operator->() const { return c_; }
  CallManagerClient* get() const { return c_; }

 private:
  CallManagerClient* c_;
};

inline CallInfo Call(const std::string& remote, const std::string& token = {}) {
  CallInfo c;
  c.m_call_type = 1;
  c.m_alias = "Board";
  c.m_remote_party = remote;
  c.m_e164 = "+4930";
  c.m_meeting_number = "123456789";
  c.m_password = "secret";
  c.m_encrypt = 2;
  c.m_user_identify_token = token;
  return c;
}

}  // namespace callout_test
