// The version-1 key exchange over the test server (prosody with the client's modules in the
// program's own network namespace): two device contexts, each behind a real XMPP client whose
// chat messages carry the action bodies; the server's acknowledgements are the send
// confirmations. Alice invites Bob, the exchange completes and Bob decodes Alice's next message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/E2EDevices.h"
#include "kestrinptappmodule/mmessager/testing/E2ESecretLogWatch.h"
#include "tools/testing/hex.h"
#include "outside/xenlink/message_map.h"
#include "outside/xenlink/tests/client_driver.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::E2EDevice;

// No message text or key bytes in any log line of the program.
testing::E2ESecretLogWatch* const g_watch =
    static_cast<testing::E2ESecretLogWatch*>(::testing::AddGlobalTestEnvironment(new testing::E2ESecretLogWatch));

// A device on the server: each action body goes out in a chat message record; each received
// record goes to the context's action handler, each acknowledgement to its confirmation.
struct ServerDevice {
  std::unique_ptr<E2EDevice> device;
  xenlink_test::client_driver client;
  size_t received = 0, acked = 0;
  std::vector<std::string> messages;  // received records that were not actions

  void Attach() {
    device->sink.sendForward = [this](const CStringW& target, const tqn_xmpp::MessageBodyData& body, CStringW& outId) {
      tqn_xmpp::XmppMessageData m;
      m.type = 1;
      m.to = target;
      m.bodyPart = body;
      if (client.client->GetIMMgr()->Send(&m) != tqn_xmpp::kXmppOk) return 0;
      outId = m.messageId;
      return 1;
    };
  }
  // Hands over what arrived since the last call.
  void Pump() {
    for (; received < client.im.received.size(); ++received) {
      tqn_xmpp::XmppMessageData m;
      std::string why;
      ASSERT_TRUE(outside::xenlink::StanzaToRecord(client.im.received[received], &m, &why)) << why;
      if (m.bodyPart.bodyKind == 0 && m.bodyPart.partA.kind == E2EAction_EncryptedMessage) {
        messages.push_back(client.im.received[received]);
        continue;
      }
      device->ctx->E2E_ActionHandler(&m, CStringW(), 0);
    }
    for (; acked < client.im.acks.size(); ++acked) {
      Jvt::CStringA keyId;
      device->ctx->ActionSent(keyId, Jvt::UTF8ToWide(client.im.acks[acked].id), 1);
    }
  }
};

class E2EServerTest : public xenlink_test::server_suite {
 protected:
  void TearDown() override {
    for (auto& d : devices_) {
      d->device->sink.sendForward = nullptr;
      testing::DropE2EDevice(d->device);
    }
    devices_.clear();
    Jvt::msgdb::instance()->SignOff();
  }
  // A fresh user of this test with one device.
  ServerDevice& Add(const std::string& name) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string user = name + "-" + std::to_string(++serial_);
    const CStringW jid = Jvt::UTF8ToWide(user + "@" + xenlink_test::kDomain);
    devices_.push_back(std::make_unique<ServerDevice>());
    ServerDevice& d = *devices_.back();
    d.device = testing::MakeE2EDevice(jid, L"desk", Jvt::UTF8ToWide("cid-" + user),
                                      Jvt::UTF8ToWide(user + "." + test + "@file.test"));
    server_->set_token(user, "t-" + user);
    tqn_xmpp::XmppLoginInfo l = xenlink_test::login_for(*server_, user, "t-" + user, "desk");
    EXPECT_EQ(d.client.client->Connect(l, nullptr), tqn_xmpp::kXmppOk);
    EXPECT_TRUE(d.client.wait_signed_on()) << d.client.describe() << server_->log_tail();
    d.Attach();
    return d;
  }
  // Ticks both clients and hands everything over until cond holds (bounded).
  bool Until(const std::function<bool()>& cond) {
    return devices_.front()->client.tick_until([&] {
      for (size_t i = 1; i < devices_.size(); ++i) devices_[i]->client.client->Tick();
      for (auto& d : devices_) d->Pump();
      return cond();
    });
  }

  std::vector<std::unique_ptr<ServerDevice>> devices_;
  static inline int serial_ = 0;
};

TEST_F(E2EServerTest, AnInvitationCompletesOverTheServerAndTheNextMessageDecodes) {
  ServerDevice& alice = Add("alice");
  ServerDevice& bob = Add("bob");
  E2EDevice& a = *alice.device;
  E2EDevice& b = *bob.device;
  a.sink.members[b.jid] = {a.jid, b.jid};
  b.sink.members[a.jid] = {a.jid, b.jid};

  tqn_xmpp::MessageBodyData invitation;
  ASSERT_EQ(a.ctx->ComposeInvitation(b.jid, invitation, CStringW()), 0);
  CStringW id;
  ASSERT_EQ(a.sink.E2E_SendAction(b.jid, invitation, id), 1);
  ASSERT_TRUE(Until([&] {
    return !a.sink.CallsOf("E2E_InvitationAccepted").empty() && a.ctx->sentActions.empty() &&
           b.ctx->sentActions.empty();
  })) << alice.client.describe() << bob.client.describe();
  EXPECT_EQ(b.sink.CallsOf("E2E_OnKeyArrived").size(), 1u);
  CMSGE2ESessionInfo* atAlice = a.ctx->sessions.QuerySessionWithSID(b.jid, 0);
  CMSGE2ESessionInfo* atBob = b.ctx->sessions.QuerySessionWithSID(a.jid, 0);
  ASSERT_NE(atAlice, nullptr);
  ASSERT_NE(atBob, nullptr);
  EXPECT_EQ(atBob->currentKey.key, atAlice->currentKey.key);
  g_watch->Note(tqn::test::to_hex(atAlice->currentKey.key.str()), "key bytes");
  g_watch->Note("over the wire", "message text");

  // Alice's next message, as a sender without V2 sends it.
  tqn_xmpp::MessageBodyData body;
  ASSERT_EQ(a.ctx->EncodeMessage(body, b.jid, L"over the wire"), 0);
  body.bodyKind = 0;
  tqn_xmpp::XmppMessageData m;
  m.type = 1;
  m.to = b.jid;
  m.bodyPart = body;
  ASSERT_EQ(alice.client.client->GetIMMgr()->Send(&m), tqn_xmpp::kXmppOk);
  ASSERT_TRUE(Until([&] { return !bob.messages.empty(); })) << bob.client.describe();
  tqn_xmpp::XmppMessageData got;
  std::string why;
  ASSERT_TRUE(outside::xenlink::StanzaToRecord(bob.messages[0], &got, &why)) << why;
  CStringW text;
  EXPECT_EQ(b.ctx->DecodeMessage(text, nullptr, a.jid, got.bodyPart), 0);
  EXPECT_EQ(text, CStringW(L"over the wire"));
}

}  // namespace
}  // namespace ns_orva_messager
