// The module client, the application object's start-up and shutdown, job processes and the idle
// timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/host_messages.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/policy.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

using Jvt::Archive::CKVMBMessage_NotifyAfterInit;
using Jvt::Archive::CKVMBMessage_NotifyAppActive;
using Jvt::Archive::CKVMBMessage_NotifyAppEvent;
using Jvt::Archive::CKVMBMessage_NotifyAppInActive;
using Jvt::Archive::CKVMBMessage_NotifyBeforeTerm;
using Jvt::Archive::CKVMBMessage_NotifyNetworkStateChanged;

using Jvt::HostMessage::kAfterInit;
using Jvt::HostMessage::kAppActive;
using Jvt::HostMessage::kAppEvent;
using Jvt::HostMessage::kAppInActive;
using Jvt::HostMessage::kBeforeTerm;
using Jvt::HostMessage::kNetworkState;

// Sends one host message with a payload object; the client's answer.
int Send(Jvt::IJvtMessageQueueClient* c, const char* id, const Jvt::Archive::IJvtArchiveObj& obj) {
  // The message is made here and given up as soon as the synchronous call returns, so the return
  // code already reflects the handler's whole work.
  Jvt::JvtMQ_Msg* msg = Jvt::Archive::FlatternToMsg(obj);
  const int rc = c->SyncMessageReceived(id, nullptr, msg, nullptr);
  msg->Release();
  return rc;
}

// Sends raw bytes under a class id (a broken payload).
int SendRaw(Jvt::IJvtMessageQueueClient* c, const char* id, uint32_t type,
            const std::vector<uint8_t>& bytes) {
  // Goes around the archive writer, so the class id and the bytes can disagree in ways that Send
  // cannot produce.
  Jvt::JvtMQ_Msg* msg = Jvt::JvtMQ_Msg::Create(type, bytes.data(), bytes.size());
  const int rc = c->SyncMessageReceived(id, nullptr, msg, nullptr);
  msg->Release();
  return rc;
}

int AfterInit(Jvt::IJvtMessageQueueClient* c) {
  CKVMBMessage_NotifyAfterInit m;
  m.Set_AppName("room");
  return Send(c, kAfterInit, m);
}

int BeforeTerm(Jvt::IJvtMessageQueueClient* c) {
  CKVMBMessage_NotifyBeforeTerm m;
  m.Set_AppName("room");
  return Send(c, kBeforeTerm, m);
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The entries of `log` from the given list, in the order they occur.
std::vector<std::string> Only(const std::vector<std::string>& log,
                              const std::vector<std::string>& wanted) {
  // Repeats are kept: from a, b, a with a wanted, the result is a, a. A comparison therefore
  // catches a step that runs twice as well as one in the wrong place.
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (Contains(wanted, l)) out.push_back(l);
  }
  return out;
}

// ---- module client ----

TEST_F(PTAppTest, ClassIdsAnswerThreeDistinctSubObjects) {
  TestApp app(&factory_);
  Jvt::IJvtMessageQueueClient* client = &app;
  // The answer is an untyped pointer, so it must already point at the sub-object of the asked
  // class. A cast back from any other address would call through the wrong function table, which
  // is why the test compares addresses and then also calls through each one.
  void* api = client->QueryInterfaceByClassID("ruvevu.class.IKVPTAppAPI");
  void* provider = client->QueryInterfaceByClassID("ruvevu.class.IKVAppProvider");
  void* idle = client->QueryInterfaceByClassID("ruvevu.class.CLASS_ID_IKVIdleHandler");
  ASSERT_NE(api, nullptr);
  ASSERT_NE(provider, nullptr);
  ASSERT_NE(idle, nullptr);
  EXPECT_NE(api, provider);
  EXPECT_NE(api, idle);
  EXPECT_NE(provider, idle);
  for (void* p : {api, provider, idle}) EXPECT_NE(p, static_cast<void*>(client));
  // Each is usable as what it claims to be.
  EXPECT_EQ(static_cast<IKVPTAppAPI*>(api)->GetExtMode(), 1);
  EXPECT_EQ(static_cast<Jvt::IKVAppProvider*>(provider)->UICommandReceived(5), 1);
  EXPECT_EQ(static_cast<Jvt::IKVIdleHandler*>(idle)->OnIdle(), 1);  // the push manager's step
  EXPECT_STREQ(client->GetModuleID(), "com.ruvevu.module.PTApp");

  // One letter short, one letter too many, lower case, empty and unknown: the id has to match
  // exactly, including case.
  for (const char* bad : {"ruvevu.class.IKVPTAppAP", "ruvevu.class.IKVPTAppAPIx",
                          "ruvevu.class.ikvptappapi", "", "ruvevu.class.Unknown"}) {
    EXPECT_EQ(client->QueryInterfaceByClassID(bad), nullptr) << bad;
  }
  EXPECT_EQ(client->QueryInterfaceByClassID(nullptr), nullptr);
}

