// The application object as the conference-instance manager's sink beyond its first 74 places,
// and what the manager takes from the application around it: the personal-meeting-id rule of
// instant meetings (the meeting helper) and the web-service module's device id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"

namespace {

using ptapp_test::TestApp;
using ptapp_test::W;
using PTAppConfMgrPlacesTest = ptapp_test::PTAppTest;

// Launch parameters and meeting items of its own; what a released launch's meeting item said
// about the personal meeting id (-1 without an item).
class PmiSink : public conf_test::RecordingMgrSinkBase {
 public:
  using RecordingMgrSinkBase::RecordingMgrSinkBase;
  std::vector<int32_t> usePmi;
  KV_webservice::IMeetingItem* CreateMeetingItem() override {
    return new outside::websvc::MeetingItem();
  }
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override {
    usePmi.push_back(item->IsUsePMI());
    item->Release();
    return 1;
  }
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override {
    return new outside::websvc::LaunchConfParam();
  }
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* p) override {
    usePmi.push_back(p->GetMeetingItem() != nullptr ? p->GetMeetingItem()->IsUsePMI() : -1);
    p->Release();
  }
};

// The appended places answer as the application's bodies say: launch parameters through the
// web-service module (none without it), no pre-scheduled meetings while blocking or signed out,
// the stored end points, the account's e-mail, the media API as the answer receiver, and the
// pass-through notices without effect. Place 62 follows the blocking flag.
TEST_F(PTAppConfMgrPlacesTest, AppendedPlacesAnswerTheirBodies) {
  TestApp app(&factory_);
  ITQNConfInstanceMgrSink& sink = app;
  app.m_KVWebService = nullptr;
  EXPECT_EQ(sink.CreateLaunchConfParam(), nullptr);
  app.m_KVWebService = ws_.get();
  KV_webservice::ILaunchConfParam* param = sink.CreateLaunchConfParam();
  ASSERT_NE(param, nullptr);
  sink.ReleaseLaunchConfParam(param);
  sink.ReleaseLaunchConfParam(nullptr);

  for (int blocking : {0, 1}) {
    app.m_webNotifyClientNeedForceUpdate = blocking;
    EXPECT_EQ(sink.IsAppBlocking(), blocking);
    Jvt::CStringW id;
    EXPECT_EQ(sink.RequestPreScheduledMeetings(&id, 3), 0);
  }
  app.m_webNotifyClientNeedForceUpdate = 0;

  app.m_endPoints.values[0] = L"https://ep0.example.test";
  app.m_endPoints.values[17] = L"ep17";
  EndPointsRecord points;
  sink.GetEndPoints(&points);
  EXPECT_EQ(W(points.values[0]), "https://ep0.example.test");
  EXPECT_EQ(W(points.values[17]), "ep17");
  sink.GetEndPoints(nullptr);

  Jvt::CStringW email = L"kept";
  EXPECT_EQ(sink.GetLoginEmail(&email), 0);  // nobody signed in
  EXPECT_TRUE(email.IsEmpty());
  EXPECT_TRUE(sink.GetClusterText().IsEmpty());
  EXPECT_EQ(sink.IsCnFromUI(), 0);
  EXPECT_EQ(sink.GetMediaAPIWorker(),
            dynamic_cast<pt_media::IMediaAPIResponseHandler*>(app.m_mediaAPI));
  sink.OnConfInstanceGone();
  sink.OnFBUserJoined(5, L"fb", L"dev");
  sink.OnConfStatusReport(ConfStatusRecord{});
  sink.OnDataProtectorPasswordSent();
  EXPECT_TRUE(sink.GetDataProtectorPassword().IsEmpty());
}

// Place 63 stops preloading for each job flag; the multi-join flag alone does not.
TEST_F(PTAppConfMgrPlacesTest, EachJobFlagBlocksPreloadingButMultiJoin) {
  TestApp app(&factory_);
  ITQNConfInstanceMgrSink& sink = app;
  EXPECT_EQ(sink.IsPreloadBlocked(), 0);
  app.m_isMultiJoinMeetingProcess = 1;
  EXPECT_EQ(sink.IsPreloadBlocked(), 0);
  int CKVPTApp::*const flags[] = {
      &CKVPTApp::m_isUploadMemlogProcess,           &CKVPTApp::m_isUploadCrashDumpProcess,
      &CKVPTApp::m_isUpdateInstallOptionProcess,    &CKVPTApp::m_isInstallDesktopShortcutProcess,
      &CKVPTApp::m_isMonitorAndRecoveryRoomsProcess, &CKVPTApp::m_isDecryptLogProcess,
      &CKVPTApp::m_isLogServiceProcess,             &CKVPTApp::m_isExtJobProcess,
  };
  for (int CKVPTApp::*flag : flags) {
    app.*flag = 1;
    EXPECT_EQ(sink.IsPreloadBlocked(), 1);
    app.*flag = 0;
  }
  app.m_isMultiJoinMeetingProcess = 0;
}

