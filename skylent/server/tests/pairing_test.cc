// A Python sender pairs with the receiver and a Python Digest client logs in, over loopback in
// the test's own network namespace, through the acceptor and RTSP transports bound to one
// protocol object per connection (as the servers bind them).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "skylent/base/air_acceptor.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/server/air_negotiation.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"

namespace {

using tqn::ref_auto_ptr;

// The upper layer of every connection: one protocol object each, requests answered as the
// servers answer them (results 0 and 7 send the response), results recorded.
class protocol_harness : public tqn::base_transport_t, public tqn::ref_count_t<tqn::null_lock> {
 public:
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)
  void* query_it(uint32_t iid, int version) override {
    return tqn::ref_count_t<tqn::null_lock>::query_it(iid, version);
  }
  explicit protocol_harness(std::string password) : password_(std::move(password)) {}

  void on_connect(int32_t result, tqn::transport_t* transport) override {
    if (result != 0 || !transport) return;
    std::lock_guard<std::mutex> hold(mu_);
    auto p = std::make_shared<air_negotiation>();
    p->attach(nullptr, nullptr, 0);
    p->set_password(password_);
    if (remembered_.size() == 32) p->set_remembered_sender_key(remembered_.data());
    connections_.push_back({ref_auto_ptr<tqn::transport_t>(transport), p});
  }
  void on_send(int32_t, tqn::transport_t*) override {}
  void on_close(int32_t, tqn::transport_t* transport) override {
    std::shared_ptr<air_negotiation> p = find(transport);
    if (p) p->detach();
  }
  int32_t on_data_indicate(const char* data, int32_t length, tqn::transport_t* transport) override {
    std::shared_ptr<air_negotiation> p = find(transport);
    if (!p) return 0;
    char out[air_negotiation::kResponseCapacity];
    int32_t n = sizeof out;
    const int r = p->handle_request(transport, data, length, out, &n);
    {
      std::lock_guard<std::mutex> hold(mu_);
      results_.push_back(r);
    }
    if ((r == air_result::send || r == air_result::challenge) && n > 0) transport->send_bytes(out, n);
    transport->reset();
    return 0;
  }

  // The key a new connection's object is told the sender proved the password with before.
  void remember(std::vector<uint8_t> key) {
    std::lock_guard<std::mutex> hold(mu_);
    remembered_ = std::move(key);
  }
  std::vector<int> results() {
    std::lock_guard<std::mutex> hold(mu_);
    return results_;
  }
  std::vector<std::shared_ptr<air_negotiation>> objects() {
    std::lock_guard<std::mutex> hold(mu_);
    std::vector<std::shared_ptr<air_negotiation>> out;
    for (auto& c : connections_) out.push_back(c.protocol);
    return out;
  }
  // Closes every connection (on the owner thread).
  void drop() {
    std::vector<connection_t> all;
    {
      std::lock_guard<std::mutex> hold(mu_);
      all.swap(connections_);
    }
    for (auto& c : all) {
      c.transport->close(0);
      c.transport->close(0);  // without socket now: drops its hold on us
    }
  }

 private:
  struct connection_t {
    ref_auto_ptr<tqn::transport_t> transport;
    std::shared_ptr<air_negotiation> protocol;
  };
  std::shared_ptr<air_negotiation> find(tqn::transport_t* t) {
    std::lock_guard<std::mutex> hold(mu_);
    for (auto& c : connections_) {
      if (c.transport.get() == t) return c.protocol;
    }
    return nullptr;
  }

  std::mutex mu_;
  std::string password_;
  std::vector<connection_t> connections_;
  std::vector<int> results_;
  std::vector<uint8_t> remembered_;
};

