// The meeting instance's handling of the process's messages: the start with what it sends,
// the status table, the participant list, leave and login requests, replaced launch
// parameters, the audio settings and the UI events the messages raise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"

namespace {

using conf_test::MeetingPeer;
using conf_test::RecordingSink;
using conf_test::U8;
using outside::websvc::LaunchConfParam;
using outside::websvc::MeetingItem;

// An app-record update packs key, value and section into one text with this mark between them. As
// a wide literal it joins its neighbours at compile time, so the table rows below can be written
// in one piece.
#define SEP L"__record__item__seperator__"

// Launch parameters of a type with a meeting item (id "mid", number 123) and a launch text.
LaunchConfParam* MessageParams(int type, int64_t number = 123) {
  auto* p = new LaunchConfParam();
  p->SetLaunchType(type);
  p->SetText("launch_text", L"lt");
  auto* item = new MeetingItem();
  item->SetMeetingID(L"mid");
  item->SetMeetingNumber(number);
  p->SetMeetingItem(item);
  return p;
}

// The application object (with a recording UI sink) for the rules that reach it.
class ConfMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A message loop may still be attached to this thread from earlier work. It is dropped first
    // so that the loop made next is the thread's own.
    outside::jvt::testing::drop_thread_loop();
    loop_ = std::make_unique<Jvt::MessageLoop>();
  }
  void TearDown() override {
    // The application object goes before the loop it was created under, the reverse of the order
    // in which they were set up.
    app_.reset();
    loop_.reset();
    outside::jvt::testing::drop_thread_loop();
  }
  // Called only by tests that need the application object. Without it the start handling finds no
  // profile to send, which one of the tests below relies on.
  void StartApp() {
    app_ = std::make_unique<CKVPTAppModuleClient>(&factory_);
    app_->SetPTAppSink(&ui_);
  }
  // The UI sink's events, from the first call on.
  std::vector<std::string>& UIEvents() { return ui_.calls; }

  // Members are built in this order and destroyed in reverse. The log has to exist before the sink
  // that keeps its address, and the factory and the UI sink stay alive longer than app_, which is
  // given pointers to both.
  std::vector<std::string> log_;
  RecordingSink sink_{&log_};
  plat::clock::fake_clock clock_;
  std::unique_ptr<Jvt::MessageLoop> loop_;
  ptapp_test::RecordingFactory factory_;
  ptapp_test::RecordingSink ui_;
  std::unique_ptr<CKVPTAppModuleClient> app_;
};

// An instance bound to a channel peer playing its meeting process, connected.
struct BoundPeer {
  // The peer is declared before the instance and so outlives it. The instance is destroyed while
  // the process it is bound to still has its owner.
  MeetingPeer peer;
  std::unique_ptr<CTQNConfInstance> inst;
  BoundPeer(KV_webservice::ILaunchConfParam* p, ITQNConfInstanceSink* sink) {
    inst = std::make_unique<CTQNConfInstance>(p, sink);
    ConfProcessInfo info;
    info.processId = peer.pid();
    // The peer owns its process, so the instance gets a handle opened by process id instead of the
    // one from the start of the process.
    info.handle = plat::process::process::open(peer.pid());
    inst->BindProcessInfo(std::move(info));
    // The peer is told to start only after the bind, so that the instance is already set up for
    // this process id when the connection comes in.
    peer.line("start");
  }
  // A missing listener answers false at once, without waiting for a line that could not come.
  bool Connected() { return inst->GetListener() != nullptr && peer.wait_count("connected", 1); }
  // The peer's "recv" lines of the type, in order.
  std::vector<std::string> Received(const std::string& type) const {
    std::vector<std::string> out;
    const std::string all = peer.output();
    const std::string head = "recv\t" + type + "\t";
    for (size_t at = all.find(head); at != std::string::npos; at = all.find(head, at + 1)) {
      // A match in the middle of a line is part of some message's content, not a received message.
      // Only a match at the start of the output or right after a line break counts.
      if (at != 0 && all[at - 1] != '\n') continue;
      // When the last line has no line break yet, find returns npos and the length becomes very
      // large. substr cuts that at the end of the text, so the line is still returned whole.
      out.push_back(all.substr(at, all.find('\n', at) - at));
    }
    return out;
  }
  // The order of the peer's lines holding each text (npos when missing).
  std::vector<size_t> Positions(const std::vector<std::string>& texts) const {
    const std::string all = peer.output();
    std::vector<size_t> out;
    // These are character offsets of the first match, not line numbers. They are enough to compare
    // the order. A missing text gives npos, the largest value, so callers have to rule it out
    // before comparing.
    for (const auto& t : texts) out.push_back(all.find(t));
    return out;
  }
};