TEST_F(PTAppTest, AlteredMessageIdsAnswerZeroAndCallNothing) {
  TestApp app(&factory_);
  // Cleared after construction so that the check at the end judges just what the messages caused.
  factory_.log.clear();
  CKVMBMessage_NotifyAppEvent ev;
  ev.Set_EventID(0);
  const std::string id = kAppEvent;
  for (const std::string& bad : {id + "x", id.substr(0, id.size() - 1), std::string("com.orva.app.mainboard.appEvent"), std::string()}) {
    EXPECT_EQ(Send(&app, bad.c_str(), ev), 0) << bad;
  }
  // A null id has its own answer, 4, while an unknown id answers 0.
  EXPECT_EQ(app.SyncMessageReceived(nullptr, nullptr, nullptr, nullptr), 4);
  EXPECT_TRUE(factory_.log.empty());
  EXPECT_FALSE(app.IsStarted());
}

TEST_F(PTAppTest, BrokenPayloadsAnswerSevenAndCallNothing) {
  TestApp app(&factory_);
  RecordingSink sink;
  // The sink writes into the factory's log, so one check for an empty log covers both the managers
  // and the sink.
  sink.out = &factory_.log;
  app.SetPTAppSink(&sink);
  factory_.log.clear();
  tqn::test::log_capture cap;
  struct row {
    const char* id;
    uint32_t type;
  };
  const row rows[] = {{kAfterInit, CKVMBMessage_NotifyAfterInit::kClassID},
                      {kBeforeTerm, CKVMBMessage_NotifyBeforeTerm::kClassID},
                      {kAppActive, CKVMBMessage_NotifyAppActive::kClassID},
                      {kAppInActive, CKVMBMessage_NotifyAppInActive::kClassID},
                      {kNetworkState, CKVMBMessage_NotifyNetworkStateChanged::kClassID},
                      {kAppEvent, CKVMBMessage_NotifyAppEvent::kClassID}};
  for (const auto& r : rows) {
    // A truncated field, a payload of another class, and a null message.
    EXPECT_EQ(SendRaw(&app, r.id, r.type, {6, 9, 0, 0, 0, 'a'}), 7) << r.id;
    // The type no longer matches the class that the message id stands for, so the payload is
    // refused for its class and not for its bytes.
    EXPECT_EQ(SendRaw(&app, r.id, r.type + 100, {}), 7) << r.id;
    EXPECT_EQ(app.SyncMessageReceived(r.id, nullptr, nullptr, nullptr), 7) << r.id;
  }
  EXPECT_TRUE(factory_.log.empty());
  // The broken after-init message was among the rows and must not count as a start.
  EXPECT_FALSE(app.IsStarted());
  // Three, because the event id was sent with three bad payloads, and this text names the event
  // message alone.
  EXPECT_EQ(tqn::test::count_in_log("Error! fail to parse CKVMBMessage_NotifyAppEvent message"),
            3);
}

TEST_F(PTAppTest, GoodPayloadsReachTheirOperation) {
  TestApp app(&factory_);
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  factory_.log.clear();

  // Starts above zero so that a reset can be seen.
  app.m_reloginCount = 3;
  CKVMBMessage_NotifyNetworkStateChanged net;
  net.Set_State(1);
  net.Set_Flag(5);
  EXPECT_EQ(Send(&app, kNetworkState, net), 0);
  EXPECT_EQ(app.m_reloginCount, 3);  // state 1 only informs the XMPP wrapper
  net.Set_State(0);
  EXPECT_EQ(Send(&app, kNetworkState, net), 0);
  EXPECT_EQ(app.m_reloginCount, 0);
  // The wrapper gets the opposite of the state: state 1 arrives as down 0 and state 0 as down 1.
  // The notification manager hears just of the loss, and hears it before the wrapper.
  EXPECT_EQ(factory_.log, (std::vector<std::string>{"COrvaMMXmppWrapper::NotifyNetworkDown(0)",
                                                    "COrvaNotificationMgr::NotifyNetworkState",
                                                    "COrvaMMXmppWrapper::NotifyNetworkDown(1)"}));

  CKVMBMessage_NotifyAppEvent ev;
  ev.Set_EventID(0);
  ev.Set_Param(L"p");
  EXPECT_EQ(Send(&app, kAppEvent, ev), 0);
  ev.Set_EventID(3);
  EXPECT_EQ(Send(&app, kAppEvent, ev), 0);
  // Event 0 reaches the sink as application event 44. Event 3 is also answered with 0 but does not
  // reach the sink.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"OnAppEvent(44,0)"}));

  factory_.log.clear();
  // Raised again because the network loss above has already reset the count; becoming active must
  // reset it too.
  app.m_reloginCount = 2;
  CKVMBMessage_NotifyAppActive active;
  active.Set_Reason("r");
  EXPECT_EQ(Send(&app, kAppActive, active), 0);
  EXPECT_EQ(app.m_reloginCount, 0);
  CKVMBMessage_NotifyAppInActive inactive;
  EXPECT_EQ(Send(&app, kAppInActive, inactive), 0);
  // The first entry comes from the active message and the other two from the inactive one,
  // settings manager first.
  EXPECT_EQ(factory_.log, (std::vector<std::string>{"COrvaMMXmppWrapper::NotifyAppActive",
                                                    "NotificationSettingMgrImpl::NotifyAppInActive",
                                                    "COrvaMessenger::NotifyAppInActive"}));
  EXPECT_EQ(AfterInit(&app), 0);
  EXPECT_TRUE(app.IsStarted());
  EXPECT_EQ(BeforeTerm(&app), 0);
  EXPECT_FALSE(app.IsStarted());
}

