// A recording application sink for the conference-instance manager's tests: every place of
// the table records its name; the tests override the places whose values they check.
//
// With it, in suites that have the meetproc program, the manager's fixture: meetproc processes
// started in place of the launch, the fake clock, a sink with steerable answers and helpers
// that bring a process into a meeting.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/ConfInstanceRecords.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#ifdef MEETPROC_PROGRAM
#include "kestrinptappmodule/tests/meetproc_driver.h"
#endif
#include "outside/websvc/launch_param.h"
#include "outside/websvc/meeting_item.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/wait.h"

namespace conf_test {

// Stands in for the application behind the conference-instance manager and turns the manager's
// calls into text lines in a vector that the test owns. The plain sink gives neutral answers; the
// derived one puts argument values into its lines and answers from fields the test sets. In the
// fixture, a launch goes from the manager through a starter callback into a driven process, and
// its type is noted on the way. Tests then move the fake clock or pump the listeners, and compare
// the log with the recorded launches. A manager needs the starter and Init, both done by Attach,
// before any of the helpers is used on it.
class RecordingMgrSinkBase : public ITQNConfInstanceMgrSink {
 public:
  explicit RecordingMgrSinkBase(std::vector<std::string>* log) : log_(log) {}
  virtual ~RecordingMgrSinkBase() = default;
  std::vector<std::string>& log() { return *log_; }
  // Appends without a lock, so sink calls and reads of the log must not overlap on different
  // threads.
  void Rec(const std::string& line) { log_->push_back(line); }

