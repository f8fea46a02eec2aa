// Video calls and meeting state: how a call type becomes a meeting option, the result codes of
// a failed start or join, invitations to a video call, the join with a meeting item, and the
// state queries the user interface reads. A request never starts a process here: the
// conference-instance manager owns every started or joined meeting.
#include <memory>
#include <new>
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppConfJoin.h"
#include "kestrinptappmodule/confinstance/ConfItemHandOver.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"

uint64_t CKVPTApp::CallTypeToMeetingOption(int callType) {
  switch (callType) {
    case 0: return 3;
    case 1: return 7;
    case 2: return 11;
    case 4: return 10;
    case 5: return 0x100A;
    case 6: return 2;
    default: return 6;
  }
}

int CKVPTApp::StartFailedResult(int32_t failReason) const {
  if (m_webNotifyClientNeedForceUpdate != 0) return 8;
  return failReason == 4 ? 14 : 7;
}

int HandItemToConfJoin(CKVPTApp* app, KV_webservice::IMeetingItem* item,
                       const VideoCallJoinParam& join, int32_t* failReason) {
  CTQNConfInstanceMgr* mgr = app->m_confInstanceMgr;
  int32_t reason = 0;
  int32_t ok = 0;
  if (mgr != nullptr) ok = mgr->LaunchConfAppToJoinMeeting(item, join, &reason);
  if (failReason != nullptr) *failReason = reason;
  // From the call on the item is the manager's, unless the manager is missing or left it
  // with us; the item may be gone already, so only its pointer is used here.
  if (item != nullptr && (mgr == nullptr || (ok == 0 && reason == kConfJoinItemKept))) {
    app->ReleaseMeetingItem(item);
  }
  return ok != 0 ? 1 : 0;
}

// The item is handed over: the caller never uses or releases it after the call.
int CKVPTApp::JoinWithMeetingItem(KV_webservice::IMeetingItem* item, CKVPTApp* /*app*/,
                                  const VideoCallJoinParam& join, int32_t* failReason) {
  if (item == nullptr) return 0;
  if (m_confInstanceMgr != nullptr) {
    // Read before the join hands the item over: its number, and its id unless this is a start
    // from the meeting list.
    const int64_t number = item->GetMeetingNumber();
    const Jvt::CStringW id = join.reason != 1 ? item->GetMeetingID() : Jvt::CStringW();
    JVT_LOG(1) << "[CKVPTApp::JoinWithMeetingItem] reason:" << join.reason << " number:" << number
               << " id:" << id;
  }
  return HandItemToConfJoin(this, item, join, failReason);
}

ns_orva_messager::IOrvaBuddy* CKVPTApp::FindMessengerBuddy(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return nullptr;
  if (IsMessengerReady() != 1 && IsMessengerReady_26() != 1) return nullptr;
  if (m_messenger == nullptr) return nullptr;
  return m_messenger->GetBuddyByJid(jid, 1, 0);
}

int CKVPTApp::IsMessengerBuddy(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  if (IsMessengerReady() != 1 && IsMessengerReady_26() != 1) return 0;
  if (m_messenger == nullptr) return 0;
  return m_messenger->GetBuddyByJid(jid, 0, 0) != nullptr ? 1 : 0;
}

int CKVPTApp::FindMessengerContact(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  if (IsMessengerReady() != 1 && IsMessengerReady_26() != 1) return 0;
  if (m_messenger == nullptr) return 0;
  return m_messenger->IsMyContact(jid) ? 1 : 0;
}

namespace {

// Hands the record to the manager, which takes it whatever the result; without a manager it
// is freed here.
int StartWithParam(CKVPTApp* app, CTQNConfInstanceMgr* mgr, InviteToVideoCallParam* param,
                   int callType) {
  const uint64_t option = callType != 0 ? CKVPTApp::CallTypeToMeetingOption(callType) : 3;
  int32_t failReason = 0;
  Jvt::CStringW requestId;
  int32_t ok = 0;
  if (mgr != nullptr) {
    ok = mgr->StartMeeting(&failReason, param, option, 0, callType, nullptr, &requestId);
  } else {
    InviteToVideoCallParam::DeleteObject(param);
  }
  JVT_LOG(1) << "[CKVPTApp::InviteToVideoCall] End with success = " << ok;
  if (ok != 0) return 0;
  return app->StartFailedResult(failReason);
}

}  // namespace