// NotifyConfStart: state 0 and 1 become 2; 4 and 5 log the wrong state and stay, and every
// state still sends the data-protector password, the user's policy values, the full profile,
// the camera XML and the launch parameters, in this order.
struct StartCase {
  // Equal values mean that the state is wrong for a start and stays as it is. The test uses that
  // equality to decide whether the error line is expected.
  int32_t state, after;
};
class ConfStartState : public ConfMessagesTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ConfStartState, SendsInOrderAndMovesState) {
  StartApp();
  KV_webservice::UserProfile profile;
  profile.userProfileB64 = "UFJPRmlsZQ==";
  KV_webservice::SignInProfileResult result;
  result.profile = &profile;
  app_->m_accountMgr->TakeOverLoginResult(result);
  app_->m_accountMgr->OrvaPresence_SetCameraConfigList(L"<cams n=\"2\"/>");
  sink_.dataProtectorPassword = L"dp-secret";
  BoundPeer b(MessageParams(2), &sink_);
  ASSERT_TRUE(b.Connected()) << b.peer.output();
  // The state is set after the connection is made, so nothing that happens while connecting can
  // change it before the start message is handled.
  b.inst->SetStateForTesting(GetParam().state);
  tqn::test::log_capture cap;
  b.peer.line("send\tNotifyConfStart\t1\tmeet\t");
  // The message is awaited in the queue without being handled, and one PumpMessage then handles it
  // on this thread. The state can be read right after that call, with no race against the peer.
  ASSERT_TRUE(tqn::test::wait_until(
      [&] { return b.inst->GetListener()->QueuedCountForTesting() >= 1; }, conf_test::kPeerHang));
  b.inst->GetListener()->PumpMessage();
  EXPECT_EQ(b.inst->GetState(), GetParam().after);
  EXPECT_EQ(cap.count("ERROR", "[CTQNConfInstance::NotifyAppStart] Received app start message in wrong state:"),
            GetParam().after == GetParam().state ? 1u : 0u);
  // The launch parameters are the last thing sent, so their arrival means that the earlier
  // messages can be looked for in the output too.
  ASSERT_TRUE(b.peer.wait_count("recv\t10038", 1)) << b.peer.output();
  const std::vector<size_t> at = b.Positions(
      {"Key=com.orva.security.dataprotector.password\tValue=dp-secret", "recv\t30011",
       "Key=com.orva.fullUserProfile\tValue=UFJPRmlsZQ==",
       "Key=com.orva.app.camera_config_xml_cmd\tValue=<cams n=\"2\"/>", "recv\t10038"});
  // Each text must be present before its place is compared with the one before it. Without that
  // check a missing text, being the largest offset, would pass as "later" than its predecessor.
  for (size_t i = 0; i < at.size(); ++i) {
    ASSERT_NE(at[i], std::string::npos) << i << "\n" << b.peer.output();
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << i;
    }
  }
  EXPECT_EQ(log_, (std::vector<std::string>{"GetDataProtectorPassword()",
                                            "OnDataProtectorPasswordSent()"}));
  // The launch parameters arrive whole.
  const std::vector<std::string> sent = b.Received("10038");
  ASSERT_EQ(sent.size(), 1u);
  LaunchConfParam back;
  // Ten characters are the length of "B64String=", so the text starts right after the equals sign.
  // Loading it back tests the content itself and does not depend on the exact encoding.
  const std::string b64 = sent[0].substr(sent[0].find("B64String=") + 10);
  ASSERT_EQ(back.LoadFromBase64(Jvt::CStringA(b64.c_str())), 1) << sent[0];
  EXPECT_EQ(back.GetLaunchType(), 2);
  EXPECT_EQ(U8(back.GetText("launch_text")), "lt");
  // Secrets in the log by their lengths only.
  EXPECT_EQ(cap.count("INFO", "dp-secret"), 0u);
  EXPECT_EQ(cap.count("INFO", "UFJPRmlsZQ=="), 0u);
  // The camera XML is no secret and is logged with its content, unlike the password and the
  // profile, which must not appear in the log at all.
  EXPECT_EQ(cap.count("INFO", "SendUpdateKeyValueMessage Key: KEY_CAMERA_CONFIG_XML; Value:<cams"), 1u);
}

