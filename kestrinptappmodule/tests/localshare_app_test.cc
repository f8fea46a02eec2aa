// Present to room and room detection end to end: the application object with the real
// conference-instance manager, local-share service, media API and room detection; a preloaded
// meetproc answers the ultrasound request with a code, the web-service stand-in takes the
// room-address query (its answer is delivered as the application object receives it), and the
// scripted sharing-proxy library beside this program carries the direct share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/tests/fake_tarvix.h"
#include "kestrinptappmodule/tests/localshare_test_support.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace {

using conf_test::MeetProcDriver;

// Every part of the nearby-room path is the real one.
class LocalShareFactory : public RecordingFactory {
 public:
  CTQNConfInstanceMgr* CreateConfInstanceMgr() override { return new CTQNConfInstanceMgrImpl(); }
  pt_media::ZAVMediaAPI* CreateMediaAPI() override { return new pt_media::ZAVMediaAPI(); }
  detect_qr::CDetectRoomHelper* CreateDetectRoomHelper() override {
    return new detect_qr::CDetectRoomHelper();
  }
  localshare_service::CLocalShareServiceFactory* CreateLocalShareFactory() override {
    return localshare_service::NewLocalShareServiceFactory();
  }
};

class LocalShareAppTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    fake_tarvix::Get().Reset();
    app_ = std::make_unique<TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    mgr_ = dynamic_cast<CTQNConfInstanceMgrImpl*>(app_->m_confInstanceMgr);
    ASSERT_NE(mgr_, nullptr);
    // The preloaded process answers the next media request with the room's code.
    mgr_->SetProcessStarterForTesting([this](int32_t type, int32_t* elevate, ConfProcessInfo* out) {
      auto proc = std::make_unique<MeetProcDriver>(std::vector<std::string>{
          "--action=" + plat::text::wide_to_utf8(ConfLaunchActionName(type))});
      if (!proc->ok() || !proc->Cmd("media\t0\t123456\t0")) return false;
      *out = proc->TakeInfo(*elevate);
      procs_.push_back(std::move(proc));
      return true;
    });
    mgr_->Init(static_cast<ITQNConfInstanceMgrSink*>(app_.get()), nullptr, nullptr);
    // What start-up does for these parts.
    app_->m_localShareService = app_->m_localShareFactory->InitService(
        static_cast<localshare_service::IOrvaLocalShareServiceHelper*>(app_.get()),
        static_cast<IWebReqRunnerProvider*>(app_.get()));
    ASSERT_NE(app_->m_localShareService, nullptr);
    app_->m_mediaAPI->InitWith(static_cast<pt_media::IMediaAPIWorker*>(app_.get()));
    app_->m_detectRoomHelper->SetHelpers(
        static_cast<localshare_service::IOrvaLocalShareServiceHelper*>(app_.get()),
        static_cast<IWebReqRunnerProvider*>(app_.get()));
  }
  void TearDown() override {
    if (app_ != nullptr) {
      app_->m_detectRoomHelper->Stop();
      app_->m_localShareService->Stop();
      delete app_->m_localShareService;
      app_->m_localShareService = nullptr;
      mgr_->Uninit();
      app_->m_KVWebService = nullptr;
      app_.reset();
    }
    procs_.clear();
    PTAppTest::TearDown();
  }

  // The UI thread's work until cond holds: the manager's idle run (which hands a waiting media
  // request to the preloaded process once it is connected) and every instance's messages. The
  // process reads its control lines only once connected, so the idle run waits until it has
  // armed its answer: a request that came first would go unanswered.
  bool Pump(const std::function<bool()>& cond) {
    return tqn::test::wait_until(
        [&] {
          bool armed = true;
          for (const auto& p : procs_) armed = armed && p->Count("ok\tmedia") > 0;
          if (armed) mgr_->OnIdle();
          for (CTQNConfInstance* inst : mgr_->InstancesForTesting()) {
            if (inst->GetListener() != nullptr) inst->GetListener()->PumpMessage();
          }
          return cond();
        },
        MeetProcDriver::kHang);
  }
  std::vector<std::string> Queries() {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls())
      if (c.op == "QueryRoomAddress") out.push_back(c.args);
    return out;
  }
  std::string Dump() {
    std::string all;
    for (const auto& p : procs_) all += p->Dump();
    return all;
  }
  Jvt::CStringW Account() {
    Jvt::CStringW id;
    app_->LSS_GetUserText(&id);
    return id;
  }

  LocalShareFactory factory_;
  std::unique_ptr<TestApp> app_;
  CTQNConfInstanceMgrImpl* mgr_ = nullptr;
  std::vector<std::unique_ptr<MeetProcDriver>> procs_;
  RecordingSink sink_;
};