// ---- start-up and shutdown ----

TEST_F(PTAppTest, StartUpAndShutdownRunInOrder) {
  TestApp app(&factory_);
  RecordingUI ui(&factory_.log);
  RecordingSink sink;
  sink.out = &factory_.log;
  // The UI and the sink are set before the start because both are used during it: the "Show" and
  // "OnAppEvent" entries in the list below come from them.
  app.UpdateUIProvider(&ui);
  app.SetPTAppSink(&sink);
  factory_.log.clear();
  tqn::test::log_capture cap;

  ASSERT_EQ(AfterInit(&app), 0);
  const std::vector<std::string> ws = WebServiceCalls();
  // Other web-service calls are left out of the comparison; for these seven both the order and the
  // single occurrence count.
  EXPECT_EQ(Only(ws, {"SetFeatureObject", "RegisterAppInstance", "RegisterGoogleAPISink",
                      "RegisterActionLaunchSink", "RegisterMessengerSink",
                      "RegisterXmppMicroServiceSink", "RegisterMeetingSideSink"}),
            (std::vector<std::string>{"SetFeatureObject", "RegisterAppInstance",
                                      "RegisterGoogleAPISink", "RegisterActionLaunchSink",
                                      "RegisterMessengerSink", "RegisterXmppMicroServiceSink",
                                      "RegisterMeetingSideSink"}));
  // The comparison is exact, so adding, dropping or moving a start-up step means changing this
  // list. Helpers such as the lync one get the web service before they join the idle list, the
  // conference instance manager is initialised before it joins, and the timer that drives the idle
  // work starts last.
  const std::vector<std::string> want = {
      "CFBAuthHelper::LoadBrowserLibrary",
      "COrvaMessageTemplate::Reset",
      "COrvaMessageTemplate::Init",
      "COrvaMessageTemplate::Prepare",
      "COrvaMessageTemplate::RegisterResultSink",
      "OrvaAssistantAppMgr::SetCallServiceWebService",
      "CQMPTMeetingMgr::SetMessengerMeeting",
      "CQMPTMeetingMgr::ConnectHelper",
      "CTQNAutoUpdataMgr::NotifyAfterInit",
      "AddIdle autoUpdate",
      "COutlookPluginDownloadHelper::SetWebService",
      "CLyncPluginDownloadHelper::SetWebService",
      "AddIdle lync",
      "CTQNConfInstanceMgr::Init",
      "AddIdle confInstance",
      "COrvaABContactsHelper::SetWebService",
      "AddIdle abContacts",
      "AddIdle app",
      "AddIdle xmpp",
      "AddIdle dataHelper",
      "CTQNConfInstanceMgr::GetRoomDeviceId",
      "COrvaRoomsEventLogsMgr::SetWebService",
      "ParseCommandLine",
      "LoadConfigFileFromInstaller",
      "HandleLaunchAction handled=0",
      "CTQNConfInstanceMgr::CheckRestartAndRejoin",
      "COrvaForceUpdateHelper::ClearAllActions",
      "CQPP2PHelperThread::Start",
      "COrvaPingListManager::NotifyAfterInit",
      "Show(0,2,0)",
      "COrvaNotificationMgr::Init",
      "COrvaNotificationMgr::SetWebService",
      "COrvaNotificationMgr::SetGatewayHost",
      "COrvaMessenger::SetupAfterAppInit",
      "CLocalShareService::InitService",
      "ZAVMediaAPI::InitWith",
      "CDetectRoomHelper::SetHelpers",
      "CDetectRoomHelper::AddObserver",
      "OnAppEvent(83,0)",
      "StartMyTimer",
  };
  EXPECT_EQ(factory_.log, want);
  EXPECT_EQ(app.GetWebServiceAPI(), static_cast<KV_webservice::IKVWebServiceAPI*>(ws_.get()));
  // The handlers are base parts of the application object, so the casts are needed to compare the
  // right addresses. Shutdown must set both globals back to null, or they would outlive the
  // object.
  EXPECT_EQ(g_invitationEventHandler, static_cast<IInvitationEventHandler*>(&app));
  EXPECT_EQ(g_forceUpdateHandler, static_cast<IOrvaForceUpdateHandler*>(&app));
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::NotifyAfterAppInit] Begin "), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::NotifyAfterAppInit] End "), 1u);
  EXPECT_NE(app.timer(), nullptr);

  factory_.log.clear();
  // The recorded calls are dropped too, so that the check after the shutdown sees just the
  // shutdown's own.
  ws_->script().ClearCalls();
  ASSERT_EQ(BeforeTerm(&app), 0);
  // This is not the start-up list reversed. Each of the seven idle handlers added at start-up is
  // removed here, some before their owner stops and some after, and the order is checked as
  // exactly as that of the start-up.
  const std::vector<std::string> down = {
      "OrvaAssistantAppMgr::OnAppWillTerm",
      "CQMPTMeetingMgr::SetMessengerMeeting(null)",
      "LinkCrawlerImpl::Stop",
      "SyncGroupMemberImpl::Stop",
      "COrvaMessageTemplate::Reset",
      "COrvaNotificationMgr::Stop",
      "COrvaPingListManager::Stop",
      "CQPP2PHelperThread::Stop",
      "RemoveIdle app",
      "CTQNConfInstanceMgr::Stop",
      "RemoveIdle confInstance",
      "COrvaABContactsHelper::SetWebService(null)",
      "RemoveIdle abContacts",
      "RemoveIdle xmpp",
      "RemoveIdle dataHelper",
      "Show(1,0,0)",
      "RemoveIdle autoUpdate",
      "CTQNAutoUpdataMgr::Stop",
      "RemoveIdle lync",
      "COrvaRoomsEventLogsMgr::Clear",
      "CQMPTMeetingMgr::ClearList",
      "CQMPTMeetingMgr::ClearRecordings",
      "COrvaMessenger::CleanupBeforeAppTerm",
      "CTQNPTXmppMgr::Stop",
      "CLocalShareService::Stop",
      "CDetectRoomHelper::RemoveObserver",
      "CDetectRoomHelper::Stop",
  };
  EXPECT_EQ(factory_.log, down);
  // The sinks are detached before the network is stopped.
  EXPECT_EQ(WebServiceCalls(), (std::vector<std::string>{"Detach", "StopNetwork"}));
  EXPECT_TRUE(app.RegisteredIdleHandlers().empty());
  EXPECT_EQ(app.GetWebServiceAPI(), nullptr);
  EXPECT_EQ(app.timer(), nullptr);
  EXPECT_EQ(g_invitationEventHandler, nullptr);
  EXPECT_EQ(g_forceUpdateHandler, nullptr);
  // Nothing ticks any more.
  plat::clock::fake_clock clock;
  const int before = app.dispatches;
  // 1000 ms would be ten ticks of the 100 ms timer, so a timer left running would show.
  clock.advance_ms(1000);
  loop_->RunOnce(0);
  EXPECT_EQ(app.dispatches, before);
}