class Pairing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    uint8_t seed[32], pub[32];
    ASSERT_TRUE(set_identity(seed, pub, true));
    owner_ = tqn::test::make_owner_thread("skylent.server");
  }
  void TearDown() override {
    tqn::test::run_on(owner_, [&] {
      if (harness_) harness_->drop();
      if (acceptor_) acceptor_->close(0);
      acceptor_.reset();
      adaptor_.reset();
    });
    tqn::test::settle_network();
  }
  void serve(const std::string& password) {
    harness_ = new protocol_harness(password);
    ASSERT_TRUE(tqn::test::run_on(owner_, [&] {
      adaptor_ = new tqn::sk_airtune_server_adaptor(harness_.get());
      acceptor_ = tqn::air_acceptor_t::new_instance(kPort, true, "127.0.0.1");
      ASSERT_TRUE(acceptor_);
      EXPECT_EQ(acceptor_->listen(adaptor_.get(), 8), 0);
    }));
    ASSERT_TRUE(tqn::test::wait_listening(kPort));
  }
  // Runs the sender to its end; its output.
  std::string run(const std::vector<std::string>& args) {
    const std::string out = tqn::test::tmp_path("sender.out");
    std::vector<std::string> argv = {AIR_SENDER};
    argv.insert(argv.end(), args.begin(), args.end());
    tqn::test::peer_t sender(TQN_PYTHON_PATH, argv, out, out);
    EXPECT_TRUE(sender.started());
    EXPECT_TRUE(sender.wait_exit());
    return sender.output();
  }

  static constexpr int kPort = 50000;
  tqn::test::library lib_;
  tqn::thread_wrapper_t* owner_ = nullptr;
  ref_auto_ptr<protocol_harness> harness_;
  ref_auto_ptr<tqn::sk_airtune_server_adaptor> adaptor_;
  ref_auto_ptr<tqn::air_acceptor_t> acceptor_;
};

// A sender that encrypts its signature as real senders do is verified and its key kept; one
// that restarts the counter, signs wrongly or sends an all-zero public value gets 403 and no
// verified key; the step rules hold.
TEST_F(Pairing, SendersProveTheirKey) {
  struct {
    const char* name;
    bool verified;
  } cases[] = {
      {"good", true},          {"double-step0", true}, {"setup-between", true},
      {"restart-counter", false}, {"bad-sign", false},   {"zero-key", false},
  };
  serve("");
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = run({"pair", std::to_string(kPort), c.name});
    EXPECT_NE(out.find(std::string("ok ") + c.name), std::string::npos) << out;
    ASSERT_TRUE(tqn::test::wait_until([&] { return harness_->objects().size() == seen + 1; }));
    auto object = harness_->objects()[seen++];
    const size_t at = out.find("sender-key ");
    ASSERT_NE(at, std::string::npos);
    uint8_t key[32];
    ASSERT_EQ(object->get_verified_sender_key(key), c.verified);
    if (c.verified) {
      EXPECT_EQ(tqn::test::to_hex(key, 32), out.substr(at + 11, 64));
    }
  }
}

// With a password in force, a connection whose pair-verify proves the key remembered for its
// address is authorised without the password; another key, or no remembered key, is not.
TEST_F(Pairing, RememberedKeyStandsForThePassword) {
  serve("pw");
  const std::string seed(64, '7');
  struct step {
    const char* what;
    std::string seed;
    bool remember;
    bool authorized;
  } steps[] = {
      {"nothing remembered", seed, false, false},
      {"the remembered key", seed, true, true},
      {"another key", std::string(64, '3'), true, false},
  };
  std::vector<uint8_t> key;
  size_t seen = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    tqn::test::env_pin one("AIR_SENDER_KEY_SEED", s.seed.c_str());
    harness_->remember(s.remember ? key : std::vector<uint8_t>{});
    const std::string out = run({"pair", std::to_string(kPort), "good"});
    ASSERT_NE(out.find("ok good"), std::string::npos) << out;
    ASSERT_TRUE(tqn::test::wait_until([&] { return harness_->objects().size() == seen + 1; }));
    auto object = harness_->objects()[seen++];
    bool authorized = true;
    object->get_authorized(&authorized);
    EXPECT_EQ(authorized, s.authorized);
    if (key.empty()) {
      const size_t at = out.find("sender-key ");
      ASSERT_NE(at, std::string::npos);
      key = tqn::test::from_hex(out.substr(at + 11, 64));
    }
  }
}

TEST_F(Pairing, DigestLogin) {
  serve("s3cret pass");
  for (const char* c : {"none", "good", "wrong-password", "other-nonce", "other-uri", "replay", "cnonce-first"}) {
    SCOPED_TRACE(c);
    const std::string out = run({"digest", std::to_string(kPort), "s3cret pass", c});
    EXPECT_NE(out.find(std::string("ok ") + c), std::string::npos) << out;
  }
  // SETUP with a password and no "Authorization": the AirPlay challenge, result 7.
  const size_t before = harness_->results().size();
  const std::string out = run({"digest", std::to_string(kPort), "s3cret pass", "setup"});
  EXPECT_NE(out.find("ok setup"), std::string::npos) << out;
  ASSERT_TRUE(tqn::test::wait_until([&] { return harness_->results().size() == before + 2; }));
  EXPECT_EQ(harness_->results().back(), air_result::challenge);
}

}  // namespace
