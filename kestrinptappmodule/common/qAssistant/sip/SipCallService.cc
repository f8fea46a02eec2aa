// The SIP call service, its configuration, the voicemail downloads and the PBX push listener.
#include <json/json.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/common/qAssistant/sip/SipHelperProtocol.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "util/json/json_parse.h"

namespace ns_phone {

namespace {

using Jvt::Archive::CJvtArchiveObjHelper;

// Push texts are small: bounded well below the reader's defaults.
constexpr int kPushMaxDepth = 8;
// 1,048,576 bytes. OnPushData hands this to the parser, so it bounds the UTF-8 form of a push, not
// its count of wide characters.
constexpr size_t kPushMaxBytes = size_t{1} << 20;

// The id becomes a file name in DownloadVoiceMail, so a slash, backslash or colon must not get
// through; none of them is in the allowed set. "." and ".." consist of allowed characters and are
// therefore refused by name. "vm-12.a" passes; "a/b", an empty id and one of 65 characters fail.
bool IsSafeVoiceMailId(const Jvt::CStringW& id) {
  if (id.IsEmpty() || id.GetLength() > 64 || id == L"." || id == L"..") return false;
  for (wchar_t c : id.view()) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                    c == L'_' || c == L'-' || c == L'.';
    if (!ok) return false;
  }
  return true;
}

bool IsWebAddress(const Jvt::CStringW& url) {
  Jvt::CStringW lower = url;
  lower.MakeLower();
  return lower.view().starts_with(L"https://") || lower.view().starts_with(L"http://");
}

// A missing key or a value of another type gives an empty string. A call id sent as the number 42
// thus counts as no id, and ReadPushedCall drops the record.
Jvt::CStringW WideOf(const Json::Value& v) {
  return v.isString() ? Jvt::UTF8ToWide(v.asString()) : Jvt::CStringW();
}

// The type test comes first because jsoncpp's asInt64 fails on values it can't convert, such as an
// object. Missing or unfit values become 0.
int64_t IntOf(const Json::Value& v) { return v.isInt64() ? v.asInt64() : 0; }

// A pushed call-log record (docs/telephone.md); false without a call id.
bool ReadPushedCall(const Json::Value& v, orva_data::CallHistoryInfo* out) {
  // Looking up a key in a jsoncpp value that is neither an object nor null is an error, so this
  // must precede the lookups below.
  if (!v.isObject()) return false;
  out->texts[0] = WideOf(v["callId"]);
  if (out->texts[0].IsEmpty()) return false;
  out->texts[1] = WideOf(v["number"]);
  out->texts[2] = WideOf(v["name"]);
  out->value1 = static_cast<int32_t>(IntOf(v["direction"]));
  out->value2 = static_cast<int32_t>(IntOf(v["result"]));
  out->value3 = static_cast<int32_t>(IntOf(v["talk"]));
  // A pushed call is never flagged as missed here; EndCall sets this field to 1 for calls missed
  // on this device.
  out->value4 = 0;
  out->value5 = static_cast<int32_t>(IntOf(v["duration"]));
  // The start time keeps its full 64 bits, unlike the other numbers.
  out->value6 = IntOf(v["start"]);
  return true;
}

}  // namespace

// ---- AudioFileDownloadCenter

int32_t AudioFileDownloadCenter::DownloadVoiceMail(const Jvt::CStringW& voiceMailId,
                                                   const Jvt::CStringW& url) {
  if (webService_ == nullptr) return 0;
  // The id names the file: only a plain name, never a path.
  if (!IsSafeVoiceMailId(voiceMailId) || !IsWebAddress(url)) {
    JVT_LOG(2) << "[AudioFileDownloadCenter::DownloadVoiceMail] refused, id length:"
               << voiceMailId.GetLength();
    return 0;
  }
  Jvt::CStringW folder = folder_;
  // Without a set folder the messenger database supplies one. If there is no database or it gives
  // nothing, the folder stays empty and the download is refused.
  if (folder.IsEmpty()) {
    if (orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance()) db->GetUserDataFolder(&folder);
  }
  if (folder.IsEmpty()) return 0;
  if (!folder.view().ends_with(L"/")) folder += L"/";
  folder += L"voicemail/";
  std::error_code ec;
  // A folder that already exists is no error, so later downloads pass here as well. The error-code
  // form reports a failure through ec instead of throwing a filesystem error.
  std::filesystem::create_directories(plat::text::wide_to_utf8(folder.view()), ec);
  if (ec) {
    JVT_LOG(2) << "[AudioFileDownloadCenter::DownloadVoiceMail] no folder: " << ec.message().c_str();
    return 0;
  }
  // With the folder "/data/u" and the id "vm7" this is "/data/u/voicemail/vm7.audio".
  const Jvt::CStringW path = folder + voiceMailId + L".audio";
  Jvt::CStringW requestId;
  KV_webservice::IKVWebServiceMain* main = webService_->GetMain();
  // An empty request id counts as a failure, since the answer is matched by that id alone.
  if (main == nullptr || main->DownloadFile(url, path, &requestId) == 0 || requestId.IsEmpty()) {
    return 0;
  }
  // The answer carries the request id but no voicemail id, so both the id and the intended path
  // are kept here until OnDownloadFileByUrl takes them.
  pending_[requestId] = Pending{voiceMailId, path};
  JVT_LOG(1) << "[AudioFileDownloadCenter::DownloadVoiceMail] req_id:" << requestId;
  return 1;
}