// The messenger is the file storage's result sink from the start-up on: an attachment download
// the web service finishes reaches the messenger's handler on the UI loop; after the shutdown's
// detach a result reaches nothing.
TEST_F(PTAppTest, FileStorageResultsReachTheMessengerUntilTheShutdown) {
  TestApp app(&factory_);
  ASSERT_EQ(AfterInit(&app), 0);
  bool registered = false;
  for (const auto& c : ws_->script().Calls()) {
    // Assigned at each registration instead of being latched, so the last one decides: a later
    // call with other arguments would turn it back to false.
    if (c.op == "RegisterMessengerSink") registered = c.args == "sink";
  }
  EXPECT_TRUE(registered);
  outside::websvc::Script::rule fail;
  // A failing download is enough for this test, because a failure is reported to the result sink
  // as well.
  fail.how = outside::websvc::Script::answer::fail;
  fail.code = 7;
  ws_->script().On("FileStorage.DownloadAttachment", fail);
  KV_webservice::AttachmentDownloadRecord record;
  record.fileId = L"F2";
  record.targetPath = L"/files/p.jpg";
  // Starts one download, turns the loop so that its result can be delivered, and gives back the
  // request id. The fake accepts the request before and after the shutdown alike; what differs is
  // whether the result finds a sink.
  const auto download = [&] {
    Jvt::CStringW id, error;
    EXPECT_EQ(ws_->GetFileStorage()->DownloadAttachment(record, id, error), 1);
    for (int i = 0; i < 3; ++i) loop_->RunOnce(0);
    return id;
  };
  tqn::test::log_capture cap;
  const Jvt::CStringW first = download();
  EXPECT_EQ(cap.count("INFO", "[COrvaMessenger::MM_OnDownloadAttachment] req: " + std::string(Jvt::WideToUTF8(first.view()).view())), 1u);
  ASSERT_EQ(BeforeTerm(&app), 0);
  const Jvt::CStringW second = download();
  EXPECT_NE(first, second);
  // Searches without an id and over both downloads, so a count still at 1 means the second result
  // added no line.
  EXPECT_EQ(cap.count("INFO", "[COrvaMessenger::MM_OnDownloadAttachment] req: "), 1u);
}

