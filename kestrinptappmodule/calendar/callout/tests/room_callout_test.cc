// The meeting manager calling room devices: the real manager on the application object, the
// running meeting's call-out data on a web-service meeting item, the real call-out client
// against the fake call-out server on loopback (a network namespace of the test process's own),
// the proxy answer and the pairing request through the web-service stand-in's script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/calendar/callout/tests/callout_test_support.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/script.h"
#include "platform/trust/trust.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tp/tests/sock/harness.h"

namespace ptapp_test {
namespace {

using callout_test::FakeServer;
using callout_test::StartNetwork;
using callout_test::Until;
using Item = KV_webservice::IMeetingItem;

constexpr uint16_t kFake = 7631;

// The user interface: call statuses (8) and called-party information (22); pairing results.
class CalloutSink final : public RecordingSink {
 public:
  void OnAppEventRecord(int code, int value, const void* record) override {
    if (code == 22 && record != nullptr) {
      const auto* info = static_cast<const CallClientInfo*>(record);
      events.push_back("22:" + std::to_string(value) + ":" + std::to_string(info->node_id) + ":" + info->user_name);
      return;
    }
    events.push_back(std::to_string(code) + ":" + std::to_string(value));
  }
  void OnPairingCodeResult(int, int, int result, int active) override {
    pairing.push_back(std::to_string(result) + ":" + std::to_string(active));
  }
  std::vector<std::string> events, pairing;
};

RoomSystemCallInfo Device(const wchar_t* name, const wchar_t* ip, int type, int encrypt) {
  RoomSystemCallInfo d;
  d.name = name;
  d.ip = ip;
  d.e164num = L"+4930";
  d.type = type;
  d.encrypt = encrypt;
  return d;
}

class RoomCalloutTest : public PTAppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    PTAppTest::SetUp();
    ASSERT_TRUE(StartNetwork());
    ASSERT_TRUE(plat::trust::set_trusted_roots({callout_test::TestCerts().ca.cert_file}, false));
    app_ = std::make_unique<TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->m_pKVPTAppSink = &sink_;
    mgr_ = app_->m_meetingMgr;
    ASSERT_NE(mgr_, nullptr);
    meeting_ = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
    meeting_->SetMeetingNumber(123456789);
    meeting_->SetPassword(L"m33t-pw");
    meeting_->SetMeetingID(L"mid-1");
    ws_->script().ClearCalls();
  }
  void TearDown() override {
    if (mgr_ != nullptr) mgr_->StopRoomCallout();
    KVPTAppDoubleAnswersForTesting().confActiveItem = nullptr;
    app_->m_pKVPTAppSink = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    if (meeting_ != nullptr) meeting_->Release();
    PTAppTest::TearDown();
  }
  // The meeting runs with these call-out servers.
  void Run(const KV_webservice::MeetingRoomCallout& data) {
    meeting_->SetRoomCallout(data);
    KVPTAppDoubleAnswersForTesting().confActiveItem = meeting_;
  }
  static KV_webservice::MeetingRoomCallout Servers(const std::string& vrc, const std::string& crc = {}) {
    KV_webservice::MeetingRoomCallout d;
    if (!vrc.empty()) d.vrcServers.push_back({L"vrc-token", Jvt::UTF8ToWide(vrc)});
    if (!crc.empty()) d.crcServers.push_back({L"crc-token", Jvt::UTF8ToWide(crc)});
    return d;
  }
  // Slot 70 of the manager itself (the application's test double of the manager records the
  // slot for the application's own tests).
  int32_t Call(RoomSystemCallInfo* device) { return mgr_->CQMPTMeetingMgr::CallRoomDevice(device); }
  std::vector<std::string> Calls(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls())
      if (c.op == op) out.push_back(c.args);
    return out;
  }

  tqn::test::library lib_;
  std::unique_ptr<TestApp> app_;
  CalloutSink sink_;
  CQMPTMeetingMgr* mgr_ = nullptr;
  Item* meeting_ = nullptr;
};