void AudioFileDownloadCenter::OnDownloadFileByUrl(const Jvt::CStringW& requestId,
                                                  const Jvt::CStringW& localPath, int32_t result) {
  auto it = pending_.find(requestId);
  if (it == pending_.end()) return;  // another component's download
  // Copied because the erase destroys the entry. It is gone before the sink is called, so the sink
  // may start another download from inside its callback.
  const Pending p = it->second;
  pending_.erase(it);
  JVT_LOG(1) << "[AudioFileDownloadCenter::OnDownloadFileByUrl] req_id:" << requestId
             << " result:" << result;
  // The path in the answer wins; the planned one is used only when the answer names none.
  const Jvt::CStringW path = localPath.IsEmpty() ? p.path : localPath;
  // Only a success is remembered. When a repeated download fails, the path from an earlier success
  // stays.
  if (result == 0) done_[p.voiceMailId] = path;
  if (sink_ != nullptr) sink_->OnVoiceMailDownloaded(p.voiceMailId, result == 0 ? path : Jvt::CStringW(), result);
}

Jvt::CStringW AudioFileDownloadCenter::GetVoiceMailPath(const Jvt::CStringW& voiceMailId) const {
  // Looks only in memory: audio fetched in an earlier run is not found, and the disk is not
  // checked.
  auto it = done_.find(voiceMailId);
  return it != done_.end() ? it->second : Jvt::CStringW();
}

// ---- SipCallConfiguration

void SipCallConfiguration::UpdateFromPbxConfig(const KV_webservice::PbxConfig& config) {
  // The option bits count only when the configuration is marked present; the SIP account has its
  // own flag and is taken separately.
  sipOptions_ = config.present != 0 ? config.option : 0;
  sipAccountPresent_ = config.sipPresent != 0;
}

void SipCallConfiguration::UpdateCloudPbxInfo(const KV_webservice::SipPhoneStatus& status,
                                              const KV_webservice::CloudPbxInfo& info) {
  // These copies serve the getters only. Whether calls are available is decided from the options
  // and the account flag.
  sipPhoneStatus_ = status;
  cloudPbxInfo_ = info;
}

void SipCallConfiguration::Reload() {
  // Without a source the values last given to UpdateFromPbxConfig stay in force.
  if (!source_) return;
  if (const KV_webservice::PbxConfig* config = source_()) {
    UpdateFromPbxConfig(*config);
  } else {
    // A null answer overwrites the old values with an empty configuration, so a former account's
    // options don't linger.
    UpdateFromPbxConfig(KV_webservice::PbxConfig());
  }
}

// The cloud PBX query must come first: it also reloads the configuration, so the second line tests
// fresh values. Options 4 give 1 through the cloud PBX. Options 1 give 1 only with a SIP account.
// Options 5 with the cloud PBX switched off locally fall back to the plain SIP test.
int32_t SipCallConfiguration::IsSipCallAvailable() {
  if (IsCloudPbxEnabled() != 0) return 1;
  return sipAccountPresent_ && (sipOptions_ & kPlainSipBit) != 0 ? 1 : 0;
}

int32_t SipCallConfiguration::IsCloudPbxEnabled() {
  Reload();
  return !cloudPbxOff_ && (sipOptions_ & kCloudPbxBit) != 0 ? 1 : 0;
}

// ---- SipInfoSyncHelper