INSTANTIATE_TEST_SUITE_P(States, ConfStartState,
                         ::testing::Values(StartCase{0, 2}, StartCase{1, 2}, StartCase{4, 4},
                                           StartCase{5, 5}),
                         [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(ConfMessagesTest, StartWithoutAccountManagerOrSinkSendsWhatItHas) {
  BoundPeer b(nullptr, nullptr);
  ASSERT_TRUE(b.Connected()) << b.peer.output();
  b.inst->HandleIPCMessage_ConfStart(1, L"p", L"");
  EXPECT_EQ(b.inst->GetState(), 2);
  // This message works as a fence. Messages reach the peer in the order they were sent, so once
  // 10007 has arrived anything sent earlier has arrived too. The zero counts below then mean "not
  // sent" and not "not yet here".
  ASSERT_EQ(b.inst->GetListener()->SendIGotIt(), 1);
  ASSERT_TRUE(b.peer.wait_count("recv\t10007", 1));
  // No sink: no password, no policy values; no application: no profile; no parameters.
  EXPECT_EQ(b.peer.count("recv\t10027"), 0u) << b.peer.output();
  EXPECT_EQ(b.peer.count("recv\t30011"), 0u);
  EXPECT_EQ(b.peer.count("recv\t10038"), 0u);
}

TEST_F(ConfMessagesTest, DeviceReadyOnlyWhenNoOtherInstanceIsActive) {
  BoundPeer b(MessageParams(2), &sink_);
  ASSERT_TRUE(b.Connected()) << b.peer.output();
  // The same status is handled twice, first with another instance active and then without. The
  // single 10029 received must therefore belong to the second call.
  sink_.otherActive = 1;
  b.inst->HandleIPCMessage_ConfStatus(L"", 0, 2);
  sink_.otherActive = 0;
  b.inst->HandleIPCMessage_ConfStatus(L"", 0, 2);
  ASSERT_EQ(b.inst->GetListener()->SendIGotIt(), 1);
  ASSERT_TRUE(b.peer.wait_count("recv\t10007", 1));
  EXPECT_EQ(b.Received("10029"),
            std::vector<std::string>{"recv\t10029\tCKVMBMessage_NotifyDeviceReady\tParam="});
  EXPECT_EQ(b.inst->GetState(), 4);
}

// The status table: state, flags and what the manager hears, by status.
struct StatusCase {
  // The name becomes part of the test's name, where only letters, digits and underscores are
  // allowed. The optional check runs last, after the state and the calls have been compared.
  const char* name;
  int launchType;  // 0: no launch parameters
  bool withSink;
  std::vector<uint32_t> statuses;
  int32_t state;
  std::vector<std::string> calls;
  std::function<void(CTQNConfInstance&)> check;
};

class ConfStatusTable : public ConfMessagesTest, public ::testing::WithParamInterface<StatusCase> {};

// CheckState also changes the instance: a wanted reconnect is handed out once and then cleared.
// Calling this twice can therefore give two different results, which the reconnect row uses on
// purpose.
ConfCheckResult Checked(CTQNConfInstance& i) {
  ConfCheckResult r;
  i.CheckState(&r, 25);
  return r;
}

TEST_P(ConfStatusTable, Effect) {
  const StatusCase& c = GetParam();
  CTQNConfInstance inst(c.launchType != 0 ? MessageParams(c.launchType) : nullptr,
                        c.withSink ? &sink_ : nullptr);
  // Starting from 3 makes an untouched state visible: rows whose statuses do not move the state
  // must still end at 3.
  inst.SetStateForTesting(3);
  // The text and the number passed here must have no effect. The expected calls name "mid" and
  // 123, which come from the launch parameters, and never "ignored" or 999.
  for (uint32_t s : c.statuses) inst.HandleIPCMessage_ConfStatus(L"ignored", 999, s);
  EXPECT_EQ(inst.GetState(), c.state);
  EXPECT_EQ(log_, c.calls);
  if (c.check) c.check(inst);
}

const char* const kStarted = "OnCallStatusChange(2)";

// Status 13 shows how the launch type matters. Type 1 reports a started meeting with a last value
// of 1, and type 4 the same with 0. Type 6 and a preload skip OnConfStarted and report value 2
// instead of 0. Without parameters the number is 0 and the texts are empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfStatusTable,
    ::testing::Values(
        StatusCase{"Selected2", 2, true, {2}, 4, {"HasOtherActiveInstanceExceptMe()"}, nullptr},
        StatusCase{"Connecting", 2, true, {3, 4, 6, 7, 11}, 4,
                   {"OnCallStatusChange(1)", "OnCallStatusChange(1)", "OnCallStatusChange(1)",
                    "OnCallStatusChange(1)", "OnCallStatusChange(1)"},
                   nullptr},
        StatusCase{"Notice10", 2, true, {10}, 3, {"OnStatusNotice(0)"}, nullptr},
        StatusCase{"StartedHere", 1, true, {13}, 5,
                   {"OnConfStarted(mid,123,1)", "OnConfStatusReport(0,123,mid,lt)", kStarted},
                   nullptr},
        StatusCase{"Joined", 4, true, {13}, 5,
                   {"OnConfStarted(mid,123,0)", "OnConfStatusReport(0,123,mid,lt)", kStarted},
                   nullptr},
        StatusCase{"OtherLaunchReportsInProgress", 6, true, {13}, 5,
                   {"OnConfStatusReport(2,123,mid,lt)", kStarted}, nullptr},
        StatusCase{"PreloadReportsInProgress", 0, true, {13}, 5,
                   {"OnConfStatusReport(2,0,,)", kStarted}, nullptr},
        StatusCase{"StartedWithoutSink", 1, false, {13}, 5, {}, nullptr},
        StatusCase{"InMeeting14", 2, true, {14}, 5, {kStarted}, nullptr},
        StatusCase{"Ended", 2, true, {15}, 6,
                   {"OnConfEnd(mid,123,)", "OnConfStatusReport(1,123,mid,lt)",
                    "OnCallStatusChange(0)"},
                   nullptr},
        StatusCase{"Eligible16", 2, true, {16}, 3, {},
                   [](CTQNConfInstance& i) {
                     EXPECT_EQ(i.IsReconnectEligible(), 1);
                     EXPECT_EQ(Checked(i).needReconnect, 0);
                   }},
        StatusCase{"Flags17To20And60", 2, true, {17, 18, 19, 20, 60}, 3,
                   {"OnStatusNotice(1)", "OnStatusNotice(2)", "OnStatusSwitch(1)",
                    "OnStatusSwitch(0)"},
                   [](CTQNConfInstance& i) {
                     EXPECT_EQ(i.IsReconnectEligible(), 1);
                     // The result is read once and kept, because CheckState may clear what it has
                     // handed out. The sum reaches 5 when each of the five flags arrived as 1.
                     const ConfCheckResult r = Checked(i);
                     EXPECT_EQ(r.statusFlag17 + r.statusFlag18 + r.statusFlag19 +
                                   r.statusFlag20 + r.statusFlag60,
                               5);
                   }},
        StatusCase{"Reconnect21", 2, true, {16, 21}, 7, {"OnCallStatusChange(1)"},
                   [](CTQNConfInstance& i) {
                     // Status 16 made the instance eligible, and status 21 uses that up: it takes
                     // the eligibility away and asks for the reconnect instead.
                     EXPECT_EQ(i.IsReconnectEligible(), 0);
                     EXPECT_EQ(Checked(i).needReconnect, 1);
                     EXPECT_EQ(Checked(i).needReconnect, 0) << "reported once";
                   }},
        StatusCase{"RestartSuppressesReconnect", 2, true, {21, 50}, 7,
                   {"OnCallStatusChange(1)", "OnRestartMachineAndRejoin()"},
                   [](CTQNConfInstance& i) {
                     // The requested restart wins over the reconnect from status 21. The state
                     // stays 7, but the check no longer asks for a reconnect.
                     EXPECT_EQ(i.IsRestartRequested(), 1);
                     EXPECT_EQ(Checked(i).needReconnect, 0);
                   }},
        StatusCase{"Relogin51Login52", 2, true, {51, 52}, 3,
                   {"OnReloginAndRejoin()", "OnLoginToJoin()"}, nullptr},
        StatusCase{"UnknownCodesDoNothing", 2, true, {0, 1, 5, 8, 9, 12, 22, 49, 53, 61}, 3, {},
                   [](CTQNConfInstance& i) { EXPECT_EQ(i.IsReconnectEligible(), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Sharing is ended first, so the manager hears OnShareStatusChanged before OnConfEnd. The feedback
// address travels as the third field of OnConfEnd, which is empty in the table above because no
// address was set there.
TEST_F(ConfMessagesTest, EndReportsFeedbackPageClearsReportTimeAndSharing) {
  LaunchConfParam* p = MessageParams(2);
  p->GetMeetingItem()->SetFeedbackURL(L"https://feedback.example/1");
  CTQNConfInstance inst(p, &sink_);
  inst.SetShareStatus(1);
  const Jvt::Time start = Jvt::Time::Now();
  inst.HandleIPCMessage_ConfStatus(L"", 0, 13);
  log_.clear();
  inst.HandleIPCMessage_ConfStatus(L"", 0, 15);
  EXPECT_EQ(log_, (std::vector<std::string>{"OnShareStatusChanged()",
                                            "OnConfEnd(mid,123,https://feedback.example/1)",
                                            "OnConfStatusReport(1,123,mid,lt)",
                                            "OnCallStatusChange(0)"}));
  EXPECT_EQ(inst.IsSharing(), 0);
  EXPECT_EQ(inst.GetState(), 6);
  EXPECT_EQ(inst.IsFinished(), 1);
  // No periodic report once ended.
  log_.clear();
  // 5000 seconds are well past the 900-second interval, so a report would be due if the end had
  // not cleared the time.
  inst.ReportStatusIfDue(start + Jvt::TimeDelta::FromSeconds(5000));
  EXPECT_TRUE(log_.empty());
}

TEST_F(ConfMessagesTest, StartedMeetingIsReportedEvery900SecondsFromStatus13) {
  CTQNConfInstance inst(MessageParams(1), &sink_);
  inst.HandleIPCMessage_ConfStatus(L"", 0, 13);
  log_.clear();
  // 899 seconds are one short of the interval and must stay silent. One more second reaches
  // exactly 900, which already counts as due.
  clock_.advance_ms(899000);
  inst.ReportStatusIfDue(Jvt::Time::Now());
  EXPECT_TRUE(log_.empty());
  clock_.advance_ms(1000);
  inst.ReportStatusIfDue(Jvt::Time::Now());
  EXPECT_EQ(log_, std::vector<std::string>{"OnConfStatusReport(2,123,mid,lt)"});
}

TEST_F(ConfMessagesTest, EndTimeOfStatus15StartsTheLeaveTimeOut) {
  // A real process that keeps running is needed here. If it ended, CheckState would answer 0 for
  // that reason, and the time-out would not be tested.
  tqn::test::peer_t sleeper("/bin/sleep", {"600"});
  ASSERT_TRUE(sleeper.started());
  CTQNConfInstance inst(MessageParams(2), &sink_);
  ConfProcessInfo info;
  info.processId = static_cast<uint32_t>(sleeper.pid());
  info.handle = plat::process::process::open(info.processId);
  inst.BindProcessInfo(std::move(info));
  inst.OnIPCMessageProcessed({}, {});
  inst.HandleIPCMessage_ConfStatus(L"", 0, 15);
  ConfCheckResult r;
  // The limit passed to CheckState is in seconds. After 24 the instance still counts as running,
  // and at exactly 25 the check answers 0 and sets state 9.
  clock_.advance_ms(24000);
  EXPECT_EQ(inst.CheckState(&r, 25), 1);
  clock_.advance_ms(1000);
  EXPECT_EQ(inst.CheckState(&r, 25), 0);
  EXPECT_EQ(inst.GetState(), 9);
  // The time-out makes the instance give up on the process without ending it.
  EXPECT_TRUE(sleeper.running());
}

// Meeting number 0 is the running meeting's; a number given stays; no item leaves 0.
TEST_F(ConfMessagesTest, BuddyListAndRoomCallOutFallBackToTheMeetingNumber) {
  CTQNConfInstance inst(MessageParams(2), &sink_);
  inst.HandleIPCMessage_GetBuddyList(L"m", 0, 7, 1);
  inst.HandleIPCMessage_GetBuddyList(L"m", 55, 7, 2);
  ConfRoomDeviceRecord d{L"dev", L"10.0.0.9", L"+49", 3, 1};
  inst.HandleIPCMessage_OpenInviteRoomSystemCalloutTab(L"m", 0, 8, d);
  CTQNConfInstance preload(nullptr, &sink_);
  preload.HandleIPCMessage_GetBuddyList(L"p", 0, 9, 3);
  preload.HandleIPCMessage_OpenInviteRoomSystemCalloutTab(L"p", 0, 9, d);
  // With no sink there is nobody to tell. The call must simply return, and the expected list holds
  // no entry for "x".
  CTQNConfInstance lonely(MessageParams(2), nullptr);
  lonely.HandleIPCMessage_GetBuddyList(L"x", 0, 1, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "OnGetBuddyList(m,123,7,1)", "OnGetBuddyList(m,55,7,2)",
                      "OnOpenInviteRoomSystemCalloutTab(m,123,8,dev,10.0.0.9,+49,3,1)",
                      "OnGetBuddyList(p,0,9,3)",
                      "OnOpenInviteRoomSystemCalloutTab(p,0,9,dev,10.0.0.9,+49,3,1)"}));
}

TEST_F(ConfMessagesTest, FacebookUsersByJidListedOnceAndClearedAtTheEnd) {
  const std::wstring domain(ReadKVPTAppEndpoints().facebookChatDomain.view());
  const Jvt::CStringW jid = L"-fb1@" + Jvt::CStringW(domain);
  CTQNConfInstance inst(MessageParams(2), &sink_);
  inst.SetStateForTesting(5);
  tqn::test::log_capture cap;
  inst.HandleIPCMessage_ConfPListChanged(L"m", 1, L"fb1", L"d1", L"Ann");
  // The same user joins again. OnFBUserJoined is not raised a second time, yet the manager still
  // hears the list change, and the log line of AddFBUser is written for both calls.
  inst.HandleIPCMessage_ConfPListChanged(L"m", 1, L"fb1", L"d2", L"Ann");
  inst.HandleIPCMessage_ConfPListChanged(L"m", 1, L"u@chat.example", L"d3", L"Bo");
  EXPECT_EQ(inst.HasFBUser(jid), 1);
  EXPECT_EQ(inst.HasFBUser(L"u@chat.example"), 1);
  EXPECT_EQ(cap.count("INFO", "CTQNConfInstance::AddFBUser user id:" + plat::text::wide_to_utf8(jid.view())), 2u);
  inst.HandleIPCMessage_ConfPListChanged(L"m", 2, L"fb1", L"", L"Ann");
  EXPECT_EQ(inst.HasFBUser(jid), 0);
  EXPECT_EQ(inst.HasFBUser(L"u@chat.example"), 1);
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "OnFBUserJoined(123,fb1,d1)", "OnCallStatusChange(2)",
                      "OnConfPListChanged(m,1,fb1,Ann)", "OnCallStatusChange(2)",
                      "OnConfPListChanged(m,1,fb1,Ann)", "OnFBUserJoined(123,u@chat.example,d3)",
                      "OnCallStatusChange(2)", "OnConfPListChanged(m,1,u@chat.example,Bo)",
                      "OnCallStatusChange(2)", "OnConfPListChanged(m,2,fb1,Ann)"}));
  // After the meeting the list is still kept but the manager is not told.
  log_.clear();
  // In state 6 the join is still reported through OnFBUserJoined, but OnConfPListChanged and the
  // call status are left out.
  inst.SetStateForTesting(6);
  inst.HandleIPCMessage_ConfPListChanged(L"m", 1, L"fb2", L"d", L"Cy");
  EXPECT_EQ(log_, std::vector<std::string>{"OnFBUserJoined(123,fb2,d)"});
  // Statuses 15, 16 and 21 clear it.
  for (uint32_t status : {15u, 16u, 21u}) {
    inst.SetStateForTesting(5);
    inst.AddFBUser(L"fb3", L"d");
    ASSERT_EQ(inst.HasFBUser(L"-fb3@" + Jvt::CStringW(domain)), 1);
    inst.HandleIPCMessage_ConfStatus(L"", 0, status);
    // The statuses move the state away from 5. It is put back so that the answers below depend on
    // the list alone and not on the state.
    inst.SetStateForTesting(5);
    EXPECT_EQ(inst.HasFBUser(L"-fb3@" + Jvt::CStringW(domain)), 0) << status;
    EXPECT_EQ(inst.HasFBUser(L"u@chat.example"), 0) << status;
  }
}

// ConfirmConfLeave: the number goes only for a join whose item and parameters allow it.
struct LeaveCase {
  // The number is what the manager should receive: 123 when the number may go out, 0 when it is
  // held back.
  const char* name;
  int launchType;  // 0: no launch parameters
  bool excluded;
  int64_t userOption;
  uint64_t number;
};
class ConfirmLeave : public ConfMessagesTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ConfirmLeave, NumberRule) {
  const LeaveCase& c = GetParam();
  LaunchConfParam* p = c.launchType != 0 ? MessageParams(c.launchType) : nullptr;
  if (p != nullptr) {
    // The exclusion sits on the meeting item and the option word on the parameters. Either of them
    // can hold the number back, so both are set for each row.
    p->GetMeetingItem()->SetLeaveNumberExcluded(c.excluded ? 1 : 0);
    p->SetInt("user_option", c.userOption);
  }
  CTQNConfInstance inst(p, &sink_);
  tqn::test::log_capture cap;
  inst.HandleIPCMessage_ConfirmConfLeave(L"bye", 1, 44);
  EXPECT_EQ(log_, std::vector<std::string>{"OnConfirmConfLeave(bye,1,44," +
                                           std::to_string(c.number) + ")"});
  EXPECT_EQ(cap.count("INFO", "[CTQNConfInstance::HandleIPCMessage_ConfirmConfLeave] meetingNumber: " +
                                  std::to_string(c.number)),
            1u);
}

