// What the local-share service and the room detection ask of the application object: joins
// that let a nearby room show the share, the meeting-number check, the direct share's state,
// the sharing-code refresh, and the web service's answers about a room's presence. Room
// secrets, AES keys and IVs never reach the log (a length or "******" at most).
#include <new>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppConfJoin.h"
#include "kestrinptappmodule/PTApp/KVPTAppRequests.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// The meeting options of a nearby-room join: the first for a pairing code (6 with the
// room-share bit), the second for an encrypted or a plain share.
constexpr int64_t kPairingJoinOption = 0x2000006;
constexpr int64_t kNumberJoinOption = 6;
constexpr int64_t kEncryptedShareOption2 = 0x81;
constexpr int64_t kPlainShareOption2 = 1;
// The join reason of a nearby-room join.
constexpr int32_t kNearbyRoomJoinReason = 4;

}  // namespace

pt_media::ZAVMediaAPI* CKVPTApp::GetMediaAPI() { return m_mediaAPI; }

void CKVPTApp::LSS_GetUserText(Jvt::CStringW* out) {
  if (out == nullptr) return;
  // The signed-in account's id: the service compares it with the room's account. The room
  // token is a credential and never leaves the account manager this way.
  *out = m_accountMgr != nullptr ? m_accountMgr->GetAccountId() : Jvt::CStringW();
}

// Launches the meeting process with a new item that the option setter fills; the item goes
// with the join (the manager keeps or releases it).
int CKVPTApp::LaunchNearbyRoomJoin(uint64_t meetingNumber, int64_t option, const int32_t* encrypted,
                                   const VideoCallJoinParam& join, int32_t* failReason) {
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  KV_webservice::IMeetingItem* item =
      meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
  if (item == nullptr) return 0;
  item->SetMeetingOption(option);
  if (meetingNumber != 0) item->SetMeetingNumber(static_cast<int64_t>(meetingNumber));
  item->SetMeetingOption2(encrypted != nullptr && *encrypted != 0 ? kEncryptedShareOption2
                                                                  : kPlainShareOption2);
  return HandItemToConfJoin(this, item, join, failReason);
}

int CKVPTApp::LSS_JoinMeetingWithParingCode(const localshare_service::PairingCodeInfo& code,
                                            int32_t* encrypted, int32_t* failReason) {
  if (m_KVWebService == nullptr || code.code.IsEmpty()) return 0;
  VideoCallJoinParam join(kNearbyRoomJoinReason, 0, 0);
  join.pairingCode = code.code;
  join.previousPairingCode = code.previousCode;
  join.roomSecret = code.roomSecret;
  const int ok = LaunchNearbyRoomJoin(0, kPairingJoinOption, encrypted, join, failReason);
  JVT_LOG(1) << "[CKVPTApp::LSS_JoinMeetingWithParingCode] Code:" << code.code
             << " PrevCode:" << code.previousCode
             << " RoomSecret size:" << code.roomSecret.GetLength() << " ret:" << ok
             << " fail-reason:" << (failReason != nullptr ? *failReason : 0);
  return ok;
}

int CKVPTApp::LSS_JoinMeetingWithMeetingNumber(uint64_t meetingNumber, int32_t* encrypted,
                                               int32_t* failReason) {
  if (m_KVWebService == nullptr || meetingNumber == 0) return 0;
  const VideoCallJoinParam join(kNearbyRoomJoinReason, 0, 0);
  const int ok = LaunchNearbyRoomJoin(meetingNumber, kNumberJoinOption, encrypted, join, failReason);
  JVT_LOG(1) << "[CKVPTApp::LSS_JoinMeetingWithMeetingNumber] Number:" << meetingNumber
             << " ret:" << ok << " fail-reason:" << (failReason != nullptr ? *failReason : 0);
  return ok;
}

int CKVPTApp::LSS_VerifyMeetingNumber(uint64_t meetingNumber, Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr || meetingNumber == 0) return 0;
  KV_webservice::IKVWebServiceMeetingCheck* check = m_KVWebService->GetMeetingCheck();
  if (check == nullptr) return 0;
  Jvt::CStringW id;
  const int result =
      check->VerifyMeetingNumber(Jvt::CStringW(), Jvt::UTF8ToWide(std::to_string(meetingNumber)), &id);
  if (requestId != nullptr) *requestId = id;
  JVT_LOG(1) << "[CKVPTApp::LSS_VerifyMeetingNumber] Number:" << meetingNumber
             << " ret:" << result << " Request ID:" << id;
  return result;
}

int CKVPTApp::LSS_HandleUrlAction(const KV_webservice::PTJoinParam& record) {
  int signedIn = 0;
  int launch = 0;
  int start = 0;
  return RunParsedUrlAction(record, &signedIn, &launch, &start);
}

