// Events from the meeting process, the share state, the meeting requests that need the
// web-service module's meeting texts, and the running meeting's accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/websvc/meeting_item.h"
#include "tools/testing/opener.h"
#include "tools/testing/shell.h"

namespace ptapp_test {
namespace {

// The returned object is shared with the doubles: assigning a field sets what they answer next,
// and `detail` collects what they were asked to do. The list grows until someone clears it, so
// tests that compare it in full clear it right before the step under test.
KVPTAppDoubleAnswers& ConfEventsA() { return KVPTAppDoubleAnswersForTesting(); }

// Keeps a copy of the records the events carry.
class RecordSink : public RecordingSink {
 public:
  // The event code decides what `data` points to, so each cast depends on the code tested before
  // it: 9 carries a ConfLeaveInfo, 11 a KeyValuePair. Copying inside the call lets a test read the
  // values after the event has returned, without keeping the sender's pointer. The base call comes
  // first, so `calls` is recorded for every code.
  void OnAppEventData(int code, int value, void* data) override {
    RecordingSink::OnAppEventData(code, value, data);
    if (code == 9 && data != nullptr) leave = *static_cast<ConfLeaveInfo*>(data);
    if (code == 11 && data != nullptr) {
      const auto* p = static_cast<KeyValuePair*>(data);
      pairs.push_back(W(p->key) + "=" + W(p->value));
    }
  }
  // Holds the last leave record, because each event 9 overwrites it, while `pairs` grows by one
  // entry per event 11 until the test clears it.
  ConfLeaveInfo leave;
  std::vector<std::string> pairs;
};

// The application object with the sign-in check and the share events chosen by the test.
class EventApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Replaces the real sign-in check with `signedIn`, which starts at 0. A test therefore runs
  // signed out until it sets 1, and can meet the refusal first and the success afterwards with the
  // same object.
  int IsOrvaWebServiceLogin() override { return signedIn; }
  // The kind is noted before the base class handles it, so the normal handling still runs. The two
  // consent overrides below differ: they record the answer and do not call the base.
  void OnAppShareStatusChanged(int kind) override {
    shares.push_back(kind);
    TestApp::OnAppShareStatusChanged(kind);
  }
  void OnUserAgreeGDPR() override { gdpr.push_back("agree"); }
  void OnUserDisagreeGDPR() override { gdpr.push_back("disagree"); }
  int signedIn = 0;
  std::vector<int> shares;
  std::vector<std::string> gdpr;
};

// Flattens the module's recorded calls to one text each, the operation and, after a space, its
// arguments: "SetInMeeting 1", but plain "NotifyMeetingStarted" when there are none. Reading does
// not empty the script, so callers use ClearCalls() before the step they want to see alone.
std::vector<std::string> Calls(outside::websvc::WebService* ws) {
  std::vector<std::string> out;
  for (const auto& c : ws->script().Calls()) out.push_back(c.op + (c.args.empty() ? "" : " " + c.args));
  return out;
}

// User-interface events and manager calls land in one list, so their relative order is checked.
// The module's calls are compared as a separate list, so the order between the two lists is not
// covered. The test then repeats the state change in forced mode and without a sink.
TEST_F(PTAppTest, CallStatusChangeRunsItsStepsInOrder) {
  EventApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RecordSink sink;
  sink.out = &ConfEventsA().detail;  // one ordered list with the doubles' calls
  app.SetPTAppSink(&sink);
  app.is_started_with_room_system_ = 1;
  app.call_room_seq_ = 5;
  // The order of the rows matters. Nothing in the loop pauses the update between rows, so state 2
  // expects no pause because state 1 has just made one, and state 0 then lifts it. Moving or
  // removing a row changes what its neighbours should expect.
  const struct {
    int32_t state;
    std::vector<std::string> detail;
    std::vector<std::string> service;
  } cases[] = {
      {1,
       {"OnAppEvent(22,1)", "CTQNAutoUpdataMgr::SetPausedForMeeting 1",
        "CTQNAutoUpdataMgr::PauseUpgrade 1", "CTQNConfInstanceMgr::OnExternalConfStateUpdated 0"},
       {"NotifyMeetingStarted", "SetInMeeting 1"}},
      // Paused already: no second pause.
      {2, {"OnAppEvent(22,2)", "CTQNConfInstanceMgr::OnExternalConfStateUpdated 0"},
       {"NotifyMeetingStarted", "SetInMeeting 1"}},
      {0,
       {"OnAppEvent(22,0)", "CTQNAutoUpdataMgr::SetPausedForMeeting 0",
        "CTQNAutoUpdataMgr::PauseUpgrade 0", "CTQNAutoUpdataMgr::SetInstallAfterMeeting 0",
        "CTQNConfInstanceMgr::OnExternalConfStateUpdated 0"},
       {"NotifyMeetingEnded", "SetInMeeting 0"}},
  };
  for (const auto& c : cases) {
    ConfEventsA().detail.clear();
    ws_->script().ClearCalls();
    factory_.log.clear();
    ConfEventsA().updateCheckState = c.state == 0 ? 2 : 1;
    ConfEventsA().updateInstallAfterMeeting = 1;
    ConfEventsA().updateHasUpgradeModule = 1;
    // These fields are filled again for each row so that a change, or its absence, shows. From 1,
    // m_busyForUpdate drops to 0 for the states 1 and 2 and stays for 0; from 3, the real-name
    // value is cleared for state 2 alone, together with its address.
    app.m_busyForUpdate = 1;
    app.m_realNameAuthInfo.value = 3;
    app.m_realNameAuthInfo.signUpURL = L"https://s.example.invalid";
    EXPECT_EQ(app.NotifyCallStatusChange(c.state), 0);
    EXPECT_EQ(ConfEventsA().detail, c.detail) << c.state;
    EXPECT_EQ(Calls(ws_.get()), c.service) << c.state;
    // Connecting (1) already counts as being in a meeting for the policy provider, just as 2 does;
    // 0 takes the mark away. The provider is reached through a global accessor, not through the
    // application object.
    EXPECT_EQ(qpref::GetPolicyProvider()->IsInMeeting(), c.state != 0) << c.state;
    EXPECT_EQ(app.m_busyForUpdate, c.state == 0 ? 1 : 0) << c.state;
    EXPECT_EQ(app.m_realNameAuthInfo.value, c.state == 2 ? 0 : 3) << c.state;
    EXPECT_EQ(app.m_realNameAuthInfo.signUpURL.IsEmpty(), c.state == 2) << c.state;
    // The SIP call service hears every state last.
    ASSERT_FALSE(factory_.log.empty());
    EXPECT_EQ(factory_.log.back(), "CSipCallServiceMgr::NotifyConfStateChanged") << c.state;
    if (c.state == 0) ConfEventsA().updatePausedForMeeting = 1;  // for no case below
  }
  // In the update manager's forced mode a meeting neither tells the module nor pauses (the
  // meeting's end above ended the room-system call: ask for one again).
  app.is_started_with_room_system_ = 1;
  app.call_room_seq_ = 5;
  ConfEventsA().detail.clear();
  ws_->script().ClearCalls();
  ConfEventsA().updateForcedMode = 1;
  // The loop left the paused mark at 1. It has to go back to 0 here, or the lack of a pause could
  // come from an update that is already paused instead of from the forced mode.
  ConfEventsA().updatePausedForMeeting = 0;
  app.NotifyCallStatusChange(1);
  EXPECT_EQ(Calls(ws_.get()), std::vector<std::string>{"SetInMeeting 1"});
  EXPECT_EQ(ConfEventsA().detail, (std::vector<std::string>{
                            "OnAppEvent(22,1)", "CTQNConfInstanceMgr::OnExternalConfStateUpdated 0"}));
  // Without a user-interface sink only the first two steps run.
  app.SetPTAppSink(nullptr);
  ConfEventsA().detail.clear();
  ws_->script().ClearCalls();
  app.m_realNameAuthInfo.value = 3;
  app.NotifyCallStatusChange(2);
  // The steps that run ahead of the sink check are the clearing of the real-name data and the
  // policy provider's in-meeting mark. Both lists were emptied before the two calls, so the empty
  // lists at the end cover the change to 2 as well as the one to 0.
  EXPECT_EQ(app.m_realNameAuthInfo.value, 0);
  EXPECT_TRUE(qpref::GetPolicyProvider()->IsInMeeting());
  app.NotifyCallStatusChange(0);
  EXPECT_FALSE(qpref::GetPolicyProvider()->IsInMeeting());
  EXPECT_TRUE(ConfEventsA().detail.empty());
  EXPECT_TRUE(Calls(ws_.get()).empty());
  app.m_KVWebService = nullptr;
}

// What the meeting process heard of the room-system call: the feedback documents and the
// call results, in order.
std::vector<std::string> RoomSystemMessages() {
  // A prefix test (`rfind(..., 0) == 0`) picks the two messages, and the space at the end of each
  // prefix keeps a longer method name from matching. The cut is at the first space, so
  // "CTQNConfInstanceMgr::SendRoomCallResult 0|1|2" becomes "0|1|2", and a document that contains
  // spaces itself stays whole.
  std::vector<std::string> out;
  for (const std::string& d : ConfEventsA().detail) {
    if (d.rfind("CTQNConfInstanceMgr::SendInvitationFeedbackMessage ", 0) == 0 ||
        d.rfind("CTQNConfInstanceMgr::SendRoomCallResult ", 0) == 0) {
      out.push_back(d.substr(d.find(' ') + 1));
    }
  }
  return out;
}

// Two inputs are set for each step: the state passed to NotifyCallStatusChange, which picks the
// step, and the join state the manager's double answers, which decides whether there is a meeting
// to send a message to. They must be kept in line by hand, as changing one does not change the
// other.
TEST_F(PTAppTest, CallStateDrivesTheRoomSystemCall) {
  EventApp app(&factory_);
  RecordSink sink;
  app.SetPTAppSink(&sink);
  auto* meetings = static_cast<RecordingMeetingMgr*>(app.m_meetingMgr);
  ASSERT_NE(meetings, nullptr);
  // Asks for a room-system call by setting the flag and the device, but leaves the sequence number
  // alone. Steps that check the number set it themselves or expect the one the meeting manager
  // gave.
  auto ask = [&app] {
    app.is_started_with_room_system_ = 1;
    app.call_room_dev_.name = L"Board";
    app.call_room_dev_.ip = L"10.0.0.9";
    app.call_room_dev_.e164num = L"+4930";
  };
  ask();
  // Connecting: the device is not called yet.
  ConfEventsA().confJoinStates[0] = 1;
  app.NotifyCallStatusChange(1);
  EXPECT_TRUE(RoomSystemMessages().empty());
  EXPECT_EQ(W(app.call_room_dev_.ip), "10.0.0.9");
  // In the meeting: the meeting manager calls the device; its sequence number is kept and the
  // meeting hears which device was invited.
  ConfEventsA().confJoinStates[0] = 2;
  // The sequence number the recording manager will answer for the call-out. A number other than 0,
  // here 7, means the call was placed and is kept in call_room_seq_; 0 further down stands for a
  // call that could not be placed.
  meetings->callRoomSeq = 7;
  factory_.log.clear();
  app.NotifyCallStatusChange(2);
  EXPECT_EQ(app.call_room_seq_, 7);
  EXPECT_EQ(RoomSystemMessages(),
            std::vector<std::string>{
                "<Invitation><RoomSystemArr><RoomSystem name=\"Board\" ip=\"10.0.0.9\" "
                "e164Num=\"+4930\" type=\"1\" /></RoomSystemArr></Invitation>"});
  EXPECT_NE(std::find(factory_.log.begin(), factory_.log.end(),
                      "CQMPTMeetingMgr::CallRoomDevice(10.0.0.9|+4930)"),
            factory_.log.end());
  // The request stays open after a successful call-out. This is why the next change to state 2
  // calls the device again without a new ask(), and so reaches the failing path.
  EXPECT_EQ(app.is_started_with_room_system_, 1);
  // A call-out that cannot be placed reports the result 0 and ends the call.
  ConfEventsA().detail.clear();
  meetings->callRoomSeq = 0;
  app.NotifyCallStatusChange(2);
  // The result comes first and is 0; the last three fields are the device's number, address and
  // name as ask() set them. The message still has these values although the device is empty
  // afterwards, so it has to be built before the device is cleared.
  EXPECT_EQ(RoomSystemMessages(), std::vector<std::string>{"0|1|2|+4930|10.0.0.9|Board"});
  EXPECT_FALSE(app.call_room_dev_.HasAddress());
  EXPECT_EQ(app.is_started_with_room_system_, 0);
  // A meeting that ends while a call was asked for ends the call too; a connecting meeting
  // never does. Without a meeting in progress the meeting process hears nothing.
  ask();
  // A number set by hand, so that keeping it and resetting it look different: it is still 3 after
  // the connecting state and 0 after the end of the meeting.
  app.call_room_seq_ = 3;
  ConfEventsA().confJoinStates[0] = 1;
  app.NotifyCallStatusChange(1);
  EXPECT_EQ(app.call_room_seq_, 3);
  ConfEventsA().detail.clear();
  ConfEventsA().confJoinStates[0] = 0;
  app.NotifyCallStatusChange(0);
  EXPECT_TRUE(RoomSystemMessages().empty());
  EXPECT_EQ(app.call_room_seq_, 0);
  EXPECT_FALSE(app.call_room_dev_.HasAddress());
  // No call asked for: neither step, whatever the state.
  ConfEventsA().detail.clear();
  // The flag is 0 since the last call was ended, so even state 2, which would call the device,
  // runs no room-system step. The join state follows the passed state, so a message would have a
  // meeting to go to.
  for (int32_t state : {2, 1, 0}) {
    ConfEventsA().confJoinStates[0] = state;
    app.NotifyCallStatusChange(state);
  }
  EXPECT_TRUE(RoomSystemMessages().empty());
  // Without a user-interface sink the call-state change stops before the room-system steps.
  app.SetPTAppSink(nullptr);
  ask();
  app.call_room_seq_ = 3;
  app.NotifyCallStatusChange(0);
  EXPECT_EQ(app.call_room_seq_, 3);
  // The feedback without a device sends nothing; outside a meeting it answers the status.
  app.call_room_dev_ = RoomSystemCallInfo();
  EXPECT_EQ(app.SendRoomSystemSentInviteFeedback(), 0);
  ask();
  ConfEventsA().confJoinStates[0] = 1;
  ConfEventsA().detail.clear();
  // With join state 1 there is a device but no meeting to tell, and the answer is that status, 1.
  // The 0 a few lines above comes from the empty device instead.
  EXPECT_EQ(app.SendRoomSystemSentInviteFeedback(), 1);
  EXPECT_TRUE(RoomSystemMessages().empty());
  ConfEventsA().confJoinStates[0] = 0;
}

// The page address is put together from three sources: the module gives the page, the host library
// the tracking code, and two earlier key-value messages the leave codes. All three must be in
// place before the leave message arrives, since the address is built while that message is
// handled.
TEST_F(PTAppTest, ConfirmLeaveGivesThePostMeetingPageWithItsTrackingQuery) {
  EventApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RecordSink sink;
  app.SetPTAppSink(&sink);
  // The code a web join left with the host library.
  Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW(L"trk 1&x"));
  // A scripted answer of kind `value` makes the module return this page. A default-constructed
  // rule, used further down, makes it return no page.
  outside::websvc::Script::rule r;
  r.how = outside::websvc::Script::answer::value;
  r.text = "https://w.example.invalid/post";
  ws_->script().On("PostMeetingURL", r);
  // The first code comes back as `meeting_result` and the second as `jmf_code`. They differ (12
  // and 34), so a mix-up of the two would show in the parsed address.
  app.OnUpdateKeyValueInfo(Jvt::CStringW(L"com.orva.conf.leavereason.sdkcode"), Jvt::CStringW(L"12"));
  app.OnUpdateKeyValueInfo(Jvt::CStringW(L"com.orva.conf.leavereason.jmfcode"), Jvt::CStringW(L"34"));
  EXPECT_TRUE(sink.pairs.empty());  // the leave codes stay here
  app.m_extCount = 5;
  app.m_extText = L"https://u.example.invalid";
  app.m_extMode = 2;
  app.IPCMessage_ConfirmConfLeave(Jvt::CStringW(L"bye"), 1, 7, 42);
  EXPECT_EQ(W(sink.leave.reason), "bye");
  EXPECT_EQ(sink.leave.leave, 1);
  EXPECT_EQ(sink.leave.errorCode, 7);
  const std::string url = W(sink.leave.postMeetingURL);
  // The address is taken apart by Python's URL parser, so the escaping is checked by other code
  // than the code that made it. The tracking code "trk 1&x" holds a space and an ampersand; an
  // unescaped ampersand would cut `track_id` down to "trk 1". The address stands in single quotes
  // on the command line, so it must not contain one.
  const std::string parsed = tqn::test::sh_out(
      "/usr/bin/python3 -c 'import sys, urllib.parse as u; p = u.urlparse(sys.argv[1]); "
      "q = u.parse_qs(p.query); print(p.scheme, p.netloc, p.path, q[\"track_id\"][0], "
      "q[\"meeting_result\"][0], q[\"jmf_code\"][0], sorted(q))' '" + url + "'");
  EXPECT_EQ(parsed, "https w.example.invalid /post trk 1&x 12 34 "
                    "['jmf_code', 'meeting_result', 'track_id']\n") << url;
  // Leaving also uses up the free offer: count, text and mode go back to 0 or empty once the
  // record has gone to the sink.
  EXPECT_EQ(app.m_extCount, 0);
  EXPECT_TRUE(app.m_extText.IsEmpty());
  EXPECT_EQ(app.m_extMode, 0);
  EXPECT_EQ(sink.calls.back(), "OnAppEventData(9,0,p)");
  // No page from the service: no suffix either.
  ws_->script().On("PostMeetingURL", outside::websvc::Script::rule());
  app.IPCMessage_ConfirmConfLeave(Jvt::CStringW(L"bye"), 0, 0, 42);
  EXPECT_TRUE(sink.leave.postMeetingURL.IsEmpty());
  // Without a sink only the billed type is reset.
  app.SetPTAppSink(nullptr);
  app.m_extCount = 5;
  app.m_extText = L"t";
  app.m_extMode = 2;
  app.IPCMessage_ConfirmConfLeave(Jvt::CStringW(), 0, 0, 0);
  EXPECT_EQ(app.m_extCount, 5);
  EXPECT_EQ(W(app.m_extText), "t");
  EXPECT_EQ(app.m_extMode, 0);
  // The tracking code lives in the host library and outlasts the application object, so it is
  // emptied here to keep it out of tests that run later in the same process.
  Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW());
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, KeyValueMessagesByKey) {
  EventApp app(&factory_);
  RecordSink sink;
  app.SetPTAppSink(&sink);
  // Clears the pairs before each message, so the result belongs to that message alone. An empty
  // result means the application handled the key itself; a "key=value" entry means the message
  // reached the user interface.
  auto kv = [&](const wchar_t* k, const wchar_t* v) {
    sink.pairs.clear();
    app.OnUpdateKeyValueInfo(Jvt::CStringW(k), Jvt::CStringW(v));
    return sink.pairs;
  };
  const std::vector<std::string> none;
  // A session that expired marks the sign-in for renewal.
  app.m_reloginFlag = 1;
  EXPECT_EQ(kv(L"com.orva.ipc.conf.event", L"com.orva.ipc.conf.event.other"), none);
  // The event's value has to match as well as its key: "…event.other" leaves the time at 0, while
  // "…event.sessionexpired" sets it. The sign-in flag that was 1 before stays 1.
  EXPECT_EQ(app.m_reloginTime, 0);
  EXPECT_EQ(kv(L"com.orva.ipc.conf.event", L"com.orva.ipc.conf.event.sessionexpired"), none);
  EXPECT_NE(app.m_reloginTime, 0);
  EXPECT_EQ(app.m_reloginFlag, 1);
  // The idle minutes: a number is stored, anything else not.
  EXPECT_EQ(kv(L"messenger.idle.inminutes", L"15"), none);
  Jvt::CStringW stored;
  ASSERT_TRUE(Jvt::QueryUserPolicySetting(155, &stored));
  EXPECT_EQ(W(stored), "15");
  EXPECT_EQ(kv(L"messenger.idle.inminutes", L"x"), none);
  // A text that merely starts with a number is refused too. A conversion that stops at the first
  // wrong character would store 16 here; the setting read back below is still 15.
  EXPECT_EQ(kv(L"messenger.idle.inminutes", L"16x"), none);
  ASSERT_TRUE(Jvt::QueryUserPolicySetting(155, &stored));
  EXPECT_EQ(W(stored), "15");
  // The free offer: stored and forwarded; the leave-complete resets it for a number only.
  EXPECT_EQ(kv(L"com.orva.conf.free_gift_time", L"30"),
            std::vector<std::string>{"com.orva.conf.free_gift_time=30"});
  EXPECT_EQ(kv(L"com.orva.conf.free_upgrade_url", L"https://u.example.invalid"),
            std::vector<std::string>{"com.orva.conf.free_upgrade_url=https://u.example.invalid"});
  EXPECT_EQ(kv(L"com.orva.conf.free_billed_type", L"2"),
            std::vector<std::string>{"com.orva.conf.free_billed_type=2"});
  // The three messages above each filled one field, and each was also passed on to the user
  // interface, so the offer is kept and shown at once.
  EXPECT_EQ(app.m_extCount, 30);
  EXPECT_EQ(W(app.m_extText), "https://u.example.invalid");
  EXPECT_EQ(app.m_extMode, 2);
  EXPECT_EQ(kv(L"com.orva.conf.leave.complete", L"not a number"), none);
  EXPECT_EQ(app.m_extCount, 30);
  // 9876543210 is above 4294967295, the largest unsigned 32-bit value, so the check for a number
  // must accept a 64-bit meeting number. With a narrower conversion the offer would not be reset.
  EXPECT_EQ(kv(L"com.orva.conf.leave.complete", L"9876543210"), none);
  EXPECT_EQ(app.m_extCount, 0);
  EXPECT_TRUE(app.m_extText.IsEmpty());
  EXPECT_EQ(app.m_extMode, 0);
  // The privacy consent given in the meeting: "0" disagrees, anything else agrees.
  EXPECT_EQ(kv(L"com.orva.conf.gdpr.agree.status", L"0"), none);
  EXPECT_EQ(kv(L"com.orva.conf.gdpr.agree.status", L"1"), none);
  EXPECT_EQ(app.gdpr, (std::vector<std::string>{"disagree", "agree"}));
  // Unknown keys, and keys differing in letter case, reach the user interface.
  EXPECT_EQ(kv(L"some.key", L"v"), std::vector<std::string>{"some.key=v"});
  // Keys are compared with their letter case. This one is handled like an unknown key and
  // forwarded, so its value 20 is not treated as idle minutes.
  EXPECT_EQ(kv(L"Messenger.Idle.InMinutes", L"20"),
            std::vector<std::string>{"Messenger.Idle.InMinutes=20"});
  EXPECT_EQ(kv(L"COM.ORVA.CONF.LEAVEREASON.SDKCODE", L"1"),
            std::vector<std::string>{"COM.ORVA.CONF.LEAVEREASON.SDKCODE=1"});
  // The upper-case leave-reason key above carried the value 1, and the field still reads "0": a
  // key that differs in letter case does not reach the stored codes.
  EXPECT_EQ(W(app.m_counterText1), "0");
  EXPECT_EQ(sink.calls.back(), "OnAppEventData(11,0,p)");
}

