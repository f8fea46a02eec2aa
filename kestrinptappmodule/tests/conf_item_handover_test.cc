// The meeting item a join hands to the real conference-instance manager, through each path of
// the application object that joins or starts: on success it lives with the meeting until the
// manager lets the meeting go; on a failure the manager releases it; when the manager leaves it
// with the caller (no sink yet: reason 5) the application object releases it. Each item is
// released once: the live-item count shows none lost or kept, ASan any second release. The
// meeting processes are real meetproc processes; a failed start is the starter refusing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/confinstance/ConfItemHandOver.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/meetproc_driver.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/websvc/meeting_item.h"

namespace ptapp_test {
namespace {

using conf_test::MeetProcDriver;
using outside::websvc::MeetingItem;

// The application object's own manager is the real one.
class RealMgrFactory : public RecordingFactory {
 public:
  CTQNConfInstanceMgr* CreateConfInstanceMgr() override {
    if (!Allow(KVPTAppManager::ConfInstanceMgr)) return nullptr;
    return new CTQNConfInstanceMgrImpl();
  }
};

// The meeting list holds every number.
class HandOverApp : public TestApp {
 public:
  using TestApp::TestApp;
  KV_webservice::IMeetingItem* ListedMeetingItem(uint64_t number) override {
    auto* item = new MeetingItem();
    item->SetMeetingNumber(static_cast<int64_t>(number));
    item->SetMeetingOption(3);
    return item;
  }
};

// How the manager answers.
enum class Mode {
  Joins,          // a meetproc takes the meeting
  StartFails,     // the process does not start: the manager's failure 2
  LeftToCaller,   // the manager has no sink: failure 5
};

struct Path {
  const char* name;
  int items;  // meeting items the path hands over (an instant meeting has none)
  std::function<void(HandOverApp&)> run;
};

KV_webservice::CallActionItem Action(int64_t number) {
  KV_webservice::CallActionItem a;
  a.meetingId = L"call-id";
  a.meetingNumber = number;
  return a;
}

// Every path of the application object that gives the manager a meeting item (or an
// invitation with the start's own item).
std::vector<Path> Paths() {
  return {
      {"AcceptVideoCall", 1,
       [](HandOverApp& app) {
         KV_webservice::CallActionItem a = Action(101);
         app.AcceptVideoCall(&a, Jvt::CStringW(), 0);
       }},
      {"AcceptScreenShare", 1,
       [](HandOverApp& app) {
         KV_webservice::CallActionItem a = Action(102);
         app.AcceptScreenShare(&a, Jvt::CStringW());
       }},
      {"JoinGroupVideoCall", 1,
       [](HandOverApp& app) {
         KV_webservice::CallActionItem a = Action(103);
         app.JoinGroupVideoCall(&a);
       }},
      {"StartMeetingWithParams numbered", 1,
       [](HandOverApp& app) {
         SpecialJoinParam p;
         p.meetingNumber = 104;
         int32_t reason = 0;
         app.StartMeetingWithParams(&reason, p);
       }},
      {"StartMeetingWithParams instant", 0,
       [](HandOverApp& app) {
         int32_t reason = 0;
         app.StartMeetingWithParams(&reason, SpecialJoinParam());
       }},
      {"LSS_JoinMeetingWithMeetingNumber", 1,
       [](HandOverApp& app) {
         int32_t reason = 0;
         app.LSS_JoinMeetingWithMeetingNumber(105, nullptr, &reason);
       }},
      {"LSS_JoinMeetingWithParingCode", 1,
       [](HandOverApp& app) {
         int32_t reason = 0;
         app.LSS_JoinMeetingWithParingCode({L"ABC123", L"", L"secret"}, nullptr, &reason);
       }},
      {"OnWebActionConfirmed", 1,
       [](HandOverApp& app) {
         KV_webservice::IMeetingItem* item =
             app.m_KVWebService->GetMeeting()->CreateMeetingItem(nullptr, 0);
         item->SetMeetingNumber(106);
         app.m_pendingMap[item] = nullptr;
         app.OnWebActionConfirmed(item, 1, 0);
       }},
      {"HandlePTJoinMeeting", 1,
       [](HandOverApp& app) { app.HandlePTJoinMeeting(107, Jvt::CStringW(L"pw")); }},
      {"DoWebStartOrJoin", 1,
       [](HandOverApp& app) {
         app.m_launchAction = kLaunchJoin;
         app.m_launchConfNo = L"108";
         app.CKVPTApp::DoWebStartOrJoin();
       }},
      {"ReceivedWebJoinAction", 1,
       [](HandOverApp& app) {
         KV_webservice::PTJoinParam param;
         param.confNo = L"109";
         app.CKVPTApp::ReceivedWebJoinAction(param, {});
       }},
      {"ReceivedWebStartAction", 1,
       [](HandOverApp& app) {
         KV_webservice::PTJoinParam param;
         param.confNo = L"110";
         param.snsType = L"100";
         param.snsToken = L"token";
         app.CKVPTApp::ReceivedWebStartAction(param, {});
       }},
      {"PT_StartMeeting", 1, [](HandOverApp& app) { app.PT_StartMeeting(111); }},
      {"PT_StartScheduleConfirm", 1, [](HandOverApp& app) { app.PT_StartScheduleConfirm(112, 1); }},
      // A start: the invitation goes to the manager, which makes the start's own item.
      {"InviteToVideoCall", 1,
       [](HandOverApp& app) {
         app.InviteToVideoCall(Jvt::CStringW(L"ann@x.test"), Jvt::CStringW(L"topic"), 1);
       }},
  };
}

class ItemHandOverTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    A().roster.push_back({L"ann@x.test", L"Ann", L"https://p.test/ann.png"});
  }

