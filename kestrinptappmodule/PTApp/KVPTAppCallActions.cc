// The call actions of the user interface on an invitation or an outgoing call: accept, decline
// and cancel a video call, accept and decline a screen share, join a group call. Each joins
// through a meeting item of the web-service module; the call-action record comes from the
// invitation manager through the user interface.
#include <string>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"

namespace {

constexpr int32_t kAudioOnlyFlag = 0x8000;
constexpr int32_t kShareOnlyFlag = 0x4000;

KV_webservice::IMeetingItem* NewMeetingItem(KV_webservice::IKVWebServiceAPI* ws) {
  KV_webservice::IKVWebServiceMeeting* meeting = ws != nullptr ? ws->GetMeeting() : nullptr;
  return meeting != nullptr ? meeting->CreateMeetingItem(nullptr, 0) : nullptr;
}

// The meeting the action names: id, password, option and number.
void FillFromAction(KV_webservice::IMeetingItem* item, const KV_webservice::CallActionItem& a) {
  item->SetMeetingID(a.meetingId);
  item->SetPassword(a.password);
  item->SetMeetingOption(a.meetingOption);
  item->SetMeetingNumber(a.meetingNumber);
}

}  // namespace

// The item is handed over with the join.
int CKVPTApp::JoinFromCallAction(KV_webservice::IMeetingItem* item,
                                 const KV_webservice::CallActionItem& action, int isAutoAccept,
                                 int32_t* failReason) {
  VideoCallJoinParam join(3, action.isPhoneCall, isAutoAccept, nullptr);
  // The join hands the item over, whatever its result.
  return JoinWithMeetingItem(item, this, join, failReason);
}

int CKVPTApp::AcceptVideoCall(KV_webservice::CallActionItem* item,
                              const Jvt::CStringW& templateText, int isAutoAccept) {
  JVT_LOG(1) << "[CKVPTApp::AcceptVideoCall] Begin isAutoAccept:" << isAutoAccept;
  if (item == nullptr) return 1;
  // The password is a secret: only its length reaches the log.
  JVT_LOG(1) << "[CKVPTApp::AcceptVideoCall] Meeting ID: " << item->meetingId
             << " Meeting Number:" << item->meetingNumber << " Sender ID: " << item->senderId
             << " Receiver ID: " << item->receiverId << " Template: " << templateText
             << " Password length:" << item->password.GetLength()
             << " From user:" << item->fromUserName << " phone number:" << item->phoneNumber
             << " Audio Only:" << ((item->flags & kAudioOnlyFlag) != 0 ? 1 : 0)
             << " Share Only:" << ((item->flags & kShareOnlyFlag) != 0 ? 1 : 0);
  // Several meetings at once: accepting in a further room process needs the action launches'
  // multi-join check and the start of that process (with its secrets kept off the command
  // line); until they exist every acceptance joins in this process, as when the check refuses.
  KV_webservice::IMeetingItem* meetingItem = NewMeetingItem(m_KVWebService);
  if (meetingItem == nullptr) return 1;
  FillFromAction(meetingItem, *item);
  meetingItem->SetAudioOnly((item->flags & kAudioOnlyFlag) != 0 ? 1 : 0);
  meetingItem->SetShareOnly((item->flags & kShareOnlyFlag) != 0 ? 1 : 0);
  Jvt::CStringW vcardPath;
  if (item->hasVCard != 0) {
    const int loginType = GetPTLoginType();
    if (loginType != 102 &&
        !Jvt::QMGetVCardFileName(loginType, item->fromUserId.GetString(), 0, &vcardPath)) {
      vcardPath.Empty();
    }
  }
  meetingItem->SetInviterInfo(InviterInfoText(item->fromUserName, item->fromUserId,
                                              item->phoneNumber, vcardPath));
  int32_t failReason = 0;
  if (JoinFromCallAction(meetingItem, *item, isAutoAccept, &failReason) == 0) {
    return JoinFailedResult(failReason);
  }
  if (m_xmppMgr == nullptr || m_KVWebService == nullptr) return 1;
  if (m_notificationMgr != nullptr) {
    m_notificationMgr->SendAcceptNotice(IsLoginType97(), item->meetingNumber);
  }
  JVT_LOG(1) << "[CKVPTApp::AcceptVideoCall] End ";
  return 0;
}

Jvt::CStringW CKVPTApp::InviterInfoText(const Jvt::CStringW& name, const Jvt::CStringW& userId,
                                        const Jvt::CStringW& phone,
                                        const Jvt::CStringW& vcardPath) {
  // The item keeps the inviter as one text: its four parts, each on its own line.
  Jvt::CStringW text = name;
  text += L"\n";
  text += userId;
  text += L"\n";
  text += phone;
  text += L"\n";
  text += vcardPath;
  return text;
}