TEST_F(RoomCalloutTest, CallsARoomDeviceAndPassesItsStatusesOn) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  KV_webservice::MeetingRoomCallout data = Servers(fake.address());
  data.userIdentityToken = "uid-tok";
  Run(data);
  SaveActiveAccount(100, L"Caller", L"caller@example.test");
  Jvt::UpdateUserSettingAsText(67, L"1", 0);
  tqn::test::log_capture cap;

  RoomSystemCallInfo board = Device(L"Board", L"10.0.0.5", 3, 0);
  EXPECT_EQ(Call(&board), 1);
  EXPECT_EQ(mgr_->IsCallingRoomDevice(), 1);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  EXPECT_EQ(fake.Lines("register"), std::vector<std::string>{"register token=vrc-token"});
  // Type 3 goes as 0, encryption 0 as 1; the caller's name and the identity token follow the
  // address.
  EXPECT_EQ(fake.Lines("makecall").front(),
            "makecall seq=1 type=0 alias=Board remote=10.0.0.5;name=Caller;UserToken=uid-tok e164=+4930 "
            "number=123456789 password_length=7 encrypt=1");

  fake.Say("status 1 50");
  ASSERT_TRUE(Until([&] { return sink_.events.size() == 1; }));
  EXPECT_EQ(mgr_->IsCallingRoomDevice(), 1);
  EXPECT_EQ(mgr_->GetLastRoomDeviceCallStatus(), 50);
  fake.Say("info 1 31 Board room");
  fake.Say("status 1 0");
  ASSERT_TRUE(Until([&] { return sink_.events.size() == 3; }));
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"8:50", "22:0:31:Board room", "8:0"}));
  EXPECT_EQ(mgr_->IsCallingRoomDevice(), 0);
  EXPECT_EQ(mgr_->GetLastRoomDeviceCallStatus(), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnCallRoomSystemStatusUpdated] call_seq:1, call_status:50"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnCallRoomSystemStatusUpdated] call_seq:1, call_status:0"), 1u);
  // The identity token never reaches the log.
  EXPECT_EQ(tqn::test::memory_log().find("uid-tok"), std::string::npos);

  // The second call of the meeting gets 2; 120 ends it.
  RoomSystemCallInfo sip = Device(L"Sip", L"sip:lab@example.test", 1, 2);
  EXPECT_EQ(Call(&sip), 2);
  ASSERT_TRUE(fake.WaitCount("makecall seq=2", 1)) << fake.output();
  EXPECT_NE(fake.Lines("makecall seq=2").front().find(" type=1 "), std::string::npos);
  EXPECT_NE(fake.Lines("makecall seq=2").front().find(" encrypt=2"), std::string::npos);
  fake.Say("status 2 120");
  ASSERT_TRUE(Until([&] { return sink_.events.size() == 4; }));
  EXPECT_EQ(sink_.events.back(), "8:120");
  EXPECT_EQ(mgr_->IsCallingRoomDevice(), 0);
}

TEST_F(RoomCalloutTest, EndToEndMeetingEncryptsATypeTwoDevice) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  KV_webservice::MeetingRoomCallout data = Servers(fake.address());
  data.optionFlags = 0x400;
  Run(data);
  Jvt::UpdateUserSettingAsText(67, L"", 0);
  RoomSystemCallInfo h323 = Device(L"H323", L"10.0.0.8", 2, 2);
  EXPECT_EQ(Call(&h323), 1);
  EXPECT_EQ(h323.encrypt, 1);  // the caller's record is changed too
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  const std::string line = fake.Lines("makecall").front();
  EXPECT_NE(line.find(" type=2 "), std::string::npos) << line;
  EXPECT_NE(line.find(" remote=10.0.0.8 "), std::string::npos) << line;  // no name: policy off
  EXPECT_NE(line.find(" encrypt=0"), std::string::npos) << line;
}

