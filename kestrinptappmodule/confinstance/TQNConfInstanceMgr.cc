// The conference-instance manager: lifecycle, join and start, the merged call status, device
// id, lookups and the instance-sink operations that do more than forward.
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"

#include "kestrinptappmodule/p2p/P2PManagers.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/KVPTMeetingHelper.h"
#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/ConfItemHandOver.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgrSink.h"
#include "kestrinptappmodule/confinstance/ConfLaunch.h"
#include "kestrinptappmodule/confinstance/LaunchConfRecordKeys.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"

namespace {

// Both ids live under this settings section. Changing the section or either key would make
// GetDeviceID and GetClientGUID miss the values stored by earlier runs and settle on an id again.
constexpr wchar_t kSettingsSection[] = L"OrvaChat";
constexpr wchar_t kDeviceIdKey[] = L"orvarooms.device.id";
constexpr wchar_t kClientGuidKey[] = L"com.orva.client.GUID";

// Zero becomes the text "0", not an empty string, so callers that treat number 0 as "no number"
// have to test the number before converting it.
Jvt::CStringW Dec(int64_t v) { return Jvt::CStringW(std::to_wstring(v)); }

}  // namespace

// What launching and filling ask of the manager, answered from its sink and its own fields.
class CTQNConfInstanceMgrImpl::LaunchHost final : public IConfLaunchHost {
 public:
  // Keeps only the raw back pointer. The manager owns this object, so the pointer stays valid for
  // the host's whole life, and it may be passed in while the manager is still being constructed
  // because nothing is read through it here.
  explicit LaunchHost(CTQNConfInstanceMgrImpl* mgr) : mgr_(mgr) {}
  COrvaAccountManager* GetAccountManager() override {
    // The sink is looked up on each call, not cached, so the host follows Init and Uninit. Without
    // a sink the answers are neutral ones: null, 0 or empty text.
    return sink() != nullptr ? sink()->GetAccountManager() : nullptr;
  }
  int32_t IsPTHasBeenLogin() override {
    return sink() != nullptr ? sink()->IsWebServiceLoginForConf() : 0;
  }
  Jvt::CStringW GetMeetingUserName() override {
    COrvaAccountManager* account = GetAccountManager();
    return account != nullptr ? account->GetUserName() : Jvt::CStringW();
  }
  int32_t GetSystemText(Jvt::CStringW* out) override {
    return sink() != nullptr ? sink()->GetSystemInfoText(out) : 0;
  }
  int32_t GetP2PInfo(int32_t* nat, Jvt::CStringW* pub, Jvt::CStringW* local,
                     Jvt::CStringW* ext, int16_t* port) override {
    return sink() != nullptr ? sink()->GetP2PStatus(nat, pub, local, ext, port) : 0;
  }
  int32_t IsCnFromUI() override { return sink() != nullptr ? sink()->IsCnFromUI() : 0; }
  Jvt::CStringW GetWebServiceText() override {
    if (sink() == nullptr) return {};
    const Jvt::CStringA text = sink()->GetWebServiceText();
    // The sink delivers this text as UTF-8 bytes while the launch code wants wide text, hence the
    // conversion.
    return Jvt::CStringW(plat::text::utf8_to_wide(text.view()));
  }
  Jvt::CStringW GetNotificationStatusText() override {
    return sink() != nullptr ? sink()->GetNotificationStatusText() : Jvt::CStringW();
  }
  void GetEndPoints(EndPointsRecord* out) override {
    if (sink() != nullptr) sink()->GetEndPoints(out);
  }
  Jvt::CStringA GetClusterText() override {
    return sink() != nullptr ? sink()->GetClusterText() : Jvt::CStringA();
  }
  int32_t IsMultiJoinAllowed() override {
    return sink() != nullptr ? sink()->CanJoinMultiMeeting() : 0;
  }
  Jvt::CStringW GetDeviceID() override { return mgr_->GetDeviceID(); }
  int64_t GetCreationTime() override { return mgr_->createdAt.ToInternalValue(); }
  Jvt::CStringW GetRemindedRecordingText() override { return mgr_->remindedRecordingUuids_; }
  // The first of the ping list's first two addresses.
  int32_t GetPingServer(Jvt::CStringW* out) override {
    // The second address has to be fetched as well, because the list hands out the two together;
    // it is dropped here. The result is narrowed to 0 or 1.
    if (mgr_->pingList_ == nullptr || out == nullptr) return 0;
    Jvt::CStringW second;
    return mgr_->pingList_->GetFirstTwo(out, &second) != 0 ? 1 : 0;
  }
  // Kept in the manager so that a failed fill can pass the cause on: the join and start paths read
  // lastLaunchError_ when they report to the sink.
  void SetLastLaunchError(uint32_t error) override { mgr_->lastLaunchError_ = error; }

 private:
  ITQNConfInstanceMgrSink* sink() const { return mgr_->sink_; }
  CTQNConfInstanceMgrImpl* mgr_;
};

// A constructed manager has no sink yet, and joins and starts are refused until Init supplies one.
// The usual order is Init, then joins and starts, then Uninit. createdAt copies lastTick, so
// lastTick has to stay declared before it in the class: members are initialised in declaration
// order.
CTQNConfInstanceMgrImpl::CTQNConfInstanceMgrImpl()
    : lastTick(Jvt::Time::Now()),
      createdAt(lastTick),
      launchHost_(std::make_unique<LaunchHost>(this)) {}

CTQNConfInstanceMgrImpl::~CTQNConfInstanceMgrImpl() {
  // Uninit frees the instances; whatever is left (no Uninit) goes without its process.
  for (CTQNConfInstance* instance : instances_) delete instance;
  // These are released directly and not through ReleaseLaunchConfParam, so destruction does not
  // depend on a sink still being there. After Uninit the reconnect job is already gone and this
  // does nothing.
  if (reconnectJob_ != nullptr && reconnectJob_->param != nullptr) {
    reconnectJob_->param->Release();
  }
  if (rejoin_.launchParam != nullptr) rejoin_.launchParam->Release();
  delete rejoin_.invitation;
}

