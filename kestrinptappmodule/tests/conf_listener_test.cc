// The meeting process's IPC listener against the channel peer program playing the meeting
// process: what each received message becomes, when it is acknowledged, the pump, the sends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCMessageHandler.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/jvt/ipc_messages.h"
#include "platform/process/process.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace {

using conf_test::U8;
using tqn::test::wait_until;

constexpr int kHang = conf_test::kPeerHang;
using conf_test::MeetingPeer;

// Records each handler call with its values.
class RecordingHandler : public ITQNPTIPCMessageHandler {
 public:
  std::vector<std::string> log;
  int processed = 0;
  conf_test::RecordingMediaWorker worker{&log};

  void HandleIPCMessage_ConfStart(uint32_t pid, const Jvt::CStringW& n,
                                  const Jvt::CStringW& c) override {
    R("ConfStart(" + S(pid) + "," + U8(n) + "," + U8(c) + ")");
  }
  void HandleIPCMessage_ConfStop(uint32_t pid, const Jvt::CStringW& n) override {
    R("ConfStop(" + S(pid) + "," + U8(n) + ")");
  }
  void HandleIPCMessage_GetBuddyList(const Jvt::CStringW& id, int64_t n, uint32_t w,
                                     uint32_t t) override {
    R("GetBuddyList(" + U8(id) + "," + S(n) + "," + S(w) + "," + S(t) + ")");
  }
  void HandleIPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW& id, int64_t n,
                                                       uint32_t w,
                                                       const ConfRoomDeviceRecord& d) override {
    R("OpenInviteRoomSystemCalloutTab(" + U8(id) + "," + S(n) + "," + S(w) + "," + U8(d.name) +
      "," + U8(d.ip) + "," + U8(d.e164) + "," + S(d.type) + "," + S(d.encryption) + ")");
  }
  void HandleIPCMessage_ConfStatus(const Jvt::CStringW& id, int64_t n, uint32_t s) override {
    R("ConfStatus(" + U8(id) + "," + S(n) + "," + S(s) + ")");
  }
  void HandleIPCMessage_CallCommand(const Jvt::CStringW& id, uint32_t c) override {
    R("CallCommand(" + U8(id) + "," + S(c) + ")");
  }
  void HandleIPCMessage_ConfPListChanged(const Jvt::CStringW& id, uint32_t c,
                                         const Jvt::CStringW& fb, const Jvt::CStringW& dev,
                                         const Jvt::CStringW& name) override {
    R("ConfPListChanged(" + U8(id) + "," + S(c) + "," + U8(fb) + "," + U8(dev) + "," + U8(name) +
      ")");
  }
  void HandleIPCMessage_StartSetting(uint32_t p) override { R("StartSetting(" + S(p) + ")"); }
  void HandleIPCMessage_EndSetting(uint32_t p) override { R("EndSetting(" + S(p) + ")"); }
  void OnIPCMessageProcessed(const Jvt::CStringW& a, const Jvt::CStringW& b) override {
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    ++processed;
  }
  void HandleIPCMessage_UpdateKeyValueInfo(const Jvt::CStringW& k,
                                           const Jvt::CStringW& v) override {
    R("UpdateKeyValueInfo(" + U8(k) + "," + U8(v) + ")");
  }
  void HandleIPCMessage_AddClientLog(const ConfClientLogRecord& l) override {
    R("AddClientLog(" + S(l.action) + "," + U8(l.p1) + "," + U8(l.p2) + "," + U8(l.p3) + "," +
      U8(l.p4) + "," + S(l.option) + ")");
  }
  void HandleIPCMessage_ConfirmConfLeave(const Jvt::CStringW& r, int32_t l, uint32_t e) override {
    R("ConfirmConfLeave(" + U8(r) + "," + S(l) + "," + S(e) + ")");
  }
  void HandleIPCMessage_None() override { R("None()"); }
  void HandleIPCMessage_NotifyStartLogin(const Jvt::CStringW& r, const Jvt::CStringW& id,
                                         const Jvt::CStringW& pw) override {
    R("NotifyStartLogin(" + U8(r) + "," + U8(id) + "," + U8(pw) + ")");
  }
  void HandleIPCMessage_PromptProxyAuth(uint32_t t, const Jvt::CStringW& s, uint32_t p,
                                        const Jvt::CStringW& d) override {
    R("PromptProxyAuth(" + S(t) + "," + U8(s) + "," + S(p) + "," + U8(d) + ")");
  }
  void HandleIPCMessage_AckSelectApp(const Jvt::CStringW& a) override {
    R("AckSelectApp(" + U8(a) + ")");
  }
  void HandleIPCMessage_StartRecording(int64_t n, const Jvt::CStringW& t,
                                       const Jvt::CStringW& p) override {
    R("StartRecording(" + S(n) + "," + U8(t) + "," + U8(p) + ")");
  }
  void HandleIPCMessage_SaveChat(int64_t n, const Jvt::CStringW& t,
                                 const Jvt::CStringW& p) override {
    R("SaveChat(" + S(n) + "," + U8(t) + "," + U8(p) + ")");
  }
  void HandleIPCMessage_UpgradeAccount(const Jvt::CStringW& p) override {
    R("UpgradeAccount(" + U8(p) + ")");
  }
  void HandleIPCMessage_OpenUrlWithAuth(const Jvt::CStringW& u) override {
    R("OpenUrlWithAuth(" + U8(u) + ")");
  }
  void HandleIPCMessage_JoinFailForForceUpdate(int64_t n, const Jvt::CStringW& p) override {
    R("JoinFailForForceUpdate(" + S(n) + "," + U8(p) + ")");
  }
  void HandleIPCMessage_ClaimHost(int32_t t) override { R("ClaimHost(" + S(t) + ")"); }
  void HandleIPCMessage_UpdateLaunchConfParam(const Jvt::CStringA& b) override {
    R("UpdateLaunchConfParam(" + b.str() + ")");
  }
  void HandleIPCMessage_UploadPicture(const Jvt::CStringW& p) override {
    R("UploadPicture(" + U8(p) + ")");
  }
  void HandleIPCMessage_UpdateUserName(const Jvt::CStringW& f, const Jvt::CStringW& l) override {
    R("UpdateUserName(" + U8(f) + "," + U8(l) + ")");
  }
  void HandleIPCMessage_Custom(uint32_t code, const uint8_t* p, uint32_t n) override {
    R("Custom(" + S(code) + "," +
      (p == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(p), n)) +
      "," + S(n) + ")");
  }
  void HandleIPCMessage_VTLSPrompt(const ConfVTLSCertRecord& c) override {
    R("VTLSPrompt(" + U8(c.serialNumber) + "," + U8(c.fingerprint) + "," + U8(c.caFingerprint) +
      "," + U8(c.dnsName) + "," + U8(c.issuer) + "," + U8(c.subject) + "," + U8(c.requestId) +
      ")");
  }
  void HandleIPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW& u) override {
    R("OpenLoginPanelForGuest(" + U8(u) + ")");
  }
  void HandleIPCMessage_AudioConfigure(const Jvt::CStringA& j) override {
    R("AudioConfigure(" + j.str() + ")");
  }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override { return &worker; }
  void HandleIPCMessage_RealNameAuthInfo(const ConfRealNameAuthRecord& i) override {
    R("RealNameAuthInfo(" + S(i.isLogin) + "," + U8(i.signUpUrl) + "," + U8(i.bindPhoneUrl) +
      ")");
  }

 private:
  template <typename T>
  static std::string S(T v) { return std::to_string(v); }
  void R(std::string s) { log.push_back(std::move(s)); }
};