TEST_F(PTAppTest, SecuritySwitchSkipsTheRoomDeviceId) {
  ASSERT_TRUE(Jvt::BAASecurity_SetEnabled(true));
  TestApp app(&factory_);
  ASSERT_EQ(AfterInit(&app), 0);
  EXPECT_FALSE(Contains(factory_.log, "CTQNConfInstanceMgr::GetRoomDeviceId"));
  BeforeTerm(&app);
  // The switch is global and not part of the application object, so it is turned off again for the
  // tests that follow.
  ASSERT_TRUE(Jvt::BAASecurity_SetEnabled(false));
}

TEST_F(PTAppTest, WithoutTheMessageQueueServiceOnlyTheTimerStarts) {
  TestApp app(&factory_);
  app.no_service = true;
  factory_.log.clear();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  // Removed first, so that the value read below must have been written by this start-up.
  props->RemoveValue(L"videoprocess.exit.state", L"OrvaChat");
  ASSERT_EQ(AfterInit(&app), 0);
  // The host hears that no meeting process is left from a crash before the service look-up.
  Jvt::CStringW exit_state;
  EXPECT_EQ(props->GetStringValue(L"videoprocess.exit.state", &exit_state, L"OrvaChat"), 1);
  EXPECT_EQ(exit_state, L"0");
  // Without the service the start-up stops after the browser library, yet the timer is still
  // started. No manager is initialised and no idle handler is added.
  EXPECT_EQ(factory_.log,
            (std::vector<std::string>{"CFBAuthHelper::LoadBrowserLibrary", "StartMyTimer"}));
  EXPECT_EQ(app.GetWebServiceAPI(), nullptr);
  EXPECT_NE(app.timer(), nullptr);
  ASSERT_EQ(BeforeTerm(&app), 0);  // runs every step on the null pointers it tests
  EXPECT_TRUE(app.RegisteredIdleHandlers().empty());
  EXPECT_EQ(app.timer(), nullptr);
}

TEST_F(PTAppTest, ShutdownWithoutStartUpIsSafe) {
  TestApp app(&factory_);
  EXPECT_EQ(BeforeTerm(&app), 0);
  // A repeated shutdown must find nothing left to undo and still answer 0.
  EXPECT_EQ(BeforeTerm(&app), 0);
  EXPECT_TRUE(app.RegisteredIdleHandlers().empty());
}

TEST_F(PTAppTest, ASecondAfterInitIsIgnoredUntilTheShutdown) {
  TestApp app(&factory_);
  tqn::test::log_capture cap;
  ASSERT_EQ(AfterInit(&app), 0);
  CKVPTApp::MyTimer* first = app.timer();
  const auto handlers = app.RegisteredIdleHandlers();
  ASSERT_EQ(AfterInit(&app), 0);
  // The same timer object and the same handler list show that the second message was dropped as a
  // whole and did not restart anything.
  EXPECT_EQ(app.timer(), first);
  EXPECT_EQ(app.RegisteredIdleHandlers(), handlers);
  EXPECT_EQ(cap.count("WARNING", "[CKVPTApp::NotifyAfterAppInit] already started"), 1u);

  // One dispatch per 100 ms of the fake clock.
  plat::clock::fake_clock clock;
  app.StartMyTimer();  // the timer now counts on the fake clock
  const int before = app.dispatches;
  // The loop runs after each single period, so five steps give five dispatches whatever the timer
  // does with periods it has missed.
  for (int i = 0; i < 5; ++i) {
    clock.advance_ms(100);
    loop_->RunOnce(0);
  }
  EXPECT_EQ(app.dispatches - before, 5);

  ASSERT_EQ(BeforeTerm(&app), 0);
  ASSERT_EQ(AfterInit(&app), 0);  // after the shutdown the next one starts again
  EXPECT_NE(app.timer(), nullptr);
  // The second start registers as many handlers as the first, so the shutdown left no "already
  // started" mark and no leftover handlers behind.
  EXPECT_EQ(app.RegisteredIdleHandlers().size(), handlers.size());
  BeforeTerm(&app);
}

TEST_F(PTAppTest, NoTickAfterTheObjectEndsWithoutShutdown) {
  // Made before the start, so the timer counts on this clock from the beginning and needs no
  // restart.
  plat::clock::fake_clock clock;
  // On the heap, so that it can end in the middle of the test while the loop goes on.
  auto* app = new TestApp(&factory_);
  ASSERT_EQ(AfterInit(app), 0);
  clock.advance_ms(100);
  loop_->RunOnce(0);
  EXPECT_EQ(app->dispatches, 1);
  delete app;  // TermModule without "notifyBeforeTerm"
  EXPECT_EQ(g_app, nullptr);
  clock.advance_ms(500);
  loop_->RunOnce(0);  // nothing may reach the freed object (ASan watches)
}

// ---- job processes ----