void CTQNConfInstanceMgrImpl::Init(ITQNConfInstanceMgrSink* sink, COrvaPingListManager* pingList,
                                   ns_orva_messager::MetricsCacheBroker* metrics) {
  sink_ = sink;
  pingList_ = pingList;
  metrics_ = metrics;
  // The cast names the one base interface the pool talks to. The pool keeps a pointer to this
  // manager, so the manager must outlive the pool's use of it.
  pool_.SetSink(static_cast<IQPPreScheduleConfPoolSink*>(this));
  // The device id goes into crash reports only while this security mode is off. Asking for it here
  // can also be the first call that picks and stores the id.
  if (!Jvt::BAASecurity_IsEnabled()) {
    const Jvt::CStringW id = GetDeviceID();
    CrashReport_AddProperty(L"Client ID", id.GetString(), 0);
  }
}

void CTQNConfInstanceMgrImpl::Uninit() {
  // The held-back work is dropped while sink_ is still set, because ReleaseLaunchConfParam gives
  // parameters back through the sink and falls back to a plain Release without one.
  DropReconnectJob();
  DropRejoinCache(true);
  for (CTQNConfInstance* instance : instances_) {
    if (instance != nullptr) instance->Close();
  }
  // Every instance closed its process handle, so each reports its process gone at its first
  // check: one 10 ms step. The processes themselves keep running.
  uninitSteps_ = 0;
  while (!instances_.empty()) {
    Jvt::CThread::Sleep(10);
    ++uninitSteps_;
    // The iterator moves on only when the entry stays; erase already returns the next one, so an
    // extra increment would skip an instance or step past the end.
    for (auto it = instances_.begin(); it != instances_.end();) {
      CTQNConfInstance* instance = *it;
      if (instance == nullptr) {
        it = instances_.erase(it);
        continue;
      }
      ConfCheckResult result;
      // A result of 0 means the instance is done and can be freed. Any other result leaves it in
      // the list for the next 10 ms step.
      if (instance->CheckState(&result, 8) == 0) {
        // Both tracking pointers are cleared before the delete. OnCallStatusChange compares
        // against them, and a stale address could match an instance created later in the same
        // memory.
        if (instance == recoveryInstance) recoveryInstance = nullptr;
        if (instance == reconnectInstance) reconnectInstance = nullptr;
        delete instance;
        it = instances_.erase(it);
        continue;
      }
      ++it;
    }
  }
  pool_.Clear();
  // The sink goes last, so whatever is released during the steps above can still reach it.
  sink_ = nullptr;
}

// The job holds its parameters as a raw pointer, so they must be released before the job is reset
// or they would leak. Once the job is gone, ComputeConfState no longer answers 1 on its account.
void CTQNConfInstanceMgrImpl::DropReconnectJob() {
  if (reconnectJob_ == nullptr) return;
  if (reconnectJob_->param != nullptr) ReleaseLaunchConfParam(reconnectJob_->param);
  reconnectJob_.reset();
}

void CTQNConfInstanceMgrImpl::CleanUp() {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::CleanUp] ";
  // Both parts are zeroed before the sink is told, so a callback that asks GetJoinState already
  // sees 0. The sink hears one change at most, and none when both were 0 to begin with.
  if (callStatus_ != 0 || externalState_ != 0) {
    callStatus_ = 0;
    externalState_ = 0;
    if (sink_ != nullptr) sink_->NotifyCallStatusChange(0);
  }
  // Forgetting these first means that the instances told to leave below do not count as an ended
  // start or join request when they report status 0 or 2.
  recoveryInstance = nullptr;
  reconnectInstance = nullptr;
  DropReconnectJob();
  pendingSetting_ = 0;
  std::fill(std::begin(reconnectReasons_), std::end(reconnectReasons_), 0);
  // The loop runs over a copy, so the list itself may change while the leave messages go out.
  for (CTQNConfInstance* instance : std::list<CTQNConfInstance*>(instances_)) {
    // An idle preload belongs to no meeting and stays available for the next join or start.
    // Finished instances are not filtered out here, unlike in the lookups built on IsLive.
    if (instance->IsIdlePreload() != 0) continue;
    JVT_LOG(1) << "[CTQNConfInstanceMgr::CleanUp] Found Active Session, exit reason " << "9";
    instance->SendLeave(L"9");
  }
}

// --- Lookups -------------------------------------------------------------------------------

namespace {
// Live means serving a meeting: neither a preload still waiting for one nor an instance that has
// finished. Most of the "active" lookups below rest on this test.
bool IsLive(const CTQNConfInstance* i) { return i->IsIdlePreload() == 0 && i->IsFinished() == 0; }
}  // namespace