int CKVPTApp::InviteToVideoCall(const Jvt::CStringW& jid, const Jvt::CStringW& caption,
                                int callType) {
  JVT_LOG(1) << "[CKVPTApp::InviteToVideoCall] JID:" << jid << " type:" << callType;
  if (jid.IsEmpty()) return 1;
  if (ns_orva_messager::IOrvaBuddy* buddy = FindMessengerBuddy(jid)) {
    // Without the record the meeting still starts, without invitees.
    auto* param = new (std::nothrow) InviteToVideoCallParam();
    if (param != nullptr) {
      InviteeEntry entry;
      entry.name = buddy->GetDisplayName();
      entry.jid = jid;
      entry.picture = buddy->GetPictureUrl();
      if (entry.picture.IsEmpty()) entry.picture = buddy->GetLocalAvatarPath();
      param->AddInvitee(entry);
      param->caption = caption;
    }
    return StartWithParam(this, m_confInstanceMgr, param, callType);
  }
  if (m_dataHelper == nullptr) return 1;
  ITQNBuddyItem* buddy = m_dataHelper->GetBuddyByJid(jid, Jvt::CStringW());
  if (buddy == nullptr) return 1;
  return InviteToVideoCall(buddy, caption, callType);
}

int CKVPTApp::InviteToVideoCall(ITQNBuddyItem* buddy, const Jvt::CStringW& caption,
                                int callType) {
  if (buddy == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::InviteToVideoCall] End for buddy is NULL";
    return 1;
  }
  const Jvt::CStringW name = buddy->GetDisplayName();
  const Jvt::CStringW jid = buddy->GetJID();
  JVT_LOG(1) << "[CKVPTApp::InviteToVideoCall] Begin: " << name << " : " << jid << " : "
             << caption;
  // Without the record the meeting still starts, without invitees.
  auto* param = new (std::nothrow) InviteToVideoCallParam();
  if (param != nullptr) {
    InviteeEntry entry;
    entry.name = name;
    entry.jid = jid;
    entry.picture = buddy->GetPicture();
    param->AddInvitee(entry);
    param->caption = caption;
  }
  return StartWithParam(this, m_confInstanceMgr, param, callType);
}

int CKVPTApp::CallBuddyByJID(const Jvt::CStringW& jid, int callType) {
  if (jid.IsEmpty() || m_dataHelper == nullptr) return 1;
  ITQNBuddyItem* buddy = m_dataHelper->GetBuddyByJid(jid, Jvt::CStringW());
  if (buddy == nullptr) return 1;
  return CallBuddy(buddy, callType);
}

int CKVPTApp::CallBuddy(ITQNBuddyItem* /*buddy*/, int /*callType*/) { return 10; }

int CKVPTApp::HangupScreenShare(const void* /*unused1*/, const void* /*unused2*/) {
  JVT_LOG(1) << "[CKVPTApp::HangupScreenShare] ";
  return 10;
}

int CKVPTApp::GetCallStatus() {
  if (m_confInstanceMgr == nullptr) return 0;
  return MergeMeetingJoinState(m_confInstanceMgr->GetJoinState(0),
                               m_confInstanceMgr->GetJoinState(1));
}

int CKVPTApp::IsListedInActiveMeeting(const Jvt::CStringW& member) {
  if (m_confInstanceMgr == nullptr) return 0;
  return m_confInstanceMgr->IsMeetingMember(member);
}

int CKVPTApp::GetActiveMeetingID(Jvt::CStringW* out) {
  if (out == nullptr) return 1;
  out->Empty();
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->GetActiveMeetingID(out);
  return 1;
}

uint64_t CKVPTApp::GetActiveMeetingNumber() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveMeetingNumber() : 0;
}

int CKVPTApp::GetActiveInstanceStatus() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveStatus() : 0;
}

int CKVPTApp::StopGroupVideoCall(const Jvt::CStringW& meetingId, const Jvt::CStringW& reason) {
  if (m_confInstanceMgr == nullptr) return 6;
  return m_confInstanceMgr->StopGroupVideoCall(meetingId, reason) != 0 ? 0 : 6;
}

int CKVPTApp::RestartPreloadingVideoProcess() {
  return m_confInstanceMgr != nullptr ? m_confInstanceMgr->RestartPreloadingVideoProcess() : 0;
}

void CKVPTApp::CleanUpConferences() {
  if (m_confInstanceMgr != nullptr) m_confInstanceMgr->CleanUp();
  // Action 10 ends whatever share to a room runs.
  localshare_service::PresentToRoomRecord stop;
  stop.action = 10;
  stop.last = 1;
  static_cast<IPTMeetingAPI*>(this)->PresentToRoom(stop);
}