void SipInfoSyncHelper::OnStatus(int32_t statusType, int32_t result) {
  JVT_LOG(1) << "[SipInfoSyncHelper::OnStatus] status:" << statusType << " result:" << result;
}

void SipInfoSyncHelper::OnPushData(uint64_t category, const Jvt::CStringW& text) {
  if (category != kCategory) return;
  tqn::json::parse_options options;
  options.strict = true;
  options.max_depth = kPushMaxDepth;
  options.max_bytes = kPushMaxBytes;
  Json::Value root;
  std::string error;
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(text.view());
  // The object test is needed as well: a valid text such as "[1]" parses, but has no members to
  // look up.
  if (!tqn::json::parse(utf8.view(), &root, &error, options) || !root.isObject()) {
    JVT_LOG(3) << "[SipInfoSyncHelper::OnPushData] unreadable push, length:" << text.GetLength();
    return;
  }
  const std::string event = root["event"].isString() ? root["event"].asString() : std::string();
  JVT_LOG(1) << "[SipInfoSyncHelper::OnPushData] event:" << event.c_str();
  if (event == "pbx_profile") {
    owner_->OnPbxProfileChanged();
  } else if (event == "voice_mail") {
    owner_->OnVoiceMailChanged();
  } else if (event == "call_log") {
    std::vector<orva_data::CallHistoryInfo> added;
    std::vector<Jvt::CStringW> deleted;
    // A missing "added" reads as null, which is not an array, so a push that only deletes still
    // works.
    const Json::Value& records = root["added"];
    if (records.isArray()) {
      for (const Json::Value& r : records) {
        orva_data::CallHistoryInfo info;
        // An unreadable record is dropped on its own; the others in the push still count.
        if (ReadPushedCall(r, &info)) added.push_back(info);
      }
    }
    const Json::Value& gone = root["deleted"];
    if (gone.isArray()) {
      for (const Json::Value& id : gone) {
        if (id.isString() && !id.asString().empty()) deleted.push_back(WideOf(id));
      }
    }
    owner_->OnCallLogPushed(added, deleted);
  } else {
    JVT_LOG(2) << "[SipInfoSyncHelper::OnPushData] unknown event";
  }
}

// ---- CSipCallServiceMgr

CSipCallServiceMgr::CSipCallServiceMgr() : pushListener_(this) {}

CSipCallServiceMgr::~CSipCallServiceMgr() {
  // The push manager outlives the telephone (the application object deletes it later).
  if (qpns_ != nullptr) qpns_->RegisterCallBack(SipInfoSyncHelper::kCategory, nullptr);
}

void CSipCallServiceMgr::SetPTAppAPI(IKVPTAppAPI* app) {
  app_ = app;
  if (app == nullptr) return;
  // The account manager is asked anew at each query instead of being stored, so a change of
  // account is noticed. The application pointer is captured and must stay valid while the
  // configuration is queried.
  configuration_.SetPbxConfigSource([app]() -> const KV_webservice::PbxConfig* {
    COrvaAccountManager* account = app->GetAccountManager();
    return account != nullptr ? account->GetPbxConfig() : nullptr;
  });
  SetPushMgr(app->GetQpnsMgr());
}

void CSipCallServiceMgr::SetPushMgr(ns_qpns::QpnsMgr* qpns) {
  // Kept so that the destructor can withdraw the listener, which is a member of this object.
  qpns_ = qpns;
  if (qpns != nullptr) qpns->RegisterCallBack(SipInfoSyncHelper::kCategory, &pushListener_);
}

void CSipCallServiceMgr::SetWebServiceAPI(KV_webservice::IKVWebServiceAPI* webService) {
  webService_ = webService;
  audioDownloads_.SetWebService(webService);
}

void CSipCallServiceMgr::SetCallSink(ISipCallSink* sink) {
  sink_ = sink;
  audioDownloads_.SetSink(sink);
  // A dial may have been waiting for a sink; with the helper ready it goes out now, not at the
  // next periodic step.
  PeriodicWork();
}

void CSipCallServiceMgr::OnMeetingStartedResult(int32_t result, const Jvt::CStringW& requestId) {
  JVT_LOG(1) << "[CSipCallServiceMgr::OnMeetingStartedResult] req_id:" << requestId
             << " result:" << result;
}