void CKVPTApp::LSS_ChangeMeetingState(int32_t state) {
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->OnExternalConfStateUpdated(state);
  const bool managerSharing = m_confInstanceMgr != nullptr && m_confInstanceMgr->IsSharing() == 1;
  const bool sharingBefore = managerSharing || direct_sharing_state_ != 0;
  const bool sharingNow = managerSharing || state != 0;
  JVT_LOG(1) << "[CKVPTApp::LSS_ChangeMeetingState]"
             << "confmgr_sharing:" << (managerSharing ? 1 : 0) << ", eCallStatus:" << state
             << ", direct_sharing_state_:" << direct_sharing_state_;
  direct_sharing_state_ = state;
  if (sharingNow != sharingBefore) OnAppShareStatusChanged(sharingNow ? 1 : 2);
}

void CKVPTApp::LSS_NotifyUI(int32_t value) {
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnLocalShareEvent(value);
}

void CKVPTApp::LSS_StopShareMeeting() {
  static_cast<IPTMeetingAPI*>(this)->StopGroupVideoCall(Jvt::CStringW(), Jvt::CStringW(L"User Stop"));
}

IPTMonitorLogger* CKVPTApp::LSS_GetMonitorLogger() { return this; }

int CKVPTApp::LSS_NotifyQR2RefreshSharingCode(const Jvt::CStringW& code,
                                              Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServiceRequestRunner* runner = m_KVWebService->GetRequestRunner();
  if (runner == nullptr) return 0;
  auto* request = new (std::nothrow)
      MyNotifyQR2RefreshSharingCodeRequest(this, &CKVPTApp::OnNotifyQR2RefreshSharingCode);
  if (request == nullptr) return 0;
  request->text = code;
  if (runner->RunRequest(request, 1) == 0) {
    // Refused: still ours.
    delete request;
    JVT_LOG(2) << "[CKVPTApp::LSS_NotifyQR2RefreshSharingCode] Failed to emit request";
    return 0;
  }
  // Accepted: the runner owns the request and completes it later on this thread.
  const Jvt::CStringW id = request->requestId;
  if (requestId != nullptr) *requestId = id;
  JVT_LOG(1) << "[CKVPTApp::LSS_NotifyQR2RefreshSharingCode] Emit request:" << id;
  return 1;
}

void CKVPTApp::OnNotifyQR2RefreshSharingCode(
    KV_webservice::NotifyQR2RefreshSharingCodeRequest* request) {
  if (request == nullptr) return;
  JVT_LOG(1) << "[CKVPTApp::OnNotifyQR2RefreshSharingCode] return:" << request->resultCode
             << " Request ID:" << request->requestId;
  if (m_localShareService != nullptr) {
    m_localShareService->OnNotifyQR2RefreshSharingCode(request->requestId, request->resultCode);
  }
  delete request;
}

int CKVPTApp::RunWebRequest(const Jvt::CStringW& pairingCode, Jvt::CStringW* requestId) {
  if (m_KVWebService == nullptr) return 0;
  KV_webservice::IKVWebServicePresence* presence = m_KVWebService->GetPresence();
  return presence != nullptr ? presence->QueryRoomAddress(pairingCode, requestId) : 0;
}

// ---- the web service's answers about a room ----

void CKVPTApp::OrvaPresence_OnGetSecurityCode(const Jvt::CStringW& securityCode,
                                              const Jvt::CStringW& requestId, int32_t result,
                                              const localshare_service::DirectShareEncryption&) {
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_OnGetSecurityCode] Req:" << requestId
             << " result:" << result << " securityCode:" << securityCode
             << " directShareAesKey:****** directShareAesIV:******";
}

void CKVPTApp::OrvaPresence_OnGetRoomAddr(
    const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& address,
    const Jvt::CStringW& roomAccountId, const Jvt::CStringW& roomName,
    const localshare_service::DirectShareEncryption& encryption) {
  // The key and IV go on to the receivers unchanged, never into the log.
  JVT_LOG(1) << "[CKVPTApp::OrvaPresence_OnGetRoomAddr] Req:" << requestId << " result:" << result
             << " Addr:" << address << " RoomAccountID:" << roomAccountId
             << " RoomName:" << roomName << " enabled ds encrypt:" << encryption.enabled;
  // The room detection asked first for its own queries; what it does not claim is the
  // local-share service's.
  if (m_detectRoomHelper != nullptr &&
      m_detectRoomHelper->OnQueryRoomAddr(requestId, result, address, roomAccountId, roomName,
                                          encryption) != 0) {
    return;
  }
  if (m_localShareService != nullptr) {
    m_localShareService->OnQueryRoomAddr(requestId, result, address, roomAccountId, roomName,
                                         encryption);
  }
}

int CKVPTApp::OnVerifyMeetingInfo(const Jvt::CStringW& requestId, int32_t result,
                                  const void* hasMeeting) {
  JVT_LOG(1) << "[CKVPTApp::OnVerifyMeetingInfo] Req:" << requestId << " result:" << result
             << " Has Meeting:" << (hasMeeting != nullptr ? "YES" : "NO");
  return m_localShareService != nullptr
             ? m_localShareService->OnVerifyMeetingInfo(requestId, result)
             : 0;
}