struct job_row {
  std::vector<std::string> args;
  std::vector<int> flags;  // memlog, crash, installOption, shortcut, monitor, multiJoin, decrypt,
                           // logsvc, exjob
  bool full_start;         // the full start-up ran
  // Whether the start-up alone asks the loop to quit. A job that waits for results or keeps
  // serving has false here.
  bool quits;
};

TEST_F(PTAppTest, JobSwitchesSetTheirFlagsAndStartUp) {
  // Values are compared with case: "UploadMemlog" and "TRUE" set no flag and give the normal full
  // start-up. When an action and "--exjob" come together the action wins, as the crash dump row
  // shows; "--exjob" counts when it stands alone. The multi-join process is the one flagged mode
  // here that still runs the full start-up.
  const std::vector<job_row> rows = {
      {{}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true, false},
      {{"--action=uploadCrashDump", "--exjob=x"}, {0, 1, 0, 0, 0, 0, 0, 0, 0}, false, false},
      {{"--action=UploadMemlog"}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true, false},
      {{"--action=updateInstallOption"}, {0, 0, 1, 0, 0, 0, 0, 0, 0}, false, true},
      {{"--action=installDesktopShortcut"}, {0, 0, 0, 1, 0, 0, 0, 0, 0}, false, true},
      {{"--action=MonitorAndRecoverRooms"}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, false, true},
      {{"--action=DecryptLogs"}, {0, 0, 0, 0, 0, 0, 1, 0, 0}, false, true},
      {{"--action=logsvc"}, {0, 0, 0, 0, 0, 0, 0, 1, 0}, false, false},
      {{"--exjob=anything"}, {0, 0, 0, 0, 0, 0, 0, 0, 1}, false, false},
      {{"--MultiJoinMeeting=true", "--qak=key1"}, {0, 0, 0, 0, 0, 1, 0, 0, 0}, true, false},
      {{"--MultiJoinMeeting=TRUE"}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.empty() ? std::string("(none)") : r.args[0]);
    SetCommandLine(r.args);
    // A fresh factory for each row keeps one row's entries out of the next row's log.
    RecordingFactory f;
    TestApp app(&f);
    f.log.clear();
    ASSERT_EQ(AfterInit(&app), 0);
    // The order must stay the same as in job_row::flags, since the two lists are compared position
    // by position.
    const std::vector<int> flags = {app.m_isUploadMemlogProcess, app.m_isUploadCrashDumpProcess,
                                    app.m_isUpdateInstallOptionProcess,
                                    app.m_isInstallDesktopShortcutProcess,
                                    app.m_isMonitorAndRecoveryRoomsProcess,
                                    app.m_isMultiJoinMeetingProcess, app.m_isDecryptLogProcess,
                                    app.m_isLogServiceProcess, app.m_isExtJobProcess};
    EXPECT_EQ(flags, r.flags);
    EXPECT_EQ(Contains(f.log, "ParseCommandLine"), r.full_start);
    // Only the full start-up takes a meeting handed back for a machine restart.
    EXPECT_EQ(Contains(f.log, "CTQNConfInstanceMgr::CheckRestartAndRejoin"), r.full_start);
    EXPECT_EQ(f.log.back(), "StartMyTimer");
    EXPECT_EQ(DrainQuit(), r.quits);
    if (r.args.size() == 2 && r.args[1] == "--qak=key1") {
      EXPECT_EQ(app.m_multiJoinQAK, "key1");
    }
    // Position 8 is the last flag, the outside job.
    if (r.flags[8]) {
      // The outside job takes neither start-up: only the timer.
      EXPECT_EQ(f.log, (std::vector<std::string>{"StartMyTimer"}));
    }
    BeforeTerm(&app);
    EXPECT_TRUE(app.RegisteredIdleHandlers().empty());
    // Gives the next row a loop of its own, so that this row's quit or leftover work cannot be
    // taken for the next one's.
    NewLoop();
  }
}

TEST_F(PTAppTest, JobHelpersRunBeforeTheJobQuits) {
  SetCommandLine({"--action=installDesktopShortcut"});
  {
    TestApp app(&factory_);
    AfterInit(&app);
    EXPECT_TRUE(Contains(factory_.log, "COrvaJobHelper::InstallRoomAppShortcut"));
    EXPECT_TRUE(Contains(factory_.log, "AddIdle app"));
    // A job start sets the feature object and registers the instance but stops short of the sinks:
    // the third name is in the filter to show that it is absent.
    EXPECT_EQ(Only(WebServiceCalls(), {"SetFeatureObject", "RegisterAppInstance",
                                       "RegisterGoogleAPISink"}),
              (std::vector<std::string>{"SetFeatureObject", "RegisterAppInstance"}));
    EXPECT_TRUE(DrainQuit());
    // A job registers the application's idle handler and the web service as well, so it needs the
    // shutdown just like a full start.
    BeforeTerm(&app);
    EXPECT_TRUE(Contains(factory_.log, "RemoveIdle app"));
    EXPECT_EQ(app.GetWebServiceAPI(), nullptr);
  }
}

