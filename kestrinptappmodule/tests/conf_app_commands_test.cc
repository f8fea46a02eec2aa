// The application object's commands to a running meeting and the rejoin after its sign-in,
// through its own (real) conference-instance manager to a real meetproc process: the proxy
// credentials the user typed, the answer to a certificate prompt, the result of a room-system
// call, and a meeting the process handed back until the user signed in again, which the
// sign-in joins again in a new process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/services.h"
#include "outside/websvc/meeting_item.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace {

using conf_test::MeetProcDriver;

class CommandsMgrFactory : public RecordingFactory {
 public:
  CTQNConfInstanceMgr* CreateConfInstanceMgr() override {
    if (!Allow(KVPTAppManager::ConfInstanceMgr)) return nullptr;
    return new CTQNConfInstanceMgrImpl();
  }
};

class ConfAppCommandsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    mgr_ = dynamic_cast<CTQNConfInstanceMgrImpl*>(app_->m_confInstanceMgr);
    ASSERT_NE(mgr_, nullptr);
    mgr_->SetProcessStarterForTesting([this](int32_t type, int32_t* elevate, ConfProcessInfo* out) {
      auto proc = std::make_unique<MeetProcDriver>(std::vector<std::string>{
          "--action=" + plat::text::wide_to_utf8(ConfLaunchActionName(type))});
      if (!proc->ok()) return false;
      *out = proc->TakeInfo(*elevate);
      procs_.push_back(std::move(proc));
      return true;
    });
    mgr_->Init(static_cast<ITQNConfInstanceMgrSink*>(app_.get()), nullptr, nullptr);
    SignInAs(L"room@example.test");
  }
  void TearDown() override {
    mgr_->Uninit();
    app_->m_KVWebService = nullptr;
    app_.reset();
    procs_.clear();
    PTAppTest::TearDown();
  }

  // The account manager holds a signed-in account with the e-mail.
  void SignInAs(const wchar_t* email) {
    KV_webservice::UserProfile p;
    p.loginType = 100;
    p.email = email;
    p.userId = L"UID-5";
    KV_webservice::SignInProfileResult r;
    r.profile = &p;
    ASSERT_NE(app_->m_accountMgr, nullptr);
    app_->m_accountMgr->TakeOverLoginResult(r);
  }

  bool PumpUntil(const std::function<bool()>& cond) {
    return tqn::test::wait_until(
        [&] {
          for (CTQNConfInstance* i : mgr_->InstancesForTesting())
            if (i->GetListener() != nullptr) i->GetListener()->PumpMessage();
          return cond();
        },
        MeetProcDriver::kHang);
  }

  // A join of the meeting whose process then reports being in it; its driver, or null.
  MeetProcDriver* JoinInMeeting(const std::string& id, int64_t number) {
    auto* item = new outside::websvc::MeetingItem();
    item->SetMeetingID(Jvt::CStringW(plat::text::utf8_to_wide(id)));
    item->SetMeetingNumber(number);
    VideoCallJoinParam join(2, 0, 0);
    int32_t error = 0;
    if (mgr_->LaunchConfAppToJoinMeeting(item, join, &error) != 1 || procs_.empty()) {
      return nullptr;
    }
    MeetProcDriver* p = procs_.back().get();
    if (!p->WaitLine("connected") ||
        !p->Cmd("status\t14\t" + id + "\t" + std::to_string(number)) ||
        !PumpUntil([&] { return app_->GetCallStatus() == 2; })) {
      return nullptr;
    }
    return p;
  }

  // The process's received messages of the class that hold every text.
  static bool Received(const MeetProcDriver& p, const std::string& cls,
                       const std::vector<std::string>& texts) {
    return tqn::test::wait_until(
        [&] {
          for (const std::string& line : p.With("recv\t")) {
            if (line.find("\t" + cls + "\t") == std::string::npos) continue;
            bool all = true;
            for (const std::string& t : texts) all = all && line.find("\t" + t) != std::string::npos;
            if (all) return true;
          }
          return false;
        },
        MeetProcDriver::kHang);
  }

  CommandsMgrFactory factory_;
  RecordingSink sink_;
  std::unique_ptr<TestApp> app_;
  CTQNConfInstanceMgrImpl* mgr_ = nullptr;
  std::vector<std::unique_ptr<MeetProcDriver>> procs_;
};

