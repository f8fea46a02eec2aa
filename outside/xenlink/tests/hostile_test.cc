// Our client against a hostile server (Python's standard library): streams past the reader's
// bounds or outside RFC 6120 end the connection with an error code before libstrophe parses
// them (and without a crash under the sanitizers); stanzas from senders who may not send them
// reach no sink.
#include <gtest/gtest.h>

#include <string>

#include "outside/xenlink/tests/client_driver.h"
#include "platform/trust/trust.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;

constexpr uint16_t kHostilePort = 5290;

class XenlinkHostile : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    tqn::test::cert_spec ca_spec;
    ca_spec.cn = "Hostile Test CA";
    ca_spec.ca = true;
    ca_ = tqn::test::make_cert(ca_spec, nullptr, "hostile-ca");
    tqn::test::cert_spec leaf;
    leaf.cn = xenlink_test::kDomain;
    leaf.dns = {xenlink_test::kDomain};
    leaf.serial = 2;
    leaf_ = tqn::test::make_cert(leaf, &ca_, "hostile-leaf");
    ASSERT_TRUE(plat::trust::set_trusted_roots({ca_.cert_file}, false));
  }

  void start(const std::string& scenario) {
    server_ = std::make_unique<tqn::test::peer_t>(
        XENLINK_PYTHON,
        std::vector<std::string>{XENLINK_HOSTILE_SERVER, std::to_string(kHostilePort), leaf_.cert_file,
                                 leaf_.key_file, scenario},
        tqn::test::tmp_path("hostile.out"), tqn::test::tmp_path("hostile.err"));
    ASSERT_TRUE(tqn::test::wait_listening(kHostilePort));
    XmppLoginInfo l(L"127.0.0.1", kHostilePort, L"user@example.test", L"any-token", 0);
    l.resource = L"desk";
    l.caFile = ca_.cert_file;
    ASSERT_EQ(client_.client->Connect(l, nullptr), kXmppOk);
  }

  std::string server_output() const {
    return tqn::test::read_file(tqn::test::tmp_path("hostile.out")) +
           tqn::test::read_file(tqn::test::tmp_path("hostile.err"));
  }

  tqn::test::issued_cert ca_, leaf_;
  std::unique_ptr<tqn::test::peer_t> server_;
  client_driver client_;
};

class XenlinkHostileStream : public XenlinkHostile {};

TEST_P(XenlinkHostileStream, EndsTheConnectionWithTheProtocolCode) {
  start(GetParam());
  ASSERT_TRUE(client_.wait_disconnected()) << client_.describe() << server_output();
  EXPECT_EQ(client_.sink.disconnects.front(),
            std::make_pair(int32_t(kDiscProtocolViolation), uint32_t(0)));
  EXPECT_TRUE(client_.im.received.empty());
  int32_t state = 1;
  client_.client->GetConnectionState(&state);
  EXPECT_EQ(state, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, XenlinkHostileStream,
                         ::testing::Values("big", "deep", "malformed", "forbidden"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(XenlinkHostile, StanzasFromWrongSendersReachNoSink) {
  start("senders");
  ASSERT_TRUE(client_.wait_signed_on()) << client_.describe() << server_output();
  ASSERT_TRUE(client_.tick_until([&] { return !client_.im.received.empty(); }))
      << client_.describe() << server_output();
  // Everything sent before the marker was judged by then: only the marker got through.
  ASSERT_EQ(client_.im.received.size(), 1u);
  EXPECT_NE(client_.im.received[0].find("<body>marker</body>"), std::string::npos);
  EXPECT_TRUE(client_.im.acks.empty());
  EXPECT_TRUE(client_.buddy.devices.empty());
  EXPECT_TRUE(client_.buddy.changes.empty());  // the roster push from another user
  EXPECT_TRUE(client_.sink.pushes.empty());    // the private-storage push from another user
  EXPECT_TRUE(client_.im.readPositions.empty());  // the read-position push from another user
  EXPECT_TRUE(client_.sink.blockPushes.empty());  // the blocking push from another user
  EXPECT_TRUE(client_.groups.pushes.empty());     // the personal-group push from another user
  EXPECT_TRUE(client_.rooms.messages.empty());    // the room message of an unknown occupant
  EXPECT_TRUE(client_.sink.disconnects.empty());
}

}  // namespace