void CSipCallServiceMgr::OnMeetingJoinedResult(int32_t result, const Jvt::CStringW& requestId) {
  JVT_LOG(1) << "[CSipCallServiceMgr::OnMeetingJoinedResult] req_id:" << requestId
             << " result:" << result;
}

void CSipCallServiceMgr::NotifyConfStateChanged(int32_t state) {
  JVT_LOG(1) << "[CSipCallServiceMgr::NotifyConfStateChanged] state:" << state;
}

// The argument is ignored. A call counts from its first reported state, so a ringing phone already
// gives 1.
int32_t CSipCallServiceMgr::IsPhoneCallInProgress(int32_t) { return calls_.empty() ? 0 : 1; }

void CSipCallServiceMgr::OnOtherSameTypeDeviceLogin() {
  JVT_LOG(1) << "[CSipCallServiceMgr::OnOtherSameTypeDeviceLogin] the phone service stops here";
  // Nothing in this class clears this flag again: from now on dial requests and the helper's ready
  // message are ignored.
  stopped_ = true;
  ready_ = false;
  pendingNumber_.Empty();
  pendingKind_ = 0;
  if (link_ != nullptr) {
    // The stop message must be queued before StopHelper, while the helper can still receive it.
    // Running calls are not closed here; OnHelperStopped ends them.
    link_->SendToHelper(sip_helper::kStopService, {});
    link_->StopHelper();
  }
}

void CSipCallServiceMgr::OnNetWorkStateChanged(const Jvt::CStringW& address, int32_t state) {
  JVT_LOG(1) << "[CSipCallServiceMgr::OnNetWorkStateChanged] state:" << state;
  CJvtArchiveObjHelper ar;
  ar.WriteString(address);
  ar.WriteInt32(state);
  // A change that can't be sent is only logged; it is not kept for later as a dial is.
  if (link_ == nullptr || !link_->SendToHelper(sip_helper::kNetworkChanged, ar.TakeBytes())) {
    JVT_LOG(1) << "[CSipCallServiceMgr::OnNetWorkStateChanged] no helper to tell";
  }
}

void CSipCallServiceMgr::HandleUrlActionForPBX(const Jvt::CStringW& number, int32_t kind) {
  JVT_LOG(1) << "[CSipCallServiceMgr::HandleUrlActionForPBX] phone number : " << number
             << " , action : " << kind;
  // Kinds 1 to 3 are accepted; 0 or 4 is dropped, as is everything after the service was stopped.
  if (number.IsEmpty() || kind < 1 || kind > 3 || stopped_) return;
  if (ready_ && sink_ != nullptr) {
    Dial(number, kind);
    return;
  }
  // There is one slot: a second number that arrives before the helper is ready replaces the first.
  pendingNumber_ = number;
  pendingKind_ = kind;
}

SipCallConfiguration* CSipCallServiceMgr::GetConfiguration() { return &configuration_; }

AudioFileDownloadCenter* CSipCallServiceMgr::GetAudioDownloadCenter() { return &audioDownloads_; }

void CSipCallServiceMgr::WSResponse_SharedResult(const Jvt::CStringW& requestId, int32_t result,
                                                 const void*) {
  JVT_LOG(1) << "[CSipCallServiceMgr::WSResponse_SharedResult] req_id:" << requestId
             << " result:" << result;
}

CallHistoryMgrImp* CSipCallServiceMgr::History() {
  // The directly given history wins over the application's. The result can be null, and callers
  // must check it.
  if (historyOverride_ != nullptr) return historyOverride_;
  return app_ != nullptr ? app_->GetCallHistoryMgr_31() : nullptr;
}

// Only sends the request, number first and kind second. The call enters calls_ when the helper
// reports its first state.
void CSipCallServiceMgr::Dial(const Jvt::CStringW& number, int32_t kind) {
  CJvtArchiveObjHelper ar;
  ar.WriteString(number);
  ar.WriteInt32(kind);
  if (link_ == nullptr || !link_->SendToHelper(sip_helper::kDial, ar.TakeBytes())) {
    JVT_LOG(2) << "[CSipCallServiceMgr::Dial] the helper did not take the call";
  }
}

// A connection alone doesn't allow dialling; ready_ waits for the helper's kReady message.
void CSipCallServiceMgr::OnHelperConnected() {
  JVT_LOG(1) << "[CSipCallServiceMgr::OnHelperConnected]";
}