TEST_F(ConfAppCommandsTest, ProxyCertificateAndRoomCallAnswersReachTheMeeting) {
  MeetProcDriver* p = JoinInMeeting("mid-1", 555);
  ASSERT_NE(p, nullptr) << (procs_.empty() ? std::string() : procs_.back()->Dump());

  // The proxy credentials: the message's own type is 1; the caller's type rides along.
  EXPECT_EQ(app_->SetProxyCredentials(L"proxy.test", 3128, L"user-1", L"pw-1", 0), 1);
  EXPECT_TRUE(Received(*p, "CKVMBMessage_NotifyUserInputProxyAuth",
                       {"TheProxyType=1", "Server=proxy.test", "Port=3128", "UserName=user-1",
                        "Password=pw-1", "Reserved=1"}))
      << p->Dump();

  // A certificate answer: the media connection's and any other one reach the meeting.
  for (const char* sn : {"VTLS.FP.Fake4MediaConnection", "sn-web"}) {
    Jvt::TLSCertItem cert;
    cert.sn = sn;
    cert.fp = "fp-1";
    cert.cafp = "cafp-1";
    cert.dns = "media.example.test";
    cert.issuer = "Example CA";
    cert.reqId = "req-7";
    cert.subject = "CN=media";
    EXPECT_TRUE(app_->VTLS_ConfirmAcceptCertItem(&cert, 1, 0));
    EXPECT_TRUE(Received(*p, "CKVMBMessage_VTLSConfirm",
                         {std::string("cert_SN=") + sn, "cert_FP=fp-1", "cert_CAFP=cafp-1",
                          "cert_DNS=media.example.test", "cert_ISSUER=Example CA",
                          "requestID=req-7", "moreData=CN=media", "Accept=1", "Remember=0"}))
        << p->Dump();
  }

  // The room system the meeting called answered: the result and the device go to the meeting.
  app_->call_room_dev_.name = L"Board Room";
  app_->call_room_dev_.ip = L"10.0.0.7";
  app_->call_room_dev_.e164num = L"+15550199";
  app_->call_room_dev_.type = 2;
  app_->call_room_dev_.encrypt = 1;
  app_->OnCallRoomSystemResult(1);
  EXPECT_TRUE(Received(*p, "CKVMBMessage_InviteRoomSystemResult",
                       {"result=1", "devName=Board Room", "devIP=10.0.0.7",
                        "devE164Num=+15550199", "devType=2", "devEncryption=1"}))
      << p->Dump();
}

TEST_F(ConfAppCommandsTest, AMeetingHandedBackForASignInIsJoinedAgainAfterIt) {
  MeetProcDriver* p = JoinInMeeting("mid-1", 555);
  ASSERT_NE(p, nullptr) << (procs_.empty() ? std::string() : procs_.back()->Dump());
  // The process needs the user signed in again (51) and leaves the meeting.
  ASSERT_TRUE(p->Cmd("status\t51\tmid-1\t555"));
  ASSERT_TRUE(PumpUntil([&] { return mgr_->RejoinCacheForTesting().kind != 0; }));
  ASSERT_TRUE(p->Cmd("status\t15\tmid-1\t555"));
  ASSERT_TRUE(PumpUntil([&] { return app_->GetCallStatus() == 0; }));
  EXPECT_EQ(mgr_->RejoinCacheForTesting().email.str(), L"room@example.test");
  const size_t started = procs_.size();

  // The same user signs in: the sign-in's last steps join the meeting again in a new process,
  // which is sent the meeting's launch parameters.
  KV_webservice::SignedInAccount account;
  account.userId = L"UID-5";
  account.email = L"room@example.test";
  account.accountType = 100;
  app_->NotifyWebLoginOK(&account);
  ASSERT_EQ(procs_.size(), started + 1);
  EXPECT_EQ(mgr_->RejoinCacheForTesting().kind, 0);
  ASSERT_NE(mgr_->ReconnectInstanceForTesting(), nullptr);
  MeetProcDriver& again = *procs_.back();
  ASSERT_TRUE(again.WaitLine("connected")) << again.Dump();
  // A direct launch is sent its parameters once it announces itself.
  ASSERT_TRUE(again.Cmd("send\tNotifyConfStart\t1\tmeetproc\t"));
  ASSERT_TRUE(PumpUntil([&] { return again.Count("lcp-end") >= 1; })) << again.Dump();
  const std::vector<std::string> items = again.With("lcp-item\t");
  ASSERT_EQ(items.size(), 1u) << again.Dump();
  EXPECT_EQ(items.front().rfind("lcp-item\tmid-1\t555\t", 0), 0u) << items.front();
}

}  // namespace
}  // namespace ptapp_test
