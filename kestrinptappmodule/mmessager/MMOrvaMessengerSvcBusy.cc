// Automatic busy presence: while the room is in a meeting, busy in its calendar or on a
// telephone call, my contacts see me busy (mode 2 with the reason as its sub-state); afterwards
// the presence I chose comes back. The chosen mode itself is never changed here.
#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The busy mode and the presence record's mask of all its fields.
constexpr int32_t kBusyMode = 2;
constexpr int32_t kAllPresenceFields = 15;

bool IsPresenceMode(int32_t mode) { return mode >= 0 && mode <= 4; }

}  // namespace

int32_t COrvaMessenger::ApplyFreeBusyPresence(int32_t mode, int32_t subState) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SetMyPresence({mode, subState});
  if (m_pWrapper != nullptr) {
    tqn_xmpp::PresenceRecord record;
    record.presence = PresenceFromFreeBusy(mode);
    record.status = NormalizePresence(subState);
    record.third = kAllPresenceFields;
    m_pWrapper->SetPresence(record);
  }
  if (m_pUI != nullptr) m_pUI->Indicate_MyPresenceChanged(mode, subState);
  if (auto* mirror = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) {
    mirror->NotifyPresenceChange(MapPresenceToThirdPartyStatus(mode, subState));
  }
  return 1;
}

int32_t COrvaMessenger::OnFreeBusyEvent(int32_t source, int32_t busy) {
  JVT_LOG(1) << "[COrvaMessenger::OnFreeBusyEvent] Source:" << source << " Busy:" << busy;
  if (m_pWrapper == nullptr || m_pWrapper->IsXmppConnected() == 0) return 0;
  const int32_t chosen = m_myPresence;
  const int32_t current = GetMyPresence();
  const int32_t currentSubState = GetMyPresenceStatus();
  int32_t subState = 0;
  GetMeetingPresenceStatus(subState);
  if (busy != 0) {
    if (!IsPresenceMode(chosen)) return 1;
    // Only an available or away presence turns busy; a busy one only for another reason; do
    // not disturb and offline stay.
    if (current == 3 || current == 1 || (current == kBusyMode && currentSubState != subState)) {
      return ApplyFreeBusyPresence(kBusyMode, subState);
    }
    return 1;
  }
  // One reason ended while another holds (a call during a meeting): stay busy for that one.
  if (IsMeetingOn(0) != 0 || IsInPBXCall() != 0) {
    if (currentSubState == subState) return 1;
    return ApplyFreeBusyPresence(kBusyMode, subState);
  }
  if (!IsPresenceMode(chosen) || current != kBusyMode) return 1;
  return ApplyFreeBusyPresence(chosen == 0 ? 3 : chosen, 0);
}

int32_t COrvaMessenger::NotifyPBXCallStatusChange(int32_t inCall) {
  JVT_LOG(1) << "[COrvaMessenger::NotifyPBXCallStatusChange] bInPbxCall:" << inCall
             << ", IsInPBXCall:" << IsInPBXCall();
  return OnFreeBusyEvent(3, inCall);
}

void COrvaMessenger::NotifyMyPresence() {
  if (m_pUI == nullptr) return;
  const int32_t presence = GetMyPresence();
  const int32_t subState = GetMyPresenceStatus();
  if (auto* mirror = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) {
    mirror->NotifyPresenceChange(MapPresenceToThirdPartyStatus(presence, subState));
  }
  m_pUI->Indicate_MyPresenceChanged(presence, subState);
}

void COrvaMessenger::NotifyTokenRefreshFailed() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || data->GetMyJID().IsEmpty() || m_pWrapper == nullptr) return;
  m_pWrapper->NoteTokenRefreshFailed();
}

}  // namespace ns_orva_messager