// Takes the first live instance in list order. LaunchInstanceWithParam appends, so with several
// meetings open a newer one does not displace an older one here.
CTQNConfInstance* CTQNConfInstanceMgrImpl::FindActiveInstance() const {
  for (CTQNConfInstance* i : instances_)
    if (IsLive(i)) return i;
  return nullptr;
}
// The result is an instance that SelectApp can turn into a real meeting. The join and start paths
// ask for it before they launch a process.
CTQNConfInstance* CTQNConfInstanceMgrImpl::FindPreloadingInstance() const {
  for (CTQNConfInstance* i : instances_)
    if (i->IsIdlePreload() != 0) return i;
  return nullptr;
}
// Searches on past live instances whose number is still 0, so the answer may come from a different
// instance than FindActiveInstance returns. With live numbers 0 and 555 the result is 555.
uint64_t CTQNConfInstanceMgrImpl::GetActiveMeetingNumber() {
  for (CTQNConfInstance* i : instances_)
    if (IsLive(i) && i->GetMeetingNumber() != 0) return i->GetMeetingNumber();
  return 0;
}
void CTQNConfInstanceMgrImpl::GetActiveMeetingID(Jvt::CStringW* out) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::GetActiveMeetingID] instances:" << instances_.size();
  for (CTQNConfInstance* i : instances_) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::GetActiveMeetingID] instance:"
               << static_cast<const void*>(i) << " state:" << i->GetState()
               << " meeting id:" << i->GetMeetingId() << " number:" << i->GetMeetingNumber();
  }
  Jvt::CStringW id;
  // Stops at the first live instance with a non-empty id. If none has one, the caller's string is
  // set to empty, so an old value does not survive the call.
  for (CTQNConfInstance* i : instances_) {
    if (!IsLive(i)) continue;
    id = i->GetMeetingId();
    if (!id.IsEmpty()) break;
  }
  if (out != nullptr) *out = id;
}
// Skips live instances without an item, so one that has no item yet does not hide a later one that
// has. The instance keeps the item; the caller only borrows it.
KV_webservice::IMeetingItem* CTQNConfInstanceMgrImpl::GetActiveMeetingItem() const {
  for (CTQNConfInstance* i : instances_)
    if (IsLive(i) && i->GetMeetingItem() != nullptr) return i->GetMeetingItem();
  return nullptr;
}
KV_webservice::ILaunchConfParam* CTQNConfInstanceMgrImpl::GetActiveLaunchParam() const {
  CTQNConfInstance* i = FindActiveInstance();
  return i != nullptr ? i->GetLaunchConfParam() : nullptr;
}
int32_t CTQNConfInstanceMgrImpl::GetActivePhoneCallInNo(Jvt::CStringW* callIn,
                                                        Jvt::CStringW* tollFree) const {
  // The outputs are written for each live instance tried, and the search ends at the first with at
  // least one of the two numbers. On a result of 0 they are empty if some live instance was tried
  // and unchanged if there was none.
  for (CTQNConfInstance* i : instances_) {
    if (!IsLive(i)) continue;
    if (callIn != nullptr) *callIn = i->GetCallinNumber();
    if (tollFree != nullptr) *tollFree = i->GetTollfreeCallinNumber();
    if (!i->GetCallinNumber().IsEmpty() || !i->GetTollfreeCallinNumber().IsEmpty()) return 1;
  }
  return 0;
}
void CTQNConfInstanceMgrImpl::GetActivePhoneCallInNo(Jvt::CStringW* first,
                                                     Jvt::CStringW* second) {
  // The cast to const selects the const overload. Without it the call would resolve to this same
  // non-const function and recurse without end.
  static_cast<const CTQNConfInstanceMgrImpl*>(this)->GetActivePhoneCallInNo(first, second);
}
int32_t CTQNConfInstanceMgrImpl::IsActiveMeetingSharing() const {
  CTQNConfInstance* i = FindActiveInstance();
  return i != nullptr ? i->IsSharing() : 0;
}
KV_webservice::IMeetingItem* CTQNConfInstanceMgrImpl::GetMeetingItemByID(
    const Jvt::CStringW& id) const {
  // An empty id asks for the active meeting. With an id given, the match covers the whole list,
  // idle preloads and finished instances included.
  if (id.IsEmpty()) return GetActiveMeetingItem();
  for (CTQNConfInstance* i : instances_)
    if (i->GetMeetingId() == id) return i->GetMeetingItem();
  return nullptr;
}
Jvt::CStringW CTQNConfInstanceMgrImpl::GetMeetingPasswordByMeeting(const Jvt::CStringW& id,
                                                                   uint64_t number) const {
  if (id.IsEmpty() && number == 0) return {};
  for (CTQNConfInstance* i : instances_) {
    // Either key is enough, but an empty id or a zero number never takes part. Otherwise a search
    // by id alone, with number 0, would match the first instance that has no number and return the
    // wrong password.
    if ((!id.IsEmpty() && i->GetMeetingId() == id) || (number != 0 && i->GetMeetingNumber() == number)) {
      return i->GetMeetingPassword();
    }
  }
  return {};
}
// Finished instances are left out, but idle preloads are still asked, so the test is wider than
// IsLive.
int32_t CTQNConfInstanceMgrImpl::HasInstanceWithBuddy(const Jvt::CStringW& jid) const {
  for (CTQNConfInstance* i : instances_)
    if (i->IsFinished() == 0 && i->HasFBUser(jid) != 0) return 1;
  return 0;
}
int32_t CTQNConfInstanceMgrImpl::IsInComputerAudio() const {
  for (CTQNConfInstance* i : instances_) {
    if (!IsLive(i) || i->GetLaunchConfParam() == nullptr) continue;
    Jvt::CStringW v;
    // The answer comes from a record in the launch parameters, under the conference agent's
    // section. Only the exact text "1" counts; a missing record or another value moves the search
    // to the next instance.
    if (i->GetLaunchConfParam()->GetRecordItem(L"recordkey.in.computer.audio", &v,
                                               L"lcp.record.section.confagent") != 0 &&
        v == L"1") {
      return 1;
    }
  }
  return 0;
}
// Does not stop at the first hit, so that the log shows every instance. Only idle preloads are
// ruled out: an instance that has finished but is still listed counts as another one. Passing null
// makes any non-preload count.
int32_t CTQNConfInstanceMgrImpl::HasOtherActiveInstanceExceptMe(CTQNConfInstance* instance) {
  int32_t found = 0;
  for (CTQNConfInstance* i : instances_) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::HasOtherActiveInstanceExceptMe] state:" << i->GetState()
               << " meeting id:" << i->GetMeetingId() << " number:" << i->GetMeetingNumber();
    if (i != instance && i->IsIdlePreload() == 0) found = 1;
  }
  return found;
}
int32_t CTQNConfInstanceMgrImpl::ComputeConfState() const {
  // A waiting reconnect counts as joining even when no instance exists yet.
  if (reconnectJob_ != nullptr) return 1;
  int32_t state = 0;
  for (CTQNConfInstance* i : instances_) {
    if (i->IsIdlePreload() != 0) continue;
    // In a meeting (2) outranks selected (1), so it returns at once while a selected instance is
    // only remembered. A list of one selected and one in-meeting instance gives 2 in either order;
    // a lone selected one gives 1.
    if (i->GetState() == CTQNConfInstance::kStateInMeeting) return 2;
    if (i->GetState() == CTQNConfInstance::kStateSelected) state = 1;
  }
  return state;
}
// Answers 1 when an instance other than the given one is sharing and 2 when none is; 0 is not
// used. OnShareStatusChanged relies on the 1 to hold back its notice.
int32_t CTQNConfInstanceMgrImpl::GetMeetingShareStatus(CTQNConfInstance* instance) const {
  for (CTQNConfInstance* i : instances_)
    if (i != instance && i->IsSharing() != 0) return 1;
  return 2;
}
int32_t CTQNConfInstanceMgrImpl::GetJoinState(int32_t which) {
  // 0 selects the manager's own call status and 1 the external state, each before merging. Any
  // other selector yields 0.
  return which == 0 ? callStatus_ : which == 1 ? externalState_ : 0;
}
// Returns the raw instance state, not the 0, 1 or 2 of ComputeConfState, and 0 when no instance is
// live.
int32_t CTQNConfInstanceMgrImpl::GetActiveStatus() {
  CTQNConfInstance* i = FindActiveInstance();
  return i != nullptr ? i->GetState() : 0;
}
// Finished instances stay listed until they are removed, and that is the window in which this
// answers 1.
int32_t CTQNConfInstanceMgrImpl::HasInstanceEnded() {
  for (CTQNConfInstance* i : instances_)
    if (i->IsFinished() != 0) return 1;
  return 0;
}
int32_t CTQNConfInstanceMgrImpl::IsCallOutInProgress() {
  CTQNConfInstance* i = FindActiveInstance();
  return i != nullptr ? i->IsCallOutInProgress() : 0;
}
int32_t CTQNConfInstanceMgrImpl::GetCallOutStatus() {
  CTQNConfInstance* i = FindActiveInstance();
  return i != nullptr ? i->GetCallOutStatus() : 0;
}
int32_t CTQNConfInstanceMgrImpl::ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                                            Jvt::CStringW* out) {
  // A result of 0 can mean no active parameters or no such record. In the first case the output is
  // left as it was.
  KV_webservice::ILaunchConfParam* p = GetActiveLaunchParam();
  return p != nullptr ? p->GetRecordItem(key, out, section) : 0;
}

