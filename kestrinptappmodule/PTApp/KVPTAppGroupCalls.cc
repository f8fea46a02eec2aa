// Group calls and calls to contacts: a meeting with several buddies or JIDs and e-mail
// addresses, a call to the telephone numbers of an address-book contact, a meeting a web page
// or a web start asks for, and a meeting from a chat of the messenger. Each gathers its people
// into an InviteToVideoCallParam and hands it to the conference-instance manager; they differ in
// where the people come from, the checks before the start and what a client that must first be
// updated does instead.
#include <new>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"

namespace {

// Whether a user is signed in for a call: the meeting interface's own sign-in (place 28) or a
// sign-in through the web service.
bool SignedInForCalls(CKVPTApp* app) {
  return app->MeetingAPIPlace28() != 0 || app->IsOrvaWebServiceLogin() != 0;
}

// The e-mail text of the forced-update installer: every address followed by ";", the last one
// too.
Jvt::CStringW EmailTextForUpdate(const std::vector<Jvt::CStringW>& emails) {
  Jvt::CStringW text;
  for (const Jvt::CStringW& e : emails) {
    text += e;
    text += L";";
  }
  return text;
}

uint64_t GroupCallOption(int32_t callType) {
  return callType != 0 ? CKVPTApp::CallTypeToMeetingOption(callType) : 3;
}

// Hands the record to the manager (which takes it whatever the result; without a manager it
// is freed here) and logs the end under `op`. On failure *failReason holds the manager's
// reason.
bool StartGroup(CTQNConfInstanceMgr* mgr, const char* op, InviteToVideoCallParam* param,
                int32_t callType, uint64_t meetingNumber, const Jvt::UserAccountRecord* account,
                int32_t* failReason) {
  *failReason = 0;
  Jvt::CStringW requestId;
  int32_t ok = 0;
  if (mgr != nullptr) {
    ok = mgr->StartMeeting(failReason, param, GroupCallOption(callType), meetingNumber, callType,
                           account, &requestId);
  } else {
    InviteToVideoCallParam::DeleteObject(param);
  }
  JVT_LOG(1) << "[CKVPTApp::" << op << "] End with success = " << ok;
  return ok != 0;
}

}  // namespace

int CKVPTApp::StartGroupVideoCall(const std::vector<ITQNBuddyItem*>& buddies,
                                  const std::vector<Jvt::CStringW>& emails,
                                  const Jvt::CStringW& caption, int32_t callType) {
  JVT_LOG(1) << "[CKVPTApp::StartGroupVideoCall] Begin: buddy count: " << buddies.size()
             << "; email count: " << emails.size() << " : " << caption
             << " Call type:" << callType;
  if (!SignedInForCalls(this)) return 5;
  if (m_webNotifyClientNeedForceUpdate != 0) {
    // The call waits for the update: the installer takes the people along.
    std::vector<Jvt::CStringW> jids;
    for (ITQNBuddyItem* b : buddies) {
      if (b != nullptr) jids.push_back(b->GetJID());
    }
    return LaunchInstallerForJoin(jids, EmailTextForUpdate(emails), caption, 0, 0) == 1 ? 0 : 8;
  }
  // Without the record the meeting still starts, without invitees.
  auto* param = new (std::nothrow) InviteToVideoCallParam();
  if (param != nullptr) {
    for (ITQNBuddyItem* b : buddies) {
      if (b == nullptr) continue;
      InviteeEntry entry;
      entry.name = b->GetDisplayName();
      entry.jid = b->GetJID();
      entry.picture = b->GetPicture();
      param->AddInvitee(entry);
    }
    param->SetEmails(emails);
    param->caption = caption;
  }
  int32_t failReason = 0;
  if (StartGroup(m_confInstanceMgr, "StartGroupVideoCall", param, callType, 0, nullptr,
                 &failReason)) {
    return 0;
  }
  return StartFailedResult(failReason);
}

int CKVPTApp::StartGroupVideoCall_ID(const std::vector<Jvt::CStringW>& jids,
                                     const std::vector<Jvt::CStringW>& emails,
                                     const Jvt::CStringW& caption, int64_t meetingNumber,
                                     int32_t callType) {
  JVT_LOG(1) << "[CKVPTApp::StartGroupVideoCall_ID] Begin: buddy count: " << jids.size()
             << "; email count: " << emails.size() << " : " << caption
             << " MeetNO:" << meetingNumber << " Call type:" << callType;
  if (!SignedInForCalls(this)) {
    if (meetingNumber <= 0) return 5;
    // The numbered start waits for the sign-in; the web start takes it up afterwards.
    m_webStartMeetingNumber = meetingNumber;
    HandleWebStartAction(3);
    return 0;
  }
  if (m_webNotifyClientNeedForceUpdate != 0) {
    return LaunchInstallerForJoin(jids, EmailTextForUpdate(emails), caption, 0, 0) == 1 ? 0 : 8;
  }
  if (GetDataHelper() == nullptr) return 5;
  auto* param = new (std::nothrow) InviteToVideoCallParam();
  if (param != nullptr) {
    // One source for all: the messenger when it knows the first JID, else the social roster.
    const bool fromMessenger = !jids.empty() && IsMessengerBuddy(jids.front()) != 0;
    for (const Jvt::CStringW& jid : jids) {
      InviteeEntry entry;
      if (fromMessenger) {
        ns_orva_messager::IOrvaBuddy* buddy = FindMessengerBuddy(jid);
        if (buddy == nullptr) continue;
        entry.name = buddy->GetDisplayName();
        entry.jid = jid;
        entry.picture = buddy->GetPictureUrl();
        if (entry.picture.IsEmpty()) entry.picture = buddy->GetLocalAvatarPath();
      } else {
        ITQNBuddyItem* item = GetDataHelper()->GetBuddyByJid(jid, Jvt::CStringW());
        if (item == nullptr) continue;
        entry.name = item->GetDisplayName();
        entry.jid = item->GetJID();
        entry.picture = item->GetPicture();
      }
      param->AddInvitee(entry);
    }
    param->SetEmails(emails);
    param->caption = caption;
  }
  int32_t failReason = 0;
  if (StartGroup(m_confInstanceMgr, "StartGroupVideoCall", param, callType,
                 static_cast<uint64_t>(meetingNumber), nullptr, &failReason)) {
    return 0;
  }
  return StartFailedResult(failReason);
}