TEST_F(PTAppTest, StartLoginStoresTheMeetingButNotTheWebinarToken) {
  EventApp app(&factory_);
  RecordSink sink;
  app.SetPTAppSink(&sink);
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  const wchar_t* section = L"OrvaChat";
  // Puts an old number in place first. A meeting number of 0 does not overwrite it, so "111" is
  // still there after the first call, and the call with 222 at the end replaces it.
  props->SetStringValue(L"com.orva.client.loginAction.meetNO", L"111", section, 0);
  auto read = [&](const wchar_t* key) {
    Jvt::CStringW v;
    props->GetStringValue(key, &v, section);
    return W(v);
  };
  app.IPCMessage_NotifyStartLogin(2, Jvt::CStringW(L"mid"), Jvt::CStringW(L"pw"),
                                  Jvt::CStringW(L"pk"), Jvt::CStringW(L"webinar-token"), 0);
  EXPECT_EQ(read(L"com.orva.client.loginAction"), "start");
  EXPECT_EQ(read(L"com.orva.client.loginAction.meetID"), "mid");
  EXPECT_EQ(read(L"com.orva.client.loginAction.meetNO"), "111");  // untouched for 0
  EXPECT_EQ(read(L"com.orva.client.loginAction.meetPsw"), "pw");
  EXPECT_EQ(read(L"com.orva.client.loginAction.meetPanelistKey"), "pk");
  // Searches every value of the section instead of one expected key, so the token would be found
  // under whatever name it had been stored. A failure prints the key that holds it.
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> all;
  props->GetSectionValues(section, &all);
  for (const auto& [k, v] : all) EXPECT_EQ(W(v).find("webinar-token"), std::string::npos) << W(k);
  EXPECT_EQ(sink.calls.back(), "OnAppEventData(12,0,null)");
  app.IPCMessage_NotifyStartLogin(2, Jvt::CStringW(L"mid"), Jvt::CStringW(), Jvt::CStringW(),
                                  Jvt::CStringW(), 222);
  EXPECT_EQ(read(L"com.orva.client.loginAction.meetNO"), "222");
}