// The active instance's launch parameters as a record store.
class CTQNConfInstanceMgrImpl::ActiveRecords final : public ITQNConfRecordStore {
 public:
  // Holds the manager rather than an instance and looks up the active parameters on each read and
  // write. One store therefore stays usable while meetings come and go, but two calls in a row may
  // reach different meetings.
  explicit ActiveRecords(CTQNConfInstanceMgrImpl* mgr) : mgr_(mgr) {}
  int32_t ReadRecord(const Jvt::CStringW& key, const Jvt::CStringW& section,
                     Jvt::CStringW* out) override {
    return mgr_->ReadRecord(key, section, out);
  }
  int32_t WriteRecord(const Jvt::CStringW& key, const Jvt::CStringW& value,
                      const Jvt::CStringW& section) override {
    KV_webservice::ILaunchConfParam* p = mgr_->GetActiveLaunchParam();
    // The 0 means that no meeting was there to take the value. A 1 says the value was handed over.
    if (p == nullptr) return 0;
    p->SetRecordItem(key, value, section);
    return 1;
  }

 private:
  CTQNConfInstanceMgrImpl* mgr_;
};

namespace {

// The system's own texts: the OS version and the media engine's view of the machine.
class SystemInfoTexts final : public ITQNSystemInfo {
 public:
  // The leading :: reaches the free function. Without it the name would resolve to this method and
  // call itself.
  bool GetOSVersionText(Jvt::CStringW* out) override { return ::GetOSVersionText(out); }
  bool GetMediaSystemInfo(Jvt::CStringW* out) override { return ::GetMediaSystemInfo(out); }
};

}  // namespace

ITQNSystemInfo* CTQNConfInstanceMgrImpl::GetSystemInfo() {
  // One shared object with static lifetime, created on first use. Callers must not delete it.
  static SystemInfoTexts texts;
  return &texts;
}

// The account update goes to every instance; the launch host decides on the elevation.
void CTQNConfInstanceMgrImpl::OnAccountInfoUpdated(const Jvt::CStringW& accessKey, int64_t expiry,
                                                   int64_t /*value2*/, int32_t updateType,
                                                   uint64_t userOptions, uint64_t option2,
                                                   int32_t hasOrvaIM,
                                                   const Jvt::CStringW& profile) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnAccountInfoUpdated], User Option:" << userOptions
             << " HasOrvaIM:" << hasOrvaIM << " Option2:" << option2;
  ConfPTLoginInfoRecord account;
  account.updateType = static_cast<uint32_t>(updateType);
  account.userOption = static_cast<int64_t>(userOptions);
  account.hasOrvaIM = hasOrvaIM;
  // The flag is derived from the key, so the two cannot disagree: an empty access key gives 0 and
  // any other text 1.
  account.hasCredential = accessKey.IsEmpty() ? 0 : 1;
  account.clientCredential = accessKey;
  account.credentialExpiry = expiry;
  account.userOption2 = static_cast<int64_t>(option2);
  account.b64UserProfile = Jvt::CStringA(plat::text::wide_to_utf8(profile.view()));
  // A changed DSCP value needs an elevated meeting process: an idle one started without the
  // rights leaves, so that the next one starts elevated.
  const int32_t needElevator = updateType == 0 ? IsWinRoomNeedElevator(launchHost_.get()) : 0;
  // A copy is walked because a leave or an update may lead to changes in the list.
  const std::list<CTQNConfInstance*> targets = instances_;
  for (CTQNConfInstance* i : targets) {
    const int32_t state = i->GetState();
    // An instance that is selected or in a meeting is not made to leave, whatever its rights; it
    // receives the update instead. Each instance gets either the leave or the update, not both.
    if (needElevator != 0 && i->IsRunAsAdmin() == 0 && state != CTQNConfInstance::kStateSelected &&
        state != CTQNConfInstance::kStateInMeeting) {
      i->SendLeave(L"Leave As Need Admin Privilege.");
    } else {
      i->UpdateAccountInfo(account);
    }
  }
}

ITQNConfRecordStore* CTQNConfInstanceMgrImpl::GetActiveInstanceRecords() {
  // Null tells the caller that no meeting has records to offer. The store is created on first need
  // and then reused; it belongs to the manager.
  if (GetActiveLaunchParam() == nullptr) return nullptr;
  if (activeRecords_ == nullptr) activeRecords_ = std::make_unique<ActiveRecords>(this);
  return activeRecords_.get();
}

// --- Device id ---------------------------------------------------------------------------