int CKVPTApp::CallABContact(int32_t callType, const std::vector<Jvt::CStringW>& numbers,
                            const Jvt::CStringW& screenName, const Jvt::CStringW& caption) {
  JVT_LOG(1) << "[CKVPTApp::CallABContact] Begin: buddy count: " << numbers.size()
             << "; screenName: " << screenName << " : " << caption << " Type:" << callType;
  if (!SignedInForCalls(this)) return 5;
  // The numbers are called into the meeting that already runs, if any.
  const uint64_t activeNumber = GetActiveMeetingNumber();
  if (GetDataHelper() == nullptr) return 5;
  auto* param = new (std::nothrow) InviteToVideoCallParam();
  if (param != nullptr) {
    for (const Jvt::CStringW& number : numbers) {
      InviteeEntry entry;
      entry.name = screenName;
      entry.phoneNumber = number;
      param->AddInvitee(entry);
    }
    param->caption = caption;
    if (callType < 3 || callType > 6) param->kind = 1;
  }
  int32_t failReason = 0;
  if (StartGroup(m_confInstanceMgr, "CallABContact", param, callType, activeNumber, nullptr,
                 &failReason)) {
    return 0;
  }
  return StartFailedResult(failReason);
}

int CKVPTApp::StartGroupVideoCallFromWeb(const std::vector<Jvt::CStringW>& jids,
                                         const std::vector<Jvt::CStringW>& emails,
                                         const Jvt::CStringW& caption, int32_t callType,
                                         Jvt::UserAccountRecord* account) {
  JVT_LOG(1) << "[CKVPTApp::StartGroupVideoCallFromWeb] Begin: buddy count: " << jids.size()
             << "; email count: " << emails.size() << " : " << caption;
  auto* param = new (std::nothrow) InviteToVideoCallParam();
  if (param != nullptr) {
    for (const Jvt::CStringW& jid : jids) {
      InviteeEntry entry;
      entry.jid = jid;
      param->AddInvitee(entry);
    }
    param->SetEmails(emails);
    param->caption = caption;
  }
  int32_t failReason = 0;
  if (StartGroup(m_confInstanceMgr, "StartGroupVideoCallFromWeb", param, callType, 0, account,
                 &failReason)) {
    return 1;
  }
  if (m_pKVPTAppSink == nullptr) return 0;
  if (m_webNotifyClientNeedForceUpdate != 0) {
    JVT_LOG(1) << "[CKVPTApp::StartGroupVideoCallFromWeb] Failed for need force update. ";
    // The forced-update handler decides; when it takes nothing the user interface is told.
    if (HandleAppUpdate(AppUpdateRequest()) == 0) m_pKVPTAppSink->OnAppEventData(14, 0, nullptr);
  } else if (failReason == 4) {
    JVT_LOG(1) << "[CKVPTApp::StartGroupVideoCallFromWeb] Failed for preloading freeze. ";
    ReportConfAction(4, 0);
  }
  return 0;
}

int CKVPTApp::MM_StartOrvaMeeting(int32_t isGroup, const Jvt::CStringW& sessionId,
                                  const Jvt::CStringW& name, const Jvt::CStringW& picture,
                                  const Jvt::CStringW& phoneNumber, int64_t meetingNumber,
                                  int32_t confType) {
  JVT_LOG(1) << "[CKVPTApp::MM_StartOrvaMeeting] Is Group:" << isGroup
             << " SessionID:" << sessionId << " Conf Type:" << confType
             << " MeetNo:" << meetingNumber;
  if (sessionId.IsEmpty()) return 6;
  auto* param = new (std::nothrow) InviteToVideoCallParam();
  if (param != nullptr) {
    param->kind = isGroup != 0 ? 3 : 2;
    param->sessionId = sessionId;
    InviteeEntry entry;
    entry.name = name;
    entry.jid = sessionId;
    entry.picture = picture;
    entry.phoneNumber = phoneNumber;
    param->AddInvitee(entry);
  }
  int32_t failReason = 0;
  if (StartGroup(m_confInstanceMgr, "MM_StartOrvaMeeting", param, confType,
                 static_cast<uint64_t>(meetingNumber), nullptr, &failReason)) {
    return 0;
  }
  return StartFailedResult(failReason);
}
