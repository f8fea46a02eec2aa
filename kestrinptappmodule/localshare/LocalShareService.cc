/*
 * Drives a present to room from its start to a direct share or a launched meeting. Requests live
 * in requests_, and currentId_ names the one that incoming answers apply to. PresentToRoom starts
 * the work, and web and media answers return through the On methods, which ignore what does not
 * fit the current request. A usable room address leads to ConnectLocalProjector; other outcomes
 * join the room's meeting, ask for another code or cancel. InitService must run before Instance
 * gives a service, and UninitService ends the proxy before its library is unloaded.
 */
#include "kestrinptappmodule/localshare/LocalShareService.h"

#include <cstring>
#include <new>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "kestrinptappmodule/localshare/ASProxyWrapper.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"

namespace localshare_service {

namespace {

// Set by InitService and cleared by the destructor of that same object; this pointer does not own
// the service.
CLocalShareService* g_service = nullptr;

constexpr int32_t kUltrasoundMode = 1;
constexpr int32_t kUltrasoundSeconds = 3;
constexpr uint16_t kProjectorPort = 8888;
constexpr int32_t kConnectTimeoutSeconds = 15;
// Follows the size of the connection block's host field, so the length test and the copy below
// cannot drift apart from it.
constexpr size_t kHostField = sizeof(ConnectParams::host);

Jvt::CStringW LocalShareServiceNum(int64_t v) { return Jvt::UTF8ToWide(std::to_string(v)); }
Jvt::CStringW NumU(uint64_t v) { return Jvt::UTF8ToWide(std::to_string(v)); }

}  // namespace

// A second call returns the existing service and ignores the new helper and runner. The result is
// null only when the allocation fails.
CLocalShareService* CLocalShareService::InitService(IOrvaLocalShareServiceHelper* helper,
                                                    IWebReqRunnerProvider* runner) {
  if (g_service != nullptr) {
    JVT_LOG(2) << "[CLocalShareService::InitService] Cannot init again.";
    return g_service;
  }
  g_service = new (std::nothrow) CLocalShareService(helper, runner);
  return g_service;
}

CLocalShareService* CLocalShareService::Instance() { return g_service; }

CLocalShareService::CLocalShareService() = default;

// The wrapper may be null when memory runs out; IsUsable reports that, and the methods that need a
// proxy test it first.
CLocalShareService::CLocalShareService(IOrvaLocalShareServiceHelper* helper,
                                       IWebReqRunnerProvider* runner)
    : helper_(helper), runner_(runner), wrapper_(new (std::nothrow) CASProxyWrapper(this)) {}

CLocalShareService::~CLocalShareService() {
  if (wrapper_ != nullptr) UninitService();
  // UninitService has already done this when there was a wrapper; the line serves an object that
  // never got one.
  if (boundMedia_ != nullptr) boundMedia_->UnbindCallback(this);
  if (g_service == this) g_service = nullptr;
}

// Guards the direct connection. PresentToRoom tests just the helper and the runner, as joining a
// meeting needs no wrapper.
bool CLocalShareService::IsUsable() const {
  return helper_ != nullptr && wrapper_ != nullptr && runner_ != nullptr;
}

// Takes everything down in dependency order, and a second call finds nothing left to do. Media
// callbacks are unbound first, so no detection answer arrives during the teardown.
void CLocalShareService::UninitService() {
  if (boundMedia_ != nullptr) {
    boundMedia_->UnbindCallback(this);
    boundMedia_ = nullptr;
  }
  if (wrapper_ == nullptr) return;
  // Stop comes while the service is still attached. Detach then silences callbacks before any
  // remaining proxy is destroyed, and the library is unloaded last because the proxy's code lives
  // in it.
  StopShare();
  wrapper_->Detach();
  wrapper_->DropProxy();
  wrapper_->API().DoUninitLib();
  delete wrapper_;
  wrapper_ = nullptr;
}

// Looks up without inserting, so an empty or unknown id gives null. Call it again after anything
// that may run callbacks, since those can end the request.
DirectShareRequest* CLocalShareService::CurrentRequest() {
  if (currentId_.IsEmpty()) return nullptr;
  auto it = requests_.find(currentId_.str());
  return it != requests_.end() ? it->second.get() : nullptr;
}

// The map owns the request, and the returned pointer stays valid as the map grows because each
// request has its own allocation. With makeCurrent false the previous request stays current, which
// lets the caller stop or keep a running share first.
DirectShareRequest* CLocalShareService::NewRequest(bool makeCurrent) {
  auto request = std::unique_ptr<DirectShareRequest>(new (std::nothrow) DirectShareRequest());
  if (request == nullptr) return nullptr;
  request->requestId = Jvt::JvtGUID().GetStr();
  // Taken before the move, which leaves the local pointer empty.
  DirectShareRequest* r = request.get();
  requests_[r->requestId.str()] = std::move(request);
  if (makeCurrent) currentId_ = r->requestId;
  return r;
}

// A pairing code or a meeting number typed in goes on with the detection's request when there
// is one, else with a request of its own (the account may have ultrasound detection off).
DirectShareRequest* CLocalShareService::CurrentOrNewRequest(uint32_t optionBits) {
  if (DirectShareRequest* current = CurrentRequest()) return current;
  JVT_LOG(2) << "[CLocalShareService::PresentToRoom] Fail to get current request, maybe "
                "the account disabled UltraSound detect";
  DirectShareRequest* request = NewRequest(true);
  if (request != nullptr) request->optionBits = optionBits;
  return request;
}

// The state is stored before the user interface is told, so a status query made from that
// notification already sees the new value.
void CLocalShareService::SetStatus(DirectShareRequest* request, int32_t status) {
  if (request == nullptr) return;
  request->state = status;
  if (helper_ != nullptr) helper_->LSS_NotifyUI(status);
}

// State 50 is announced while the request is still current; after that GetPresentToRoomStatus
// gives 0. The entry stays in requests_, so a pointer held by the caller remains valid.
void CLocalShareService::Cancel(DirectShareRequest* request) {
  SetStatus(request, 50);
  currentId_.Empty();
  if (helper_ != nullptr) helper_->LSS_ChangeMeetingState(0);
}

// Drops the event silently when there is no helper or logger, so callers need no check of their
// own.
void CLocalShareService::DataPoint(const wchar_t* event, const Jvt::CStringW& a,
                                   const Jvt::CStringW& b, const Jvt::CStringW& c) {
  IPTMonitorLogger* logger = helper_ != nullptr ? helper_->LSS_GetMonitorLogger() : nullptr;
  if (logger != nullptr) logger->MonitorLogNoop2(Jvt::CStringW(event), a, b, c);
}

Jvt::CStringW CLocalShareService::AccountId() {
  Jvt::CStringW id;
  if (helper_ != nullptr) helper_->LSS_GetUserText(&id);
  return id;
}

// Reads the signed-in account at each call, so a change of account during a request is taken into
// account.
bool CLocalShareService::SameAccount(const DirectShareRequest& request) {
  return request.roomAccountId == AccountId();
}

pt_media::ZAVMediaAPI* CLocalShareService::MediaAPI() {
  return helper_ != nullptr ? helper_->GetMediaAPI() : nullptr;
}

// Starts a detection whose answer comes back as OnUltraSoundDetect. False means that there is no
// media API or that it refused the start.
bool CLocalShareService::StartUltrasound(int32_t checkAudioDevice) {
  pt_media::ZAVMediaAPI* api = MediaAPI();
  if (api == nullptr) return false;
  // Binds once per media API object and leaves the old one first, so repeated detections do not
  // add repeated bindings.
  if (boundMedia_ != api) {
    if (boundMedia_ != nullptr) boundMedia_->UnbindCallback(this);
    api->BindCallback(this);
    boundMedia_ = api;
  }
  Jvt::CStringW mediaId;
  return api->StartUltraSoundDetectionFor(&mediaId, kUltrasoundMode, kUltrasoundSeconds,
                                          checkAudioDevice);
}

bool CLocalShareService::JoinWithPairingCode(DirectShareRequest* request,
                                             const PairingCodeInfo& code, int32_t* failReason) {
  // A local copy is passed because the helper takes a pointer it may write through; the request
  // keeps its own flag.
  int32_t joinFlag = request->JoinFlag() ? 1 : 0;
  return helper_->LSS_JoinMeetingWithParingCode(code, &joinFlag, failReason) != 0;
}

// ---- ILocalShareService ----

void CLocalShareService::SetSink(ILocalShareServiceSink* sink) { sink_ = sink; }

// Starts directly from a known pairing record and replaces whatever share is running. Returns 1
// when the service is not usable, 2 without code and number, 3 when the request cannot be made or
// sent, and 0 once the address query is out.
int32_t CLocalShareService::StartWithPairingCode(const StartPairingRecord& record) {
  if (!IsUsable()) return 1;
  // The cast widens the high half before the shift: high 1 and low 5 give 4294967301.
  const uint64_t number =
      static_cast<uint64_t>(record.meetingNumberHigh) << 32 | record.meetingNumberLow;
  if (record.pairingCode.IsEmpty() && number == 0) return 2;
  DirectShareRequest* request = NewRequest(false);
  if (request == nullptr) return 3;
  request->pairingCode = record.pairingCode;
  request->optionBits = record.optionBits;
  request->secondWord = record.secondWord;
  request->meetingNumber = number;
  request->detectedByUltrasound = static_cast<int32_t>(record.detected);
  // The old share is stopped only after the input was accepted and the new request exists, so a
  // refused call leaves it running.
  StopShare();
  currentId_ = request->requestId;
  return runner_->RunWebRequest(request->pairingCode, &request->webRequestId) != 0 ? 0 : 3;
}

// Hands a code to the current proxy, or destroys the proxy when drop is non-zero. Returns 1 when
// the service is not usable and 3 without a proxy.
int32_t CLocalShareService::Authenticate(const Jvt::CStringW& pairingCode, int32_t drop) {
  if (!IsUsable()) return 1;
  IASProxy* proxy = wrapper_->Proxy();
  if (proxy == nullptr) return 3;
  if (drop != 0) {
    wrapper_->DropProxy();
    return 0;
  }
  if (pairingCode.IsEmpty()) {
    // The library's interface takes null for no code, so an empty text is not sent as an empty
    // string.
    proxy->Authenticate(nullptr);
  } else {
    const Jvt::CStringA code = Jvt::WideToUTF8(pairingCode.view());
    proxy->Authenticate(code.GetString());
  }
  return 0;
}

// Ends the proxy and leaves the request and its state alone; callers set those themselves. The 3
// for a missing proxy is often ignored, as there is then nothing to stop.
int32_t CLocalShareService::StopShare() {
  if (!IsUsable() || wrapper_->Proxy() == nullptr) return 3;
  wrapper_->Proxy()->Stop();
  wrapper_->DropProxy();
  return 0;
}

// Any non-zero flag connects the current request; zero forgets it without a status notification.
int32_t CLocalShareService::ConfirmConnect(int32_t flag) {
  if (!IsUsable()) return 1;
  if (flag != 0) return ConnectLocalProjector();
  currentId_.Empty();
  return 0;
}

int32_t CLocalShareService::GetProxyState() {
  if (!IsUsable() || wrapper_->Proxy() == nullptr) return 7;
  const int32_t state = wrapper_->Proxy()->GetState();
  // States 0 to 8 pass through; 9 or -1, for example, becomes 100. The 7 above stands for a
  // missing proxy.
  return state >= 0 && state <= 8 ? state : 100;
}

// ---- present to room ----

int32_t CLocalShareService::PresentToRoom(const PresentToRoomRecord& record) {
  PresentToRoomAction action;
  action.action = record.action;
  action.pairingCode = record.pairingCode;
  action.meetingNumber = record.meetingNumber;
  // The first further value of the record is used as the audio-device check, cut to 32 bits.
  action.checkAudioDevice = static_cast<int32_t>(record.values[0]);
  action.optionFlag = record.last;
  return PresentToRoom(action);
}

// Returns 1 when the action was started or carried out and 0 when it was refused or failed. Later
// progress shows in the request's state, not in this result.
int32_t CLocalShareService::PresentToRoom(const PresentToRoomAction& action) {
  if (helper_ == nullptr || runner_ == nullptr) {
    JVT_LOG(3) << "[CLocalShareService::PresentToRoom] Error! Please init first.";
    return 0;
  }
  {
    DirectShareRequest* current = CurrentRequest();
    DataPoint(L"DP_PresentToRoom", LocalShareServiceNum(action.action),
              action.pairingCode.IsEmpty() ? NumU(action.meetingNumber) : action.pairingCode,
              LocalShareServiceNum(current != nullptr ? current->state : 0));
  }
  // The flag is inverted: 0 gives option bits 1, any other value gives 0.
  const uint32_t optionBits = action.optionFlag == 0 ? 1u : 0u;
  switch (action.action) {
    case 1: {
      if (DirectShareRequest* current = CurrentRequest()) {
        // Written directly instead of through SetStatus, so the user interface does not see 50
        // just before the new request's first status. The old request is retired even when
        // detection then fails to start.
        current->state = 50;
        currentId_.Empty();
      }
      pt_media::ZAVMediaAPI* api = MediaAPI();
      if (api == nullptr) {
        JVT_LOG(3) << "[CLocalShareService::PresentToRoom] Error! Failed to get media API.";
        return 0;
      }
      // The request is created after the start succeeds, so a failed detection leaves no current
      // request behind. State 1 is the one in which OnUltraSoundDetect accepts an answer.
      if (StartUltrasound(action.checkAudioDevice)) {
        DirectShareRequest* request = NewRequest(true);
        if (request == nullptr) return 0;
        request->optionBits = optionBits;
        SetStatus(request, 1);
        helper_->LSS_ChangeMeetingState(1);
        return 1;
      }
      DataPoint(L"DP_UltraSoundDetect", L"Fail", L"FailToEmitRequest", L"");
      JVT_LOG(3) << "[CLocalShareService::PresentToRoom] Fail to start Ultrasound detect.";
      return 0;
    }
    case 2: {
      if (DirectShareRequest* current = CurrentRequest()) {
        current->state = 50;
        currentId_.Empty();
      }
      // No query goes out here; the request waits in state 5 until action 5 or 6 brings a code or
      // a number and continues with it.
      DirectShareRequest* request = NewRequest(true);
      if (request == nullptr) return 0;
      request->optionBits = optionBits;
      SetStatus(request, 5);
      helper_->LSS_ChangeMeetingState(1);
      return 1;
    }
    case 5: {
      if (action.pairingCode.IsEmpty()) {
        JVT_LOG(3) << "[CLocalShareService::PresentToRoom] Wrong parameter, no paring code.";
        return 0;
      }
      DirectShareRequest* request = CurrentOrNewRequest(optionBits);
      if (request == nullptr) return 0;
      request->pairingCode = action.pairingCode;
      // The code was typed, so a refusal must lead back to typing and not to a new detection.
      request->detectedByUltrasound = 0;
      // previousCode is filled when OnError asked the room for a new code, so this code is the
      // answer to that and needs no address query.
      if (!request->previousCode.IsEmpty()) {
        // The room refreshed its code: join its meeting with both codes at once.
        PairingCodeInfo code{request->pairingCode, request->previousCode, Jvt::CStringW()};
        int32_t reason = 0;
        const bool ok = JoinWithPairingCode(request, code, &reason);
        if (ok) {
          SetStatus(request, 20);
        } else {
          Cancel(request);
        }
        helper_->LSS_ChangeMeetingState(0);
        return ok ? 1 : 0;
      }
      // The id written here is what OnQueryRoomAddr compares with its answer.
      if (runner_->RunWebRequest(request->pairingCode, &request->webRequestId) != 0) {
        SetStatus(request, 10);
        helper_->LSS_ChangeMeetingState(1);
        return 1;
      }
      DataPoint(L"DP_QueryRoomAddr", L"Fail", L"FailToEmitRequest", L"");
      Cancel(request);
      return 0;
    }
    case 6: {
      if (action.meetingNumber == 0) {
        JVT_LOG(3) << "[CLocalShareService::PresentToRoom] Wrong parameter, no meeting number.";
        return 0;
      }
      DirectShareRequest* request = CurrentOrNewRequest(optionBits);
      if (request == nullptr) return 0;
      request->meetingNumber = action.meetingNumber;
      if (helper_->LSS_VerifyMeetingNumber(action.meetingNumber, &request->webRequestId) != 0) {
        // State 20 is set while the verification is still open; OnVerifyMeetingInfo launches the
        // join or replaces the state.
        SetStatus(request, 20);
        helper_->LSS_ChangeMeetingState(1);
        return 1;
      }
      DataPoint(L"DP_VerifyMeetingNumber", L"Fail", L"FailToEmitWebRequest", L"");
      Cancel(request);
      return 0;
    }
    case 10: {
      DirectShareRequest* request = CurrentRequest();
      if (request == nullptr) {
        JVT_LOG(3) << "[CLocalShareService::PresentToRoom] Fail to get current request, please "
                      "call ultra-sound-detect at first";
        return 0;
      }
      // States 15 and 16 are the direct share connecting and running, which end at the proxy. In
      // other states the meeting is left instead.
      if (request->state == 15 || request->state == 16) {
        StopShare();
      } else {
        helper_->LSS_StopShareMeeting();
      }
      helper_->LSS_ChangeMeetingState(0);
      // The status goes out before the id is emptied, so the request is still current while the
      // user interface hears of 50.
      SetStatus(request, 50);
      currentId_.Empty();
      return 1;
    }
    default:
      return 0;
  }
}

int32_t CLocalShareService::GetPresentToRoomStatus() {
  DirectShareRequest* request = CurrentRequest();
  return request != nullptr ? request->state : 0;
}

Jvt::CStringW CLocalShareService::GetDirectSharingRoomName() {
  DirectShareRequest* request = CurrentRequest();
  return request != nullptr ? request->roomName : Jvt::CStringW();
}

// Takes the detected code into the current request and queries the room's address. The request id
// is only logged; acceptance rests on the current request being in state 1.
void CLocalShareService::OnUltraSoundDetect(const Jvt::CStringW& requestId, int32_t mode,
                                            const pt_media::MediaAPIAnswer& answer) {
  JVT_LOG(1) << "[CLocalShareService::OnUltraSoundDetect] Request:" << requestId
             << " Mode:" << mode << " Result:" << answer.reasonCode;
  DataPoint(L"DP_OnUltraSoundDetect", L"Response", answer.data, LocalShareServiceNum(answer.reasonCode));
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) {
    JVT_LOG(2) << "[CLocalShareService::OnUltraSoundDetect] No active request, something maybe "
                  "wrong.";
    return;
  }
  if (request->state != 1) {
    JVT_LOG(2) << "[CLocalShareService::OnUltraSoundDetect] Curr state is not expected:"
               << request->state;
    return;
  }
  // Success needs both code 0 and some data; an empty answer with code 0 ends in state 2 like a
  // failure.
  if (answer.reasonCode == 0 && !answer.data.IsEmpty()) {
    request->pairingCode = answer.data;
    // Remembered so that a refused code starts a new detection in BackToInputPairCode.
    request->detectedByUltrasound = 1;
    if (runner_->RunWebRequest(request->pairingCode, &request->webRequestId) != 0) {
      SetStatus(request, 10);
    } else {
      DataPoint(L"DP_QueryRoomAddr", L"Failed", L"FailedToEmitRequest", answer.data);
      Cancel(request);
    }
    return;
  }
  SetStatus(request, 2);
}