Jvt::CStringW CTQNConfInstanceMgrImpl::GetDeviceID() {
  // The id is settled in a fixed order: the copy in memory, the saved setting, the web service's
  // device id, and last the client GUID. The first non-empty one wins.
  if (!deviceId_.IsEmpty()) return deviceId_;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  Jvt::CStringW id;
  if (props != nullptr) props->GetStringValue(kDeviceIdKey, &id, kSettingsSection);
  if (id.IsEmpty()) {
    // The web service's id is remembered separately from deviceId_, so after ClearDeviceID it need
    // not be fetched again.
    if (accountDeviceId_.IsEmpty()) {
      KV_webservice::IKVWebServiceAPI* web = PTApp_GetKVWebService();
      if (web != nullptr && web->GetMain() != nullptr) {
        accountDeviceId_ =
            Jvt::CStringW(plat::text::utf8_to_wide(web->GetMain()->GetDeviceId().view()));
      }
    }
    id = !accountDeviceId_.IsEmpty() ? accountDeviceId_ : GetClientGUID();
  }
  deviceId_ = id;
  // Saving the chosen id keeps it stable: a later run finds it in the settings and does not switch
  // when the web service has a different answer by then.
  if (props != nullptr) props->SetStringValue(kDeviceIdKey, id.GetString(), kSettingsSection, 0);
  return deviceId_;
}

// Reads the saved GUID or creates one and saves it at once. Without a settings store the new GUID
// is still returned each time, but it lasts only as long as this manager.
Jvt::CStringW CTQNConfInstanceMgrImpl::GetClientGUID() {
  if (guid_.IsEmpty()) {
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    if (props != nullptr) props->GetStringValue(kClientGuidKey, &guid_, kSettingsSection);
    if (guid_.IsEmpty()) {
      guid_ = Jvt::JvtGUID().GetStr();
      if (props != nullptr) props->SetStringValue(kClientGuidKey, guid_.GetString(), kSettingsSection, 0);
    }
  }
  return guid_;
}

// Forgets only the copy in memory. The saved setting stays, so the next GetDeviceID reads it back;
// a different id results only if that setting has changed or gone.
void CTQNConfInstanceMgrImpl::ClearDeviceID() { deviceId_ = Jvt::CStringW(); }

// --- Join and start ------------------------------------------------------------------------

bool CTQNConfInstanceMgrImpl::StartProcess(int32_t launchType, int32_t* elevate,
                                           ConfProcessInfo* out) {
  // A starter set on the manager replaces the real launch completely, so instances can be created
  // without going through LaunchConfProcess.
  if (processStarter_) return processStarter_(launchType, elevate, out);
  return LaunchConfProcess(elevate, out, launchHost_.get(), launchType) != 0;
}

// Collects what the meeting process needs into the parameters, with the launch host answering the
// questions about account, network and device. False means that the parameters must not be
// launched.
bool CTQNConfInstanceMgrImpl::Fill(KV_webservice::IMeetingItem* item,
                                   KV_webservice::ILaunchConfParam* param,
                                   const Jvt::UserAccountRecord* account) {
  if (fillFailsForTesting_) return false;
  return FillLaunchConferenceParameter(launchHost_.get(), item, param, account) != 0;
}

// Counts the hand-over and logs the process id. Both the join and the start path call it once an
// instance has accepted the parameters.
void CTQNConfInstanceMgrImpl::AllowForeground(CTQNConfInstance* instance) {
  ++foregroundAllowed_;
  JVT_LOG(0) << "[CTQNConfInstanceMgr::AllowForeground] PID:" << instance->GetProcessId();
}

// Starts a process and wraps it in a listed instance. On failure the parameters still belong to
// the caller, who releases them. The launch error tells the cases apart, but a missing sink or
// missing parameters return null with the error left at 0.
CTQNConfInstance* CTQNConfInstanceMgrImpl::LaunchInstanceWithParam(
    KV_webservice::ILaunchConfParam* param, int32_t* elevate, uint32_t* launchError) {
  uint32_t unused = 0;
  if (launchError == nullptr) launchError = &unused;
  *launchError = 0;
  if (sink_ == nullptr || param == nullptr) return nullptr;
  // The caller's wish for elevation goes in and what the launch made of it comes back. It is
  // worked on in a local, so a failed start leaves the caller's value alone.
  int32_t forced = elevate != nullptr ? *elevate : 0;
  ConfProcessInfo info;
  if (!StartProcess(param->GetLaunchType(), &forced, &info)) {
    *launchError = kLaunchErrProcess;
    return nullptr;
  }
  if (elevate != nullptr) *elevate = forced;
  // Read before the process info is moved into the instance, since nothing may be relied on in
  // info afterwards.
  const int32_t runAsAdmin = info.runAsAdmin;
  auto* instance = new (std::nothrow) CTQNConfInstance(param, this);
  if (instance == nullptr) {
    *launchError = kLaunchErrInstance;
    return nullptr;
  }
  instance->BindProcessInfo(std::move(info));
  // The parameters carry the rights of the process actually started, which is known only now, so
  // these records cannot be written during the fill.
  if (runAsAdmin != 0) {
    param->SetRecordItem(conf_record::kAdminAlreadyIs, L"1", conf_record::kSectionConfAgent);
  }
  if (IsElevatorBroken() != 0) {
    param->SetRecordItem(conf_record::kAdminElevatorBroken, L"1", conf_record::kSectionConfAgent);
  }
  instances_.push_back(instance);
  return instance;
}