TEST_F(RoomCalloutTest, CancelAndStop) {
  RoomSystemCallInfo board = Device(L"Board", L"10.0.0.5", 1, 2);
  // Nothing runs: no call, no client.
  EXPECT_EQ(Call(&board), 0);
  EXPECT_EQ(mgr_->CancelRoomDeviceCall(), 0);
  // A meeting without servers makes no client.
  Run(KV_webservice::MeetingRoomCallout{});
  EXPECT_EQ(Call(&board), 0);
  EXPECT_EQ(mgr_->callOutClient(), nullptr);

  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  Run(Servers(fake.address()));
  EXPECT_EQ(Call(&board), 1);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  EXPECT_EQ(mgr_->CancelRoomDeviceCall(), 1);
  ASSERT_TRUE(fake.WaitCount("cancel seq=1", 1)) << fake.output();
  EXPECT_EQ(mgr_->IsCallingRoomDevice(), 0);
  // Without an active call: 1, nothing sent.
  EXPECT_EQ(mgr_->CancelRoomDeviceCall(), 1);
  mgr_->StopRoomCallout();
  EXPECT_EQ(mgr_->callOutClient(), nullptr);
  EXPECT_EQ(mgr_->callSequence(), 0);
  EXPECT_EQ(mgr_->CancelRoomDeviceCall(), 0);
  EXPECT_EQ(fake.Count("cancel"), 1u);
  EXPECT_TRUE(sink_.events.empty());
}

// The end of a meeting cancels the room call that is still under way before anything else.
TEST_F(RoomCalloutTest, MeetingEndCancelsTheActiveCall) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  Run(Servers(fake.address()));
  RoomSystemCallInfo board = Device(L"Board", L"10.0.0.5", 1, 2);
  EXPECT_EQ(Call(&board), 1);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  ASSERT_EQ(mgr_->IsCallingRoomDevice(), 1);
  mgr_->History_HandleMeetingEnded();
  EXPECT_EQ(mgr_->IsCallingRoomDevice(), 0);
  ASSERT_TRUE(fake.WaitCount("cancel seq=1", 1)) << fake.output();
  // Nothing runs any more: a second end sends nothing.
  mgr_->History_HandleMeetingEnded();
  EXPECT_EQ(fake.Count("cancel"), 1u);
}

TEST_F(RoomCalloutTest, GatewaysShareTheFirstCrcToken) {
  KV_webservice::MeetingRoomCallout data;
  data.crcServers.push_back({L"", L"127.0.0.1:7641"});
  data.crcServers.push_back({L"crc-b", L"127.0.0.1:7642"});
  data.h323Gateway = L"10.1.1.1 (HQ);10.1.1.2;";
  Run(data);
  ASSERT_TRUE(mgr_->InitRoomCalloutClient(meeting_));
  ASSERT_NE(mgr_->callOutClient(), nullptr);
  // A call naming a gateway goes to it with the first non-empty CRC token.
  std::vector<std::string> targets;
  SetCalloutConnectHookForTesting([&](const std::string& r) { targets.push_back(r); });
  RoomSystemCallInfo d = Device(L"GW", L"10.0.0.5;rc=10.1.1.2", 2, 2);
  Call(&d);
  SetCalloutConnectHookForTesting(nullptr);
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), "SSL|RLB|PKG://10.1.1.2:443");
  EXPECT_EQ(mgr_->callOutClient()->current_server().token, "crc-b");
}