// A page gets the sign-in suffix when its scheme is https and its host is either the module's web
// domain or orva.invalid with its subdomains. Any other address answers 0 and is not opened at
// all, not even without the suffix.
TEST_F(PTAppTest, OpenUrlWithAuthOnlyForTheServicesHttpsHosts) {
  EventApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ws_->SetWebDomain(Jvt::CStringW(L"https://w.example.invalid"));
  tqn::test::recording_opener opener;
  const struct {
    const wchar_t* url;
    bool opened;
  } cases[] = {
      {L"https://w.example.invalid/a?b=1", true},
      {L"https://sub.orva.invalid/page?x=1", true},
      {L"https://orva.invalid/page?x=1", true},
      {L"HTTPS://W.Example.Invalid:443/a?b=1", true},
      {L"http://w.example.invalid/a?b=1", false},
      {L"http://sub.orva.invalid/page?x=1", false},
      {L"https://other.example.invalid/a?b=1", false},
      {L"https://notorva.invalid/a?b=1", false},
      {L"https://sub.orva.invalid.evil.test/a?b=1", false},
      {L"https://w.example.invalid@evil.test/a?b=1", false},
      {L"file:///etc/passwd", false},
      {L"", false},
  };
  size_t opened = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(app.OnOpenUrlWithAuth(Jvt::CStringW(c.url)), c.opened ? 1 : 0) << W(Jvt::CStringW(c.url));
    const auto args = opener.arguments();
    // The opener keeps all addresses so far, so its size is compared with a running count and the
    // newest one is the last. The prefix check can expect "&" because each accepted address in the
    // table already has a query; it also shows that the address keeps its spelling, capitals
    // included.
    if (c.opened) {
      ++opened;
      ASSERT_EQ(args.size(), opened);
      // The address with the sign-in suffix.
      EXPECT_EQ(args.back().rfind(W(Jvt::CStringW(c.url)) + "&", 0), 0u) << args.back();
      EXPECT_NE(args.back().find("&from=client"), std::string::npos);
    }
    EXPECT_EQ(args.size(), opened) << W(Jvt::CStringW(c.url));
  }
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, UpgradeAccountAndConfEndOpenTheirPages) {
  EventApp app(&factory_);
  app.m_KVWebService = ws_.get();
  ws_->SetWebDomain(Jvt::CStringW(L"https://w.example.invalid"));
  tqn::test::recording_opener opener;
  app.m_extText = L"https://up.example.invalid/x";
  // "upgrade_url" opens the address stored in m_extText unchanged. "profile_setting" and any other
  // text open a page below the module's web domain with a query added, the billing page serving as
  // the fallback.
  app.IPCMessage_UpgradeAccount(Jvt::CStringW(L"upgrade_url"));
  app.IPCMessage_UpgradeAccount(Jvt::CStringW(L"profile_setting"));
  app.IPCMessage_UpgradeAccount(Jvt::CStringW(L"anything"));
  auto args = opener.arguments();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "https://up.example.invalid/x");
  EXPECT_EQ(args[1].rfind("https://w.example.invalid/profile/setting?", 0), 0u) << args[1];
  EXPECT_EQ(args[2].rfind("https://w.example.invalid/billing/plan?", 0), 0u) << args[2];
  // The end of a meeting opens its feedback page, and only a web address.
  app.is_started_with_room_system_ = 1;
  // With a room-system call asked for, the list checked at the end also shows that OnConfEnd sends
  // the meeting process no room message of its own.
  app.call_room_dev_.ip = L"10.0.0.9";
  ConfEventsA().detail.clear();
  app.OnConfEnd(Jvt::CStringW(L"mid"), 42, Jvt::CStringW(L"https://w.example.invalid/fb"));
  app.OnConfEnd(Jvt::CStringW(L"mid"), 42, Jvt::CStringW(L"file:///etc/passwd"));
  app.OnConfEnd(Jvt::CStringW(L"mid"), 42, Jvt::CStringW());
  args = opener.arguments();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[3], "https://w.example.invalid/fb");
  // Each of the three calls passes on the state update, whatever became of its page: the file
  // address and the empty one open nothing but are still counted here.
  EXPECT_EQ(ConfEventsA().detail, std::vector<std::string>(
                            3, "CTQNConfInstanceMgr::OnExternalConfStateUpdated 0"));
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, ShareStateEvents) {
  EventApp app(&factory_);
  // While a direct share runs, a status change from the meeting is not reported. Once
  // direct_sharing_state_ is 0, status 1 is reported as kind 1 and status 3 as kind 2.
  app.direct_sharing_state_ = 1;
  app.OnMeetingShareStatusChanged(1);
  EXPECT_TRUE(app.shares.empty());
  app.direct_sharing_state_ = 0;
  app.OnMeetingShareStatusChanged(1);
  app.OnMeetingShareStatusChanged(3);
  EXPECT_EQ(app.shares, (std::vector<int>{1, 2}));
  app.shares.clear();
  // Four calls give two events, because a start during a running local share and a stop without
  // one report nothing. NotifyLocalShareStatus further down stores the state and raises no event
  // at all.
  app.onLocalShareStart();
  app.onLocalShareStart();
  app.onLocalShareStop();
  app.onLocalShareStop();
  EXPECT_EQ(app.shares, (std::vector<int>{1, 2}));
  app.shares.clear();
  app.NotifyLocalShareStatus(1);
  EXPECT_EQ(app.m_localShareActive, 1);
  EXPECT_TRUE(app.shares.empty());
  // The answer is 1 as soon as one of the three sources shares, otherwise 2. The meeting counts
  // with the value 1 alone: the row {0, 0, 2, 2} has a meeting value other than 0 and still
  // answers 2.
  const struct {
    int local, direct, meeting, status;
  } cases[] = {{0, 0, 0, 2}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 2, 2}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    app.m_localShareActive = c.local;
    app.direct_sharing_state_ = c.direct;
    ConfEventsA().confSharing = c.meeting;
    EXPECT_EQ(app.QueryAppShareStatus(), c.status) << c.local << c.direct << c.meeting;
  }
}

