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

// The group-chat manager's sink: every call as its name and its key arguments joined by "|".
class WrapperTestMUCSink final : public IMSGXmppMUCSink {
 public:
  std::vector<std::string> calls;
  std::vector<GroupData> records;  // the GroupData of every call that carries one, in order
  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& c : calls) n += c == name || c.rfind(name + " ", 0) == 0 ? 1 : 0;
    return n;
  }

  void OnListGroup(const Jvt::CStringW& version, const std::vector<GroupInfo>& rooms) override {
    Add("OnListGroup", Text(version) + "|" + std::to_string(rooms.size()));
  }
  void OnRoomListVersionPush(const Jvt::CStringW& version) override { Add("OnRoomListVersionPush", Text(version)); }
  void OnFetchGroupListVersion(const GroupListVersionResult_s& r) override {
    Add("OnFetchGroupListVersion", Text(r.requestId) + "|" + std::to_string(r.result) + "|" + Text(r.version));
  }
  void OnListGroupUsers(int32_t result, const GroupData& r) override { Add("OnListGroupUsers", result, r); }
  void OnMakeGroup(int32_t result, const GroupData& r) override { Add("OnMakeGroup", result, r); }
  void OnGroupInvitationReceived(const Jvt::CStringW& g, const Jvt::CStringW& by, const Jvt::CStringW& v) override {
    Add("OnGroupInvitationReceived", Text(g) + "|" + Text(by) + "|" + Text(v));
  }
  void OnGroupDNChanged(int32_t e, const Jvt::CStringW& g, const Jvt::CStringW& by, const Jvt::CStringW& name,
                        const Jvt::Time&) override {
    Add("OnGroupDNChanged", std::to_string(e) + "|" + Text(g) + "|" + Text(by) + "|" + Text(name));
  }
  void OnInviteBuddies(int32_t result, const GroupData& r) override { Add("OnInviteBuddies", result, r); }
  void OnRemoveBuddies(int32_t result, const GroupData& r) override { Add("OnRemoveBuddies", result, r); }
  void NotifyGroupInfoUpdated(int32_t value, const GroupData& r) override { Add("NotifyGroupInfoUpdated", value, r); }
  void OnQuitFromGroup(const GroupData& r) override { Add("OnQuitFromGroup", r.result, r); }
  int64_t GetMUCVersionFetchTime() override { return 0; }
  void UpdateMUCVersionFetchTime() override { Add("UpdateMUCVersionFetchTime", ""); }
  void NotifyMUCError(const Jvt::CStringW& g, int32_t e, const Jvt::CStringW& id) override {
    Add("NotifyMUCError", Text(g) + "|" + std::to_string(e) + "|" + Text(id));
  }
  void OnMUCIQHandled(const GroupData& r) override { Add("OnMUCIQHandled", r.result, r); }
  void OnGroupListReady() override { Add("OnGroupListReady", ""); }

 private:
  static std::string Text(const Jvt::CStringW& t) { return Jvt::WideToUTF8(t.view()).GetString(); }
  void Add(const std::string& name, const std::string& args) { calls.push_back(args.empty() ? name : name + " " + args); }
  void Add(const std::string& name, int32_t result, const GroupData& r) {
    records.push_back(r);
    Add(name, std::to_string(result) + "|" + Text(r.requestID) + "|" + Text(r.groupInfo.groupID));
  }
};

// The wrapper with its pending-message map reachable (the send road fills it).
class WrapperUnderTest final : public COrvaMMXmppWrapper {
 public:
  void AddPendingMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId) {
    m_pendingMessages[messageId] = PendingMessageInfo{sessionId, Jvt::Time::Now()};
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
