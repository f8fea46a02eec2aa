// Present to room and room detection: the user interface's operations on the local-share
// service (nothing without it) with the "share the sound" choice kept as user setting 19, and
// the room detection's requests and events.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/policy.h"

namespace {

// The policy and user setting: whether the computer's sound is shared with the room.
constexpr int kPolicyShareAudio = 19;
// The sharing run's status in which the shared sound can be switched.
constexpr int kStatusSharing = 16;

}  // namespace

localshare_service::CLocalShareService* CKVPTApp::GetLocalShareService() {
  return m_localShareService;
}

int CKVPTApp::PresentToRoom(const localshare_service::PresentToRoomRecord& record) {
  if (m_localShareService == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::PresentToRoom] Please init share-service at first.";
    return 0;
  }
  JVT_LOG(1) << "[CKVPTApp::PresentToRoom] Action:" << record.action
             << " Pairing code:" << record.pairingCode << " Meet no:" << record.meetingNumber;
  return m_localShareService->PresentToRoom(record);
}

int CKVPTApp::GetPresentToRoomStatus() {
  if (m_localShareService == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::GetPresentToRoomStatus] Please init share-service at first.";
    return 0;
  }
  return m_localShareService->GetSharingStatus();
}

int CKVPTApp::GetDirectSharingRoomName(Jvt::CStringW* out) {
  if (out != nullptr) out->Empty();
  if (m_localShareService == nullptr) {
    JVT_LOG(3) << "[CKVPTApp::GetDirectSharingRoomName] Please init share-service at first.";
    return 0;
  }
  if (out != nullptr) *out = m_localShareService->GetSharingRoomName();
  return 1;
}

int CKVPTApp::SetPresentToRoomAudioOn(int32_t on) {
  JVT_LOG(1) << "[CKVPTApp::SetPresentToRoomAudioOn] is_on:" << on;
  const int status = GetPresentToRoomStatus();
  JVT_LOG(1) << "[CKVPTApp::SetPresentToRoomAudioOn] current_status:" << status;
  if (status == kStatusSharing) {
    if (m_localShareService == nullptr) {
      JVT_LOG(3) << "[CKVPTApp::SetPresentToRoomAudioOn] Please init share-service at first.";
      return 0;
    }
    // Switched now; a refused switch leaves the stored choice as it was.
    const int32_t error = m_localShareService->TurnOnOffShareAudio(on);
    const int ok = error == 0 ? 1 : 0;
    JVT_LOG(1) << "[CKVPTApp::SetPresentToRoomAudioOn] error:" << error << ", ret:" << ok;
    if (ok == 0) return 0;
  }
  int32_t forced = 0;
  const int original = IsPresentToRoomAudioOn(&forced);
  JVT_LOG(1) << "[CKVPTApp::SetPresentToRoomAudioOn] original_on:" << original
             << ", is_force:" << forced;
  // An administrator's forced value stays; the user's choice is not stored over it.
  if ((on != 0) != (original != 0) && forced == 0) {
    Jvt::UpdateUserSettingAsBoolean(kPolicyShareAudio, on != 0, 0);
  }
  return 1;
}

int CKVPTApp::IsPresentToRoomAudioOn(int32_t* forced) {
  bool on = true;
  bool isForced = false;
  if (Jvt::QueryBooleanPolicyValueFromMemory(kPolicyShareAudio, &on, &isForced) != 1) {
    on = true;
    isForced = false;
  }
  if (forced != nullptr) *forced = isForced ? 1 : 0;
  JVT_LOG(1) << "[CKVPTApp::IsPresentToRoomAudioOn] is_on:" << (on ? 1 : 0);
  return on ? 1 : 0;
}

int CKVPTApp::DetectOrvaRoom(int32_t method, const Jvt::CStringW& text) {
  return m_detectRoomHelper != nullptr ? m_detectRoomHelper->DetectOrvaRoom(method, text) : 0;
}

int CKVPTApp::StopDetectingOrvaRoom(const Jvt::CStringW& requestId) {
  return m_detectRoomHelper != nullptr ? m_detectRoomHelper->StopDetectingOrvaRoom(requestId) : 0;
}

int CKVPTApp::OnDetectRoomEvent(intptr_t a, intptr_t b, intptr_t c) {
  return m_pKVPTAppSink != nullptr ? m_pKVPTAppSink->OnDetectRoomEvent(a, b, c) : 0;
}