TEST_F(PTAppTest, SmallEventsReachTheUserInterface) {
  EventApp app(&factory_);
  RecordSink sink;
  app.SetPTAppSink(&sink);
  int32_t out = 0;
  app.SignalConfEvents(&out);
  EXPECT_EQ(out, 1);
  app.OnStartRequestEnded(1);
  app.SignalConfEvent5();
  app.OnJoinRequestEnded(0);
  app.OnConfParticipantsChanged(Jvt::CStringW(L"m"), 1, Jvt::CStringW(L"u"), Jvt::CStringW(L"d"));
  app.HandleIPCMessage_ListBuddy(Jvt::CStringW(L"m"), 1, 77, 0);
  app.OnConfStartSetting(3);
  app.OnPromptProxyAuth(1, Jvt::CStringW(L"proxy.example.invalid"), 3128, Jvt::CStringW(L"d"));
  // The two reports together give a single OnAppEvent(33,9) in the list below, so the first
  // argument decides whether the second one is passed on to the user interface.
  app.ReportConfAction(4, 9);
  app.ReportConfAction(3, 9);
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"OnAppEventData(4,0,null)", "OnAppEventData(5,0,null)",
                                      "OnAppEventData(6,0,null)", "OnAppEventData(5,0,null)",
                                      "OnAppEventData(6,0,null)", "OnAppEvent(23,0)",
                                      "OnAppEventData(0,77,p)", "OnAppEvent(18,3)",
                                      "OnPromptProxyAuth(proxy.example.invalid,3128,d)",
                                      "OnAppEvent(33,9)"}));
  app.m_webNotifyClientNeedForceUpdate = 1;
  EXPECT_EQ(app.IsForceUpdateRequiredByWeb(), 1);
  // Pending means the value 1 exactly, not any value other than 0: state 2 below answers 0.
  app.m_roomDeviceCallState = 1;
  EXPECT_EQ(app.IsRoomDeviceCallPending(), 1);
  app.m_roomDeviceCallState = 2;
  EXPECT_EQ(app.IsRoomDeviceCallPending(), 0);
}