// Creates and fills the parameters, then gives them to a waiting preload or a new process. With no
// sink the caller keeps the item; on every later failure it has been released by the time 0 is
// returned, so the caller must not touch it again.
int32_t CTQNConfInstanceMgrImpl::LaunchConfAppToJoinMeeting(KV_webservice::IMeetingItem* item,
                                                            const VideoCallJoinParam& join,
                                                            int32_t* failReason) {
  int32_t scratch = 0;
  // The reference lets the code below write the reason without testing for null each time; a
  // caller that passes none has it written to the scratch value.
  int32_t& error = failReason != nullptr ? *failReason : scratch;
  error = 0;
  if (sink_ == nullptr) {
    error = kErrNoSink;
    return 0;
  }
  Jvt::CStringW meetingId;
  if (item != nullptr) {
    // This text identifies the meeting in logs and failure notices. The number comes first, then
    // the item's id, then the pairing code: number 555 gives "555", while number 0 with id "abc"
    // gives "abc".
    if (item->GetMeetingNumber() != 0) {
      meetingId = Dec(item->GetMeetingNumber());
    } else {
      meetingId = item->GetMeetingID();
    }
  }
  if (meetingId.IsEmpty()) meetingId = join.pairingCode;
  JVT_LOG(1) << "[CTQNConfInstanceMgr::LaunchConfAppToJoinMeeting] Reason:" << join.reason
             << " Is AcceptPhoneCall:" << join.isAcceptPhoneCall << " ID:" << meetingId
             << " VanityID:" << join.pairingCode;
  if (join.reason == 4 && !meetingId.IsEmpty()) OnJoinByNumberTarget(meetingId);

  KV_webservice::ILaunchConfParam* param = sink_->CreateLaunchConfParam();
  if (param == nullptr) {
    sink_->OnJoinMeetingFailed(meetingId, 11, 0);
    error = kErrCreateParam;
    // There are no parameters yet to carry the item, so it is released directly and not through
    // ReleaseJoinParam.
    if (item != nullptr) ReleaseMeetingItem(item, 0);
    return 0;
  }
  // The join's reason is the meeting process's launch type.
  param->SetLaunchType(join.reason);
  FillJoinLaunchParameter(join, item, param, join.text6);
  if (!Fill(item, param, join.account)) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::JoinMeeting] failed to store data for conference "
                  "parameters.";
    sink_->OnJoinMeetingFailed(meetingId, 7, lastLaunchError_);
    ReleaseJoinParam(param, item);
    error = kErrFill;
    return 0;
  }
  // From here the parameters own the item.
  if (item != nullptr && param->GetMeetingItem() != item) param->SetMeetingItem(item);
  recoveryCount = 0;
  // A preloaded process is used before a new one is started. If it refuses, the join fails; there
  // is no second attempt with a fresh process.
  if (CTQNConfInstance* preload = FindPreloadingInstance()) {
    if (preload->SelectApp(param) == 0) {
      ReleaseJoinParam(param, item);
      error = kErrPreloadRefused;
      return 0;
    }
    AllowForeground(preload);
  } else {
    uint32_t launchError = 0;
    int32_t elevate = 0;
    CTQNConfInstance* instance = LaunchInstanceWithParam(param, &elevate, &launchError);
    if (instance == nullptr) {
      // The sink gets the launch error itself, while the caller gets the manager's own reason,
      // mapped in the two lines after the release.
      sink_->OnJoinMeetingFailed(meetingId, static_cast<int32_t>(launchError), 0);
      ReleaseJoinParam(param, item);
      if (launchError == kLaunchErrInstance) error = kErrCreateParam;
      if (launchError == kLaunchErrProcess) error = kErrProcessNotStarted;
      return 0;
    }
    AllowForeground(instance);
  }
  // Reports joining without naming an instance, so no recovery or reconnect request is taken as
  // ended by it.
  OnCallStatusChange(nullptr, 1);
  return 1;
}

static_assert(CTQNConfInstanceMgrImpl::kErrNoSink == kConfJoinItemKept,
              "the reason that leaves the item with the caller");

// The caller's item goes with the parameters once the fill set it there; otherwise it is
// released here, so a failed join never leaves it to the caller (only the missing sink does).
void CTQNConfInstanceMgrImpl::ReleaseJoinParam(KV_webservice::ILaunchConfParam* param,
                                               KV_webservice::IMeetingItem* item) {
  // The comparison reads the parameters, so it has to come before they are released. With item 'a'
  // already attached only the parameters go; otherwise both are released, each once.
  if (item != nullptr && param->GetMeetingItem() != item) ReleaseMeetingItem(item, 0);
  ReleaseLaunchConfParam(param);
}

// Builds a fresh meeting item from the option, number and call type, then leaves the launch to
// LaunchConfAppToStartMeeting. The invitation is taken over in every case: the early exits delete
// it and the launch takes it from there, so the caller must not use it after the call.
int32_t CTQNConfInstanceMgrImpl::StartMeeting(int32_t* failReason, InviteToVideoCallParam* invite,
                                              uint64_t option, uint64_t meetingNumber,
                                              int32_t callType,
                                              const Jvt::UserAccountRecord* account,
                                              Jvt::CStringW* requestId) {
  int32_t scratch = 0;
  int32_t& error = failReason != nullptr ? *failReason : scratch;
  if (sink_ == nullptr) {
    // The invitation is the manager's with the call: nothing else frees it.
    delete invite;
    return 0;
  }
  const Jvt::CStringW numberText = Dec(static_cast<int64_t>(meetingNumber));
  // An option of 0 is refused before an item is created, so only the invitation has to be cleaned
  // up.
  if (option == 0) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::StartMeeting] Option cannot be 0";
    error = kErrNoSink;
    sink_->OnStartMeetingFailed(numberText, 0, lastLaunchError_);
    delete invite;
    return 0;
  }
  KV_webservice::IMeetingItem* item = sink_->CreateMeetingItem();
  if (item == nullptr) {
    JVT_LOG(3) << "[CTQNConfInstanceMgr::StartMeeting] Failed to create empty meeting item";
    error = kErrCreateParam;
    sink_->OnStartMeetingFailed(numberText, 11, lastLaunchError_);
    delete invite;
    return 0;
  }
  item->SetMeetingOption(static_cast<int64_t>(option));
  item->SetMeetingNumber(static_cast<int64_t>(meetingNumber));
  // The two kinds of start the meeting item marks.
  if (callType == 0 || callType == 6) item->SetShareOnly(1);
  if (callType == 2 || callType == 4 || callType == 5) item->SetAudioOnly(1);
  // An instant meeting (no number) may run under the user's personal meeting id: the meeting
  // helper's policy-21 answer says so (account option bit 19, else the host policy).
  if (meetingNumber == 0) {
    IKVPTMeetingHelper* helper = PTApp_GetMeetingHelper();
    if (helper != nullptr && helper->GetPolicy21() != 0) {
      JVT_LOG(1) << "[CTQNConfInstanceMgr::StartMeeting] Use PMI for instant meeting";
      item->SetUsePMI(1);
    }
  }
  // Worked out before the launch, because the launch takes the invitation and may delete it.
  const bool withInvitees = invite != nullptr && !invite->invitees.empty();
  const int32_t ok = LaunchConfAppToStartMeeting(
      item, invite, account, &error, requestId != nullptr ? *requestId : Jvt::CStringW());
  // Counted only once the launch was accepted and somebody was really invited; a start with an
  // empty invitee list is not a call.
  if (ok != 0 && metrics_ != nullptr && withInvitees) {
    metrics_->CountCalls(ns_orva_messager::MetricsCallCounts{1, 0});
  }
  return ok;
}