void CSipCallServiceMgr::OnHelperStopped() {
  const Jvt::Time now = Jvt::Time::Now();
  // A call the helper took with it has ended now.
  std::map<Jvt::CStringW, ActiveCall> calls;
  // Emptying calls_ first means that a sink called from EndCall already finds no call in progress,
  // and that nothing it triggers can disturb the loop.
  calls.swap(calls_);
  for (auto& [id, call] : calls) EndCall(id, call, now);
  ready_ = false;
  // Must follow the swap: with the map empty the status falls from 1 to 0, and the application
  // hears of it once.
  NotifyCallStatus();
  JVT_LOG(2) << "[CSipCallServiceMgr::OnHelperStopped] the phone service stopped";
  if (sink_ != nullptr) sink_->OnSipServiceStateChanged(0);
}

void CSipCallServiceMgr::OnHelperMessage(uint32_t code, const uint8_t* fields, size_t size) {
  CJvtArchiveObjHelper ar(fields, size);
  switch (code) {
    case sip_helper::kReady:
      if (stopped_) return;
      // Set before the sink is told and before PeriodicWork, which dials only while this is true.
      ready_ = true;
      JVT_LOG(1) << "[CSipCallServiceMgr::OnHelperMessage] the helper is ready";
      if (sink_ != nullptr) sink_->OnSipServiceStateChanged(1);
      PeriodicWork();  // a number kept for later
      return;
    case sip_helper::kCallState: {
      Jvt::CStringW id, number, name;
      int32_t direction = 0, state = 0;
      // Fields are read in the order they were sent. done() also refuses leftover bytes, so a
      // message that is too short or too long changes nothing.
      if (!ar.ReadString(&id) || !ar.ReadString(&number) || !ar.ReadString(&name) ||
          !ar.ReadInt32(&direction) || !ar.ReadInt32(&state) || !ar.done()) {
        JVT_LOG(2) << "[CSipCallServiceMgr::OnHelperMessage] malformed call state, size:" << size;
        return;
      }
      OnCallState(id, number, name, direction, state);
      return;
    }
    case sip_helper::kNetworkApplied: {
      Jvt::CStringW address;
      int32_t state = 0;
      if (!ar.ReadString(&address) || !ar.ReadInt32(&state) || !ar.done()) return;
      JVT_LOG(1) << "[CSipCallServiceMgr::OnHelperMessage] the helper took the network change, state:"
                 << state;
      return;
    }
    case sip_helper::kServiceStopped:
      // Later dial requests are kept instead of sent. Calls in calls_ stay until their own end
      // message or OnHelperStopped.
      ready_ = false;
      JVT_LOG(1) << "[CSipCallServiceMgr::OnHelperMessage] the helper stopped its service";
      return;
    default:
      JVT_LOG(2) << "[CSipCallServiceMgr::OnHelperMessage] unknown code:" << code;
  }
}

void CSipCallServiceMgr::OnCallState(const Jvt::CStringW& callId, const Jvt::CStringW& number,
                                     const Jvt::CStringW& name, int32_t direction, int32_t state) {
  if (callId.IsEmpty() || (direction != kSipCallOutgoing && direction != kSipCallIncoming) ||
      state < kSipCallRinging || state > kSipCallEnded) {
    JVT_LOG(2) << "[CSipCallServiceMgr::OnCallState] refused state:" << state
               << " direction:" << direction;
    return;
  }
  const Jvt::Time now = Jvt::Time::Now();
  JVT_LOG(1) << "[CSipCallServiceMgr::OnCallState] call:" << callId << " state:" << state;
  if (state == kSipCallEnded) {
    auto it = calls_.find(callId);
    // Also catches a repeated end message: the call was erased the first time, so no second
    // history record is written.
    if (it == calls_.end()) return;  // a call we never heard of
    // Copied, then erased before EndCall, so the sink no longer sees the call as in progress.
    ActiveCall call = it->second;
    calls_.erase(it);
    EndCall(callId, call, now);
  } else {
    // Creates an entry only for a new id. Number, name, direction and start come from the first
    // report; a later "connected" report does not overwrite them.
    auto [it, added] = calls_.try_emplace(callId);
    ActiveCall& call = it->second;
    if (added) {
      call.number = number;
      call.name = name;
      call.direction = direction;
      call.start = now;
    }
    // Only the first connected report sets the time, so talk time runs from the first answer even
    // if the state is reported again.
    if (state == kSipCallConnected && call.connected.is_null()) call.connected = now;
  }
  if (sink_ != nullptr) sink_->OnSipCallStateChanged(callId, number, state);
  NotifyCallStatus();
}