TEST_F(PTAppTest, RequestsOfTheConferenceManagerReachTheirManagers) {
  EventApp app(&factory_);
  RecordSink sink;
  app.SetPTAppSink(&sink);
  RoomSystemCallInfo device;
  device.name = L"Room A";
  device.ip = L"10.0.0.9";
  app.IPCMessage_OpenInviteRoomSystemCalloutTab(Jvt::CStringW(L"m"), 5, 9, device);
  EXPECT_EQ(sink.calls.back(), "OnAppEventRecord(23,0,p)");
  factory_.log.clear();
  InviteBuddyInfo invitation;
  int32_t error = 0;
  app.ForwardToNotificationMgr(invitation, &error);
  app.LaunchInstallerForJoin({Jvt::CStringW(L"a@x.test")}, Jvt::CStringW(), Jvt::CStringW(), 0, 0);
  EXPECT_EQ(factory_.log, (std::vector<std::string>{"COrvaNotificationMgr::SendInvitation",
                                                    "COrvaForceUpdateHelper::LaunchInstaller4PTJoin"}));
  // No saved account: nothing to report.
  Jvt::CStringW user(L"kept");
  // The outputs start with values the call would have to replace. Without a saved account it
  // returns 0 and the text still reads "kept", so a caller must look at the result before using
  // the outputs.
  int32_t type = -1;
  EXPECT_EQ(app.GetActiveAccountInfo(&user, nullptr, nullptr, &type), 0);
  EXPECT_EQ(W(user), "kept");
}

TEST_F(PTAppTest, P2PStatusForTheMeetingProcess) {
  EventApp app(&factory_);
  int32_t state = 0;
  Jvt::CStringW t1(L"a"), t2(L"b"), t3(L"c");
  int16_t port = 1;
  // The start values show what the call writes. The state is set to 5 even though the result is 0,
  // while the three texts keep "a", "b" and "c".
  EXPECT_EQ(app.GetP2PStatus(&state, &t1, &t2, &t3, &port), 0);
  EXPECT_EQ(state, 5);
  EXPECT_EQ(W(t1), "a");  // no address data: nothing copied
  // One address is enough for all three texts to be written: the third has none and turns empty
  // instead of keeping "c". The result is still 0, so the state stays 5 and the port keeps its 1;
  // both are taken from the manager once the result is 1.
  ConfEventsA().p2pAddresses[0] = L"198.51.100.1";
  ConfEventsA().p2pAddresses[1] = L"10.0.0.1";
  EXPECT_EQ(app.GetP2PStatus(&state, &t1, &t2, &t3, &port), 0);
  EXPECT_EQ(state, 5);
  EXPECT_EQ(W(t1), "198.51.100.1");
  EXPECT_EQ(W(t2), "10.0.0.1");
  EXPECT_TRUE(t3.IsEmpty());
  EXPECT_EQ(port, 1);
  ConfEventsA().p2pResult = 1;
  ConfEventsA().p2pState = 2;
  ConfEventsA().p2pPort = 3478;
  EXPECT_EQ(app.GetP2PStatus(&state, &t1, &t2, &t3, &port), 1);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(port, 3478);
}