// A served listener for a started peer, connected.
struct Session {
  MeetingPeer peer;
  RecordingHandler handler;
  std::unique_ptr<CTQNPTIPCListener> listener;
  Session() {
    listener = CTQNPTIPCListener::Create(peer.pid());
    listener->SetMessageHandler(&handler);
    peer.line("start");
  }
  bool Connected() { return peer.wait_count("connected", 1); }
  // Waits until n messages are queued, then pumps them on this (the UI) thread.
  bool PumpWhenQueued(size_t n) {
    if (!wait_until([&] { return listener->QueuedCountForTesting() >= n; }, kHang)) return false;
    listener->PumpMessage();
    return true;
  }
};

struct ReceivedCase {
  const char* name;
  const char* send;      // the peer's line
  const char* handled;   // the handler's record ("" none)
  bool ack;              // IGotIt after it
};

class ConfListenerReceived : public ::testing::TestWithParam<ReceivedCase> {};

// Each case is followed by a call command, which is always acknowledged: the number of
// IGotIt lines then shows whether the case itself was.
TEST_P(ConfListenerReceived, HandlerGetsConvertedValuesAndAckFollowsTheRule) {
  const ReceivedCase& c = GetParam();
  Session s;
  ASSERT_TRUE(s.Connected()) << s.peer.output();
  s.peer.line(c.send);
  s.peer.line("send\tNotifyCallCommand\tsentinel\t1");
  ASSERT_TRUE(s.PumpWhenQueued(2));
  ASSERT_EQ(s.handler.log.size(), std::string(c.handled).empty() ? 1u : 2u);
  if (std::string(c.handled).size() > 0) {
    EXPECT_EQ(s.handler.log[0], c.handled);
  }
  EXPECT_EQ(s.handler.log.back(), "CallCommand(sentinel,1)");
  EXPECT_EQ(s.handler.processed, 2);
  ASSERT_TRUE(s.peer.wait_count("recv\t10007", c.ack ? 2 : 1)) << s.peer.output();
  // The sentinel's acknowledgement comes last; none beyond the expected ones.
  EXPECT_TRUE(s.peer.wait_count("recv\t10007", 1));
  s.peer.line("send\tNotifyCallCommand\tsentinel\t2");
  ASSERT_TRUE(s.PumpWhenQueued(1));
  ASSERT_TRUE(s.peer.wait_count("recv\t10007", c.ack ? 3 : 2));
  EXPECT_EQ(s.peer.count("recv\t10007"), c.ack ? 3u : 2u) << s.peer.output();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfListenerReceived,
    ::testing::Values(
        ReceivedCase{"ConfStart", "send\tNotifyConfStart\t77\tmeet.exe\trecover now",
                     "ConfStart(77,meet.exe,recover now)", true},
        ReceivedCase{"ConfStop", "send\tNotifyConfStop\t78\tmeet2", "ConfStop(78,meet2)", true},
        ReceivedCase{"InviteFBBuddy", "send\tNotifyInviteFBBuddy\tm1\t5000000000\t7\t3",
                     "GetBuddyList(m1,5000000000,7,3)", true},
        ReceivedCase{"Status13", "send\tNotifyConferenceStatus\tm2\t12\t13",
                     "ConfStatus(m2,12,13)", true},
        ReceivedCase{"Status15", "send\tNotifyConferenceStatus\tm2\t12\t15",
                     "ConfStatus(m2,12,15)", false},
        ReceivedCase{"Status16", "send\tNotifyConferenceStatus\tm2\t12\t16",
                     "ConfStatus(m2,12,16)", false},
        ReceivedCase{"Status21", "send\tNotifyConferenceStatus\tm2\t12\t21",
                     "ConfStatus(m2,12,21)", false},
        ReceivedCase{"PList", "send\tNotifyConfPListChanged\tm3\t2\tfb1\tdev1\tScreen",
                     "ConfPListChanged(m3,2,fb1,dev1,Screen)", true},
        ReceivedCase{"StartSetting", "send\tNotifyStartSetting\t9\t4", "StartSetting(9)", true},
        ReceivedCase{"EndSetting", "send\tNotifyEndSetting\t10", "EndSetting(10)", true},
        ReceivedCase{"AddClientLog", "send\tAddClientLog\t3\ta\tb\tc\td\t-5",
                     "AddClientLog(3,a,b,c,d,-5)", true},
        ReceivedCase{"ConfirmLeave", "send\tConfirmConfLeave\tbye\t1\t44",
                     "ConfirmConfLeave(bye,1,44)", true},
        ReceivedCase{"KeyValue", "send\tUpdateKeyValueInfo\tk\tv", "UpdateKeyValueInfo(k,v)",
                     true},
        ReceivedCase{"StartLogin", "send\tNotifyStartLogin\tm4\tpw\twhy",
                     "NotifyStartLogin(why,m4,pw)", true},
        ReceivedCase{"ProxyAuth", "send\tPromptProxyAuth\t2\tproxy.example\t8080\tdesc",
                     "PromptProxyAuth(2,proxy.example,8080,desc)", true},
        ReceivedCase{"AckSelect", "send\tNotifyReceivedSelectMe\tyes", "AckSelectApp(yes)",
                     false},
        ReceivedCase{"StartRecording", "send\tNotifyStartRecording\t31\ttopic\t/rec",
                     "StartRecording(31,topic,/rec)", true},
        ReceivedCase{"Upgrade", "send\tNotifyUpgradeAccount\tplan", "UpgradeAccount(plan)", true},
        ReceivedCase{"ForceUpdate", "send\tNotifyJoinFailForForceUpdate\t32\tpw2",
                     "JoinFailForForceUpdate(32,pw2)", true},
        ReceivedCase{"ClaimHost", "send\tNotifyClaimHost\t-3", "ClaimHost(-3)", true},
        ReceivedCase{"UpdateLaunch", "send\tUpdateLaunchConfParam\tQUJD",
                     "UpdateLaunchConfParam(QUJD)", true},
        ReceivedCase{"RoomSystem",
                     "send\tOpenInviteRoomSystemCalloutTab\tm5\t33\t81604378627\tdev\t10.0.0.1\t"
                     "+4930\t2\t1",  // parentWnd 19 * 2^32 + 3
                     "OpenInviteRoomSystemCalloutTab(m5,33,3,dev,10.0.0.1,+4930,2,1)", true},
        ReceivedCase{"GuestLogin", "send\tOpenLoginPanelForGuest\tvanity",
                     "OpenLoginPanelForGuest(vanity)", false},
        ReceivedCase{"UploadPicture", "send\tUserUploadPicture\t/p.png", "UploadPicture(/p.png)",
                     false},
        ReceivedCase{"UpdateName", "send\tUserUpdateName\tAda\tLee", "UpdateUserName(Ada,Lee)",
                     false},
        ReceivedCase{"SaveChat", "send\tNotifySaveChat\t34\tt\t/chat", "SaveChat(34,t,/chat)",
                     true},
        ReceivedCase{"MediaResponse", "send\tMediaAPIResponse\tr1\t0\tnothing\t1",
                     "OnMediaAPIRequestHandled(r1,nothing,0,1)", false},
        ReceivedCase{"RealName", "send\tRealNameAuthInfo\t1\thttps://s\thttps://b",
                     "RealNameAuthInfo(1,https://s,https://b)", false},
        ReceivedCase{"OpenUrl", "send\tNotifyOpenUrlWithAuth\thttps://u", "OpenUrlWithAuth(https://u)",
                     true},
        ReceivedCase{"VTLSPrompt", "send\tVTLSPrompt\tsn\tfp\tca\tdns\tiss\tsubj\treq",
                     "VTLSPrompt(sn,fp,ca,dns,iss,subj,req)", false},
        ReceivedCase{"Audio", "send\tAssistant_Audio_Configure_Request\t{}", "AudioConfigure({})",
                     false},
        // Custom: the code, then the rest; 4 bytes give null and 0; shorter ones are dropped.
        ReceivedCase{"Custom9", "raw\t10055\t0700000061626364ff", "Custom(7,abcd\xff,5)", false},
        ReceivedCase{"Custom4", "raw\t10055\t08000000", "Custom(8,null,0)", false},
        ReceivedCase{"Custom3", "raw\t10055\t090000", "", false},
        ReceivedCase{"KeepAlive", "raw\t10023", "", false},
        ReceivedCase{"Unknown", "raw\t12345\t0102", "", false},
        // Broken payloads: never handled, acknowledged unless the rule is never.
        ReceivedCase{"BrokenStatus", "raw\t10011\tff", "", true},
        ReceivedCase{"BrokenAckSelect", "raw\t10033\tff", "", true},
        ReceivedCase{"BrokenPicture", "raw\t10050\tff", "", true},
        ReceivedCase{"BrokenName", "raw\t10051\tff", "", true},
        ReceivedCase{"BrokenGuest", "raw\t10043\tff", "", false},
        ReceivedCase{"BrokenVTLS", "raw\t30001\tff", "", false},
        ReceivedCase{"BrokenClaimHost", "raw\t10037\tff", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfListener, ParseFailureNamesTheOperationKeepAliveLeavesNoLineUnknownIsLogged) {
  Session s;
  ASSERT_TRUE(s.Connected());
  tqn::test::log_capture cap;
  s.peer.line("raw\t10037\tff");
  s.peer.line("raw\t10011\tff");
  s.peer.line("raw\t10023");
  s.peer.line("raw\t12345\t0102");
  ASSERT_TRUE(s.PumpWhenQueued(4));
  EXPECT_EQ(cap.count("ERROR", "[CTQNPTIPCListener::HandleJoinFail4ForceUpdateMessage] failed to parse the message"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CTQNPTIPCListener::HandleConfStatusMessage] failed to parse the message"), 1u);
  EXPECT_EQ(cap.count("INFO", "type:10023"), 0u);
  EXPECT_EQ(cap.count("INFO", "[CTQNPTIPCListener::OnMessageReceived] type:10011 len:1"), 1u);
  EXPECT_EQ(cap.count("WARNING", "[CTQNPTIPCListener::OnMessageReceived] Unknown message type:12345 len:2"), 1u);
  EXPECT_EQ(s.handler.processed, 4);
}

TEST(ConfListener, MessagesAreHandledOnlyInPump) {
  Session s;
  ASSERT_TRUE(s.Connected());
  for (int i = 0; i < 5; ++i) s.peer.line("send\tNotifyEndSetting\t" + std::to_string(i));
  ASSERT_TRUE(wait_until([&] { return s.listener->QueuedCountForTesting() == 5; }, kHang));
  EXPECT_TRUE(s.handler.log.empty());
  s.listener->PumpMessage();
  EXPECT_EQ(s.handler.log, (std::vector<std::string>{"EndSetting(0)", "EndSetting(1)",
                                                     "EndSetting(2)", "EndSetting(3)",
                                                     "EndSetting(4)"}));
  EXPECT_EQ(s.listener->QueuedCountForTesting(), 0u);
}

TEST(ConfListener, DestroyedWithQueuedMessagesReleasesEachOnce) {
  Session s;
  ASSERT_TRUE(s.Connected());
  for (int i = 0; i < 100; ++i) s.peer.line("send\tNotifyEndSetting\t" + std::to_string(i));
  ASSERT_TRUE(wait_until([&] { return s.listener->QueuedCountForTesting() == 100; }, kHang));
  tqn::test::log_capture cap;
  s.listener.reset();
  EXPECT_EQ(cap.count("INFO", "[CTQNPTIPCListener::~CTQNPTIPCListener] Delete message:10018"),
            100u);
  EXPECT_TRUE(s.handler.log.empty());
}

TEST(ConfListener, EverySendReachesTheProcessWithItsFields) {
  Session s;
  ASSERT_TRUE(s.Connected());
  tqn::test::log_capture cap;
  CTQNPTIPCListener& l = *s.listener;
  EXPECT_EQ(l.SendPrepareSettingMessage(3, 4), 1);
  EXPECT_EQ(l.SendConfAppSelectedMessage(L"cfg.ini", 2), 1);
  EXPECT_EQ(l.SendActivateConference(L"front"), 1);
  EXPECT_EQ(l.SendLeaveConferenceMessage(L"bye"), 1);
  EXPECT_EQ(l.SendInvitationSentMessage(Jvt::CStringA("<x/>")), 1);
  EXPECT_EQ(l.SendUpdateKeyValueMessage(L"conf.k", L"v1"), 1);
  ConfPTLoginInfoRecord acc;
  acc.updateType = 4;
  acc.userOption = -9;
  acc.hasOrvaIM = 1;
  acc.hasCredential = 1;
  acc.clientCredential = L"cred-secret";
  acc.b64UserProfile = Jvt::CStringA("UFJPRg==");
  EXPECT_EQ(l.UpdateAccountInfo(acc), 1);
  EXPECT_EQ(l.SendDeviceReadyMessage(L"ready"), 1);
  EXPECT_EQ(l.SendUserInputProxyAuthMessage(L"px", 3128, L"u", L"p", 6), 1);
  EXPECT_EQ(l.SendUpdateLaunchConfParamMessage(Jvt::CStringA("QkFTRQ==")), 1);
  EXPECT_EQ(l.SendInviteCallOutUserMessage(L"+1555", L"Bo", 1, 0), 1);
  EXPECT_EQ(l.SendInviteWinStatusMessage(1, 2, 3, 4), 1);
  EXPECT_EQ(l.SendInviteRoomSystemResultMessage(-1, L"rn", L"ip", L"e1", 5, 6), 1);
  EXPECT_EQ(l.SendMeetingImageDownloadedMessage(L"https://i", L"/i.png"), 1);
  EXPECT_EQ(l.SendOpenDialPadMsgToMeeting(17), 1);
  EXPECT_EQ(l.SendStartAppShareMessage(L"app", L"prev", 1, L"ven", L"vurl"), 1);
  ThirdPartyFileInfo f{L"pu", L"du", L"fn", L"tu", L"fs", L"fi", L"ty"};
  EXPECT_EQ(l.SendShareFileInMeetingChatMessage(f), 1);
  EXPECT_EQ(l.SendSaveFileInMeetingChatMessage(L"saved"), 1);
  EXPECT_EQ(l.SendBandWidthUpdateMsgToMeeting(Jvt::CStringA("bw")), 1);
  ConfVTLSConfirmRecord cert{Jvt::CStringA("sn"), Jvt::CStringA("fp"), Jvt::CStringA("ca"),
                             Jvt::CStringA("dns"), Jvt::CStringA("iss"), Jvt::CStringA("more"),
                             Jvt::CStringA("rq")};
  EXPECT_EQ(l.VTLS_ConfirmAcceptCertItem(cert, 1, 0), 1);
  EXPECT_EQ(l.ProcessMediaAPIRequest(ConfMediaAPIRequestRecord{2, 30, 1, 1}, Jvt::CStringA("m1")),
            1);
  EXPECT_EQ(l.SendNetworkSwitchMessage(3, Jvt::CStringA("eth0")), 1);
  EXPECT_EQ(l.SendIGotIt(), 1);
  ASSERT_TRUE(s.peer.wait_count("recv\t10007", 1)) << s.peer.output();
  const std::string out = s.peer.output();
  for (const char* expect : {
           "recv 10017 NotifyStartSetting Param=3 Tab=4",
           "recv 10020 NotifyConfSelected Reason=2 ConfigFile=cfg.ini",
           "recv 10021 NotifyActivateConf Reason=front",
           "recv 10022 NotifyLeaveConf Reason=bye",
           "recv 10025 NotifyInvitationSent XMLInvitation=<x/>",
           "recv 10027 UpdateKeyValueInfo Key=conf.k Value=v1",
           "recv 10028 NotifyPTLoginInfo UpdateType=4 UserOption=-9 HasOrvaIM=1 "
           "ClientCred=cred-secret B64PBUserProfile=UFJPRg==",
           "recv 10029 NotifyDeviceReady Param=ready",
           "recv 10032 NotifyUserInputProxyAuth TheProxyType=1 Server=px Port=3128 UserName=u "
           "Password=p Reserved=6",
           "recv 10038 UpdateLaunchConfParam B64String=QkFTRQ==",
           "recv 10039 StartCallOutInfo Calloutnumber=+1555 Username=Bo bNoDialTone=0 bUseDTMF=1",
           "recv 10040 InviteWinStatus hWndInvite=1 nMsgType=2 wParam=3 lParam=4",
           "recv 10041 InviteRoomSystemResult result=-1 devName=rn devIP=ip devE164Num=e1 "
           "devType=5 devEncryption=6",
           "recv 10056 NotifyMeetingImageDownloaded url=https://i path=/i.png userData=1",
           "recv 10060 NotifyOpenDialPad Param=17",
           "recv 10061 NotifyStartAppShare App=app PreviewUrl=prev Vendor=ven VendorUrl=vurl",
           "recv 10062 NotifyShareFileInMeetingChat previewUrl=pu downloadUrl=du fileName=fn "
           "thumbnailUrl=tu fileSize=fs fileId=fi type=ty",
           "recv 10063 NotifySaveFileInMeetingChat result=saved",
           "recv 10064 NotifyBandwidthLimitUpdate BandwidthInfo=bw",
           "recv 30002 VTLSConfirm cert_SN=sn cert_FP=fp cert_CAFP=ca cert_DNS=dns "
           "cert_ISSUER=iss requestID=rq moreData=more Accept=1 Remember=0",
           "recv 40101 MediaAPIRequest requestID=m1 req_type=2 timeout_seconds=30 mode=1 "
           "check_audio_device=1",
           "recv 40102 NotifyNetworkSwitch NetworkState=3 AdapterName=eth0"}) {
    // The peer prints tab-separated fields and the full class name.
    std::string line;
    size_t word = 0;
    for (size_t at = 0, next; at <= std::string(expect).size(); at = next + 1, ++word) {
      const std::string e(expect);
      next = e.find(' ', at);
      if (next == std::string::npos) next = e.size();
      if (word > 0) line += '\t';
      if (word == 2) line += "CKVMBMessage_";
      line += e.substr(at, next - at);
    }
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
  }
  // The five silent sends log nothing; the three answering ones log only their success.
  for (const char* silent : {"SendIGotIt", "SendUserInputProxyAuthMessage",
                             "SendInviteWinStatusMessage", "SendInviteRoomSystemResultMessage",
                             "SendMeetingImageDownloadedMessage"}) {
    EXPECT_EQ(cap.count("INFO", std::string("[CTQNPTIPCListener::") + silent), 0u) << silent;
  }
  EXPECT_EQ(cap.count("INFO", "[CTQNPTIPCListener::VTLS_ConfirmAcceptCertItem] Successfully send message."), 1u);
  EXPECT_EQ(cap.count("INFO", "[CTQNPTIPCListener::SendNetworkSwitchMessage] Successfully send, state:3"), 1u);
  EXPECT_EQ(cap.count("INFO", "FromDeepLink:1"), 1u);
  // The credential is logged by its length only.
  EXPECT_EQ(cap.count("INFO", "cred-secret"), 0u);
}

TEST(ConfListener, SecretValuesAreLoggedAsLengths) {
  Session s;
  ASSERT_TRUE(s.Connected());
  tqn::test::log_capture cap;
  s.listener->SendUpdateKeyValueMessage(L"pwd", L"hunter2");
  s.listener->SendUpdateKeyValueMessage(L"com.orva.security.dataprotector.password", L"dp-secret");
  s.listener->SendUpdateKeyValueMessage(L"com.orva.fullUserProfile", L"profile-secret");
  s.listener->SendUpdateKeyValueMessage(
      L"com.orva.client.meet.apprecord",
      L"recordkey.joinparam.qak__record__item__seperator__qak-secret"
      L"__record__item__seperator__lcp.record.section.pt");
  s.listener->SendUpdateKeyValueMessage(L"plain", L"visible");
  for (const char* secret : {"hunter2", "dp-secret", "profile-secret", "qak-secret"}) {
    EXPECT_EQ(cap.count("INFO", secret), 0u) << secret;
  }
  EXPECT_EQ(cap.count("INFO", "Key:pwd Value:<7 chars>"), 1u);
  EXPECT_EQ(cap.count("INFO", "Key:plain Value:visible"), 1u);
}

TEST(ConfListener, CustomSendNeedsTheWebServiceModule) {
  Session s;
  ASSERT_TRUE(s.Connected());
  const uint8_t bytes[] = {'h', 'i'};
  EXPECT_EQ(s.listener->SendCustomMessage(5, bytes, 2), 0);
  EXPECT_EQ(s.listener->SendIGotIt(), 1);
  ASSERT_TRUE(s.peer.wait_count("recv\t10007", 1));
  EXPECT_EQ(s.peer.count("recv\t10055"), 0u);
}

TEST(ConfListener, SecondListenerForAServedNameHasNoChannelAndSendsNothing) {
  Session s;
  ASSERT_TRUE(s.Connected());
  // The name is held by the first listener's server: the second one cannot serve it.
  auto second = CTQNPTIPCListener::Create(s.peer.pid());
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->HasChannel());
  EXPECT_TRUE(s.listener->HasChannel());
  EXPECT_EQ(second->SendLeaveConferenceMessage(L"x"), 0);
  EXPECT_EQ(second->SendIGotIt(), 0);
  second->PumpMessage();
}

TEST(ConfInstanceForwards, PassedOnToTheManagerInOrderThroughTheChannel) {
  MeetingPeer peer;
  std::vector<std::string> log;
  conf_test::RecordingSink sink(&log);
  CTQNConfInstance inst(nullptr, &sink);
  ConfProcessInfo info;
  info.processId = peer.pid();
  info.handle = plat::process::process::open(peer.pid());
  inst.BindProcessInfo(std::move(info));
  ASSERT_NE(inst.GetListener(), nullptr);
  peer.line("start");
  ASSERT_TRUE(peer.wait_count("connected", 1)) << peer.output();
  const std::vector<std::string> lines = {
      "send\tNotifyCallCommand\tm1\t4",
      "send\tNotifyStartSetting\t5\t1",
      "send\tNotifyEndSetting\t6",
      "send\tAddClientLog\t1\ta\tb\tc\td\t2",
      "send\tPromptProxyAuth\t2\tpx\t80\td",
      "send\tNotifySaveChat\t7\tt\t/c",
      "send\tNotifyUpgradeAccount\tp",
      "send\tNotifyOpenUrlWithAuth\thttps://u",
      "send\tUserUploadPicture\t/p",
      "send\tUserUpdateName\tA\tB",
      "raw\t10055\t0300000078",
      "send\tVTLSPrompt\tsn\tfp\tca\tdns\tiss\tsubj\treq",
      "send\tRealNameAuthInfo\t0\ts\tb",
      "send\tMediaAPIResponse\tr\t3\tnone\t0"};
  for (const std::string& l : lines) peer.line(l);
  ASSERT_TRUE(wait_until([&] {
    return inst.GetListener()->QueuedCountForTesting() >= lines.size();
  }, kHang));
  inst.GetListener()->PumpMessage();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "OnCallCommand(m1,4)", "OnStartSetting(5)", "OnEndSetting(6)",
                     "OnAddClientLog(1,a,b,c,d,2)", "OnPromptProxyAuth(2,px,80,d)",
                     "OnSaveChat(7,t,/c)", "OnUpgradeAccount(p)", "OnOpenUrlWithAuth(https://u)",
                     "OnUploadPicture(/p)", "OnUpdateUserName(A,B)", "OnCustomMessage(3,x,1)",
                     "OnVTLSPrompt(sn,fp,ca,dns,iss,subj,req)", "OnRealNameAuthInfo(0,s,b)",
                     "OnMediaAPIRequestHandled(r,none,3,0)"}));
  // Every message counted as a sign of life.
  EXPECT_EQ(inst.GetSilenceCount(), 0u);
  // Without a sink nothing is passed on.
  inst.Detach();
  log.clear();
  inst.HandleIPCMessage_CallCommand(L"m", 1);
  inst.HandleIPCMessage_Custom(1, nullptr, 0);
  EXPECT_EQ(inst.GetMediaAPIWorker(), nullptr);
  EXPECT_TRUE(log.empty());
}

}  // namespace
