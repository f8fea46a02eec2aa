// The application object's commands to running meetings, through the manager to real meetproc
// processes: the target each command picks, what reaches the process, and the error answers
// without a target.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "tools/testing/log_capture.h"

namespace {

using conf_test::MeetProcDriver;
using ConfMgrCommandsTest = conf_test::ConfMgrFixture;

// The process's received messages of a class that hold every given text.
size_t Received(const MeetProcDriver& p, const std::string& cls,
                const std::vector<std::string>& texts) {
  size_t n = 0;
  for (const std::string& line : p.With("recv\t")) {
    if (line.find(cls) == std::string::npos) continue;
    bool all = true;
    for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
    n += all ? 1 : 0;
  }
  return n;
}

TEST_F(ConfMgrCommandsTest, WithoutActiveInstanceEachAnswersZeroWithItsErrorLine) {
  struct Case {
    std::function<int32_t()> op;
    std::string line;
  };
  const Case cases[] = {
      {[&] { return mgr_.CancelCallOut(); },
       "[CTQNConfInstanceMgr::CancelCallOut] Error! failed to find active instance"},
      {[&] { return mgr_.InviteCallOutUser(L"123", L"n", 0, 0); },
       "[CTQNConfInstanceMgr::InviteCallOutUser] Error! failed to find active instance"},
      {[&] { return mgr_.StopGroupVideoCall(L"", L"bye"); },
       "[CTQNConfInstanceMgr::StopGroupVideoCall] Error! failed to find active instance"},
      {[&] { return mgr_.RestartPreloadingVideoProcess(); },
       "[CTQNConfInstanceMgr::RestartPreloadingVideoProcess] Error! failed to find preloading "
       "instance"},
      {[&] { return mgr_.CanBeP2P(L"mid-x", 1); },
       "[CTQNConfInstanceMgr::CanBeP2P] Error! failed to find conf app with meeting id:mid-x"},
      {[&] { return mgr_.SendInvitationFeedbackMessage("<r/>"); },
       "[CTQNConfInstanceMgr::SendInvitationFeedbackMessage] Error! fail to send feedback due to "
       "conference state is incorrect!, invite info:<r/>"},
      {[&] { return mgr_.ActivateConferenceWindowResult(L"mid-x", nullptr, L"r"); },
       "[CTQNConfInstanceMgr::ActivateConferenceWindow] Error! failed to find a connecting or "
       "on-call conference app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = tqn::test::count_in_log(c.line);
    EXPECT_EQ(c.op(), 0);
    EXPECT_EQ(tqn::test::count_in_log(c.line), before + 1);
  }
  for (const char* line :
       {"[CTQNConfInstanceMgr::StartAppShare] Error! failed to find active instance",
        "[CTQNConfInstanceMgr::Save3rdPartyFileInMeetingChat] Error! failed to find active "
        "instance",
        "[CTQNConfInstanceMgr::SendUpdateUserNameResponse] Error! failed to find active instance"}) {
    const int before = tqn::test::count_in_log(line);
    mgr_.StartAppShare(L"a", L"v", L"u", L"p", 0);
    mgr_.Save3rdPartyFileInMeetingChat(L"r");
    mgr_.SendUpdateUserNameResponse(1, 1, L"x");
    EXPECT_EQ(tqn::test::count_in_log(line), before + 1) << line;
  }
  // The number form gives up at once for number 0, without a line.
  const uint64_t zero = 0;
  EXPECT_EQ(mgr_.ActivateConferenceWindowResult(L"", &zero, L"r"), 0);
}

TEST_F(ConfMgrCommandsTest, ActiveInstanceCommandsReachTheProcess) {
  MeetProcDriver* p = JoinInMeeting(mgr_, "mid-1", 555);
  ASSERT_NE(p, nullptr) << Dump();
  const auto wait = [&](const std::string& cls, const std::vector<std::string>& texts) {
    return tqn::test::wait_until([&] { return Received(*p, cls, texts) >= 1; },
                                 MeetProcDriver::kHang);
  };

  EXPECT_NE(mgr_.CancelCallOut(), 0);
  EXPECT_TRUE(wait("UpdateKeyValueInfo", {"conf.callout.inprogress", "'end"})) << p->Dump();

  // An empty name sends nothing.
  EXPECT_EQ(mgr_.InviteCallOutUser(L"+15550100", L"", 0, 0), 0);
  EXPECT_NE(mgr_.InviteCallOutUser(L"+15550101", L"Ann", 1, 0), 0);
  EXPECT_TRUE(wait("StartCallOutInfo", {"+15550101"})) << p->Dump();
  EXPECT_EQ(Received(*p, "StartCallOutInfo", {"+15550100"}), 0u);

  // The wrong meeting id is refused; the right one (or none) sends the leave.
  EXPECT_EQ(mgr_.StopGroupVideoCall(L"mid-2", L"wrong"), 0);
  EXPECT_EQ(tqn::test::count_in_log("[CTQNConfInstanceMgr::StopGroupVideoCall] Error! Wrong "
                                     "active instance, its meeting id is:mid-1"),
            1);

  // An unknown id still activates the first live instance.
  EXPECT_EQ(mgr_.ActivateConferenceWindowResult(L"mid-unknown", nullptr, L"bring-up"), 1);
  EXPECT_TRUE(wait("NotifyActivateConf", {"bring-up"})) << p->Dump();
  const uint64_t number = 555;
  EXPECT_EQ(mgr_.ActivateConferenceWindowResult(L"", &number, L"by-number"), 1);
  EXPECT_TRUE(wait("NotifyActivateConf", {"by-number"})) << p->Dump();

  // A meeting in progress keeps its web domain; the locale goes to every instance.
  mgr_.SendWebDomain(L"https://skipped.invalid");
  mgr_.SendDeviceLocale(2052, L"https://locale.invalid");
  EXPECT_TRUE(wait("UpdateKeyValueInfo", {"com.orva.conf.device.locale", "2052"})) << p->Dump();
  EXPECT_TRUE(wait("UpdateKeyValueInfo", {"com.orva.app.switchWebDomain", "locale.invalid"}));
  EXPECT_EQ(Received(*p, "UpdateKeyValueInfo", {"skipped.invalid"}), 0u);

  mgr_.SendDeviceCommand(L"accept");
  mgr_.SendDeviceCommand(L"no");
  EXPECT_TRUE(wait("UpdateKeyValueInfo", {"com.orva.app.logitech_device_cmd", "accept"}));
  EXPECT_TRUE(wait("UpdateKeyValueInfo", {"com.orva.app.logitech_device_cmd", "decline"}));

  EXPECT_NE(mgr_.StopGroupVideoCall(L"mid-1", L"done here"), 0);
  EXPECT_TRUE(wait("NotifyLeaveConf", {"done here"})) << p->Dump();
}

// The rest of the commands to the live meeting (and those to every meeting), each as the message
// that reaches its process.
TEST_F(ConfMgrCommandsTest, EachFurtherCommandArrivesAsItsMessage) {
  MeetProcDriver* p = JoinInMeeting(mgr_, "mid-1", 555);
  ASSERT_NE(p, nullptr) << Dump();
  ThirdPartyFileInfo file;
  file.previewUrl = L"https://drive.test/preview";
  file.downloadUrl = L"https://drive.test/file";
  file.fileName = L"notes.pdf";
  file.fileId = L"file-7";
  ConfRoomDeviceRecord device;
  device.name = L"Board Room";
  device.ip = L"10.0.0.7";
  device.e164 = L"+15550199";
  device.type = 2;
  device.encryption = 1;
  ConfVTLSConfirmRecord cert;
  cert.serialNumber = Jvt::CStringA("sn-9");
  cert.requestId = Jvt::CStringA("req-9");
  struct Case {
    std::function<void()> run;
    std::string cls;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {[&] { mgr_.StartAppShare(L"Whiteboard", L"Acme", L"https://acme.test", L"https://acme.test/p", 1); },
       "NotifyStartAppShare", {"App=Whiteboard", "PreviewUrl=https://acme.test/p", "Vendor=Acme"}},
      {[&] { mgr_.Share3rdPartyFileInMeetingChat(file); },
       "NotifyShareFileInMeetingChat", {"fileName=notes.pdf", "fileId=file-7"}},
      {[&] { mgr_.Save3rdPartyFileInMeetingChat(L"saved-ok"); }, "NotifySaveFileInMeetingChat", {"result=saved-ok"}},
      {[&] { EXPECT_NE(mgr_.SendInvitationFeedbackMessage("<Invitation/>"), 0); },
       "NotifyInvitationSent", {"XMLInvitation=<Invitation/>"}},
      {[&] { mgr_.SendOpenDialPadMsgToMeeting(L"42"); }, "NotifyOpenDialPad", {"Param=42"}},
      {[&] { EXPECT_NE(mgr_.SendRoomCallResult(1, device), 0); },
       "InviteRoomSystemResult", {"result=1", "devName=Board Room", "devIP=10.0.0.7", "devE164Num=+15550199",
                                  "devType=2", "devEncryption=1"}},
      {[&] { EXPECT_EQ(mgr_.SendProxySettings(L"proxy.test", 1, L"pw-1", L"user-1", 3128), 1); },
       "NotifyUserInputProxyAuth", {"TheProxyType=1", "Server=proxy.test", "Port=3128", "UserName=user-1",
                                    "Password=pw-1"}},
      {[&] { mgr_.SendCertConfirm(cert, 0, 1); }, "VTLSConfirm", {"cert_SN=sn-9", "requestID=req-9", "Accept=0",
                                                                 "Remember=1"}},
      {[&] { EXPECT_EQ(mgr_.BroadcastNetworkSwitch(1, L"eth0"), 1); },
       "NotifyNetworkSwitch", {"NetworkState=1", "AdapterName=eth0"}},
      {[&] { EXPECT_EQ(mgr_.SendMeetingImageDownloaded(L"https://img.test/a.png", L"/pictures/a.png"), 1); },
       "NotifyMeetingImageDownloaded", {"url=https://img.test/a.png", "path=/pictures/a.png", "userData=1"}},
      {[&] { mgr_.OnCameraConfigListCommand(L"<cameras/>"); },
       "UpdateKeyValueInfo", {"Key=com.orva.app.camera_config_xml_cmd", "Value=<cameras/>"}},
      {[&] { mgr_.SendDeviceReady(); }, "NotifyDeviceReady", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    c.run();
    EXPECT_TRUE(tqn::test::wait_until([&] { return Received(*p, "CKVMBMessage_" + c.cls + "\t", c.texts) >= 1; },
                                      MeetProcDriver::kHang))
        << p->Dump();
  }
}

TEST_F(ConfMgrCommandsTest, SettingRequestWithoutProcessReachesThePreloadedOneLater) {
  mgr_.SendPrepareSettingMessage(L"7", 0, 3);
  ASSERT_TRUE(procs_.empty());
  // The idle path keeps a preloaded process once 5 s passed, then hands it the request.
  Tick(mgr_, 5000);
  ASSERT_EQ(procs_.size(), 1u) << Dump();
  MeetProcDriver& preload = *procs_.back();
  ASSERT_TRUE(preload.WaitLine("connected")) << preload.Dump();
  EXPECT_TRUE(tqn::test::wait_until(
      [&] {
        Tick(mgr_, 500);
        for (CTQNConfInstance* i : mgr_.InstancesForTesting())
          if (i->GetListener() != nullptr) i->GetListener()->PumpMessage();
        return preload.Count("recv\t10017") >= 1;
      },
      MeetProcDriver::kHang))
      << preload.Dump();
  // Sent once only.
  Tick(mgr_, 500);
  Tick(mgr_, 500);
  EXPECT_TRUE(tqn::test::wait_until([&] { return preload.Count("recv\t10017") >= 1; }));
  EXPECT_EQ(preload.Count("recv\t10017"), 1u) << preload.Dump();
}

TEST_F(ConfMgrCommandsTest, DeadlockedInstanceIsLetGoWithItsProcessLeftRunning) {
  MeetProcDriver* p = JoinInMeeting(mgr_, "mid-1", 555);
  ASSERT_NE(p, nullptr) << Dump();
  mgr_.LeaveDeadlockConfInstance(p->pid() + 100000);  // nobody
  EXPECT_EQ(mgr_.InstancesForTesting().size(), 1u);
  mgr_.LeaveDeadlockConfInstance(p->pid());
  EXPECT_TRUE(mgr_.InstancesForTesting().empty());
  EXPECT_EQ(::kill(static_cast<pid_t>(p->pid()), 0), 0);  // still running
}

}  // namespace

namespace {

// A signed-in account whose DSCP values are not the defaults: its meetings need an elevated
// meeting process.
void SignInWithDscp(COrvaAccountManager* m, const wchar_t* dscp) {
  KV_webservice::UserProfile p;
  p.loginType = 100;
  p.email = L"room@example.test";
  p.userId = L"UID-9";
  p.customDSCP = dscp;
  KV_webservice::SignInProfileResult r;
  r.profile = &p;
  m->TakeOverLoginResult(r);
}

TEST_F(ConfMgrCommandsTest, AccountUpdateNeedingElevationSendsTheIdleProcessTheLeave) {
  ResetElevatorBrokenForTesting();
  COrvaAccountManager account;
  SignInWithDscp(&account, L"46:34");
  sink_.account = &account;
  MeetProcDriver* p = JoinInMeeting(mgr_, "mid-1", 555);
  ASSERT_NE(p, nullptr) << Dump();
  CTQNConfInstance* inst = mgr_.InstancesForTesting().front();
  const auto wait = [&](const std::string& cls, const std::vector<std::string>& texts,
                        size_t n) {
    return tqn::test::wait_until([&] { return Received(*p, cls, texts) >= n; },
                                 MeetProcDriver::kHang);
  };
  const std::string leave = "Leave As Need Admin Privilege.";

  // In a meeting (state 5) the process keeps it and gets the update record.
  mgr_.OnAccountInfoUpdated(L"qak-1", 99, 0, 0, 4, 8, 1, L"");
  EXPECT_TRUE(wait("NotifyPTLoginInfo", {"UpdateType=0", "UserOption=4"}, 1)) << p->Dump();
  EXPECT_EQ(tqn::test::count_in_log("[CTQNConfInstanceMgr::OnAccountInfoUpdated], User Option:4 "
                                     "HasOrvaIM:1 Option2:8"),
            1);

  // Neither joining nor in a meeting, started without the rights: it leaves.
  inst->SetStateForTesting(CTQNConfInstance::kStateAnnounced);
  mgr_.OnAccountInfoUpdated(L"qak-1", 99, 0, 0, 5, 8, 1, L"");
  EXPECT_TRUE(wait("NotifyLeaveConf", {leave}, 1)) << p->Dump();
  EXPECT_EQ(Received(*p, "NotifyPTLoginInfo", {"UserOption=5"}), 0u);

  // Started elevated, or an update of another type: the record again.
  inst->SetRunAsAdminForTesting(1);
  mgr_.OnAccountInfoUpdated(L"qak-1", 99, 0, 0, 6, 8, 1, L"");
  EXPECT_TRUE(wait("NotifyPTLoginInfo", {"UserOption=6"}, 1)) << p->Dump();
  inst->SetRunAsAdminForTesting(0);
  mgr_.OnAccountInfoUpdated(L"qak-1", 99, 0, 2, 7, 8, 1, L"");
  EXPECT_TRUE(wait("NotifyPTLoginInfo", {"UpdateType=2", "UserOption=7"}, 1)) << p->Dump();
  EXPECT_EQ(Received(*p, "NotifyLeaveConf", {leave}), 1u);
  inst->SetStateForTesting(CTQNConfInstance::kStateInMeeting);
  sink_.account = nullptr;
}

TEST_F(ConfMgrCommandsTest, ActiveJoinInfoCarriesTheTokenAndAccessKeyFromTheRecords) {
  VideoCallJoinParam out(0, 0, 0);
  EXPECT_EQ(mgr_.GetActiveJoinInfo(&out), 0);
  MeetProcDriver* p = JoinInMeeting(mgr_, "mid-1", 555);
  ASSERT_NE(p, nullptr) << Dump();
  KV_webservice::ILaunchConfParam* lcp = mgr_.InstancesForTesting().front()->GetLaunchConfParam();
  ASSERT_NE(lcp, nullptr);
  lcp->SetText("join_id_text", L"pair-1");
  lcp->SetText("join_text2", L"pair-0");
  lcp->SetText("join_text3", L"secret");
  lcp->SetInt("join_value", 7);
  lcp->SetRecordItem(L"recordkey.joinparam.orvatoken", L"tok-123", L"lcp.record.section.pt");
  lcp->SetRecordItem(L"recordkey.joinparam.qak", L"qak-45", L"lcp.record.section.pt");
  EXPECT_EQ(mgr_.GetActiveJoinInfo(&out), 1);
  EXPECT_EQ(out.pairingCode.str(), L"pair-1");
  EXPECT_EQ(out.previousPairingCode.str(), L"pair-0");
  EXPECT_EQ(out.roomSecret.str(), L"secret");
  EXPECT_EQ(out.value, 7);
  EXPECT_EQ(out.text5.str(), L"tok-123");
  EXPECT_EQ(std::string(out.roomText.view()), "qak-45");
}

}  // namespace