  // Records only the name and leaves the out parameter untouched, as the other places with out
  // parameters here do. The caller therefore sees whatever it stored there before the call.
  int SignalConfEvents(int32_t*) override { Rec("SignalConfEvents"); return 0; }
  int OnStartRequestEnded(int32_t) override { Rec("OnStartRequestEnded"); return 0; }
  int SignalConfEvent5() override { Rec("SignalConfEvent5"); return 0; }
  int OnJoinRequestEnded(int32_t) override { Rec("OnJoinRequestEnded"); return 0; }
  int NotifyCallStatusChange(int32_t) override { Rec("NotifyCallStatusChange"); return 0; }
  int OnConfParticipantsChanged(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnConfParticipantsChanged"); return 0; }
  int HandleIPCMessage_ListBuddy(const Jvt::CStringW&, uint64_t, uintptr_t, int32_t) override { Rec("HandleIPCMessage_ListBuddy"); return 0; }
  int IPCMessage_OpenInviteRoomSystemCalloutTab(const Jvt::CStringW&, uint64_t, uintptr_t, const RoomSystemCallInfo&) override { Rec("IPCMessage_OpenInviteRoomSystemCalloutTab"); return 0; }
  int HandleIPCMessage_CallCommand(const Jvt::CStringW&, int32_t) override { Rec("HandleIPCMessage_CallCommand"); return 0; }
  int OnConfEndSetting(int32_t) override { Rec("OnConfEndSetting"); return 0; }
  int OnConfStartSetting(int32_t) override { Rec("OnConfStartSetting"); return 0; }
  int OnAddClientLog(int32_t, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnAddClientLog"); return 0; }
  int IPCMessage_ConfirmConfLeave(const Jvt::CStringW&, int32_t, int32_t, uint64_t) override { Rec("IPCMessage_ConfirmConfLeave"); return 0; }
  int OnUpdateKeyValueInfo(const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnUpdateKeyValueInfo"); return 0; }
  int IPCMessage_NotifyStartLogin(int32_t, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&, int64_t) override { Rec("IPCMessage_NotifyStartLogin"); return 0; }
  int OnPromptProxyAuth(int32_t, const Jvt::CStringW&, int32_t, const Jvt::CStringW&) override { Rec("OnPromptProxyAuth"); return 0; }
  int OnStartRecording(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnStartRecording"); return 0; }
  int OnSaveChat(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnSaveChat"); return 0; }
  int IPCMessage_UpgradeAccount(const Jvt::CStringW&) override { Rec("IPCMessage_UpgradeAccount"); return 0; }
  int OnOpenUrlWithAuth(const Jvt::CStringW&) override { Rec("OnOpenUrlWithAuth"); return 0; }
  int OnJoinFailForForceUpdate(uint64_t, const Jvt::CStringW&, int32_t) override { Rec("OnJoinFailForForceUpdate"); return 0; }
  int IPCMessage_UploadPicture(const Jvt::CStringW&) override { Rec("IPCMessage_UploadPicture"); return 0; }
  int IPCMessage_UpdateProfileName(const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("IPCMessage_UpdateProfileName"); return 0; }
  int IPCMessage_LCPUpdated() override { Rec("IPCMessage_LCPUpdated"); return 0; }
  int OnMeetingProcessEvent(intptr_t, intptr_t, intptr_t) override { Rec("OnMeetingProcessEvent"); return 0; }
  int VTLS_NotifyCertItemVerifyFailed(const Jvt::TLSCertItem*) override { Rec("VTLS_NotifyCertItemVerifyFailed"); return 0; }
  int IPCMessage_OpenLoginPanelForGuest(const Jvt::CStringW&) override { Rec("IPCMessage_OpenLoginPanelForGuest"); return 0; }
  int HandleIPCMessage_RealNameAuthInfo(int32_t, const Jvt::CStringW&, const Jvt::CStringW&) override {
    Rec("HandleIPCMessage_RealNameAuthInfo");
    return 0;
  }
  int OnMeetingProcessRecord(const MeetingProcessRecord&) override { Rec("OnMeetingProcessRecord"); return 0; }
  int OnConfSinkNoop(const Jvt::CStringW&) override { Rec("OnConfSinkNoop"); return 0; }
  void OnStartMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) override { Rec("OnStartMeetingFailed");  }
  void OnJoinMeetingFailed(const Jvt::CStringW&, int32_t, uint32_t) override { Rec("OnJoinMeetingFailed");  }
  void OnConfRecoveryStart(const Jvt::CStringW&, int32_t) override { Rec("OnConfRecoveryStart");  }
  int ConfSinkPlace33() override { Rec("ConfSinkPlace33"); return 0; }
  void OnConfRelaunchFailed(const Jvt::CStringW&, int32_t, int32_t) override { Rec("OnConfRelaunchFailed");  }
  int ForwardToWebService35(const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("ForwardToWebService35"); return 0; }
  // Hands out no item; a test whose code path needs one must use a sink that overrides this, as
  // MgrSink does.
  KV_webservice::IMeetingItem* CreateMeetingItem() override { Rec("CreateMeetingItem"); return nullptr; }
  // Place 37 frees the item, as the application object's does: an item the manager took and
  // gives back goes here once.
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override {
    Rec("ReleaseMeetingItem");
    // The call is logged before this check, so a null release still shows in the log but answers 0
    // instead of 1.
    if (item == nullptr) return 0;
    item->Release();
    return 1;
  }
  KV_webservice::IMeetingItem* ReadMeetingItemFromFile(const Jvt::CStringW&) override { Rec("ReadMeetingItemFromFile"); return nullptr; }
  int GetMeetingItemValue() override { Rec("GetMeetingItemValue"); return 0; }
  int SetMeetingItemValue(int32_t) override { Rec("SetMeetingItemValue"); return 0; }
  COrvaAccountManager* GetAccountManager() override { Rec("GetAccountManager"); return nullptr; }
  int InviteByEmailForConf(const Jvt::CStringW&, const Jvt::CStringW&, int32_t*) override { Rec("InviteByEmailForConf"); return 0; }
  int ForwardToNotificationMgr(const InviteBuddyInfo&, int32_t*) override { Rec("ForwardToNotificationMgr"); return 0; }
  int GetP2PStatus(int32_t*, Jvt::CStringW*, Jvt::CStringW*, Jvt::CStringW*, int16_t*) override { Rec("GetP2PStatus"); return 0; }
  int GetSystemInfoText(Jvt::CStringW*) override { Rec("GetSystemInfoText"); return 0; }
  int GetActiveAccountInfo(Jvt::CStringW*, Jvt::CStringW*, Jvt::CStringW*, int32_t*) override { Rec("GetActiveAccountInfo"); return 0; }
  int OnFirstTimeCreateOrJoin(const Jvt::CStringW&, uint64_t, int32_t) override { Rec("OnFirstTimeCreateOrJoin"); return 0; }
  int OnConfEnd(const Jvt::CStringW&, uint64_t, const Jvt::CStringW&) override { Rec("OnConfEnd"); return 0; }
  Jvt::CStringW GetNotificationHelperText() override { Rec("GetNotificationHelperText"); return {}; }
  void ConfSinkPlace50() override { Rec("ConfSinkPlace50");  }
  int IsForceUpdateRequiredByWeb() override { Rec("IsForceUpdateRequiredByWeb"); return 0; }
  int OnConfInstanceDeadlocked(int32_t, int32_t) override { Rec("OnConfInstanceDeadlocked"); return 0; }
  int Base64Decode() override { Rec("Base64Decode"); return 0; }
  int GetMyDisplayName() override { Rec("GetMyDisplayName"); return 0; }
  int LaunchInstallerForJoin(const std::vector<Jvt::CStringW>&, const Jvt::CStringW&, const Jvt::CStringW&, int32_t, int32_t) override { Rec("LaunchInstallerForJoin"); return 0; }
  int AddForceUpdateJoinAction(int32_t, const Jvt::CStringW&, int32_t) override { Rec("AddForceUpdateJoinAction"); return 0; }
  int GetWebServiceWideText(Jvt::CStringW*) override { Rec("GetWebServiceWideText"); return 0; }
  Jvt::CStringW GetNotificationStatusText() override { Rec("GetNotificationStatusText"); return {}; }
  int IsWebServiceLoginForConf() override { Rec("IsWebServiceLoginForConf"); return 0; }
  int IsJobModeProcess() override { Rec("IsJobModeProcess"); return 0; }
  int FillRequestUserId(KV_webservice::PresenceRequestRecord*) override { Rec("FillRequestUserId"); return 0; }
  int IsAppBlocking() override { Rec("IsAppBlocking"); return 0; }
  int IsPreloadBlocked() override { Rec("IsPreloadBlocked"); return 0; }
  int ForwardToMessagerUtil32(Jvt::CStringW*) override { Rec("ForwardToMessagerUtil32"); return 0; }
  int PushDeviceLocaleToMeetings() override { Rec("PushDeviceLocaleToMeetings"); return 0; }
  int CanJoinMultiMeeting() override { Rec("CanJoinMultiMeeting"); return 0; }
  int ForwardAccountOperation(Jvt::CStringW*) override { Rec("ForwardAccountOperation"); return 0; }
  Jvt::CStringA GetWebServiceText() override { Rec("GetWebServiceText"); return {}; }
  int OnStartSipVideoCallResult(const Jvt::CStringW&, int32_t, uint64_t, const Jvt::CStringW&) override {
    Rec("OnStartSipVideoCallResult");
    return 0;
  }
  int OnJoinSipVideoCallResult(const Jvt::CStringW&, int32_t) override { Rec("OnJoinSipVideoCallResult"); return 0; }
  int IsRoomDeviceCallPending() override { Rec("IsRoomDeviceCallPending"); return 0; }
  int OnMeetingShareStatusChanged(int32_t) override { Rec("OnMeetingShareStatusChanged"); return 0; }
  void ConfSinkPlace73() override { Rec("ConfSinkPlace73");  }
  // Null is also what MgrSink answers with createParams off, and the join test expects error 1 in
  // that case. A join cannot get past parameter creation on this base alone.
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override { Rec("CreateLaunchConfParam"); return nullptr; }
  // Nothing to free here, because this class never hands out parameters. A subclass that creates
  // them must override both places together.
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam*) override { Rec("ReleaseLaunchConfParam");  }
  int RequestPreScheduledMeetings(Jvt::CStringW*, int32_t) override { Rec("RequestPreScheduledMeetings"); return 0; }
  void GetEndPoints(EndPointsRecord*) override { Rec("GetEndPoints");  }
  Jvt::CStringA GetClusterText() override { Rec("GetClusterText"); return {}; }
  int IsCnFromUI() override { Rec("IsCnFromUI"); return 0; }
  int GetLoginEmail(Jvt::CStringW*) override { Rec("GetLoginEmail"); return 0; }
  void OnConfInstanceGone() override { Rec("OnConfInstanceGone");  }
  pt_media::IMediaAPIResponseHandler* GetMediaAPIWorker() override { Rec("GetMediaAPIWorker"); return nullptr; }
  void OnFBUserJoined(uint64_t, const Jvt::CStringW&, const Jvt::CStringW&) override { Rec("OnFBUserJoined");  }
  void OnConfStatusReport(const ConfStatusRecord&) override { Rec("OnConfStatusReport");  }
  void OnDataProtectorPasswordSent() override { Rec("OnDataProtectorPasswordSent");  }
  Jvt::CStringW GetDataProtectorPassword() override { Rec("GetDataProtectorPassword"); return {}; }

 private:
  // Not owned: the vector has to outlive the sink. Tests may clear it between steps, since the
  // sink keeps only the pointer.
  std::vector<std::string>* log_;
};

#ifdef MEETPROC_PROGRAM
using outside::websvc::LaunchConfParam;
using outside::websvc::MeetingItem;

// The recording sink with the answers the manager's tests steer and values in its lines.
class MgrSink : public RecordingMgrSinkBase {
 public:
  using RecordingMgrSinkBase::RecordingMgrSinkBase;
  // When false, CreateLaunchConfParam answers null. The join then fails with 1 and its item comes
  // back through ReleaseMeetingItem.
  bool createParams = true;
  // Copied into the manager's out parameter each time it asks whether a crashed meeting may be
  // recovered; 1 allows it.
  int allowRecovery = 1;
  // Read afresh at each query, so a test can change it while the manager runs. With 0 the manager
  // starts a preloaded process once 5 s have passed without an instance, which would add a 12 to
  // the recorded launch types.
  int preloadBlocked = 0;
  // Counts the items given back. A value of 1 after a failed join shows that the manager released
  // the item exactly once.
  int itemsReleased = 0;
  // Counts parameters given back, the only trace of a release because no line is logged for it. In
  // the failure-code test, failed creation leaves it at 0, failed filling makes it 1 and a process
  // that does not start makes it 2.
  int paramsReleased = 0;
  COrvaAccountManager* account = nullptr;  // the signed-in account the manager reads

  COrvaAccountManager* GetAccountManager() override {
    Rec("GetAccountManager");
    return account;
  }

  // Logged under a different name from the method, as are the next three overrides. Tests have to
  // count the text written here; a search for the method's name finds nothing with this sink.
  int SignalConfEvents(int32_t* allow) override {
    Rec("QueryConfRecoveryAllowed");
    *allow = allowRecovery;
    return 0;
  }
  // The value is part of the line, so OnConfRecoveryResult(1) can be told from any other result.
  int OnStartRequestEnded(int32_t v) override {
    Rec("OnConfRecoveryResult(" + std::to_string(v) + ")");
    return 0;
  }
  // Logs the start of a reconnect, which comes before the relaunch itself: a delayed job has this
  // line while the launch types still hold one entry.
  int SignalConfEvent5() override {
    Rec("OnConfReconnectStart");
    return 0;
  }
  int OnJoinRequestEnded(int32_t v) override {
    Rec("OnConfReconnectResult(" + std::to_string(v) + ")");
    return 0;
  }
  // With the state and the closing bracket in the line, a test can count one state, as in
  // NotifyCallStatusChange(0), or all changes by the bare name.
  int NotifyCallStatusChange(int32_t s) override {
    Rec("NotifyCallStatusChange(" + std::to_string(s) + ")");
    return 0;
  }
  // The third argument is left out of the line. An empty meeting number leaves the first place
  // empty, as in OnStartMeetingFailed(,12).
  void OnStartMeetingFailed(const Jvt::CStringW& n, int32_t e, uint32_t) override {
    Rec("OnStartMeetingFailed(" + U8(n) + "," + std::to_string(e) + ")");
  }
  // The first value is whatever text the manager names the meeting by: 123 for an item with that
  // number, v-2 for a pairing code without an item. Tests that do not care about the last value
  // match a prefix such as OnJoinMeetingFailed(,7, instead.
  void OnJoinMeetingFailed(const Jvt::CStringW& id, int32_t e, uint32_t s) override {
    Rec("OnJoinMeetingFailed(" + U8(id) + "," + std::to_string(e) + "," + std::to_string(s) + ")");
  }
  void OnConfRecoveryStart(const Jvt::CStringW& id, int32_t kind) override {
    Rec("OnConfRecoveryStart(" + U8(id) + "," + std::to_string(kind) + ")");
  }
  void OnConfRelaunchFailed(const Jvt::CStringW& id, int32_t kind, int32_t err) override {
    Rec("OnConfRelaunchFailed(" + U8(id) + "," + std::to_string(kind) + "," +
        std::to_string(err) + ")");
  }
  // The new item belongs to the caller and is freed through its Release.
  KV_webservice::IMeetingItem* CreateMeetingItem() override {
    Rec("CreateMeetingItem");
    return new MeetingItem();
  }
  // Unlike the base, this calls Release without a null check, so it must be given a real item.
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override {
    Rec("ReleaseMeetingItem");
    ++itemsReleased;
    item->Release();
    return 1;
  }
  // The line is logged even when the answer is null, so its presence shows an attempt and not a
  // success.
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override {
    Rec("CreateLaunchConfParam");
    return createParams ? new LaunchConfParam() : nullptr;
  }
  // Must get a real object. It counts first and then drops the reference; p may be gone after the
  // Release call.
  void ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* p) override {
    ++paramsReleased;
    p->Release();
  }
  int OnConfInstanceDeadlocked(int32_t code, int32_t pid) override {
    // The process id differs from run to run, so only whether it is non-zero is logged.
    // OnConfInstanceDeadlocked(3,1) means code 3 with a process id present.
    Rec("OnConfInstanceDeadlocked(" + std::to_string(code) + "," + std::to_string(pid != 0) + ")");
    return 0;
  }
  // Leaves no line, unlike the base, so these queries cannot be counted and do not show up in the
  // dumps.
  int IsPreloadBlocked() override { return preloadBlocked; }
  int OnConfEnd(const Jvt::CStringW& id, uint64_t n, const Jvt::CStringW& url) override {
    Rec("OnConfEnd(" + U8(id) + "," + std::to_string(n) + "," + U8(url) + ")");
    return 0;
  }
  void OnConfInstanceGone() override { Rec("OnConfInstanceGone"); }
  int IPCMessage_ConfirmConfLeave(const Jvt::CStringW& r, int32_t l, int32_t e,
                                  uint64_t n) override {
    Rec("IPCMessage_ConfirmConfLeave(" + U8(r) + "," + std::to_string(l) + "," +
        std::to_string(e) + "," + std::to_string(n) + ")");
    return 0;
  }
  int OnAddClientLog(int32_t a, const Jvt::CStringW& p1, const Jvt::CStringW& p2,
                     const Jvt::CStringW& p3) override {
    Rec("OnAddClientLog(" + std::to_string(a) + "," + U8(p1) + "," + U8(p2) + "," + U8(p3) + ")");
    return 0;
  }
  int OnConfParticipantsChanged(const Jvt::CStringW& id, int32_t c, const Jvt::CStringW& u,
                                const Jvt::CStringW& d) override {
    Rec("OnConfParticipantsChanged(" + U8(id) + "," + std::to_string(c) + "," + U8(u) + "," +
        U8(d) + ")");
    // A value that no other place returns, so the forwarding test can see that the manager passes
    // this very answer back.
    return 77;
  }
  int InviteByEmailForConf(const Jvt::CStringW& id, const Jvt::CStringW& a, int32_t* e) override {
    Rec("InviteByEmailForConf(" + U8(id) + "," + U8(a) + ")");
    *e = 9;
    // Differs from the 9 written to the out parameter, so a mix-up of the return value and the
    // error code would show in the test. The out pointer must not be null.
    return 5;
  }
};

// Keeps the two counters' calls in one list, so their order is checked along with their values. A
// start with one invitee gives "first 1" and then "second 0"; a start without an invitation adds
// nothing.
class MgrMetrics : public ns_orva_messager::MetricsCacheBroker {
 public:
  std::vector<std::string> counts;
  void AddFirstCount(int64_t c) override { counts.push_back("first " + std::to_string(c)); }
  void AddSecondCount(int64_t c) override { counts.push_back("second " + std::to_string(c)); }
};

// Holds one ready manager and the records that all managers attached to it share. A test that
// attaches several managers in turn has to clear types_ and elevations_ itself before it relies on
// their sizes or indexes.
class ConfMgrFixture : public ::testing::Test {
 protected:
  // Runs after all members are constructed, which matters because the starter uses vectors
  // declared after mgr_.
  void SetUp() override { Attach(mgr_, sink_, &metrics_); }
  static size_t Count(const std::vector<std::string>& log, const std::string& prefix) {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // starts-with test. The prefix OnConfRecoveryStart counts OnConfRecoveryStart(mid-3,2) but not
    // OnConfRecoveryResult(1), and an empty prefix counts every line.
    for (const std::string& l : log) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  size_t Count(const std::string& prefix) const { return Count(log_, prefix); }
  // Meant for streaming into an assertion, where gtest builds the text only if the assertion
  // fails.
  static std::string Dump(const std::vector<std::string>& log) {
    std::string all;
    for (const std::string& l : log) all += l + "\n";
    return all;
  }
  std::string Dump() const { return Dump(log_); }
  // Starts a driven meetproc for each launch of the manager (refused while fail_ is set) and
  // initialises it with the sink.
  void Attach(CTQNConfInstanceMgrImpl& mgr, ITQNConfInstanceMgrSink& sink,
              ns_orva_messager::MetricsCacheBroker* metrics = nullptr) {
    // The starter goes in before Init, so that any launch from Init onwards ends in a driven
    // process.
    UseMeetProc(mgr);
    // The manager goes on calling the sink through this pointer, so the sink must live until the
    // manager is finished with. That is why tests with a local manager declare their sink first.
    mgr.Init(&sink, nullptr, metrics);
  }
  void UseMeetProc() { UseMeetProc(mgr_); }
  void UseMeetProc(CTQNConfInstanceMgrImpl& mgr) {
    // The callback holds a pointer to the fixture, so a manager attached here must not launch
    // anything after the fixture is gone. Returning false tells the manager that the launch
    // failed, which a join reports as error 2.
    mgr.SetProcessStarterForTesting([this](int32_t type, int32_t* elevate, ConfProcessInfo* out) {
      // Noted before anything can fail, so refused launches count too. Four failed preloads leave
      // four entries here and none in procs_.
      types_.push_back(type);
      elevations_.push_back(*elevate);
      if (fail_) return false;
      auto proc = std::make_unique<MeetProcDriver>(std::vector<std::string>{
          "--action=" + plat::text::wide_to_utf8(ConfLaunchActionName(type))});
      // A driver that did not come up is destroyed on return and never reaches procs_, so
      // procs_.back() is the last process that really started.
      if (!proc->ok()) return false;
      *out = proc->TakeInfo(*elevate);
      // Has to follow TakeInfo, because the move leaves proc empty. From here on the fixture owns
      // the driver and the manager has only the process information.
      procs_.push_back(std::move(proc));
      return true;
    });
  }
  // Uninit sleeps on the fake clock: a helper thread moves it on until Uninit returned.
  void UninitOnFakeClock(CTQNConfInstanceMgrImpl& mgr) {
    // Atomic because this thread sets it while the helper thread polls it.
    std::atomic<bool> done{false};
    std::thread mover([&] {
      while (!done.load()) {
        // Small steps, repeated for as long as Uninit takes, so the fake time that passes depends
        // on thread scheduling. A test should not check exact times after this call.
        clock_.advance_ms(10);
        std::this_thread::yield();
      }
    });
    // Stays on the calling thread; only the clock is moved from the helper.
    mgr.Uninit();
    // Must come before the join, or the helper would loop forever and the join would never return.
    // The join in turn must come before done goes out of scope, since the helper refers to it.
    done.store(true);
    mover.join();
  }
  // Pumps the manager's instances until cond holds (bounded).
  bool PumpUntil(const std::function<bool()>& cond) { return PumpUntil(mgr_, cond); }
  // Waits in real time and neither moves the fake clock nor calls OnIdle. A condition that depends
  // on a periodic run, such as a recovery start, will not come true here; tests loop over Tick for
  // those. Returns false once the bound is reached.
  static bool PumpUntil(CTQNConfInstanceMgrImpl& mgr, const std::function<bool()>& cond) {
    return tqn::test::wait_until(
        [&] {
          // An instance may have no listener yet and is then skipped for this round. The list is
          // fetched anew in every round, so later instances are pumped as well.
          for (CTQNConfInstance* i : mgr.InstancesForTesting())
            if (i->GetListener() != nullptr) i->GetListener()->PumpMessage();
          // Checked after the pumping, so messages taken in this round already count.
          return cond();
        },
        MeetProcDriver::kHang);
  }
  // One idle tick after the fake clock moved on by ms.
  void Tick(CTQNConfInstanceMgrImpl& mgr, int64_t ms) {
    // The clock moves first, so OnIdle sees the new time. However large the step, this is a single
    // idle call: 6,000 ms gives one periodic run, not twelve. Rules that count silent windows
    // therefore need one Tick per window. Steps under 500 ms may give no periodic run at all.
    clock_.advance_ms(ms);
    mgr.OnIdle();
  }
  // A join of the meeting (id, number) whose new process then reports being in it (status
  // 14); the process's driver, or null when it never got there.
  MeetProcDriver* JoinInMeeting(CTQNConfInstanceMgrImpl& mgr, const std::string& id,
                                int64_t number) {
    // An attached manager takes the item over, so nothing here releases it, not even when the
    // launch fails. A manager without a sink would leave it with the caller, so call this only
    // after Attach.
    auto* item = new outside::websvc::MeetingItem();
    item->SetMeetingID(Jvt::CStringW(plat::text::utf8_to_wide(id)));
    item->SetMeetingNumber(number);
    // The 2 is the launch type, which then appears as the first entry of types_.
    VideoCallJoinParam join(2, 0, 0);
    int32_t error = 0;
    if (mgr.LaunchConfAppToJoinMeeting(item, join, &error) != 1) return nullptr;
    // Relies on the joining process being the last one started, which also holds when the newest
    // process is a preloaded one that took the join.
    return EnterMeeting(mgr, id, number);
  }
  // The last started process reports being in the meeting; its driver, or null.
  MeetProcDriver* EnterMeeting(CTQNConfInstanceMgrImpl& mgr, const std::string& id,
                               int64_t number) {
    // Nothing was ever started, for example because fail_ was set, so there is no process to
    // drive.
    if (procs_.empty()) return nullptr;
    // The pointer stays valid when more processes start, because the vector moves only the owning
    // pointers and not the drivers.
    MeetProcDriver* p = procs_.back().get();
    // The order matters: the command goes out only after the process is connected, and the pumping
    // brings its status message to the manager. For mid-3 and 333 the command is status, 14, mid-3
    // and 333, separated by tabs. The final check reads the state of the whole manager, so it
    // proves this process's arrival only if that state was not already 2 before.
    if (!p->WaitLine("connected") ||
        !p->Cmd("status\t14\t" + id + "\t" + std::to_string(number)) ||
        !PumpUntil(mgr, [&] { return mgr.GetCallStatus() == 2; })) {
      return nullptr;
    }
    return p;
  }

  // Declared first, so it is in place before the manager is constructed and is still there when
  // the manager is destroyed.
  plat::clock::fake_clock clock_;  // every time rule of the manager runs on fake time
  std::vector<std::string> log_;
  // Declared after the log it writes to and before the manager that calls it. Members are
  // destroyed in reverse order, so mgr_ goes before sink_, and sink_ before log_.
  MgrSink sink_{&log_};
  MgrMetrics metrics_;
  CTQNConfInstanceMgrImpl mgr_;
  // Drivers stay here after their process crashed or was replaced, so pointers from earlier steps
  // remain usable for the whole test.
  std::vector<std::unique_ptr<MeetProcDriver>> procs_;
  // One entry per launch asked of the starter, in order. A join followed by two recoveries reads
  // 2, 6, 6, while a meeting taken by a preloaded process adds nothing.
  std::vector<int32_t> types_;
  // Filled alongside types_, so equal indexes mean the same launch as long as both are cleared
  // together and no test installs a starter of its own.
  std::vector<int32_t> elevations_;  // the forced elevation each launch was asked for
  // Read at each launch, so a test can let launches fail for a while and then succeed again on the
  // same manager.
  bool fail_ = false;
};

#endif  // MEETPROC_PROGRAM

}  // namespace conf_test