// ---- the web service's answers ----

void CLocalShareService::OnQueryRoomAddr(const Jvt::CStringW& webRequestId, int32_t result,
                                         const Jvt::CStringW& address,
                                         const Jvt::CStringW& roomAccountId,
                                         const Jvt::CStringW& roomName,
                                         const DirectShareEncryption& encryption) {
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) {
    DataPoint(L"DP_OnQueryRoomAddr", L"Fail", L"RequestGone", L"");
    JVT_LOG(2) << "[CLocalShareService::OnQueryRoomAddr] No request exist.";
    return;
  }
  // An answer to an earlier query, such as one for a code replaced since, must not touch the
  // present request.
  if (!(webRequestId == request->webRequestId)) {
    DataPoint(L"DP_OnQueryRoomAddr", L"Fail", L"RequestNotMatch", L"");
    JVT_LOG(2) << "[CLocalShareService::OnQueryRoomAddr] it's not job for current request: "
               << request->webRequestId;
    return;
  }
  int32_t code = 0;
  if (result == 0 && !address.IsEmpty()) {
    // Room and encryption data are stored before connecting, because ConnectLocalProjector reads
    // them from the request.
    request->roomAccountId = roomAccountId;
    request->roomName = roomName;
    request->dataEncryptionEnabled = encryption.enabled;
    request->aesKey = encryption.aesKey;
    request->aesIV = encryption.aesIV;
    code = ParseAddress(address, &request->roomHost, &request->roomPort);
    if (code != 0) {
      DataPoint(L"DP_ParseRoomAddress", L"Fail", address, LocalShareServiceNum(code));
    } else {
      // A host of exactly 16 characters still fits, since the field needs no terminator.
      if (static_cast<size_t>(request->roomHost.GetLength()) <= kHostField) {
        code = ConnectLocalProjector();
        if (code != 0) DataPoint(L"DP_ConnectLocalProjector", L"Fail", address, LocalShareServiceNum(code));
      } else {
        // Too long for the connection block: nothing connects, but the guard still has to
        // fail the request over, so it gets its start time as an attempt would.
        request->connectTimeout = kConnectTimeoutSeconds;
        request->connectStartTime = Jvt::Time::Now().ToInternalValue();
      }
      if (code == 0) {
        // Set after the attempt has started. Both OnSharingStart and the idle tick's timeout act
        // on state 15 alone, so without it the connection could neither complete nor time out.
        SetStatus(request, 15);
        return;
      }
    }
  } else if (result == 300 || result == 3001) {
    DataPoint(L"DP_OnQueryRoomAddr", L"Fail", L"WebAPIFail", LocalShareServiceNum(result));
    // Shares the value that ParseAddress gives for a bad address, so both lead to state 25 below.
    code = 2;
  } else {
    // A result of 0 with an empty address ends here as well, in state 23 and without a word to the
    // sink.
    DataPoint(L"DP_OnQueryRoomAddr", L"Fail", L"WebAPIFail", LocalShareServiceNum(result));
    SetStatus(request, 23);
    return;
  }
  if (sink_ != nullptr) sink_->OnPresentResult(code, 0);
  // Code 2 means no usable address, so another code is needed whatever the account. Code 3, a
  // failed connection start, goes on to the meeting when the account matches; for another account
  // it also ends in state 25.
  if (code == 2 || !SameAccount(*request)) {
    SetStatus(request, 25);
  } else {
    // Same account: the room is reachable through its meeting.
    PairingCodeInfo info{request->pairingCode, Jvt::CStringW(), Jvt::CStringW()};
    int32_t reason = 0;
    if (JoinWithPairingCode(request, info, &reason)) {
      SetStatus(request, 20);
      JVT_LOG(1) << "[CLocalShareService::OnQueryRoomAddr] called LSS_JoinMeetingWithParingCode "
                    "with:"
                 << request->pairingCode;
    } else {
      Cancel(request);
    }
  }
  helper_->LSS_ChangeMeetingState(0);
}