TEST(SplitH323GatewayString, Pieces) {
  struct Case {
    const wchar_t* text;
    std::vector<std::string> want;
  } cases[] = {
      {L"10.1.1.1 (HQ);10.1.1.2;", {"10.1.1.1", "10.1.1.2"}},
      {L" 10.1.1.1 ; ;(lab) 10.9.9.9;gw.example(x)", {"10.1.1.1", "(lab) 10.9.9.9", "gw.example"}},
      {L"", {}},
      {L";;", {}},
      {L"h1", {"h1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Jvt::CStringW& w : CQMPTMeetingMgr::SplitH323GatewayString(c.text)) got.push_back(W(w));
    EXPECT_EQ(got, c.want) << W(c.text);
  }
}

TEST_F(RoomCalloutTest, EmptyCrcListGivesGatewaysAnEmptyToken) {
  KV_webservice::MeetingRoomCallout data = Servers("127.0.0.1:7641");
  data.h323Gateway = L"10.1.1.1";
  Run(data);
  std::vector<std::string> targets;
  SetCalloutConnectHookForTesting([&](const std::string& r) { targets.push_back(r); });
  RoomSystemCallInfo d = Device(L"GW", L"10.0.0.5;rc=10.1.1.1", 2, 2);
  Call(&d);
  SetCalloutConnectHookForTesting(nullptr);
  ASSERT_NE(mgr_->callOutClient(), nullptr);
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), "SSL|RLB|PKG://10.1.1.1:443");
  EXPECT_EQ(mgr_->callOutClient()->current_server().token, "");
}