// Takes over the invitation, which is either deleted on failure or handed to the instance at the
// end. Once the parameters have been filled and the item attached, the item travels with them, and
// ReleaseJoinParam frees both on failure.
int32_t CTQNConfInstanceMgrImpl::LaunchConfAppToStartMeeting(KV_webservice::IMeetingItem* item,
                                                             InviteToVideoCallParam* invite,
                                                             const Jvt::UserAccountRecord* account,
                                                             int32_t* failReason,
                                                             const Jvt::CStringW& sipRequestId) {
  int32_t scratch = 0;
  int32_t& error = failReason != nullptr ? *failReason : scratch;
  recoveryCount = 0;
  if (item == nullptr || sink_ == nullptr) {
    delete invite;
    return 0;
  }
  // Both texts are copied up front for the failure notices, since the item changes hands on the
  // way. A start without a number has the text "0" here.
  const Jvt::CStringW numberText = Dec(item->GetMeetingNumber());
  const Jvt::CStringW meetingId = item->GetMeetingID();
  KV_webservice::ILaunchConfParam* param = sink_->CreateLaunchConfParam();
  if (param == nullptr) {
    error = kErrCreateParam;
    sink_->OnStartMeetingFailed(numberText, 11, lastLaunchError_);
    ReleaseMeetingItem(item, 0);
    delete invite;
    return 0;
  }
  param->SetLaunchType(kConfLaunchStart);
  FillStartLaunchParameter(invite, item, param, sipRequestId);
  if (!Fill(item, param, account)) {
    error = kErrFill;
    JVT_LOG(3) << "[CTQNConfInstanceMgr::LaunchConfAppToStartMeeting] failed to store data for "
                  "conference parameters.";
    // From here on the failure notices carry the meeting id; the earlier one for missing
    // parameters carries the number text.
    sink_->OnStartMeetingFailed(meetingId, 7, lastLaunchError_);
    ReleaseJoinParam(param, item);
    delete invite;
    return 0;
  }
  if (param->GetMeetingItem() != item) param->SetMeetingItem(item);
  // As in the join, a waiting preload is preferred and its refusal is final, but here the sink is
  // told of the refusal with code 12.
  CTQNConfInstance* instance = FindPreloadingInstance();
  if (instance != nullptr) {
    if (instance->SelectApp(param) == 0) {
      error = kErrPreloadRefused;
      sink_->OnStartMeetingFailed(meetingId, 12, lastLaunchError_);
      ReleaseJoinParam(param, item);
      delete invite;
      return 0;
    }
  } else {
    uint32_t launchError = 0;
    int32_t elevate = 0;
    instance = LaunchInstanceWithParam(param, &elevate, &launchError);
    if (instance == nullptr) {
      sink_->OnStartMeetingFailed(meetingId, static_cast<int32_t>(launchError), lastLaunchError_);
      ReleaseJoinParam(param, item);
      error = kErrProcessNotStarted;
      delete invite;
      return 0;
    }
  }
  // Passed on only after the instance has accepted the meeting, so each failure above could still
  // delete it. It may be null when nobody is invited.
  instance->SetPendingInvitation(invite);
  AllowForeground(instance);
  return 1;
}

// --- Call status ---------------------------------------------------------------------------

void CTQNConfInstanceMgrImpl::OnCallStatusChange(CTQNConfInstance* instance, int32_t status) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnCallStatusChange] src:"
             << static_cast<const void*>(instance) << ", confState:" << status;
  // A meeting under way makes a handed-back one stale.
  if (status == 2) DropRejoinCache(true);
  if (instance != nullptr && sink_ != nullptr) {
    // Status 0 or 2 settles a pending request, while 1 means it is still under way. The pointer is
    // cleared before the sink is called, so a status change triggered from that call does not
    // report the same end twice.
    if (instance == recoveryInstance && (status == 0 || status == 2)) {
      recoveryInstance = nullptr;
      sink_->OnStartRequestEnded(status == 2 ? 1 : 0);
    }
    // The same rule for a reconnect, reported as a join request: 1 if the meeting was reached, 0
    // if it ended first.
    if (instance == reconnectInstance && (status == 0 || status == 2)) {
      reconnectInstance = nullptr;
      sink_->OnJoinRequestEnded(status == 2 ? 1 : 0);
    }
  }
  if (status != callStatus_) {
    JVT_LOG(1) << "[CTQNConfInstanceMgr::OnCallStatusChange] call status changed from: "
               << callStatus_ << " to " << status;
    // Both merged values are needed before callStatus_ is overwritten, and the new status is
    // stored before the notice so that a callback reads the current one.
    const int32_t before = MergeMeetingJoinState(callStatus_, externalState_);
    const int32_t after = MergeMeetingJoinState(status, externalState_);
    callStatus_ = status;
    NotifyMergedChange(before, after);
  }
}

// The counterpart of OnCallStatusChange for the external half: the call status is held fixed while
// the other input changes. An unchanged state returns early, so repeated reports cost nothing.
void CTQNConfInstanceMgrImpl::OnExternalConfStateUpdated(int32_t state) {
  if (state == externalState_) return;
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnExternalConfStateUpdated] call status changed from: "
             << externalState_ << " to " << state;
  const int32_t before = MergeMeetingJoinState(callStatus_, externalState_);
  const int32_t after = MergeMeetingJoinState(callStatus_, state);
  externalState_ = state;
  NotifyMergedChange(before, after);
}

// Listeners care only about the merged state. If one half changes but the other keeps the merged
// result the same, the sink hears nothing.
void CTQNConfInstanceMgrImpl::NotifyMergedChange(int32_t before, int32_t after) {
  if (before != after && sink_ != nullptr) sink_->NotifyCallStatusChange(after);
}