int32_t CLocalShareService::ParseAddress(const Jvt::CStringW& address, Jvt::CStringA* host,
                                         uint16_t* port, uint16_t startPort) {
  if (address.IsEmpty()) {
    JVT_LOG(3) << "[CLocalShareService::ParseAddress] Address is EMPTY.";
    return 2;
  }
  std::wstring rest = address.str();
  // The scheme is removed first, because its colon and slashes would otherwise be taken for the
  // port separator and the path.
  const size_t scheme = rest.find(L"://");
  if (scheme != std::wstring::npos) rest.erase(0, scheme + 3);
  const size_t slash = rest.find(L'/');
  if (slash != std::wstring::npos) rest.erase(slash);
  const size_t colon = rest.find(L':');
  uint32_t value = startPort;
  // Requires a host before the colon and at least one character after it, so "room", ":9000" and
  // "room:" all fail.
  bool ok = colon != std::wstring::npos && colon > 0 && colon + 1 < rest.size();
  if (ok) {
    const std::wstring digits = rest.substr(colon + 1);
    // A clean decimal number only: no sign, blank or trailing text.
    value = 0;
    for (wchar_t c : digits) {
      // Testing the value before each further digit keeps it far below overflow: 999999 stops at
      // its sixth digit.
      if (c < L'0' || c > L'9' || value > 65535) {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    // Catches what the loop lets through: 0, and a five-digit number such as 99999.
    ok = ok && value >= 1 && value <= 65535;
  }
  if (!ok) {
    JVT_LOG(3) << "[CLocalShareService::ParseAddress] Address is invalid: " << address;
    return 2;
  }
  if (host != nullptr) *host = Jvt::WideToUTF8(std::wstring_view(rest).substr(0, colon));
  if (port != nullptr) *port = static_cast<uint16_t>(value);
  return 0;
}

// Starts a proxy for the current request's stored host. Returns 2 without a usable service or
// request and 3 when the proxy cannot be created or started. A 0 means that the attempt has begun;
// sharing itself is reported later by OnSharingStart.
int32_t CLocalShareService::ConnectLocalProjector() {
  DirectShareRequest* request = CurrentRequest();
  if (!IsUsable() || request == nullptr) return 2;
  // Both values must be non-zero for the idle tick to watch the attempt. A restart renews the
  // time, so it gets the full 15 seconds.
  request->connectTimeout = kConnectTimeoutSeconds;
  request->connectStartTime = Jvt::Time::Now().ToInternalValue();
  if (!wrapper_->CreateProxy()) {
    DataPoint(L"DP_ConnectLocalProjector", L"Fail", L"CreateProxyFailed", L"");
    return 3;
  }
  ConnectParams params;
  // Leaves the key and IV null with length 0 when encryption is off, and fills the rest of a short
  // host with zeros.
  std::memset(&params, 0, sizeof(params));
  // A host of 12 characters leaves four zero bytes; one of 16 fills the field and has no
  // terminator.
  const size_t n = std::min(static_cast<size_t>(request->roomHost.GetLength()), kHostField);
  std::memcpy(params.host, request->roomHost.GetString(), n);
  // The room's sharing endpoint always listens here, whatever port its address names.
  params.port = kProjectorPort;
  params.mode = request->JoinFlag() ? 1 : 2;
  if (request->dataEncryptionEnabled != 0) {
    if (!request->aesKey.IsEmpty()) {
      // The block points into the request's own strings and copies nothing, so they must stay
      // unchanged during Start.
      params.aesKey = request->aesKey.GetString();
      params.aesKeyLength = request->aesKey.GetLength();
    }
    if (!request->aesIV.IsEmpty()) {
      params.aesIV = request->aesIV.GetString();
      params.aesIVLength = request->aesIV.GetLength();
    }
  }
  if (wrapper_->Proxy()->Start(&params)) return 0;
  DataPoint(L"DP_ConnectLocalProjector", L"Fail", L"StartShareFailed", L"");
  // A proxy that did not start is destroyed at once, so GetProxyState reads 7 and not the state of
  // a dead attempt.
  wrapper_->DropProxy();
  return 3;
}

// Chooses the status that asks the user for the next step after a failure. Type 7 may repeat the
// detection instead, and types not listed leave the request as it is.
void CLocalShareService::BackToInputPairCode(DirectShareRequest* request, int32_t type) {
  if (request == nullptr || helper_ == nullptr) return;
  switch (type) {
    case 5:
    case 10:
      // 25 for a room of the signed-in account, 27 for a room of another one.
      SetStatus(request, SameAccount(*request) ? 25 : 27);
      return;
    case 7:
      // A detected code that the room refused is detected anew; a typed one goes straight to state
      // 25.
      if (request->detectedByUltrasound != 0) {
        if (MediaAPI() == nullptr) {
          Cancel(request);
          return;
        }
        if (StartUltrasound(0)) {
          // Once a new code is being detected the URL action no longer applies; with the mark left
          // on, OnError would fail over through that action.
          request->fromUrl = 0;
          SetStatus(request, 1);
          JVT_LOG(1) << "[CLocalShareService::BackToInputPairCode] Ultrasound detect start "
                        "successfully, request id:"
                     << currentId_;
        } else {
          DataPoint(L"DP_UltraSoundDetect", L"Fail", L"FailToEmitRequestAg", L"");
          JVT_LOG(3) << "[CLocalShareService::BackToInputPairCode] Fail to start Ultrasound "
                        "detect.";
          SetStatus(request, 25);
        }
        return;
      }
      SetStatus(request, 25);
      return;
    case 9:
      SetStatus(request, 35);
      return;
    default:
      return;
  }
}

// Returns 1 when the answer belonged to the current request, even if the join then failed, and 0
// when it did not.
int32_t CLocalShareService::OnVerifyMeetingInfo(const Jvt::CStringW& webRequestId,
                                                int32_t result) {
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) {
    DataPoint(L"DP_OnVerifyMeetingInfo", L"Fail", L"RequestGone", L"");
    JVT_LOG(2) << "[CLocalShareService::OnVerifyMeetingInfo] No request exist.";
    return 0;
  }
  if (!(webRequestId == request->webRequestId)) {
    DataPoint(L"DP_OnVerifyMeetingInfo", L"Fail", L"RequestNotMatch", L"");
    JVT_LOG(2) << "[CLocalShareService::OnVerifyMeetingInfo] Not my request:" << webRequestId
               << " MyID is:" << request->webRequestId;
    return 0;
  }
  // Results 0 and 3004 both go on to the join; 300 and 3001 mean a wrong number and give state 26,
  // and anything else gives 23.
  if (result == 0 || result == 3004) {
    int32_t joinFlag = request->JoinFlag() ? 1 : 0;
    int32_t reason = 0;
    if (helper_->LSS_JoinMeetingWithMeetingNumber(request->meetingNumber, &joinFlag, &reason) !=
        0) {
      DataPoint(L"DP_LaunchConfToJoin", L"Success", L"", NumU(request->meetingNumber));
      SetStatus(request, 20);
    } else {
      DataPoint(L"DP_LaunchConfToJoin", L"Fail", L"APIFail", LocalShareServiceNum(reason));
      JVT_LOG(3) << "[CLocalShareService::OnVerifyMeetingInfo] Failed to call "
                    "LSS_JoinMeetingWithMeetingNumber";
      // Done by hand instead of through Cancel, because the meeting state is set to 0 once for
      // both outcomes below.
      SetStatus(request, 50);
      currentId_.Empty();
    }
    helper_->LSS_ChangeMeetingState(0);
  } else if (result == 300 || result == 3001) {
    DataPoint(L"DP_OnVerifyMeetingInfo", L"Fail", L"WebAPIFail", LocalShareServiceNum(result));
    JVT_LOG(2) << "[CLocalShareService::OnVerifyMeetingInfo] Wrong meeting number.";
    SetStatus(request, 26);
  } else {
    DataPoint(L"DP_OnVerifyMeetingInfo", L"Fail", L"WebAPIFail", LocalShareServiceNum(result));
    SetStatus(request, 23);
  }
  return 1;
}

// Takes the answer to the request for a new sharing code that OnError sent. Success leads to state
// 35, after which the new code arrives through PresentToRoom's action 5.
void CLocalShareService::OnNotifyQR2RefreshSharingCode(const Jvt::CStringW& webRequestId,
                                                       int32_t result) {
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) {
    DataPoint(L"OnNotifyQR2RefreshSharingCode", L"Fail", L"RequestGone", L"");
    return;
  }
  if (!(webRequestId == request->webRequestId)) {
    DataPoint(L"OnNotifyQR2RefreshSharingCode", L"Fail", L"RequestNotMatch", L"");
    return;
  }
  switch (result) {
    case 0:
      // The query is finished. With its id cleared, DirectShareByUrlAction may replace this
      // request when the proxy is idle or absent.
      request->webRequestId.Empty();
      BackToInputPairCode(request, 9);
      break;
    case 201:
    case 206:
      SetStatus(request, 28);
      break;
    case 4012:
      SetStatus(request, 40);
      break;
    default:
      Cancel(request);
      break;
  }
}

// Follows the launched meeting: call status 2 moves state 20 to 21, and call status 0 ends either
// of them with 50. Requests in other states, such as a direct share in 16, are not affected.
void CLocalShareService::OnCallStatusChange(int32_t callStatus) {
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) return;
  DataPoint(L"DP_CallStatusChange", L"Info", LocalShareServiceNum(callStatus), LocalShareServiceNum(request->state));
  if (callStatus == 2 && request->state == 20) {
    SetStatus(request, 21);
  } else if (callStatus == 0 && (request->state == 20 || request->state == 21)) {
    // The request stays current here, so GetPresentToRoomStatus keeps giving 50 until another
    // action replaces it.
    SetStatus(request, 50);
  }
}

}  // namespace localshare_service
