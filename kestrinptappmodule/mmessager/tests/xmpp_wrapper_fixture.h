// The XMPP wrapper's test fixture: the wrapper over a scripted client with a recording
// messenger sink and a group-chat sink, on the fake clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMMXmppSink.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager::wrapper_test {

using testing::RecordingMMXmppSink;
using testing::ScriptedXmppClient;

// The group-chat manager's sink: the sign-on answer only needs it to be there.
class WrapperTestMUCSink final : public IMSGXmppMUCSink {
 public:
  void OnListGroup(const Jvt::CStringW&, const std::vector<GroupInfo>&) override {}
  void OnRoomListVersionPush(const Jvt::CStringW&) override {}
  void OnFetchGroupListVersion(const GroupListVersionResult_s&) override {}
  void OnListGroupUsers(int32_t, const GroupData&) override {}
  void OnMakeGroup(int32_t, const GroupData&) override {}
  void OnGroupInvitationReceived(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) override {}
  void OnGroupDNChanged(int32_t, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                        const Jvt::Time&) override {}
  void OnInviteBuddies(int32_t, const GroupData&) override {}
  void OnRemoveBuddies(int32_t, const GroupData&) override {}
  void NotifyGroupInfoUpdated(int32_t, const GroupData&) override {}
  void OnQuitFromGroup(const GroupData&) override {}
  int64_t GetMUCVersionFetchTime() override { return 0; }
  void UpdateMUCVersionFetchTime() override {}
  void NotifyMUCError(const Jvt::CStringW&, int32_t, const Jvt::CStringW&) override {}
  void OnMUCIQHandled(const GroupData&) override {}
  void OnGroupListReady() override {}
};

// The wrapper with its pending-message map reachable (the send road fills it).
class WrapperUnderTest final : public COrvaMMXmppWrapper {
 public:
  void AddPendingMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId) {
    m_pendingMessages[messageId] = sessionId;
  }
};

class XmppWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto previous = ScriptedXmppClient::Install(&client);
    w = std::make_unique<WrapperUnderTest>();
    testing::SetXmppClientFactory(previous);
    ASSERT_NE(client, nullptr);
    w->SetMessengerSink(&sink);
    w->SetMUCSink(&muc);
  }
  void TearDown() override { w.reset(); }

  // One heartbeat after moving the clock.
  void Tick(uint64_t ms) {
    clock.advance_ms(ms);
    w->HeartBeat();
  }
  int Attempts() const { return sink.Count("NotifyConnectStarting"); }
  // Ticks once a second until a connection attempt starts; the seconds it took (-1: none within
  // the limit).
  int SecondsToNextAttempt(int limit = 200) {
    const int before = Attempts();
    for (int s = 1; s <= limit; ++s) {
      Tick(1000);
      if (Attempts() > before) return s;
    }
    return -1;
  }
  // Ticks once a second until the sink hears OnConnectReturn with these arguments; the seconds
  // it took (-1: none within the limit).
  int SecondsUntilResult(const std::string& args, int limit = 60) {
    for (int s = 1; s <= limit; ++s) {
      Tick(1000);
      for (const std::string& a : sink.ArgsOf("OnConnectReturn")) {
        if (a == args) return s;
      }
    }
    return -1;
  }
  void SignOn(uint32_t options = 0) {
    ASSERT_EQ(w->DoSignOn(), 0);
    ASSERT_EQ(w->OnSignOn(Jvt::Time(), options, Jvt::CStringA("secret"), {}), 0);
  }
  int64_t NowMs() const { return static_cast<int64_t>(plat::clock::real_time_us() / 1000); }

  plat::clock::fake_clock clock;
  ScriptedXmppClient* client = nullptr;
  RecordingMMXmppSink sink;
  WrapperTestMUCSink muc;
  std::unique_ptr<WrapperUnderTest> w;
};

}  // namespace ns_orva_messager::wrapper_test
