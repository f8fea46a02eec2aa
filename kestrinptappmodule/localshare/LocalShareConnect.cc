// The direct connection once it runs: the proxy's callbacks, the fail-over when it fails, the
// 15-second guard on the idle tick, the shared sound and the direct share a URL action asks
// for.
#include <string>

#include "kestrinptappmodule/localshare/ASProxyWrapper.h"
#include "kestrinptappmodule/localshare/LocalShareService.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

namespace localshare_service {

namespace {
constexpr uint16_t kUrlActionStartPort = 8888;
constexpr int kMaxHostLength = 16;
Jvt::CStringW Num(int64_t v) { return Jvt::UTF8ToWide(std::to_string(v)); }
}  // namespace

// Answers the room's demand for the code with the one stored in the current request. The sink
// hears of the demand first, even when no request or code is there to answer it.
void CLocalShareService::OnAuthenticate() {
  DataPoint(L"DP_OnAuthenticate", L"Success", L"", L"");
  if (sink_ != nullptr) sink_->OnPresentResult(0, 1);
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) {
    JVT_LOG(2) << "[CLocalShareService::OnAuthenticate] In wrong state.";
    return;
  }
  if (request->pairingCode.IsEmpty()) {
    JVT_LOG(3) << "[CLocalShareService::OnAuthenticate] Big-error! No pairing code";
    return;
  }
  Authenticate(request->pairingCode, 0);
}

void CLocalShareService::OnStateChange() {
  // Without a proxy this reads 7, and a library state outside 0 to 8 reads 100, so the sink gets
  // no raw unknown value.
  const int32_t state = GetProxyState();
  JVT_LOG(1) << "[CLocalShareService::OnStateChange] state:" << state;
  if (sink_ != nullptr) sink_->OnProxyStateChanged(state);
}

void CLocalShareService::OnSharingStart() {
  DirectShareRequest* request = CurrentRequest();
  // Sharing can begin only from state 15, the connecting state; a late or repeated start in
  // another state changes nothing.
  if (request == nullptr || request->state != 15) return;
  SetStatus(request, 16);
  helper_->LSS_ChangeMeetingState(2);
}

void CLocalShareService::OnSharingStop() {
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr) return;
  Cancel(request);
}

// Decides what follows a failed direct share. Types 5 and 10 try to reach the room through a
// meeting, 7 goes back to code entry, 8 joins with the room secret, and other types cancel the
// request.
void CLocalShareService::OnError(int32_t type, int32_t reason) {
  DataPoint(L"DP_OnError", L"Fail", Num(type), Num(reason));
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr || helper_ == nullptr) return;
  if (type == 5 || type == 10) {
    bool joined = false;
    // Stays true unless a new code is requested below; that branch has set its own status and must
    // skip the joined or failed handling.
    bool tried = true;
    int32_t failReason = 0;
    int32_t joinFlag = request->JoinFlag() ? 1 : 0;
    // The first branch that fits is the one attempt made: a URL request goes by its action, then a
    // pairing code of the same account, then a meeting number. A failed attempt does not fall
    // through to the next.
    if (request->fromUrl != 0) {
      joined = helper_->LSS_HandleUrlAction(request->urlAction) != 0;
    } else if (!request->pairingCode.IsEmpty() && SameAccount(*request)) {
      joined = JoinWithPairingCode(
          request, PairingCodeInfo{request->pairingCode, Jvt::CStringW(), Jvt::CStringW()},
          &failReason);
    } else if (request->meetingNumber != 0) {
      joined = helper_->LSS_JoinMeetingWithMeetingNumber(request->meetingNumber, &joinFlag,
                                                         &failReason) != 0;
    } else if (!request->pairingCode.IsEmpty()) {
      // Another account's room on another network: ask it for a new code.
      tried = false;
      // The old code is kept because PresentToRoom's action 5 joins with both codes once
      // previousCode is filled. The new web request id is what OnNotifyQR2RefreshSharingCode later
      // compares.
      request->previousCode = request->pairingCode;
      request->pairingCode.Empty();
      SetStatus(request, 17);
      const int sent =
          helper_->LSS_NotifyQR2RefreshSharingCode(request->previousCode, &request->webRequestId);
      JVT_LOG(1) << "[CLocalShareService::OnError] Not same account, not same network, try to "
                    "notify QR refresh sharing code: "
                 << sent << " WebReqID:" << request->webRequestId;
      if (sent == 0) Cancel(request);
    }
    if (tried) {
      if (joined) {
        // State 20 marks a launched meeting join; OnCallStatusChange moves it on from there. The
        // direct share itself is reported as off.
        SetStatus(request, 20);
        helper_->LSS_ChangeMeetingState(0);
      } else {
        JVT_LOG(3) << "[CLocalShareService::OnError] Failed to failover, need cancel this "
                      "request.";
        DataPoint(L"DP_OnError", L"Fail", L"FailoverFailed", Num(failReason));
        BackToInputPairCode(request, type);
      }
    }
  } else if (type == 7) {
    BackToInputPairCode(request, 7);
  } else if (type == 8) {
    IASProxy* proxy = wrapper_ != nullptr ? wrapper_->Proxy() : nullptr;
    // The secret is read while the proxy still exists; once it has been dropped there is nothing
    // to ask.
    char* secret = proxy != nullptr ? proxy->GetRoomSecret() : nullptr;
    Jvt::CStringW roomSecret;
    if (secret != nullptr) {
      roomSecret = Jvt::UTF8ToWide(secret);
      // The text belongs to the library, so it is copied into roomSecret first and then released
      // by the library's own free function.
      wrapper_->API().DoASPMemFree(secret);
    }
    // The secret is a credential: its length only.
    JVT_LOG(1) << "[CLocalShareService::OnError] Multiple share case, readed room secret:"
               << " size " << roomSecret.GetLength();
    int32_t failReason = 0;
    if (JoinWithPairingCode(request,
                            PairingCodeInfo{request->pairingCode, Jvt::CStringW(), roomSecret},
                            &failReason)) {
      SetStatus(request, 20);
      helper_->LSS_ChangeMeetingState(0);
    } else {
      JVT_LOG(3) << "[CLocalShareService::OnError] Failed to failover for multiple sharing case, "
                    "need cancel this request.";
      DataPoint(L"DP_OnError", L"Fail", L"Multiple Sharing Failover Failed", Num(failReason));
      Cancel(request);
    }
  } else {
    Cancel(request);
  }
  // The sink is told last, when the request has already reached its new state.
  if (sink_ != nullptr) sink_->OnPresentResult(type, 0);
}