// Sink places 20 and 56 hand a join to the forced-update helper (the password by length in
// the helper's record); 35 asks the module's meeting check with the arguments swapped, only for
// a signed-in client that need not update; 61 fills the user id into the presence request.
TEST_F(PTAppTest, ForcedUpdateMeetingCheckAndPresenceForTheManager) {
  EventApp app(&factory_);
  KVPTAppDoubleAnswers& a = KVPTAppDoubleAnswersForTesting();
  EXPECT_EQ(app.OnJoinFailForForceUpdate(123456789, Jvt::CStringW(L"secret"), 2), 0);
  a.forceUpdateTakesJoin = true;
  EXPECT_EQ(app.AddForceUpdateJoinAction(7, Jvt::CStringW(L"orvajoin://j?cn=1"), 3), 1);
  // The helper is asked even when it does not take the join, as in the first call, which returned
  // 0. The record holds text lengths: "secret" is 6 long and the address 17. The first call's last
  // argument 2 arrives as it is, while the second call's 3 is recorded as 1.
  EXPECT_EQ(a.detail, (std::vector<std::string>{
                          "COrvaForceUpdateHelper::LaunchInstaller4JoinMeeting 123456789|<6>|2",
                          "COrvaForceUpdateHelper::LaunchInstaller4JoinMeeting 7|<17>|1"}));

  outside::websvc::Script::rule answer;
  answer.how = outside::websvc::Script::answer::value;
  answer.number = 9;
  ws_->script().On("CheckMeeting16", answer);
  const Jvt::CStringW first(L"a-text"), second(L"b-text");
  EXPECT_EQ(app.ForwardToWebService35(first, second), 0);  // no module
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.ForwardToWebService35(first, second), 0);  // not signed in
  app.signedIn = 1;
  app.m_webNotifyClientNeedForceUpdate = 1;
  EXPECT_EQ(app.ForwardToWebService35(first, second), 0);  // must update first
  app.m_webNotifyClientNeedForceUpdate = 0;
  EXPECT_EQ(app.ForwardToWebService35(first, second), 9);
  // A single entry for four calls: without a module, signed out, or with an update due, the
  // function answers 0 before it reaches the module. The 9 is the module's scripted number,
  // returned unchanged.
  EXPECT_EQ(Calls(ws_.get()), std::vector<std::string>{"CheckMeeting16 b-text|a-text"});

  ws_->script().ClearCalls();
  KV_webservice::PresenceRequestRecord request;
  request.values[0] = 1;
  request.values[3] = 4;
  // A wrong user id is put in first to show that it is replaced by the account manager's, while
  // the four values go out as they were set, 1|0|0|4. Without the module, at the end, the record
  // is left alone and "kept" remains.
  request.userId = L"stale";
  app.FillRequestUserId(&request);
  EXPECT_EQ(W(request.userId), W(app.m_accountMgr->GetUserID()));
  EXPECT_EQ(Calls(ws_.get()),
            std::vector<std::string>{"SendPresenceRequest 1|0|0|4|" + W(request.userId)});
  app.m_KVWebService = nullptr;
  ws_->script().ClearCalls();
  request.userId = L"kept";
  EXPECT_EQ(app.FillRequestUserId(&request), 0);
  EXPECT_EQ(W(request.userId), "kept");
  EXPECT_TRUE(Calls(ws_.get()).empty());
}

// ---- meeting requests and accessors over the running meeting's item ----

class RunningMeetingTest : public PTAppTest {
 protected:
  // Sets up a running meeting as the doubles see it: the item, its number and its id. The three
  // are separate answers and must agree, because the accessors look the meeting up by number in
  // some calls and by id in others. The base set-up runs first.
  void SetUp() override {
    PTAppTest::SetUp();
    item_ = new outside::websvc::MeetingItem();
    item_->SetMeetingID(Jvt::CStringW(L"mid-5"));
    item_->SetMeetingNumber(555);
    ConfEventsA().confActiveItem = item_;
    ConfEventsA().confActiveNumber = 555;
    ConfEventsA().confActiveId = L"mid-5";
  }
  void TearDown() override {
    // The double lets go of the pointer before the item is released, so it never holds a freed
    // item. The base tear-down comes last, mirroring SetUp.
    ConfEventsA().confActiveItem = nullptr;
    item_->Release();
    PTAppTest::TearDown();
  }
  outside::websvc::MeetingItem* item_ = nullptr;
};

TEST_F(RunningMeetingTest, JoinAddressesFallBackToTheModule) {
  EventApp app(&factory_);
  ws_->SetWebDomain(Jvt::CStringW(L"https://w.example.invalid"));
  EXPECT_TRUE(app.GetMeetingJoinURL(555).IsEmpty());  // no module, no item address
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(W(app.GetMeetingJoinURL(555)), "https://w.example.invalid/j/555");
  EXPECT_EQ(W(app.GetMeetingJoinURL(777)), "https://w.example.invalid/j/777");
  // Service text 27 is the item's own join address and wins over the one built from the web
  // domain. Before it was set, 555 got the built address, just like 777, which is not the running
  // meeting.
  item_->SetServiceText(27, Jvt::CStringW(L"https://w.example.invalid/j/555?pwd=x"));
  EXPECT_EQ(W(app.GetMeetingJoinURL(555)), "https://w.example.invalid/j/555?pwd=x");
  EXPECT_EQ(W(app.GetActiveMeetingJoinURL()), "https://w.example.invalid/j/555?pwd=x");
  // With no active number there is no active join address, although the item is still there and
  // still has one.
  ConfEventsA().confActiveNumber = 0;
  EXPECT_TRUE(app.GetActiveMeetingJoinURL().IsEmpty());
  // The item's texts by meeting id (the running one for an empty id).
  Jvt::CStringW out(L"kept");
  item_->SetServiceText(126, Jvt::CStringW(L"t126"));
  EXPECT_EQ(app.GetMeetingText126(Jvt::CStringW(L"mid-5"), &out), 1);
  EXPECT_EQ(W(out), "t126");
  EXPECT_EQ(app.GetMeetingItemJoinURL(Jvt::CStringW(L"mid-5"), &out), 1);
  EXPECT_EQ(W(out), "https://w.example.invalid/j/555?pwd=x");
  item_->SetJoinInfo({Jvt::CStringW(L"https://w.example.invalid/join49")});
  EXPECT_EQ(app.GetMeetingText49(Jvt::CStringW(L"mid-5"), &out), 1);
  EXPECT_EQ(W(out), "https://w.example.invalid/join49");
  // The text is set again so that a failed lookup shows that it leaves the output untouched; after
  // the successful calls it held an address.
  out = L"kept";
  EXPECT_EQ(app.GetMeetingText126(Jvt::CStringW(L"other"), &out), 0);
  EXPECT_EQ(app.GetMeetingText126(Jvt::CStringW(), &out), 0);
  EXPECT_EQ(W(out), "kept");
  app.m_KVWebService = nullptr;
}