// Incoming, started at second 100, answered at 110, ended at 170: value2 is 1, value3 (talk) 60,
// value5 (whole duration) 70. Incoming, unanswered for 20 seconds: value2 is 2, value3 0, value4
// 1, value5 20. An unanswered outgoing call gets value2 3 and does not count as missed.
void CSipCallServiceMgr::EndCall(const Jvt::CStringW& callId, ActiveCall call, Jvt::Time end) {
  const bool answered = !call.connected.is_null();
  const bool missed = !answered && call.direction == kSipCallIncoming;
  orva_data::CallHistoryInfo record;
  record.value1 = call.direction;
  record.value2 = answered ? 1 : (missed ? 2 : 3);
  record.texts[0] = callId;
  record.texts[1] = call.number;
  record.texts[2] = call.name;
  record.value3 = answered ? static_cast<int32_t>((end - call.connected).InSeconds()) : 0;
  record.value4 = missed ? 1 : 0;
  record.value5 = static_cast<int32_t>((end - call.start).InSeconds());
  record.value6 = static_cast<int64_t>(call.start.ToTimeT());
  CallHistoryMgrImp* history = History();
  if (history == nullptr) {
    JVT_LOG(2) << "[CSipCallServiceMgr::EndCall] no call history, call:" << callId;
    return;
  }
  history->AddCallHistory(record);
  // The missed count is kept apart from the records, so it is raised separately, and before the
  // sink is told, which may then read both.
  if (missed) history->AddMissedCall();
  if (sink_ != nullptr) sink_->OnCallHistoryChanged();
}

void CSipCallServiceMgr::NotifyCallStatus() {
  const int32_t status = IsPhoneCallInProgress(0);
  // Reports changes only: a second call beginning while the first still runs leaves the status at
  // 1 and the application is not told again.
  if (status == lastCallStatus_) return;
  lastCallStatus_ = status;
  if (app_ != nullptr) app_->NotifyPBXCallStatusChange(status);
}

void CSipCallServiceMgr::PeriodicWork() {
  // Reached from the periodic step, from a new sink and from the ready message; whichever
  // completes the conditions sends the dial.
  if (!ready_ || sink_ == nullptr || pendingNumber_.IsEmpty()) return;
  Dial(pendingNumber_, pendingKind_);
  // Cleared after Dial, which takes the number by reference, so a kept number is dialled once.
  pendingNumber_.Empty();
  pendingKind_ = 0;
}

void CSipCallServiceMgr::OnPbxProfileChanged() {
  configuration_.Reload();
  JVT_LOG(1) << "[CSipCallServiceMgr::OnPbxProfileChanged] configuration read again, available:"
             << configuration_.IsSipCallAvailable();
}

void CSipCallServiceMgr::OnVoiceMailChanged() {
  JVT_LOG(1) << "[CSipCallServiceMgr::OnVoiceMailChanged]";
  // No audio is fetched here; a download starts only through DownloadVoiceMail.
  if (sink_ != nullptr) sink_->OnVoiceMailChanged();
}

void CSipCallServiceMgr::OnCallLogPushed(const std::vector<orva_data::CallHistoryInfo>& added,
                                         const std::vector<Jvt::CStringW>& deleted) {
  CallHistoryMgrImp* history = History();
  if (history == nullptr) {
    JVT_LOG(2) << "[CSipCallServiceMgr::OnCallLogPushed] no call history";
    return;
  }
  int changed = 0;
  for (const orva_data::CallHistoryInfo& record : added) {
    // A record already held is updated by deleting it first.
    history->DeleteCallHistory(record.texts[0]);
    // The deletion before it is not counted, so a replaced record counts once. One new record, one
    // replaced and one deletion of an unknown id give 2.
    changed += history->AddCallHistory(record);
  }
  // Deletions run after the additions, so an id found in both lists ends up removed.
  for (const Jvt::CStringW& id : deleted) changed += history->DeleteCallHistory(id);
  JVT_LOG(1) << "[CSipCallServiceMgr::OnCallLogPushed] added:" << added.size()
             << " deleted:" << deleted.size() << " applied:" << changed;
  // One notice covers the whole push, and none is sent when nothing was applied.
  if (changed != 0 && sink_ != nullptr) sink_->OnCallHistoryChanged();
}

}  // namespace ns_phone