// Gives the library its turn, then checks whether a connection attempt has run out of time. It
// must be called repeatedly, since both callbacks and the timeout depend on it.
void CLocalShareService::OnIdleTick() {
  // Callbacks run inside this call and may change or cancel the request, so the current request is
  // looked up afterwards.
  if (wrapper_ != nullptr) wrapper_->API().CallDispatch();
  DirectShareRequest* request = CurrentRequest();
  if (request == nullptr || request->state != 15 || request->connectStartTime == 0 ||
      request->connectTimeout == 0) {
    return;
  }
  const int64_t elapsed =
      (Jvt::Time::Now() - Jvt::Time::FromInternalValue(request->connectStartTime)).InSeconds();
  // With a limit of 15, an elapsed value of 15 still waits and 16 fails the attempt.
  if (elapsed > request->connectTimeout) {
    // The proxy is stopped before the fail-over, because OnError does not drop it for type 10. For
    // a host too long to connect there is no proxy, and the result 3 is ignored.
    StopShare();
    OnError(10, 5);
  }
}

// Returns 0 once the switch has been handed to the proxy and 2 for every refusal; any non-zero
// value turns the sound on.
int32_t CLocalShareService::TurnOnOffShareAudio(int32_t on) {
  constexpr const char* kPrefix = "[CLocalShareService::TurnOnOffShareAudio] ";
  if (!IsUsable()) {
    JVT_LOG(3) << kPrefix << "not good.";
    return 2;
  }
  if (currentId_.IsEmpty()) {
    JVT_LOG(3) << kPrefix << "current is no share request.";
    return 2;
  }
  if (CurrentRequest() == nullptr) {
    JVT_LOG(3) << kPrefix << "current request is invalid.";
    return 2;
  }
  if (wrapper_->Proxy() == nullptr) {
    JVT_LOG(3) << kPrefix << "no proxy.";
    return 2;
  }
  wrapper_->Proxy()->ShareAudio(on != 0);
  JVT_LOG(1) << kPrefix << "succ.";
  return 0;
}

// Returns 2 for a missing key or an unusable address, 1 when the service is not usable and 3 when
// no request can be allocated. After that the connection's own result is returned, or 0 when a
// conflict is reported.
int32_t CLocalShareService::DirectShareByUrlAction(const KV_webservice::PTJoinParam& action) {
  if (action.directShareKey.IsEmpty()) return 2;
  if (!IsUsable()) return 1;
  Jvt::CStringA host;
  uint16_t port = kUrlActionStartPort;
  if (ParseAddress(action.directShareAddress, &host, &port, kUrlActionStartPort) != 0) return 2;
  // The connection block holds 16 bytes of host: a longer one could never connect.
  if (host.GetLength() > kMaxHostLength) {
    JVT_LOG(3) << "[CLocalShareService::DirectShareByUrlAction] Host too long:"
               << host.GetLength();
    return 2;
  }
  // The new request is not made current yet, because a running share may have to stay in place.
  DirectShareRequest* request = NewRequest(false);
  if (request == nullptr) return 3;
  request->fromUrl = 1;
  request->urlAction = action;
  request->roomHost = host;
  request->roomPort = port;
  DirectShareRequest* current = CurrentRequest();
  if (current == nullptr) {
    // ConnectLocalProjector works on the current request, so the id must be switched before the
    // call.
    currentId_ = request->requestId;
    return ConnectLocalProjector();
  }
  // A request made from a URL is known by its share key, any other by its pairing code.
  const Jvt::CStringW runningKey =
      current->fromUrl != 0 ? current->urlAction.directShareKey : current->pairingCode;
  const int32_t state = GetProxyState();
  // The running request gives way when it has the same key, or when its proxy is idle or absent
  // (state 0 or 7) and it carries no web request id. A request in state 7 that does carry an id
  // still counts as a conflict.
  if (runningKey == action.directShareKey ||
      ((state == 0 || state == 7) && current->webRequestId.IsEmpty())) {
    // StopShare calls Stop on the old proxy before destroying it; CreateProxy alone would just
    // destroy it.
    StopShare();
    currentId_ = request->requestId;
    return ConnectLocalProjector();
  }
  // The running share continues untouched and the sink receives both keys; 0 here does not mean
  // that a connection was started.
  if (sink_ != nullptr) sink_->OnShareConflict(runningKey, action.directShareKey);
  return 0;
}

}  // namespace localshare_service