TEST_F(PTAppTest, MemoryLogJobQuitsAtOnceWithNothingToUpload) {
  SetCommandLine({"--action=uploadMemlog"});
  TestApp app(&factory_);
  AfterInit(&app);
  EXPECT_TRUE(Contains(factory_.log, "COrvaJobHelper::UploadMemoryLogs"));
  // No uploads are scripted here, so there is no result to wait for and the quit is already posted
  // by the start-up.
  EXPECT_TRUE(DrainQuit());
  BeforeTerm(&app);
}

TEST_F(PTAppTest, MemoryLogJobQuitsAfterItsLastUploadResult) {
  SetCommandLine({"--action=uploadMemlog"});
  // Set before the start-up, because that is when the job helper begins the uploads and the ids to
  // wait for are taken.
  KVPTAppDoubleAnswersForTesting().memlogUploads = {L"r1", L"r2"};
  TestApp app(&factory_);
  AfterInit(&app);
  EXPECT_FALSE(DrainQuit());
  app.SinkSendClientLogs(L"other");  // not one of the job's
  EXPECT_FALSE(DrainQuit());
  // Results may come in any order. The list goes from r1, r2 to r1 alone, and just the result that
  // empties it ends the job.
  app.SinkSendClientLogs(L"r2");
  EXPECT_FALSE(DrainQuit());
  app.SinkSendClientLogs(L"r1");
  EXPECT_TRUE(DrainQuit());
  BeforeTerm(&app);
}

TEST_F(PTAppTest, CrashDumpJobWaitsAndEndsWhenItsListIsEmpty) {
  SetCommandLine({"--action=uploadCrashDump"});
  TestApp app(&factory_);
  AfterInit(&app);
  EXPECT_FALSE(DrainQuit());
  // Nothing fills its list: any result finds it empty and ends the job.
  app.SinkSendClientLogs(L"x");
  EXPECT_TRUE(DrainQuit());
  BeforeTerm(&app);
  // The first part has used up its loop's quit; a new loop makes sure that the last check sees
  // just what the plain object does.
  NewLoop();
  // Outside both modes nothing ends.
  RecordingFactory f;
  SetCommandLine({});
  TestApp plain(&f);
  plain.SinkSendClientLogs(L"x");
  EXPECT_FALSE(DrainQuit());
}

TEST_F(PTAppTest, MultiJoinProcessMakesNoIpcWindow) {
  SetCommandLine({"--MultiJoinMeeting=true"});
  TestApp app(&factory_);
  AfterInit(&app);
  // The call answers 0 and allocates no window, so the shutdown has none to destroy either.
  EXPECT_EQ(app.InitIPCWindowsClass(L"OrvaIPC"), 0);
  EXPECT_FALSE(Contains(factory_.log, "QPPTAppIPC_Win::AllocateWnd"));
  BeforeTerm(&app);
  EXPECT_FALSE(Contains(factory_.log, "QPPTAppIPC_Win::DestroyWindow"));

  RecordingFactory f;
  SetCommandLine({});
  TestApp normal(&f);
  AfterInit(&normal);
  EXPECT_EQ(normal.InitIPCWindowsClass(L"OrvaIPC"), 1);
  EXPECT_EQ(normal.m_ipcWindow.sink, static_cast<IQPPTAppIPCSink*>(&normal));
  // Both application objects are alive here, and the global names the pair of the one constructed
  // last.
  EXPECT_EQ(g_ipcWindowPair, &normal.m_ipcWindow);
  BeforeTerm(&normal);
  EXPECT_TRUE(Contains(f.log, "QPPTAppIPC_Win::DestroyWindow"));
  // The handle is zeroed after the window is destroyed, so it cannot be used or destroyed a second
  // time.
  EXPECT_EQ(normal.m_ipcWindow.window, 0u);
}

// ---- construction ----

TEST_F(PTAppTest, EveryConstructionAllocationMayFail) {
  // Each round makes one manager's creation fail, from the first up to kCount - 1, and then runs a
  // whole life with that one pointer null.
  for (int i = 0; i < static_cast<int>(KVPTAppManager::kCount); ++i) {
    SCOPED_TRACE(i);
    RecordingFactory f;
    f.fail_at = i;
    {
      TestApp app(&f);
      AfterInit(&app);
      // None of these results is checked. The calls are here because they reach for the managers,
      // and the round passes if each one tolerates the missing manager.
      app.NotifyNetworkState(0, 0);
      app.NotifyAppActive();
      app.NotifyAppInActive();
      app.IsAccountOptionBit4Set();
      BeforeTerm(&app);
    }
    // Checked outside the block, once the object has been destroyed.
    EXPECT_EQ(g_app, nullptr);
    DrainQuit();
  }
}