TEST_F(RoomCalloutTest, RoomSystemListOfTheRunningMeeting) {
  std::vector<RoomSystemCallInfo> list{Device(L"stale", L"1.1.1.1", 1, 2)};
  EXPECT_EQ(mgr_->GetRoomSystemList(&list), 0);
  KV_webservice::MeetingRoomCallout data;
  data.roomSystems.push_back({L"Board", L"10.0.0.5", L"+4930", 3, 1});
  Run(data);
  EXPECT_EQ(mgr_->GetRoomSystemList(&list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(W(list[0].name), "Board");
  EXPECT_EQ(W(list[0].ip), "10.0.0.5");
  EXPECT_EQ(list[0].type, 3);
  EXPECT_EQ(list[0].encrypt, 1);
}

TEST_F(RoomCalloutTest, ProxiesOfTheApplicationFillTheirFields) {
  const std::string longName(64, 'u');
  outside::websvc::Script::rule r;
  r.how = outside::websvc::Script::answer::value;
  r.number = 1;
  r.text = "3,127.0.0.1,1080,user,pw;9,proxy.example,8080," + longName + ",pw2";
  ws_->script().On("QueryNetworkEntries", r);
  std::vector<CalloutProxy> proxies;
  ASSERT_TRUE(mgr_->OnCheckProxyByURL("https://vrc.example", &proxies));
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_EQ(proxies[0].type, 3);
  EXPECT_STREQ(proxies[0].host, "127.0.0.1");
  EXPECT_EQ(proxies[0].port, 1080);
  EXPECT_STREQ(proxies[0].user_name, "user");
  EXPECT_STREQ(proxies[0].password, "pw");
  EXPECT_EQ(proxies[1].type, 0);
  EXPECT_STREQ(proxies[1].user_name, "");  // 64 bytes: left out
  EXPECT_STREQ(proxies[1].password, "pw2");
  EXPECT_EQ(Calls("QueryNetworkEntries"), std::vector<std::string>{"https://vrc.example"});
  // 2 or an empty answer: none.
  r.number = 2;
  ws_->script().On("QueryNetworkEntries", r);
  proxies.clear();
  EXPECT_FALSE(mgr_->OnCheckProxyByURL("https://vrc.example", &proxies));
  r.number = 1;
  r.text.clear();
  ws_->script().On("QueryNetworkEntries", r);
  EXPECT_FALSE(mgr_->OnCheckProxyByURL("https://vrc.example", &proxies));
  EXPECT_TRUE(proxies.empty());
}

TEST_F(RoomCalloutTest, ProxyAnswerCarriesTheConnectionThroughMicrosocks) {
  constexpr uint16_t kSocks = 7650;
  ASSERT_FALSE(tqn::test::tcp_listening(kSocks));
  const std::string log = tqn::test::tmp_path("room_microsocks.log");
  tqn::test::peer_t socks(CALLOUT_MICROSOCKS, {"-i", "127.0.0.1", "-p", std::to_string(kSocks)}, log, log);
  ASSERT_TRUE(tqn::test::wait_listening(kSocks));
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  outside::websvc::Script::rule r;
  r.how = outside::websvc::Script::answer::value;
  r.number = 1;
  // A user name of 64 bytes is passed without it (microsocks asks for none).
  r.text = "3,127.0.0.1," + std::to_string(kSocks) + "," + std::string(64, 'u') + ",";
  ws_->script().On("QueryNetworkEntries", r);
  Run(Servers(fake.address()));
  RoomSystemCallInfo board = Device(L"Board", L"10.0.0.5", 1, 2);
  EXPECT_EQ(Call(&board), 1);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output() << socks.output();
  EXPECT_EQ(fake.Count("register token=vrc-token"), 1u);
  EXPECT_NE(socks.output().find("client["), std::string::npos) << socks.output();
}

TEST_F(RoomCalloutTest, PairingCodeGoesToTheWebServiceWithoutSecretsInTheLog) {
  auto& a = KVPTAppDoubleAnswersForTesting();
  a.confRecords.push_back({L"recordkey.joinparam.orvatoken|lcp.record.section.pt", L"join-token-x"});
  a.confRecords.push_back({L"recordkey.joinparam.qak|lcp.record.section.pt", L"qak-x"});
  tqn::test::log_capture cap;
  // An empty code sends nothing.
  EXPECT_EQ(mgr_->SendMeetingParingCode(123456789, L"", 1), 0);
  EXPECT_EQ(cap.count("WARNING", "[CQMPTMeetingMgr::SendMeetingParingCode] paircode is empty"), 1u);
  // No meeting: nothing.
  EXPECT_EQ(mgr_->SendMeetingParingCode(123456789, L"PAIR-7", 1), 0);
  EXPECT_TRUE(Calls("BindPairingCode").empty());

  Run(Servers("127.0.0.1:7641"));
  meeting_->SetUserName(L"Room 5");
  EXPECT_EQ(mgr_->SendMeetingParingCode(0, L"PAIR-7", 1), 1);
  ASSERT_EQ(Calls("BindPairingCode").size(), 1u);
  EXPECT_EQ(Calls("BindPairingCode")[0],
            "number=123456789|code=<6 bytes>|password=<7 bytes>|meetingId=mid-1|joinUrl=|userName=Room 5|"
            "token=<12 bytes>|qak=<5 bytes>|kind=102|value=0|extra=");

  // A listed meeting uses the other id.
  Item* listed = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
  listed->SetMeetingNumber(555);
  listed->SetPassword(L"listed-pw");
  mgr_->AddToList(listed);
  EXPECT_EQ(mgr_->SendMeetingParingCode(555, L"PAIR-8", 0), 1);
  ASSERT_EQ(Calls("BindPairingCode").size(), 2u);
  EXPECT_EQ(Calls("BindPairingCode")[1].rfind("number=555|code=<6 bytes>|password=<9 bytes>|", 0), 0u);
  // Each request kept its own id: the results reach the user interface as the active
  // meeting's (1) and the listed meeting's (0).
  CQMPTMeetingMgr::HandleParingCode(L"mw-1", mgr_, 0);
  CQMPTMeetingMgr::HandleParingCode(L"mw-2", mgr_, 3001);
  EXPECT_EQ(sink_.pairing, (std::vector<std::string>{"0:1", "3001:0"}));
  EXPECT_EQ(mgr_->SendMeetingParingCode(556, L"PAIR-9", 0), 0);
  mgr_->ClearList();

  const std::string log = tqn::test::memory_log();
  for (const char* secret : {"PAIR-7", "PAIR-8", "m33t-pw", "listed-pw", "join-token-x", "qak-x"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace ptapp_test