// Kind 0 opens the item's calendar address, 1 its service text 51 and 2 its text 53. Another kind,
// an empty or unknown meeting id, or no module gives 0. The opener's list has the three pages in
// order, so the refused calls before it opened nothing.
TEST_F(RunningMeetingTest, MeetingWebPagesByKind) {
  EventApp app(&factory_);
  app.m_KVWebService = ws_.get();
  tqn::test::recording_opener opener;
  item_->SetGoogleCalendarURL(Jvt::CStringW(L"https://p.example.invalid/0"));
  item_->SetServiceText(51, Jvt::CStringW(L"https://p.example.invalid/1"));
  item_->SetServiceText(53, Jvt::CStringW(L"https://p.example.invalid/2"));
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_EQ(app.OpenMeetingWebPage(Jvt::CStringW(L"mid-5"), kind), 1) << kind;
  }
  EXPECT_EQ(app.OpenMeetingWebPage(Jvt::CStringW(L"mid-5"), 3), 0);
  EXPECT_EQ(app.OpenMeetingWebPage(Jvt::CStringW(), 0), 0);
  EXPECT_EQ(app.OpenMeetingWebPage(Jvt::CStringW(L"other"), 0), 0);
  EXPECT_EQ(opener.arguments(),
            (std::vector<std::string>{"https://p.example.invalid/0", "https://p.example.invalid/1",
                                      "https://p.example.invalid/2"}));
  app.m_KVWebService = nullptr;
  EXPECT_EQ(app.OpenMeetingWebPage(Jvt::CStringW(L"mid-5"), 0), 0);
}

TEST_F(RunningMeetingTest, EmailInvitationsJoinTheAddresses) {
  EventApp app(&factory_);
  std::vector<Jvt::CStringW> one{Jvt::CStringW(L"a@x.test")};
  std::vector<Jvt::CStringW> three{Jvt::CStringW(L"a@x.test"), Jvt::CStringW(L"b@x.test"),
                                   Jvt::CStringW(L"c@x.test")};
  Jvt::CStringW joined;
  int32_t error = 0;
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(L"mid-5"), one, &joined, &error), 0);
  EXPECT_EQ(error, 1);  // no module
  app.m_KVWebService = ws_.get();
  // The error is put back to 0 before each of the following attempts. Otherwise the 1 from an
  // earlier failure would satisfy the next check by itself.
  error = 0;
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(L"mid-5"), {}, &joined, &error), 0);
  EXPECT_EQ(error, 1);
  error = 0;
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(), one, &joined, &error), 0);
  EXPECT_EQ(error, 1);
  error = 0;
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(L"mid-5"), one, &joined, &error), 0);
  EXPECT_EQ(error, 3);  // not signed in through the web service
  app.signedIn = 1;
  // The invitation carries the name of the saved account, so an account must be active before the
  // first successful call: "Room 5" is the middle field of what the module receives.
  SaveActiveAccount(100, L"Room 5", L"room5@example.test");  // the inviter's name
  error = 0;
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(L"mid-5"), one, &joined, &error), 1);
  EXPECT_EQ(W(joined), "a@x.test");
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(L"mid-5"), three, &joined, &error), 1);
  EXPECT_EQ(W(joined), "a@x.test;b@x.test;c@x.test");
  EXPECT_EQ(error, 0);
  // Exactly two invitations are expected, so none of the refused attempts above got as far as the
  // module. The addresses go out in one request, joined by ";" with none at the end, and not as
  // one request for each person.
  std::vector<std::string> sent;
  for (const auto& c : ws_->script().Calls()) {
    if (c.op == "InviteByEmail") sent.push_back(c.args);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"mid-5|Room 5|a@x.test",
                                            "mid-5|Room 5|a@x.test;b@x.test;c@x.test"}));
  // Refused by the service: error 1.
  outside::websvc::Script::rule refuse;
  refuse.how = outside::websvc::Script::answer::refused;
  ws_->script().On("InviteByEmail", refuse);
  EXPECT_EQ(app.InviteUserbyEmail(Jvt::CStringW(L"mid-5"), one, &joined, &error), 0);
  EXPECT_EQ(error, 1);
  // The conference manager's form: joined addresses; an empty text fails before the sign-in.
  ws_->script().On("InviteByEmail", outside::websvc::Script::rule());
  app.signedIn = 0;
  error = 0;
  EXPECT_EQ(app.InviteByEmailForConf(Jvt::CStringW(L"mid-5"), Jvt::CStringW(), &error), 0);
  // The test is signed out at this point, and the empty text still gives 1 and not 3, which fixes
  // the order of the two checks. The same call with an address gets past the first check and ends
  // with 3.
  EXPECT_EQ(error, 1);
  EXPECT_EQ(app.InviteByEmailForConf(Jvt::CStringW(L"mid-5"), Jvt::CStringW(L"a@x.test"), &error),
            0);
  EXPECT_EQ(error, 3);
  app.signedIn = 1;
  error = 0;
  EXPECT_EQ(app.InviteByEmailForConf(Jvt::CStringW(L"mid-5"), Jvt::CStringW(L"a@x.test;b@x.test"),
                                     &error),
            1);
  EXPECT_EQ(error, 0);
  app.m_KVWebService = nullptr;
}

TEST_F(RunningMeetingTest, CallInInfoAndMeetingTexts) {
  EventApp app(&factory_);
  Jvt::CStringW number(L"x"), text, second;
  int32_t type = -1;
  uint64_t meetingNumber = 0;
  // Unknown everywhere, no text: 0.
  EXPECT_EQ(app.GetActiveMeetingCallInInfo(&number, &text, &type, &meetingNumber, &second), 0);
  item_->SetServiceText(110, Jvt::CStringW(L"Dial in"));
  item_->SetServiceValue(38, 2);
  // One known text is enough for the result 1. The number still has nothing to offer and is
  // emptied, so the "x" it started with does not survive.
  EXPECT_EQ(app.GetActiveMeetingCallInInfo(&number, &text, &type, &meetingNumber, &second), 1);
  EXPECT_TRUE(number.IsEmpty());
  EXPECT_EQ(W(text), "Dial in");
  EXPECT_EQ(type, 2);
  EXPECT_EQ(meetingNumber, 555u);
  // The manager's numbers first, the item's when the manager has none.
  item_->SetServiceText(39, Jvt::CStringW(L"+1 555 0101"));
  item_->SetServiceText(119, Jvt::CStringW(L"+1 555 0102"));
  // The manager has a second number but no first one. So the first comes from the item's text 39,
  // and the second is the manager's "+44 20 0000" although the item offers text 119.
  ConfEventsA().confCallIn2 = L"+44 20 0000";
  EXPECT_EQ(app.GetActiveMeetingCallInInfo(&number, &text, &type, &meetingNumber, &second), 1);
  EXPECT_EQ(W(number), "+1 555 0101");
  EXPECT_EQ(W(second), "+44 20 0000");
  Jvt::CStringW page;
  item_->SetServiceText(123, Jvt::CStringW(L"https://t.example.invalid"));
  item_->SetServiceText(122, Jvt::CStringW(L"info"));
  EXPECT_EQ(app.GetTeleconferenceURL(&page), 1);
  EXPECT_EQ(W(page), "https://t.example.invalid");
  EXPECT_EQ(app.GetActiveMeetingInfoText(&page), 1);
  EXPECT_EQ(W(page), "info");
  // Without a running item the calls answer 0 and the page text is not touched. The fixture still
  // holds the item itself, so TearDown can release it as usual.
  ConfEventsA().confActiveItem = nullptr;
  page = L"kept";
  EXPECT_EQ(app.GetTeleconferenceURL(&page), 0);
  EXPECT_EQ(app.GetActiveMeetingInfoText(&page), 0);
  EXPECT_EQ(app.GetActiveMeetingCallInInfo(&number, &text, &type, &meetingNumber, &second), 0);
  EXPECT_EQ(W(page), "kept");
}