// Bit 0 of the option word decides. 0x2 leaves it clear and the number 123 goes out, while 0x3
// sets it and 0 goes out. The other rows change the launch type, the exclusion or the presence of
// parameters, with the option at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfirmLeave,
    ::testing::Values(LeaveCase{"Join", 2, false, 0x2, 123}, LeaveCase{"Start", 1, false, 0, 0},
                      LeaveCase{"Excluded", 2, true, 0, 0},
                      LeaveCase{"OptionBitZero", 2, false, 0x3, 0},
                      LeaveCase{"NoParameters", 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfMessagesTest, ConfirmLeaveAndStartLoginNeedASink) {
  CTQNConfInstance inst(MessageParams(2), nullptr);
  tqn::test::log_capture cap;
  inst.HandleIPCMessage_ConfirmConfLeave(L"bye", 1, 0);
  inst.HandleIPCMessage_NotifyStartLogin(L"r", L"m", L"p");
  // A new parameter object is created through the sink, so without one the update cannot begin and
  // the old launch type 2 stays.
  inst.HandleIPCMessage_UpdateLaunchConfParam(Jvt::CStringA("QUJD"));
  EXPECT_EQ(cap.count("INFO", "meetingNumber"), 0u);
  EXPECT_EQ(inst.GetLaunchType(), 2);
}

TEST_F(ConfMessagesTest, StartLoginNumberDefaultMuteCopyAndWebinarTexts) {
  Jvt::IOrvaAppPropData* settings = Jvt::GetOrvaAppPropData();
  ASSERT_NE(settings, nullptr);
  // Both settings start with "old", so an overwrite can be seen. The audio record exists and is
  // copied as "1". The video record was never set, and the setting is still written, with an empty
  // value.
  settings->SetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", L"old", L"OrvaChat", 0);
  settings->SetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", L"old", L"OrvaChat", 0);
  LaunchConfParam* p = MessageParams(2, 321);
  p->SetRecordItem(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", L"1", L"lcp.record.section.pt");
  p->SetText("panelist_key", L"pk-1");
  p->SetText("webinar_token", L"tk-1");
  CTQNConfInstance inst(p, &sink_);
  tqn::test::log_capture cap;
  inst.HandleIPCMessage_NotifyStartLogin(L"why", L"m1", L"pw-secret");
  Jvt::CStringW audio, video;
  EXPECT_EQ(settings->GetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", &audio, L"OrvaChat"), 1);
  EXPECT_EQ(U8(audio), "1");
  settings->GetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_VIDEO", &video, L"OrvaChat");
  EXPECT_EQ(U8(video), "") << "an unset record writes an empty value";
  // Without parameters: the number text the process gave, the settings left alone.
  CTQNConfInstance preload(nullptr, &sink_);
  // Without parameters the meeting number comes from the text the process sent under confno. "777"
  // is used as a number, while "77x" does not parse as a whole and gives 0, the same as no text at
  // all.
  preload.HandleIPCMessage_UpdateKeyValueInfo(L"confno", L"777");
  preload.HandleIPCMessage_NotifyStartLogin(L"r2", L"m2", L"");
  CTQNConfInstance bad(nullptr, &sink_);
  bad.HandleIPCMessage_UpdateKeyValueInfo(L"confno", L"77x");
  bad.HandleIPCMessage_NotifyStartLogin(L"r3", L"m3", L"");
  CTQNConfInstance none(nullptr, &sink_);
  none.HandleIPCMessage_NotifyStartLogin(L"r4", L"m4", L"");
  // The audio setting still holds the value from the first login. The three instances without
  // parameters have not written over it with an empty one.
  EXPECT_EQ(settings->GetStringValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", &audio, L"OrvaChat"), 1);
  EXPECT_EQ(U8(audio), "1");
  EXPECT_EQ(log_, (std::vector<std::string>{"OnNotifyStartLogin(why,m1,pw-secret,pk-1,tk-1,321)",
                                            "OnNotifyStartLogin(r2,m2,,,,777)",
                                            "OnNotifyStartLogin(r3,m3,,,,0)",
                                            "OnNotifyStartLogin(r4,m4,,,,0)"}));
  // The password and both webinar texts go to the sink in full but must not appear in the log.
  for (const char* secret : {"pw-secret", "pk-1", "tk-1"}) {
    EXPECT_EQ(cap.count("INFO", secret), 0u) << secret;
  }
  settings->RemoveValue(L"PSO_KEY_DEFAULT_DEFAULT_MUTE_AUDIO", L"OrvaChat");
}

TEST_F(ConfMessagesTest, UpdateLaunchConfParamReplacesOnlyWhenTheTextLoads) {
  LaunchConfParam next;
  next.SetLaunchType(3);
  next.SetRecordItem(L"k", L"v", L"lcp.record.section.pt");
  Jvt::CStringA good;
  ASSERT_EQ(next.SaveToBase64(&good), 1);
  LaunchConfParam* p = MessageParams(2);
  p->SetRecordItem(L"notify.sip.video.call.result.type", L"1", L"lcp.record.section.pt");
  CTQNConfInstance inst(p, &sink_);
  // An empty text is refused before anything is created, so the sink hears nothing.
  inst.HandleIPCMessage_UpdateLaunchConfParam(Jvt::CStringA());
  EXPECT_TRUE(log_.empty());
  // Here an object is created first and the loading then fails. The new object is the one
  // released, and the instance keeps p.
  inst.HandleIPCMessage_UpdateLaunchConfParam(Jvt::CStringA("not*base64"));
  EXPECT_EQ(log_, (std::vector<std::string>{"CreateLaunchConfParam()", "ReleaseLaunchConfParam()"}));
  EXPECT_EQ(inst.GetLaunchConfParam(), p);
  EXPECT_EQ(inst.GetLaunchType(), 2);
  EXPECT_EQ(inst.GetMeetingNumber(), 123u);
  log_.clear();
  // This time the release is for the old object. From here on p must not be used, and the test
  // asks the instance for its parameters instead.
  inst.HandleIPCMessage_UpdateLaunchConfParam(good);
  EXPECT_EQ(log_, (std::vector<std::string>{"CreateLaunchConfParam()", "ReleaseLaunchConfParam()",
                                            "OnLaunchConfParamUpdated()"}));
  ASSERT_NE(inst.GetLaunchConfParam(), nullptr);
  EXPECT_EQ(inst.GetLaunchType(), 3);
  // The meeting stays the same meeting.
  EXPECT_EQ(inst.GetMeetingNumber(), 123u);
  EXPECT_EQ(U8(inst.GetMeetingId()), "mid");
  Jvt::CStringW v;
  EXPECT_EQ(inst.GetLaunchConfParam()->GetRecordItem(L"k", &v, L"lcp.record.section.pt"), 1);
  EXPECT_EQ(U8(v), "v");
  // The pending SIP result type is carried over on this path as well, so a report still owed is
  // not lost when the process sends new parameters.
  EXPECT_EQ(inst.GetLaunchConfParam()->GetRecordItem(L"notify.sip.video.call.result.type", &v,
                                                     L"lcp.record.section.pt"),
            1);
}

// AudioConfigure: used only when the seven numbers have their types.
struct AudioCase {
  // An empty call text means that the whole configuration is refused. There is no partial report
  // with the fields that were valid.
  const char* name;
  const char* json;
  const char* call;  // "" none
};
class AudioConfigure : public ConfMessagesTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioConfigure, TypeChecks) {
  CTQNConfInstance inst(MessageParams(2), &sink_);
  inst.HandleIPCMessage_AudioConfigure(Jvt::CStringA(GetParam().json));
  if (std::string(GetParam().call).empty()) {
    EXPECT_TRUE(log_.empty()) << log_.front();
  } else {
    EXPECT_EQ(log_, std::vector<std::string>{GetParam().call});
  }
}

// The on/off values mix forms on purpose. NSOn is 7 and HighPassOn is true, and both must be
// reported as 1, so any non-zero number and a JSON boolean are both accepted as "on".
#define AUDIO_NUMBERS "\"AGCOn\":1,\"AECOn\":0,\"NSOn\":7,\"HighPassOn\":true,\"HRROn\":0"
// One name uses a JSON escape and the other raw UTF-8 bytes for its non-ASCII letter. Both have to
// come out as the same kind of UTF-8 text.
#define AUDIO_TEXTS                                                                       \
  "\"SpeakerID\":\"s1\",\"SpeakerName\":\"Sp\\u00e9aker\",\"MicID\":\"m1\",\"MicName\":" \
  "\"Mic \xe2\x82\xac\",\"RingerID\":\"r1\",\"RingerName\":\"Ring\""

// A pickup range of -2 is accepted, but a noise level of -1 refuses the whole text. Missing texts
// are reported empty, while a missing number is a refusal. In the first expected line the literal
// is split after the accented letter, because the "a" that follows would otherwise be read as part
// of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioConfigure,
    ::testing::Values(
        AudioCase{"Full", "{" AUDIO_NUMBERS "," AUDIO_TEXTS ",\"NsNoiseLevel\":3,\"MicPickupRange\":-2}",
                  "OnAudioConfigure(1,0,1,1,0,s1,Sp\xc3\xa9" "aker,m1,Mic \xe2\x82\xac,r1,Ring,3,-2)"},
        AudioCase{"TextsMayBeMissing", "{" AUDIO_NUMBERS ",\"NsNoiseLevel\":0,\"MicPickupRange\":5}",
                  "OnAudioConfigure(1,0,1,1,0,,,,,,,0,5)"},
        AudioCase{"WrongType", "{\"AGCOn\":\"yes\",\"AECOn\":0,\"NSOn\":0,\"HighPassOn\":0,"
                               "\"HRROn\":0,\"NsNoiseLevel\":3,\"MicPickupRange\":1}", ""},
        AudioCase{"NegativeNoiseLevel", "{" AUDIO_NUMBERS ",\"NsNoiseLevel\":-1,\"MicPickupRange\":1}", ""},
        AudioCase{"MissingNumber", "{" AUDIO_NUMBERS ",\"NsNoiseLevel\":3}", ""},
        AudioCase{"RangeNotAnInteger", "{" AUDIO_NUMBERS ",\"NsNoiseLevel\":3,\"MicPickupRange\":\"x\"}", ""},
        AudioCase{"NotJson", "{\"AGCOn\":1,", ""}, AudioCase{"Array", "[1,2]", ""},
        AudioCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The UI events the messages raise through the application object.
struct UIEventCase {
  const char* name;
  // Runs against a fresh instance for each row. A row may make several updates, and the expected
  // events cover them together, in order.
  std::function<void(CTQNConfInstance&)> act;
  std::vector<std::string> events;
};
class ConfUIEvents : public ConfMessagesTest, public ::testing::WithParamInterface<UIEventCase> {};

TEST_P(ConfUIEvents, Raised) {
  // The events go through the application object, so it has to exist before the messages are
  // handled.
  StartApp();
  CTQNConfInstance inst(MessageParams(2), &sink_);
  // Whatever was raised while the application and the instance were created is dropped, so the
  // comparison sees the row's own events alone.
  UIEvents().clear();
  GetParam().act(inst);
  EXPECT_EQ(UIEvents(), GetParam().events);
}

void KV(CTQNConfInstance& i, const wchar_t* k, const wchar_t* v) {
  i.HandleIPCMessage_UpdateKeyValueInfo(k, v);
}

// Some rows make more updates than they expect events: call-out has four against three, and
// computer audio and cloud recording have three against two. The surplus update must stay silent,
// so the rows test refused values as well as accepted ones.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfUIEvents,
    ::testing::Values(
        UIEventCase{"ClaimHost18", [](CTQNConfInstance& i) { i.HandleIPCMessage_ClaimHost(-3); },
                    {"OnAppEventData(18,-3,null)"}},
        UIEventCase{"Share19EveryUpdate",
                    [](CTQNConfInstance& i) {
                      KV(i, L"conf.share.status", L"start");
                      KV(i, L"conf.share.status", L"start");
                      KV(i, L"conf.share.status", L"stop");
                    },
                    {"OnAppEventData(19,0,null)", "OnAppEventData(19,0,null)",
                     "OnAppEventData(19,0,null)"}},
        UIEventCase{"AudioReady20", [](CTQNConfInstance& i) { KV(i, L"conf.audio.ready", L""); },
                    {"OnAppEventData(20,0,null)"}},
        UIEventCase{"CallOut22",
                    [](CTQNConfInstance& i) {
                      KV(i, L"conf.callout.inprogress", L"'start");
                      KV(i, L"conf.callout.staus", L"5");
                      KV(i, L"conf.callout.staus", L"x");
                      KV(i, L"conf.callout.inprogress", L"");
                    },
                    {"OnAppEventData(22,0,null)", "OnAppEventData(22,5,null)",
                     "OnAppEventData(22,0,null)"}},
        UIEventCase{"ComputerAudio23",
                    [](CTQNConfInstance& i) {
                      // The three parts are the record key, its value and the section. The last
                      // update of this row changes the key alone and keeps the value and the
                      // section.
                      KV(i, L"com.orva.client.meet.apprecord",
                         L"recordkey.in.computer.audio" SEP L"1" SEP L"lcp.record.section.confagent");
                      KV(i, L"com.orva.client.meet.apprecord",
                         L"recordkey.in.computer.audio" SEP L"true" SEP L"lcp.record.section.confagent");
                      KV(i, L"com.orva.client.meet.apprecord",
                         L"other.key" SEP L"1" SEP L"lcp.record.section.confagent");
                    },
                    {"OnAppEventData(23,1,null)", "OnAppEventData(23,0,null)"}},
        UIEventCase{"CloudRecordingEnd26",
                    [](CTQNConfInstance& i) {
                      KV(i, L"com.orva.conf.cmrend", L"originalhost");
                      KV(i, L"com.orva.conf.cmrend", L"cohost");
                      KV(i, L"com.orva.conf.cmrend", L"");
                    },
                    {"OnAppEventData(26,1,null)", "OnAppEventData(26,0,null)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The number handlers' log lines: the failure at level 3, the new value at level 1.
struct NumberLogCase {
  // Level and line are matched together, so a failure text logged at INFO, or a success logged at
  // ERROR, would not count.
  const wchar_t* key;
  const wchar_t* value;
  const char* level;
  const char* line;
};

TEST(ConfNumberHandlers, LogTheirFailureOrTheNewValue) {
  const NumberLogCase cases[] = {
      {L"conf.option", L"9", "INFO", "[ConfKVUpdateHandler_ConfOption] meet option updated to:9"},
      {L"conf.option", L"9z", "ERROR", "[ConfKVUpdateHandler_ConfOption] meet option cannot be pared:9z"},
      {L"conf.identity.option", L"-2", "INFO", "[ConfKVUpdateHandler_ConfIDOption] meet id option updated to:-2"},
      {L"conf.identity.option", L"q", "ERROR", "[ConfKVUpdateHandler_ConfIDOption] meet id option cannot be pared:q"},
      {L"conf.optionEx", L"12", "INFO", "[ConfKVUpdateHandler_Option2::HandleValue] Option2 updated to:12"},
      {L"conf.optionEx", L"", "ERROR", "[ConfKVUpdateHandler_Option2::HandleValue] value is not valid:"},
  };
  for (const NumberLogCase& c : cases) {
    // Each row has its own log, sink and instance, so a value set by one row cannot affect the
    // next.
    std::vector<std::string> log;
    RecordingSink sink(&log);
    CTQNConfInstance inst(MessageParams(2), &sink);
    tqn::test::log_capture cap;
    inst.HandleIPCMessage_UpdateKeyValueInfo(c.key, c.value);
    EXPECT_EQ(cap.count(c.level, c.line), 1u) << c.line;
    // An option change is kept within the instance, and the manager hears nothing of it, whether
    // the value parsed or not.
    EXPECT_TRUE(log.empty());
  }
  // An empty option is refused without a line; without an item nothing is parsed.
  std::vector<std::string> log;
  RecordingSink sink(&log);
  CTQNConfInstance inst(MessageParams(2), &sink);
  CTQNConfInstance preload(nullptr, &sink);
  tqn::test::log_capture cap;
  inst.HandleIPCMessage_UpdateKeyValueInfo(L"conf.option", L"");
  // The value "bad" would bring an error line if it were parsed. With no meeting item to store it
  // in, the handler stops before that and returns 0.
  preload.HandleIPCMessage_UpdateKeyValueInfo(L"conf.optionEx", L"bad");
  EXPECT_EQ(cap.count("ERROR", "ConfKVUpdateHandler_"), 0u);
  // Both refusals still leave one trace each, the general line with the handler's result 0, which
  // makes the expected count 2.
  EXPECT_EQ(cap.count("INFO", "handler return:0"), 2u);
}

}  // namespace

#undef SEP
