// Key/value updates from the meeting process: the handler table, the inline keys with their
// needs-a-value rule, and the hand-over of every other key to the manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "tools/testing/log_capture.h"

namespace {

using conf_test::RecordingSink;
using conf_test::U8;

#define SEP L"__record__item__seperator__"

// Launch parameters of the type with a meeting item (number 100, option 1, password "old").
KV_webservice::ILaunchConfParam* KvParams(int type) {
  auto* p = new outside::websvc::LaunchConfParam();
  p->SetLaunchType(type);
  auto* item = new outside::websvc::MeetingItem();
  item->SetMeetingID(L"mid");
  item->SetMeetingNumber(100);
  item->SetMeetingOption(1);
  item->SetPassword(L"old");
  p->SetMeetingItem(item);
  return p;
}

struct KVCase {
  const char* name;
  int launchType;  // 0: no launch parameters
  std::vector<std::pair<const wchar_t*, const wchar_t*>> updates;
  std::vector<std::string> sinkCalls;
  std::function<void(CTQNConfInstance&)> check;
};

class ConfKeyValue : public ::testing::TestWithParam<KVCase> {};

TEST_P(ConfKeyValue, Effect) {
  const KVCase& c = GetParam();
  std::vector<std::string> log;
  RecordingSink sink(&log);
  CTQNConfInstance inst(c.launchType != 0 ? KvParams(c.launchType) : nullptr, &sink);
  for (const auto& [k, v] : c.updates) inst.HandleIPCMessage_UpdateKeyValueInfo(k, v);
  EXPECT_EQ(log, c.sinkCalls);
  if (c.check) c.check(inst);
}

int64_t Number(CTQNConfInstance& i) { return static_cast<int64_t>(i.GetMeetingNumber()); }
KV_webservice::ILaunchConfParam& P(CTQNConfInstance& i) { return *i.GetLaunchConfParam(); }

INSTANTIATE_TEST_SUITE_P(
    Table, ConfKeyValue,
    ::testing::Values(
        KVCase{"CallOutStartWithoutApostrophe", 2, {{L"conf.callout.inprogress", L"start"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.IsCallOutInProgress(), 0); }},
        KVCase{"CallOutApostropheStart", 2, {{L"conf.callout.inprogress", L"'start"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.IsCallOutInProgress(), 1); }},
        KVCase{"CallOutEmptyGoesOn", 2, {{L"conf.callout.inprogress", L""}},
               {"OnUpdateKeyValue(conf.callout.inprogress,)"}, nullptr},
        KVCase{"StausStoredThenSeventeenLeavesIt", 2,
               {{L"conf.callout.staus", L"2"}, {L"conf.callout.staus", L"17"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.GetCallOutStatus(), 2); }},
        KVCase{"StausFiveClears", 2, {{L"conf.callout.staus", L"10"}, {L"conf.callout.staus", L"5"}},
               {}, [](CTQNConfInstance& i) { EXPECT_EQ(i.GetCallOutStatus(), 0); }},
        KVCase{"StausMalformedIsZeroAndLeavesIt", 2,
               {{L"conf.callout.staus", L"3"}, {L"conf.callout.staus", L"x"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.GetCallOutStatus(), 3); }},
        KVCase{"ReconnectValues", 2,
               {{L"com.orva.conf.reconnectReason", L"7"},
                {L"com.orva.conf.reconnect.cmrIndex", L"9000000000"},
                {L"com.orva.conf.reconnectErrorCode", L"bad"}},
               {},
               [](CTQNConfInstance& i) {
                 EXPECT_EQ(P(i).GetInt("reconnect_reason", -1), 7);
                 EXPECT_EQ(P(i).GetInt("cmr_index", -1), 9000000000LL);
                 EXPECT_EQ(P(i).GetInt("reconnect_error_code", -1), 0);
               }},
        KVCase{"QcAddressNeverPassedOn", 2,
               {{L"conf.qcaddress", L"1.2.3.4"}, {L"conf.qcaddress", L""}}, {}, nullptr},
        KVCase{"InitVideoDeviceState", 2, {{L"com.orva.conf.initVideoDeviceState", L"start"}},
               {},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(i.GetInitVideoDeviceState()), "start"); }},
        KVCase{"EmptyPasswordReachesManager", 2, {{L"pwd", L""}}, {"OnUpdateKeyValue(pwd,)"},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(i.GetMeetingPassword()), "old"); }},
        KVCase{"PasswordSetsItem", 2, {{L"pwd", L"new"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(i.GetMeetingPassword()), "new"); }},
        KVCase{"UserName", 2, {{L"uname", L"Ada"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(P(i).GetText("user_name")), "Ada"); }},
        KVCase{"ConfNoZeroKeepsNumber", 2, {{L"confno", L"0"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(Number(i), 100); }},
        KVCase{"ConfNoSetsNumberAndTargetForJoinByNumber", 4, {{L"confno", L"555"}},
               {"OnJoinByNumberTarget(555)"},
               [](CTQNConfInstance& i) { EXPECT_EQ(Number(i), 555); }},
        KVCase{"ConfNoWithoutParametersKeepsText", 0, {{L"confno", L"777"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(i.GetConfNumberText()), "777"); }},
        KVCase{"ConfIdWithParametersAndJoinByNumber", 4, {{L"confid", L"vanity"}},
               {"OnJoinByNumberTarget(vanity)"},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(P(i).GetText("conf_id_text")), "vanity"); }},
        KVCase{"ConfIdWithoutParameters", 0, {{L"confid", L"c1"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(U8(i.GetConfIdText()), "c1"); }},
        KVCase{"UuidAndAppContext", 2,
               {{L"com.orva.client.conf.uuuid", L"u-1"}, {L"com.orva.client.meet.appContext", L""}},
               {},
               [](CTQNConfInstance& i) {
                 EXPECT_EQ(U8(P(i).GetText("conf_uuid")), "u-1");
                 EXPECT_EQ(U8(P(i).GetText("app_context")), "");
               }},
        KVCase{"UserPaidConsumed", 2, {{L"conf.userpaid", L""}, {L"conf.userpaid", L"x"}}, {},
               nullptr},
        KVCase{"OptionSet", 2, {{L"conf.option", L"12"}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.GetMeetingItem()->GetMeetingOption(), 12); }},
        KVCase{"OptionMalformedKept", 2, {{L"conf.option", L"12x"}, {L"conf.option", L""}}, {},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.GetMeetingItem()->GetMeetingOption(), 1); }},
        KVCase{"Option2AndIdentity", 2,
               {{L"conf.optionEx", L"-4"}, {L"conf.identity.option", L"6"}}, {},
               [](CTQNConfInstance& i) {
                 EXPECT_EQ(i.GetMeetingItem()->GetMeetingOption2(), -4);
                 EXPECT_EQ(i.GetMeetingItem()->GetMeetingIdentityOption(), 6);
               }},
        KVCase{"CallinNumbers", 0,
               {{L"conf.callinnumber", L"+1 555"}, {L"conf.tollfreecallinnumber", L"+1 800"}}, {},
               [](CTQNConfInstance& i) {
                 EXPECT_EQ(U8(i.GetCallinNumber()), "+1 555");
                 EXPECT_EQ(U8(i.GetTollfreeCallinNumber()), "+1 800");
               }},
        KVCase{"ShareStatusTellsManagerOncePerChange", 2,
               {{L"conf.share.status", L"start"}, {L"conf.share.status", L"start"},
                {L"conf.share.status", L"stop"}},
               {"OnShareStatusChanged()", "OnShareStatusChanged()"},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.IsSharing(), 0); }},
        KVCase{"AppRecordStoresAndTellsReminded", 2,
               {{L"com.orva.client.meet.apprecord",
                 L"reminded.recording.conf.uuids" SEP L"a,b" SEP L"lcp.record.section.pt"},
                {L"com.orva.client.meet.apprecord",
                 L"recordkey.in.computer.audio" SEP L"1" SEP L"lcp.record.section.confagent"},
                {L"com.orva.client.meet.apprecord", L"broken"}},
               {"OnRemindedRecordingConfUuids(a,b)"},
               [](CTQNConfInstance& i) { EXPECT_EQ(i.IsInComputerAudio(), 1); }},
        KVCase{"OtherKeysGoToManager", 0, {{L"some.key", L"v"}, {L"confno", L""}},
               {"OnUpdateKeyValue(some.key,v)", "OnUpdateKeyValue(confno,)"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfKeyValueLog, HandlerResultLoggedAndSecretsAsLengths) {
  std::vector<std::string> log;
  RecordingSink sink(&log);
  CTQNConfInstance inst(KvParams(2), &sink);
  tqn::test::log_capture cap;
  inst.HandleIPCMessage_UpdateKeyValueInfo(L"pwd", L"hunter22");
  inst.HandleIPCMessage_UpdateKeyValueInfo(
      L"com.orva.client.meet.apprecord",
      L"recordkey.joinparam.orvatoken" SEP L"tok-secret" SEP L"lcp.record.section.pt");
  inst.HandleIPCMessage_UpdateKeyValueInfo(L"com.orva.fullUserProfile", L"profile-secret");
  // Without an application object there is no meeting helper: the handler refuses.
  inst.HandleIPCMessage_UpdateKeyValueInfo(L"com.orva.conf.general.settingex.freebusystatus",
                                           L"true");
  for (const char* s : {"hunter22", "tok-secret", "profile-secret"}) {
    EXPECT_EQ(cap.count("INFO", s), 0u) << s;
  }
  EXPECT_EQ(cap.count("INFO", "Key: pwd Value: <8 chars>"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CTQNConfInstance::HandleIPCMessage_UpdateKeyValueInfo] handler return:0"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CTQNConfInstance::HandleIPCMessage_UpdateKeyValueInfo] handler return:1"), 1u);
  EXPECT_EQ(log, std::vector<std::string>{"OnUpdateKeyValue(com.orva.fullUserProfile,profile-secret)"});
}

}  // namespace

#undef SEP