  // Live meeting items beyond those before the test.
  static int Live() { return MeetingItem::LiveCountForTesting() - base_; }

  // Runs the path on a new application object whose manager answers as `mode` says; the
  // items it handed over are released once, at the latest when the manager lets the
  // meetings go.
  void Run(const Path& path, Mode mode) {
    SCOPED_TRACE(path.name);
    base_ = MeetingItem::LiveCountForTesting();
    RealMgrFactory factory;
    auto app = std::make_unique<HandOverApp>(&factory);
    app->m_KVWebService = ws_.get();
    app->SetPTAppSink(&sink_);
    auto* mgr = dynamic_cast<CTQNConfInstanceMgrImpl*>(app->m_confInstanceMgr);
    ASSERT_NE(mgr, nullptr);
    std::vector<std::unique_ptr<MeetProcDriver>> procs;
    mgr->SetProcessStarterForTesting(
        [&](int32_t type, int32_t* elevate, ConfProcessInfo* out) {
          if (mode == Mode::StartFails) return false;
          auto proc = std::make_unique<MeetProcDriver>(std::vector<std::string>{
              "--action=" + plat::text::wide_to_utf8(ConfLaunchActionName(type))});
          if (!proc->ok()) return false;
          *out = proc->TakeInfo(*elevate);
          procs.push_back(std::move(proc));
          return true;
        });
    if (mode != Mode::LeftToCaller) {
      mgr->Init(static_cast<ITQNConfInstanceMgrSink*>(app.get()), nullptr, nullptr);
    }

    path.run(*app);

    if (mode == Mode::Joins) {
      // The meeting keeps its item.
      EXPECT_EQ(mgr->InstancesForTesting().size(), 1u);
      EXPECT_EQ(Live(), path.items);
    } else {
      EXPECT_TRUE(mgr->InstancesForTesting().empty());
      EXPECT_EQ(Live(), 0);
    }
    // The meetings let go: their parameters and items with them.
    mgr->Uninit();
    EXPECT_EQ(Live(), 0);
    app->m_KVWebService = nullptr;
    app.reset();
    EXPECT_EQ(Live(), 0);
  }

  static inline int base_ = 0;
  RecordingSink sink_;
};

TEST_F(ItemHandOverTest, AJoinKeepsTheItemWithTheMeeting) {
  for (const Path& p : Paths()) Run(p, Mode::Joins);
}

TEST_F(ItemHandOverTest, TheManagerReleasesTheItemOfAFailedJoin) {
  for (const Path& p : Paths()) Run(p, Mode::StartFails);
}

TEST_F(ItemHandOverTest, TheCallerReleasesAnItemTheManagerLeavesOnce) {
  for (const Path& p : Paths()) Run(p, Mode::LeftToCaller);
}

// The join's own answer: 5 only without a sink, and then the item is still there for the
// caller; any other failure has released it already.
TEST_F(ItemHandOverTest, OnlyReasonFiveLeavesTheItem) {
  base_ = MeetingItem::LiveCountForTesting();
  {
    CTQNConfInstanceMgrImpl bare;
    VideoCallJoinParam join(2, 0, 0);
    int32_t reason = 0;
    auto* item = new MeetingItem();
    EXPECT_EQ(bare.LaunchConfAppToJoinMeeting(item, join, &reason), 0);
    EXPECT_EQ(reason, kConfJoinItemKept);
    EXPECT_EQ(Live(), 1);
    item->Release();
    // A start without a sink takes its invitation all the same (ASan: no leak).
    EXPECT_EQ(bare.StartMeeting(&reason, new InviteToVideoCallParam(), 3, 0, 1, nullptr, nullptr),
              0);
  }
  EXPECT_EQ(Live(), 0);
}

}  // namespace
}  // namespace ptapp_test