// An instant meeting (number 0) runs under the personal meeting id when the meeting helper's
// rule says so: the account's option bit 19, else the host's policy 21. A meeting with a number
// never does.
TEST_F(PTAppConfMgrPlacesTest, InstantMeetingUsesThePersonalMeetingIdByTheHelpersRule) {
  TestApp app(&factory_);
  ASSERT_NE(PTApp_GetMeetingHelper(), nullptr);
  struct Case {
    const char* name;
    bool bit19;
    bool policy21;
    uint64_t number;
    int32_t usePmi;
  };
  const Case cases[] = {
      {"neither", false, false, 0, 0},
      {"account bit 19", true, false, 0, 1},
      {"policy 21", false, true, 0, 1},
      {"a numbered meeting", true, true, 4321, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ptapp_test::SetAccountOptionWords(app.m_accountMgr, 0, 0);
    PTApp_GetMeetingHelper()->SetPolicy21(c.policy21 ? 1 : 0);
    ptapp_test::SetAccountOptionWords(app.m_accountMgr, c.bit19 ? 1ull << 19 : 0, 0);
    std::vector<std::string> log;
    PmiSink sink(&log);
    CTQNConfInstanceMgrImpl mgr;
    mgr.Init(&sink, nullptr, nullptr);
    // No process starts: the item comes back with the launch parameters.
    mgr.SetProcessStarterForTesting([](int32_t, int32_t*, ConfProcessInfo*) { return false; });
    int32_t error = 0;
    EXPECT_EQ(mgr.StartMeeting(&error, nullptr, 1, c.number, 1, nullptr, nullptr), 0);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(sink.usePmi, std::vector<int32_t>{c.usePmi});
  }
  // The host's policy is the process's: cleared for the cases after this one (with the account's
  // bit 19 off first, which would keep the helper from changing it).
  ptapp_test::SetAccountOptionWords(app.m_accountMgr, 0, 0);
  PTApp_GetMeetingHelper()->SetPolicy21(0);
  EXPECT_EQ(PTApp_GetMeetingHelper()->GetPolicy21(), 0);
}

// The device id: the setting, else the web-service module's device id (fetched until it has
// one), else the stored client GUID; the result is cached and written back to the setting.
// Clearing empties the cache only.
TEST_F(PTAppConfMgrPlacesTest, DeviceIdFromTheWebServiceModule) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
  outside::websvc::Script::rule id;
  id.how = outside::websvc::Script::answer::value;
  id.text = "ws-device-42";
  ws_->script().On("GetDeviceId", id);
  CTQNConfInstanceMgrImpl mgr;
  EXPECT_EQ(W(mgr.GetDeviceID()), "ws-device-42");
  Jvt::CStringW stored;
  props->GetStringValue(L"orvarooms.device.id", &stored, L"OrvaChat");
  EXPECT_EQ(W(stored), "ws-device-42");
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
  id.text = "ws-device-43";
  ws_->script().On("GetDeviceId", id);
  EXPECT_EQ(W(mgr.GetDeviceID()), "ws-device-42");  // cached
  mgr.ClearDeviceID();
  EXPECT_EQ(W(mgr.GetDeviceID()), "ws-device-42");  // fetched once, kept
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);

  // A module without a device id: the client GUID, which a second manager reuses.
  id.text = "";
  ws_->script().On("GetDeviceId", id);
  CTQNConfInstanceMgrImpl other;
  const std::string guid = W(other.GetDeviceID());
  EXPECT_EQ(guid, W(other.GetClientGUID()));
  EXPECT_EQ(guid.size(), 38u);
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
  CTQNConfInstanceMgrImpl third;
  EXPECT_EQ(W(third.GetClientGUID()), guid);
  EXPECT_EQ(W(third.GetDeviceID()), guid);
  props->SetStringValue(L"orvarooms.device.id", L"", L"OrvaChat", 0);
}

}  // namespace