void CTQNConfInstanceMgrImpl::OnConfEnd(const Jvt::CStringW& meetingId,
                                        const Jvt::CStringW& numberText,
                                        const Jvt::CStringW& feedbackUrl) {
  JVT_LOG(1) << "[CTQNConfInstanceMgr::OnConfEnd] confID:" << meetingId
             << " confNO:" << numberText << " feedbackURL:" << feedbackUrl;
  if (sink_ == nullptr) return;
  // Text without leading digits, an empty one included, parses to 0, so the sink may receive
  // number 0 along with a valid id.
  const uint64_t number = static_cast<uint64_t>(std::wcstoull(numberText.GetString(), nullptr, 10));
  sink_->OnConfEnd(meetingId, number, feedbackUrl);
  // The end of another meeting than the one handed back drops it.
  if (rejoin_.launchParam != nullptr) {
    KV_webservice::IMeetingItem* item = rejoin_.launchParam->GetMeetingItem();
    const Jvt::CStringW cachedId = item != nullptr ? item->GetMeetingID() : Jvt::CStringW();
    JVT_LOG(1) << "[CTQNConfInstanceMgr::OnConfEnd] cached_meeting_id:" << cachedId;
    // Both ids must be known before they are compared. If either is empty, the handed-back meeting
    // is kept, since nothing shows that a different one ended.
    if (!cachedId.IsEmpty() && !meetingId.IsEmpty() && !(cachedId == meetingId)) {
      DropRejoinCache(true);
    }
  }
}

// --- Instance-sink operations with more than a forward -----------------------------------

void CTQNConfInstanceMgrImpl::OnNotifyStartLogin(const Jvt::CStringW& reason,
                                                 const Jvt::CStringW& meetingId,
                                                 const Jvt::CStringW& password,
                                                 const Jvt::CStringW& panelistKey,
                                                 const Jvt::CStringW& webinarToken,
                                                 uint64_t meetingNumber) {
  if (sink_ != nullptr) {
    // The reason arrives as text and is parsed as a decimal number; text that is no number becomes
    // 0.
    sink_->IPCMessage_NotifyStartLogin(static_cast<int32_t>(std::wcstol(reason.GetString(), nullptr, 10)),
                                       meetingId, password, panelistKey, webinarToken,
                                       static_cast<int64_t>(meetingNumber));
  }
  // The login request goes out first, then the active meeting is told to leave with reason "8".
  // Only the first live instance is addressed, and none if there is no live one.
  if (CTQNConfInstance* active = FindActiveInstance()) active->SendLeave(L"8");
}

void CTQNConfInstanceMgrImpl::OnStatusNotice(int32_t notice) {
  // Without a UI sink the notice is dropped, not queued. The value is passed on unchanged.
  if (IKVPTAppSink* ui = PTApp_GetUISink()) ui->OnAppEvent(24, notice);
}
void CTQNConfInstanceMgrImpl::OnStatusSwitch(int32_t on) {
  // Any non-zero value is reduced to 1, so the receiver sees only 0 or 1; 5 arrives as 1.
  if (IKVPTAppSink* ui = PTApp_GetUISink()) ui->OnAppEvent(52, on != 0 ? 1 : 0);
}

void CTQNConfInstanceMgrImpl::ReleaseMeetingItem(KV_webservice::IMeetingItem* item,
                                                 int32_t fromPool) {
  if (item == nullptr) return;
  // An item from the pool goes back by way of the pool's sink, which Init set to this manager.
  // Without a pool sink it is treated like any other item.
  if (fromPool != 0 && pool_.GetSink() != nullptr) {
    pool_.GetSink()->ReleaseMeetingItem(item);
    return;
  }
  // The sink creates the items, so it also gets them back. The direct Release covers the time
  // before Init and after Uninit, when there is no sink.
  if (sink_ != nullptr) {
    sink_->ReleaseMeetingItem(item);
  } else {
    item->Release();
  }
}
void CTQNConfInstanceMgrImpl::ReleaseMeetingItem(KV_webservice::IMeetingItem* item) {
  if (item == nullptr) return;
  if (sink_ != nullptr) {
    sink_->ReleaseMeetingItem(item);
  } else {
    item->Release();
  }
}
int CTQNConfInstanceMgrImpl::RequestPreScheduledMeetings(Jvt::CStringW* requestId,
                                                         int32_t count) {
  return sink_ != nullptr ? sink_->RequestPreScheduledMeetings(requestId, count) : 0;
}
// Accepts null, so callers need no test. As with items, the sink that created the parameters takes
// them back while it is set.
void CTQNConfInstanceMgrImpl::ReleaseLaunchConfParam(KV_webservice::ILaunchConfParam* param) {
  if (param == nullptr) return;
  if (sink_ != nullptr) {
    sink_->ReleaseLaunchConfParam(param);
  } else {
    param->Release();
  }
}
KV_webservice::ILaunchConfParam* CTQNConfInstanceMgrImpl::CreateLaunchConfParam() {
  return sink_ != nullptr ? sink_->CreateLaunchConfParam() : nullptr;
}
int32_t CTQNConfInstanceMgrImpl::GetDataProtectorPassword(Jvt::CStringW* out) {
  // The text is written to the output even when it is empty, and the result tells the two cases
  // apart: 1 for a non-empty password, 0 for none or no sink.
  const Jvt::CStringW text = sink_ != nullptr ? sink_->GetDataProtectorPassword() : Jvt::CStringW();
  if (out != nullptr) *out = text;
  return text.IsEmpty() ? 0 : 1;
}
void CTQNConfInstanceMgrImpl::OnRemindedRecordingConfUuids(const Jvt::CStringW& value) {
  // An empty value does not wipe the stored text, so the last known one is still there when the
  // launch host asks for it at the next launch.
  if (!value.IsEmpty()) remindedRecordingUuids_ = value;
}
void CTQNConfInstanceMgrImpl::OnShareStatusChanged(CTQNConfInstance* instance) {
  if (instance == nullptr) return;
  // While another instance is sharing, the overall status is 1 whatever this one does, so no
  // notice is sent. If A stops while B still shares, the sink hears nothing; once B stops too, it
  // is told 2.
  if (GetMeetingShareStatus(instance) == 1) return;
  if (sink_ != nullptr) sink_->OnMeetingShareStatusChanged(instance->IsSharing() != 0 ? 1 : 2);
}
// The rejoin after sign-in or a restart is not kept yet.

void CTQNConfInstanceMgrImpl::OnPolicySettingChanged(int policy_id) {
  // Every listed instance is visited, idle preloads included, so a waiting process does not enter
  // its next meeting with an old policy. An instance without a listener is passed over.
  for (CTQNConfInstance* i : instances_) {
    if (CTQNPTIPCListener* l = i->GetListener()) l->OnUserManualPolicyUpdated(policy_id);
  }
}
