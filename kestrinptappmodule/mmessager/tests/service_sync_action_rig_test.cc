// The login-time sync action against the test server: a messenger signed on as a user's "a_pc"
// device tells the user's other devices its sign-on time, and gives up the telephone once when
// another PC of the user signs on later; a pad of the user and another user change nothing.
#include <gtest/gtest.h>

#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace sync_action_rig {
namespace {

class SyncActionRigTest : public testing::MessengerRigFixture {
 protected:
  void SetUp() override {
    MessengerRigFixture::SetUp();
    UseFakeClock();
    PTApp_SetServicesTestOverride(true, &web_, nullptr);
  }
  void TearDown() override {
    PTApp_SetServicesTestOverride(false, nullptr, nullptr);
    MessengerRigFixture::TearDown();
  }
  // The peer's first line that starts with `prefix`, without it; empty until there is one.
  static std::string LineAfter(tqn::test::peer_t& peer, const std::string& prefix) {
    const std::string out = peer.output();
    size_t at = 0;
    while ((at = out.find(prefix, at)) != std::string::npos) {
      if (at == 0 || out[at - 1] == '\n') {
        const size_t end = out.find('\n', at);
        return out.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
      }
      at += prefix.size();
    }
    return std::string();
  }
  // Ticks until the peer printed a line that starts with `prefix`.
  bool Has(tqn::test::peer_t& peer, const std::string& prefix) {
    return TickUntil([&] {
      const std::string out = peer.output();
      return out.rfind(prefix, 0) == 0 || out.find("\n" + prefix) != std::string::npos;
    });
  }

  outside::websvc::WebService web_;
  tqn::test::log_capture log_;
};

TEST_F(SyncActionRigTest, ALaterPcOfMineMakesThisPcGiveUpOnceOthersChangeNothing) {
  testing::MessengerRigUser& u = AddRigUser("u", "a_pc");
  const std::string mine = Jid("u") + "/a_pc";
  tqn::test::peer_t& pc = SlixPeer("loginsync", "u", {"b_pc", mine, "after"});
  ASSERT_TRUE(Has(pc, "READY")) << Describe();
  const int64_t before = Jvt::Time::MM_Now().ToInternalValue() / 1000;
  ASSERT_TRUE(SignIn(u)) << Describe();
  // My sign-on time reached my other PC, which answers with a later one.
  ASSERT_TRUE(Has(pc, "LOGIN ")) << Describe();
  const int64_t told = std::stoll(LineAfter(pc, "LOGIN "));
  EXPECT_GE(told, before - 60000);
  EXPECT_LE(told, Jvt::Time::MM_Now().ToInternalValue() / 1000 + 60000);
  ASSERT_TRUE(Has(pc, "SENT ")) << Describe();
  ASSERT_TRUE(TickUntil([&] { return u.util.count("MM_OnOtherSameTypeDeviceLogin") >= 1; })) << Describe();
  const int heard = u.util.count("MM_OnOtherSameTypeDeviceLogin");

  // A pad of mine and another user, both later still: nothing more.
  const std::string later = std::to_string(told + 3600000);
  tqn::test::peer_t& pad = SlixPeer("loginsync", "u", {"c_pad", mine, later});
  tqn::test::peer_t& other = SlixPeer("loginsync", "v", {"b_pc", mine, later});
  ASSERT_TRUE(Has(pad, "SENT ")) << Describe();
  ASSERT_TRUE(Has(other, "SENT ")) << Describe();
  // The pad's action arrives and is weighed (not the same kind); the other user's is dropped.
  ASSERT_TRUE(TickUntil([&] { return log_.count("INFO", "not same type, ignore, localRes:a_pc") >= 1; }))
      << Describe();
  // A last, earlier PC of mine, sent after both: once it is weighed, so were they.
  tqn::test::peer_t& last = SlixPeer("loginsync", "u", {"d_pc", mine, std::to_string(told - 600000)});
  ASSERT_TRUE(Has(last, "SENT ")) << Describe();
  ASSERT_TRUE(TickUntil([&] { return log_.count("INFO", "bDoSink:0, localRes:a_pc") >= 1; })) << Describe();
  EXPECT_EQ(heard, u.util.count("MM_OnOtherSameTypeDeviceLogin"));
  EXPECT_EQ(1, heard);
}

}  // namespace
}  // namespace sync_action_rig
}  // namespace ns_orva_messager