// The application object's wrapper is its messenger's member: linked at construction and left
// to the messenger, which deletes it (a second deletion would stop the program under
// AddressSanitizer).
TEST_F(PTAppTest, TheWrapperIsTheMessengersOwn) {
  auto* app = new TestApp(&factory_);
  ASSERT_NE(app->m_messenger, nullptr);
  EXPECT_NE(app->m_xmppWrapper, nullptr);
  // The member is handed out by kind and not by its own type, so the two are compared as plain
  // addresses.
  EXPECT_EQ(static_cast<void*>(app->m_xmppWrapper),
            app->m_messenger->member(ns_orva_messager::MessengerMember::XmppWrapper));
  AfterInit(app);
  // Uses the wrapper between start and shutdown, so that the deletion below covers one that has
  // been in use.
  app->NotifyNetworkState(0, 0);
  BeforeTerm(app);
  delete app;
}

// The product's messenger comes with the product's members, its wrapper among them.
TEST(ManagerFactoryTest, TheMessengerHasTheProductsMembers) {
  // The real factory and not the recording one: the doubles used elsewhere could not show that the
  // product's members are wired in.
  CKVPTAppManagerFactory factory;
  std::unique_ptr<ns_orva_messager::COrvaMessenger> messenger(factory.CreateMessenger());
  ASSERT_NE(messenger, nullptr);
  // A member that is missing comes back as null, and the printed name tells which one it was.
  for (auto which : {ns_orva_messager::MessengerMember::XmppWrapper,
                     ns_orva_messager::MessengerMember::MessengerData,
                     ns_orva_messager::MessengerMember::PresenceFor3rdMgr}) {
    EXPECT_NE(messenger->member(which), nullptr) << ns_orva_messager::MessengerMemberName(which);
  }
}

TEST_F(PTAppTest, DestructionFreesWhatShutdownDidNot) {
  TestApp* app = new TestApp(&factory_);
  // Started but never shut down, so the destructor alone has to clear the globals checked below.
  AfterInit(app);
  EXPECT_EQ(g_app, static_cast<CKVPTApp*>(app));
  EXPECT_EQ(g_ipcWindowPair, &app->m_ipcWindow);
  Jvt::IJvtMessageQueueClient* client = app;
  // Works just because the base has a virtual destructor; the whole application object is then
  // destroyed through it.
  delete client;  // through the client's first base, as TermModule does
  EXPECT_EQ(g_app, nullptr);
  EXPECT_EQ(g_ipcWindowPair, nullptr);
}

// ---- listener ----

class ListenerApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Replaces the real check with a note of the call, so the test sees which checks run and in
  // which order, without any presence being changed.
  void CheckIfTurnToDND() override { checks.push_back("turn"); }
  void CheckIfTurnOffDND() override { checks.push_back("leave"); }
  std::vector<std::string> checks;
};

TEST_F(PTAppTest, NotificationSettingChangesRunBothChecksAtOnce) {
  ListenerApp app(&factory_);
  // Three different values above zero, so that each reset can be seen on its own.
  app.m_lastTurnToDNDTime = 5;
  app.m_lastPresenceChangeTime = 6;
  app.m_lastLeaveDNDTime = 7;
  ASSERT_NE(app.m_notificationSettingListener, nullptr);
  app.m_notificationSettingListener->OnSnoozeSettingApplied();
  EXPECT_EQ(app.m_lastTurnToDNDTime, 0);
  EXPECT_EQ(app.m_lastPresenceChangeTime, 0);
  EXPECT_EQ(app.m_lastLeaveDNDTime, 0);
  app.m_notificationSettingListener->OnDNDSettingApplied();
  app.m_notificationSettingListener->OnDNDNowSettingApplied();
  // Three setting changes with two checks each make six entries, and the turn-to check always
  // comes before the leave check.
  EXPECT_EQ(app.checks, (std::vector<std::string>{"turn", "leave", "turn", "leave", "turn", "leave"}));
}

}  // namespace
}  // namespace ptapp_test

// Declared by hand at file scope with C linkage, the way the module exports them. C names carry no
// parameter types, so the linker would not notice a changed signature; keep these two lines in
// step with the definitions.
extern "C" Jvt::IJvtMessageQueueClient* InitModule();
extern "C" int TermModule(Jvt::IJvtMessageQueueClient* client);

namespace ptapp_test {
namespace {

TEST_F(PTAppTest, InitModuleAndTermModule) {
  Jvt::IJvtMessageQueueClient* client = InitModule();
  ASSERT_NE(client, nullptr);
  EXPECT_STREQ(client->GetModuleID(), "com.ruvevu.module.PTApp");
  EXPECT_NE(g_app, nullptr);
  // Null is refused with -1 and leaves the live module alone, as the successful call after it
  // shows.
  EXPECT_EQ(TermModule(nullptr), -1);
  EXPECT_EQ(TermModule(client), 0);
  // TermModule ends the application object itself, so client must not be used after this point.
  EXPECT_EQ(g_app, nullptr);
}

}  // namespace
}  // namespace ptapp_test