TEST_F(PTAppTest, MeetingItemsThroughTheModuleForTheManager) {
  EventApp app(&factory_);
  EXPECT_EQ(app.CreateMeetingItem(), nullptr);
  EXPECT_EQ(app.GetMeetingItemValue(), 0);
  EXPECT_EQ(app.ReadMeetingItemFromFile(Jvt::CStringW(L"/nonexistent")), nullptr);
  app.m_KVWebService = ws_.get();
  KV_webservice::IMeetingItem* item = app.CreateMeetingItem();
  ASSERT_NE(item, nullptr);
  item->SetMeetingNumber(31);
  std::string bytes;
  ASSERT_EQ(item->SaveToBytes(&bytes), 1);
  // The item came from CreateMeetingItem and is given back through the application object, so it
  // must not be used after this line. A null item is answered with 0.
  EXPECT_EQ(app.ReleaseMeetingItem(item), 1);
  EXPECT_EQ(app.ReleaseMeetingItem(nullptr), 0);
  EXPECT_EQ(app.ReadMeetingItemFromFile(Jvt::CStringW()), nullptr);
  EXPECT_EQ(app.ReadMeetingItemFromFile(Jvt::CStringW(L"/nonexistent/item")), nullptr);
  outside::websvc::Script::rule r;
  r.how = outside::websvc::Script::answer::value;
  r.number = 7;
  ws_->script().On("GetMeetingItemValue", r);
  EXPECT_EQ(app.GetMeetingItemValue(), 7);
  // A value of 0 is not passed to the module. The list below therefore has the 3 alone, although
  // the setter was called twice.
  app.SetMeetingItemValue(0);
  app.SetMeetingItemValue(3);
  std::vector<std::string> sets;
  for (const auto& c : ws_->script().Calls()) {
    if (c.op == "SetMeetingItemValue") sets.push_back(c.args);
  }
  EXPECT_EQ(sets, std::vector<std::string>{"3"});
  app.m_KVWebService = nullptr;
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

// The meeting list holds one meeting (id, number, option) while `listed` is set.
class ListApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Each lookup makes a new item, and its reference goes to the caller, as nothing here keeps or
  // releases it. A number that is not listed gives null, which PT_StartMeeting answers with 0.
  KV_webservice::IMeetingItem* ListedMeetingItem(uint64_t number) override {
    if (!listed || number != listedNumber) return nullptr;
    auto* item = new outside::websvc::MeetingItem();
    item->SetMeetingID(listedId);
    item->SetMeetingNumber(static_cast<int64_t>(number));
    // PT_StartMeeting adds the option 6 as bits and not as a sum: 3 | 6 is 7, the option the join
    // request shows.
    item->SetMeetingOption(3);
    return item;
  }
  bool listed = true;
  uint64_t listedNumber = 555;
  Jvt::CStringW listedId = L"mid-5";
};

TEST_F(PTAppTest, StartFromTheMeetingList) {
  ListApp app(&factory_);
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  ConfEventsA().confActiveId = L"mid-5";
  ConfEventsA().confActiveNumber = 555;
  ConfEventsA().confJoinDetail = 1;
  // The running meeting: only its window comes to the front.
  ConfEventsA().confJoinStates[0] = 2;
  EXPECT_EQ(app.PT_StartMeeting(555), 1);
  app.listedId = L"";  // no id: the number decides
  EXPECT_EQ(app.PT_StartMeeting(555), 1);
  EXPECT_EQ(ConfEventsA().detail, std::vector<std::string>(
                            2, "CTQNConfInstanceMgr::ActivateConferenceWindow |555|Web Join"));
  // Another meeting runs: the user interface is asked.
  app.listedId = L"mid-6";
  // The number is still the running meeting's 555, but the listed id "mid-6" differs from "mid-5",
  // so the id outweighs the number and this counts as another meeting. The result is 1 although
  // nothing was joined.
  EXPECT_EQ(app.PT_StartMeeting(555), 1);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"OnAppEventData(16,0,p)"});
  EXPECT_TRUE(ConfEventsA().confRequests.empty());
  // No meeting runs: the option gets 6 and the meeting is joined with reason 1.
  ConfEventsA().confJoinStates[0] = 0;
  sink.calls.clear();
  ConfEventsA().confJoinOk = 1;
  EXPECT_EQ(app.PT_StartMeeting(555), 1);
  ASSERT_EQ(ConfEventsA().confRequests.size(), 1u);
  EXPECT_EQ(ConfEventsA().confRequests[0].substr(0, ConfEventsA().confRequests[0].find(" password")),
            "join reason=1 phone=0 auto=0 id=mid-6 number=555 option=7 option2=0");
  EXPECT_EQ(sink.calls, std::vector<std::string>{"OnAppEventData(15,0,null)"});
  // A refusal while preloading is reported.
  ConfEventsA().confJoinOk = 0;
  ConfEventsA().confFailReason = 4;
  sink.calls.clear();
  // The result stays 1 when the join is refused: it says that the meeting was found in the list,
  // not that it started. Event 15 goes out ahead of the attempt, so it is there in both cases, and
  // the refusal adds event 33.
  EXPECT_EQ(app.PT_StartMeeting(555), 1);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnAppEventData(15,0,null)", "OnAppEvent(33,0)"}));
  // Not in the list: 0.
  EXPECT_EQ(app.PT_StartMeeting(556), 0);
  // The schedule confirmation ends the group call and joins only when confirmed.
  ConfEventsA().confRequests.clear();
  ConfEventsA().confJoinOk = 1;
  factory_.log.clear();
  app.PT_StartScheduleConfirm(555, 0);
  EXPECT_TRUE(ConfEventsA().confRequests.empty());
  app.PT_StartScheduleConfirm(555, 1);
  // The log was last cleared before the unconfirmed call and spans both calls, so index 0 means
  // that no other logged call came ahead of stopping the group call.
  EXPECT_EQ(IndexOf(factory_.log, "CTQNConfInstanceMgr::StopGroupVideoCall"), 0u);
  ASSERT_EQ(ConfEventsA().confRequests.size(), 1u);
  EXPECT_EQ(ConfEventsA().confRequests[0].rfind("join reason=1 ", 0), 0u);
}

TEST_F(PTAppTest, WebActionAddressesOnlyWhenTheModuleTakesThem) {
  TestApp app(&factory_);
  EXPECT_EQ(app.RunWebActionURL(Jvt::CStringW(L"https://w.example.invalid/j/1"), 0), 0);
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.RunWebActionURL(Jvt::CStringW(L"not an action"), 0), 0);
  app.m_KVWebService = nullptr;
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

TEST_F(PTAppTest, CallHistoryAndLinkCrawlerPlaces) {
  TestApp app(&factory_);
  // These checks compare pointers: the accessors hand out the application's own objects, not
  // copies, and the last two are different entries to one and the same link crawler.
  EXPECT_EQ(app.GetCallHistoryMgr_31(), app.m_callHistoryMgr);
  EXPECT_EQ(app.GetLinkCrawler_33(), app.m_linkCrawler);
  EXPECT_EQ(app.GetLinkCrawler_33(), app.GetLinkCrawler_34());
}

}  // namespace
}  // namespace ptapp_test