int CKVPTApp::DeclineVideoCall(KV_webservice::CallActionItem* item,
                               const Jvt::CStringW& caption) {
  JVT_LOG(1) << "[CKVPTApp::DeclineVideoCall] Begin ";
  if (item == nullptr) return 1;
  JVT_LOG(1) << "[CKVPTApp::DeclineVideoCall] meeting no: " << item->meetingNumber
             << " from user ID: " << item->fromUserId
             << " from user device: " << item->fromUserDevice << " caption: " << caption;
  // The device goes to the device slot and the user to the user slot; the caption stays here.
  if (m_notificationMgr != nullptr) {
    m_notificationMgr->DeclineTheCall(item->fromUserDevice, item->fromUserId,
                                      item->meetingNumber);
  }
  if (m_xmppMgr == nullptr || m_KVWebService == nullptr) return 1;
  JVT_LOG(1) << "[CKVPTApp::DeclineVideoCall] End ";
  return 0;
}

int CKVPTApp::HangupVideoCall(KV_webservice::CallActionItem* item, const Jvt::CStringW& pattern) {
  JVT_LOG(1) << "[CKVPTApp::HangupVideoCall] Begin ";
  if (item == nullptr) return 1;
  JVT_LOG(1) << "[CKVPTApp::HangupVideoCall] : " << item->meetingId << " : " << item->senderId
             << " : " << item->receiverId << " : " << pattern;
  if (m_xmppMgr == nullptr || m_KVWebService == nullptr) return 1;
  KV_webservice::IKVWebServiceMeeting* meeting = m_KVWebService->GetMeeting();
  KV_webservice::CallActionItem* action =
      meeting != nullptr ? meeting->LendCallActionItem() : nullptr;
  if (action == nullptr) return 1;
  action->SetActionType(4);
  Jvt::CStringW myJid, myName;
  if (m_dataHelper != nullptr) {
    myJid = m_dataHelper->GetMyJID();
    myName = m_dataHelper->GetMyDisplayName();
  }
  action->SetSender(myJid);
  action->SetReceiver(item->receiverId);
  action->SetMeetingID(item->meetingId);
  Jvt::CStringW joinUrl;
  if (action->GetJoinURL(&joinUrl) != 0 && !joinUrl.IsEmpty()) {
    // The pattern comes from the user interface: it must take exactly the two texts.
    Jvt::CStringW text;
    if (text.Format(pattern.GetString(), myName, joinUrl)) {
      m_xmppMgr->Send(item->receiverId, text, 0);
    } else {
      JVT_LOG(2) << "[CKVPTApp::HangupVideoCall] pattern does not take two texts; no message";
    }
    JVT_LOG(1) << "[CKVPTApp::HangupVideoCall] joinmeetingURL = " << joinUrl;
  }
  // Taking the action back sends it.
  meeting->ReturnCallActionItem(action);
  JVT_LOG(1) << "[CKVPTApp::HangupVideoCall] End ";
  return 0;
}

int CKVPTApp::AcceptScreenShare(KV_webservice::CallActionItem* item, const Jvt::CStringW& text) {
  if (m_xmppMgr == nullptr || m_KVWebService == nullptr || item == nullptr) return 1;
  JVT_LOG(1) << "[CKVPTApp::AcceptScreenShare] Begin: " << item->meetingId << " : "
             << item->senderId << " : " << item->receiverId << " : " << text;
  KV_webservice::IMeetingItem* meetingItem = NewMeetingItem(m_KVWebService);
  if (meetingItem == nullptr) return 1;
  FillFromAction(meetingItem, *item);
  int32_t failReason = 0;
  if (JoinFromCallAction(meetingItem, *item, 0, &failReason) == 0) {
    return JoinFailedResult(failReason);
  }
  JVT_LOG(1) << "[CKVPTApp::AcceptScreenShare] End ";
  return 0;
}

int CKVPTApp::DeclineScreenShare(KV_webservice::CallActionItem* item, const Jvt::CStringW& text) {
  JVT_LOG(1) << "[CKVPTApp::DeclineScreenShare] Begin ";
  if (item == nullptr) return 1;
  JVT_LOG(1) << "[CKVPTApp::DeclineScreenShare] : " << item->meetingId << " : " << item->senderId
             << " : " << item->receiverId << " : " << text;
  if (m_xmppMgr == nullptr || m_KVWebService == nullptr) return 1;
  JVT_LOG(1) << "[CKVPTApp::DeclineScreenShare] End ";
  return 0;
}

int CKVPTApp::JoinGroupVideoCall(KV_webservice::CallActionItem* item) {
  JVT_LOG(1) << "[CKVPTApp::JoinGroupVideoCall] Begin ";
  if (item == nullptr || m_KVWebService == nullptr) return 1;
  KV_webservice::IMeetingItem* meetingItem = NewMeetingItem(m_KVWebService);
  if (meetingItem == nullptr) return 1;
  FillFromAction(meetingItem, *item);
  int32_t failReason = 0;
  if (JoinFromCallAction(meetingItem, *item, 0, &failReason) == 0) {
    JVT_LOG(3) << "[CKVPTApp::JoinGroupVideoCall] LaunchConfAppToJoinMeeting failed, reason: "
               << failReason;
    return JoinFailedResult(failReason);
  }
  JVT_LOG(1) << "[CKVPTApp::JoinGroupVideoCall] End ";
  return 0;
}