TEST_F(LocalShareAppTest, PresentToRoomByUltrasoundReachesSharing) {
  localshare_service::PresentToRoomRecord record;
  record.action = 1;
  record.last = 1;
  ASSERT_EQ(app_->PresentToRoom(record), 1);
  localshare_service::CLocalShareService* service = app_->m_localShareService;
  ASSERT_TRUE(Pump([&] { return service->GetPresentToRoomStatus() == 10; })) << Dump();
  EXPECT_EQ(Queries(), (std::vector<std::string>{"123456"}));

  localshare_service::DirectShareEncryption enc;
  enc.enabled = 1;
  enc.aesKey = "e2e-key-0123456789";
  enc.aesIV = "e2e-iv-9876";
  app_->OrvaPresence_OnGetRoomAddr(service->CurrentRequest()->webRequestId, 0,
                                   L"https://127.0.0.1:9999/", Account(), L"Board", enc);
  EXPECT_EQ(service->GetPresentToRoomStatus(), 15);
  ASSERT_EQ(fake_tarvix::Get().connects.size(), 1u);
  EXPECT_EQ(fake_tarvix::Get().connects[0].host, "127.0.0.1");
  EXPECT_EQ(fake_tarvix::Get().connects[0].port, 8888);

  fake_tarvix::Step start;
  start.kind = fake_tarvix::Step::kSharingStart;
  fake_tarvix::Get().steps.push_back(start);
  app_->OnIdle();
  EXPECT_EQ(service->GetPresentToRoomStatus(), 16);

  std::vector<std::string> statuses;
  for (const std::string& c : sink_.calls)
    if (c.rfind("OnLocalShareEvent(", 0) == 0) statuses.push_back(c);
  EXPECT_EQ(statuses, (std::vector<std::string>{"OnLocalShareEvent(1)", "OnLocalShareEvent(10)",
                                                "OnLocalShareEvent(15)", "OnLocalShareEvent(16)"}));
  EXPECT_EQ(tqn::test::memory_log().find("e2e-key-0123456789"), std::string::npos);
  EXPECT_EQ(tqn::test::memory_log().find("e2e-iv-9876"), std::string::npos);
}

TEST_F(LocalShareAppTest, DetectionClaimsItsRoomAddressAndReportsToTheFirstTaker) {
  localshare_test::Calls calls;
  localshare_test::ObserverDouble declines(&calls, "declines", 0);
  localshare_test::ObserverDouble takes(&calls, "takes", 1);
  localshare_test::ObserverDouble later(&calls, "later", 1);
  detect_qr::CDetectRoomHelper* detect = app_->m_detectRoomHelper;
  detect->AddObserver(&declines);
  detect->AddObserver(&takes);
  detect->AddObserver(&later);

  detect_qr::DetectRoomRequest request;
  request.method = 0;
  Jvt::CStringW id;
  ASSERT_EQ(detect->DetectOrvaRoom(request, &id), 1);
  ASSERT_TRUE(Pump([&] { return detect->FindJob(id) != nullptr && detect->FindJob(id)->state == 5; }))
      << Dump();
  EXPECT_EQ(Queries(), (std::vector<std::string>{"123456"}));

  const Jvt::CStringW webId = detect->FindJob(id)->webRequestId;
  app_->OrvaPresence_OnGetRoomAddr(webId, 0, L"10.0.0.9:1", Account(), L"Board", {});
  const std::string expect = " id=" + localshare_test::U8(id) +
                             " state=7 result=0 web=0 code=123456 name=Board addr=10.0.0.9:1 acct=" +
                             localshare_test::U8(Account()) + " inmeeting=0 enc=0 key= iv=";
  EXPECT_EQ(calls.list, (std::vector<std::string>{"Observer declines" + expect,
                                                  "Observer takes" + expect}));
  // The service saw nothing of it.
  EXPECT_EQ(tqn::test::count_in_log("[CLocalShareService::OnQueryRoomAddr]"), 0u);
  EXPECT_EQ(detect->JobCount(), 0u);
}

}  // namespace
}  // namespace ptapp_test
