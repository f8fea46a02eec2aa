// Actions the XMPP stream carries besides chat messages (end-to-end actions, subscription and
// file-status syncs, general notifies, link previews, PBX events, revokes, mentions and edits):
// each hook checks its part of the wrapper's record, drops the echo of my own action from this
// very device, refuses senders that may not raise the action, logs and hands the part to the
// operation that applies it. Also the ownership test of a synced file's action.
#include <map>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerE2EContextOps.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMActionSender.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

Jvt::CStringW DomainOf(const Jvt::CStringW& bareJid) {
  const int at = bareJid.Find(L'@');
  return at < 0 ? bareJid : bareJid.Mid(at + 1);
}

bool HasUserPart(const Jvt::CStringW& bareJid) { return bareJid.Find(L'@') > 0; }

// The domain is mine or a subdomain of mine (compared without letter case, as DNS names are).
bool InMyDomain(const Jvt::CStringW& domain, const Jvt::CStringW& myDomain, bool subdomains) {
  if (myDomain.IsEmpty() || domain.IsEmpty()) return false;
  Jvt::CStringW d = domain, mine = myDomain;
  d.MakeLower();
  mine.MakeLower();
  if (d == mine) return true;
  if (!subdomains || d.GetLength() <= mine.GetLength() + 1) return false;
  return d.Right(mine.GetLength() + 1) == Jvt::CStringW(L".") + mine;
}

}  // namespace

// General notifies and PBX actions come from the service (a JID without a user part, in my
// domain or a subdomain of it) or from me on another device; end-to-end actions from users of
// my domain; own-device syncs from me on another device. Anyone else is refused: a contact must
// not raise application events or voicemail notices, nor a foreign server drive the E2E context.
bool COrvaMessenger::IsActionSenderAllowed(const char* hook, int32_t rule, const tqn_xmpp::XmppMessageData& record,
                                           const Jvt::CStringW& sessionId) {
  const Jvt::CStringW myJid = GetMyJid();
  const ActionSender s = SenderOf(record, myJid, GetMyResource());
  const Jvt::CStringW myDomain = DomainOf(myJid);
  bool allowed = false;
  switch (rule) {
    case kActionFromServiceOrMyDevice:
      allowed = s.fromAnotherResource() || (!HasUserPart(s.bareJid) && InMyDomain(s.bareJid, myDomain, true));
      break;
    case kActionFromMyDomainUser:
      allowed = HasUserPart(s.bareJid) && InMyDomain(DomainOf(s.bareJid), myDomain, false);
      break;
    case kActionFromMyOtherDevice:
      allowed = s.fromAnotherResource();
      break;
    default:
      allowed = true;
  }
  if (!allowed)
    JVT_LOG(2) << "[COrvaMessenger::" << hook << "] sender may not raise this action, dropped. from:" << record.from
               << " sessionID:" << sessionId;
  return allowed;
}

int32_t COrvaMessenger::E2EActionReceived(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  if (record.from.IsEmpty() || !record.bodyPart.HasTypedPart() || record.bodyPart.IsType5Or20Or23()) {
    JVT_LOG(3) << "[COrvaMessenger::E2EActionReceived] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  if (s.fromMyResource) return 0;
  if (!IsActionSenderAllowed("E2EActionReceived", kActionFromMyDomainUser, record, sessionId)) return 0;
  const int32_t another = s.fromAnotherResource() ? 1 : 0;
  JVT_LOG(1) << "[COrvaMessenger::E2EActionReceived] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " Action:" << record.e2eStoreKind << " Error:" << record.errorCode
             << " ConversationID:" << record.bodyPart.GetKind0Text() << " sessionID:" << sessionId
             << " actionFromAnotherResource:" << another;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (another == 0 && data != nullptr && data->GetBuddyByJID(s.bareJid, 1) == nullptr && !s.isMe) {
    BuddyInfo_s buddy;
    buddy.jid = s.bareJid;
    buddy.phoneNumber = record.senderPhone;
    buddy.firstName = record.senderName;
    data->AddOrUpdateBuddy(buddy, 0, 0, 0);
  }
  IMessengerE2EContextOps* e2e = E2EContextOps();
  return e2e != nullptr ? e2e->E2E_ActionHandler(&record, sessionId, another) : 0;
}

int32_t COrvaMessenger::SubscriptionSyncActionRcvd(const Jvt::CStringW& sessionId,
                                                   const tqn_xmpp::XmppMessageData& record) {
  const tqn_xmpp::SubscriptionSyncPart& action = record.subscriptionSync;
  if (record.from.IsEmpty() || action.kind == 0) {
    JVT_LOG(3) << "[COrvaMessenger::SubscriptionSyncActionRcvd] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  if (s.fromMyResource) return 0;
  if (!IsActionSenderAllowed("SubscriptionSyncActionRcvd", kActionFromMyOtherDevice, record, sessionId)) return 0;
  JVT_LOG(1) << "[COrvaMessenger::SubscriptionSyncActionRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " Action:" << action.kind << ", error:" << action.value1 << ", reason: " << action.text4
             << " sessionID:" << sessionId << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  int64_t ms = 0;
  if (!Jvt::StringToInt64(record.timeText.view(), &ms)) ms = 0;
  return OnSubscriptionSync(action, Jvt::Time::FromInternalValue(ms * 1000)) == 0 ? 1 : 0;
}

int32_t COrvaMessenger::GeneralNotifyRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  if (m_pUtil == nullptr) return 0;
  if (record.from.IsEmpty() || record.generalNotify.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::GeneralNotifyRcvd] Wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  if (s.fromMyResource) return 0;
  if (!IsActionSenderAllowed("GeneralNotifyRcvd", kActionFromServiceOrMyDevice, record, sessionId)) return 0;
  // The payload is logged by its length: it may carry the account's settings.
  JVT_LOG(1) << "[COrvaMessenger::GeneralNotifyRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " payload:" << record.generalNotify.GetLength() << " sessionID:" << sessionId
             << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  if (record.offline != 0 && record.generalNotifyText1.CompareNoCase(L"FileIntegrationSettings") == 0) {
    if (record.timeText.IsEmpty()) {
      JVT_LOG(3) << "[COrvaMessenger::GeneralNotifyRcvd] file integration, empty offline msg timestamp";
      return 0;
    }
    int64_t ms = 0;
    if (!Jvt::StringToInt64(record.timeText.view(), &ms)) ms = 0;
    if (ms < GetFirstLoginServerTime().ToInternalValue() / 1000) {
      JVT_LOG(3) << "[COrvaMessenger::GeneralNotifyRcvd] file integration, expired offline msg";
      return 0;
    }
  }
  WStringPair event;
  event.first = record.generalNotifyText1;
  event.second = record.generalNotify;
  m_pUtil->NotifyEvent(event);
  return 1;
}

int32_t COrvaMessenger::FileStatusSyncActionRcvd(const Jvt::CStringW& sessionId,
                                                 const tqn_xmpp::XmppMessageData& record) {
  if (record.from.IsEmpty() || !record.fileNotify.IsValid()) {
    JVT_LOG(3) << "[COrvaMessenger::FileStatusSyncActionRcvd] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  if (s.fromMyResource) return 0;
  JVT_LOG(1) << "[COrvaMessenger::FileStatusSyncActionRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " Action:" << record.fileNotify.kind << " sessionID:" << sessionId
             << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  return OnFileStatusSync(sessionId, record.fileNotify) == 0 ? 1 : 0;
}

int32_t COrvaMessenger::LinkPreviewNotifyRcvd(const Jvt::CStringW& sessionId,
                                              const tqn_xmpp::XmppMessageData& record) {
  if (record.from.IsEmpty() || record.linkPreviewKind == -1 || record.linkPreview.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::LinkPreviewNotifyRcvd] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  JVT_LOG(1) << "[COrvaMessenger::LinkPreviewNotifyRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " sessionID:" << sessionId << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  return OnLinkPreviewNotify(sessionId, Jvt::UTF8ToWide(record.linkPreview.view())) == 0 ? 1 : 0;
}

int32_t COrvaMessenger::LinkPreviewMetaInfoRcvd(const Jvt::CStringW& sessionId,
                                                const tqn_xmpp::XmppMessageData& record) {
  if (record.from.IsEmpty() || record.linkPreviewMeta.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::LinkPreviewMetaInfoRcvd] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  if (s.isMe) JVT_LOG(1) << "[COrvaMessenger::LinkPreviewMetaInfoRcvd] meta info from myself";
  JVT_LOG(1) << "[COrvaMessenger::LinkPreviewMetaInfoRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " sessionID:" << sessionId << " actionFromAnotherResource:" << 0;
  return OnLinkPreviewNotify(record.linkPreviewMeta) == 0 ? 1 : 0;
}

int32_t COrvaMessenger::PbxActionInfoRcvd(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  if (record.from.IsEmpty() || record.pbxActionKind == -1) {
    JVT_LOG(3) << "[COrvaMessenger::PbxActionInfoRcvd] Error, wrong input.sessionID:" << sessionId;
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  if (s.fromMyResource) return 0;
  if (!IsActionSenderAllowed("PbxActionInfoRcvd", kActionFromServiceOrMyDevice, record, sessionId)) return 0;
  PbxInfo_s info;
  info.voiceMail = record.pbxActionKind == 6 ? 1 : 0;
  info.unreadCount = static_cast<uint32_t>(record.pbxUnreadCount);
  info.operatorText = record.pbxOperator;
  info.voiceMailId = record.pbxVoiceMailId;
  JVT_LOG(1) << "[COrvaMessenger::PbxActionInfoRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << ", unreadCount:" << info.unreadCount << ", operator:" << info.operatorText
             << ", voiceMailId:" << info.voiceMailId << " sessionID:" << sessionId
             << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  if (m_pUI != nullptr && m_pUtil != nullptr) {
    m_pUI->Indicate_PbxInfo(info);
    m_pUtil->MGS_PbxActionReceived(info.voiceMail, static_cast<int32_t>(info.unreadCount));
  }
  return 1;
}

int32_t COrvaMessenger::RevokeMessageRequetRcvd(const Jvt::CStringW& sessionId,
                                                const tqn_xmpp::XmppMessageData& record) {
  const tqn_xmpp::RevokeMessageInfo& revoke = record.revoke;
  if (record.from.IsEmpty() || !revoke.IsValid()) {
    JVT_LOG(3) << "[COrvaMessenger::RevokeMessageRequetRcvd] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  JVT_LOG(1) << "[COrvaMessenger::RevokeMessageRequetRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " session:" << revoke.peerJid << " , msg ID: " << revoke.messageId << " , time: " << revoke.messageTime
             << ", action time:" << revoke.actionTime << " sessionID:" << sessionId
             << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  return OnRevokeMessageRequest(&revoke, record.offline, record.bpMark == 2 ? 1 : 0) == 0 ? 1 : 0;
}

int32_t COrvaMessenger::OnAtMessageRequestReceived(const Jvt::CStringW& sessionId,
                                                   const tqn_xmpp::XmppMessageData& record) {
  if (record.from.IsEmpty() || !record.at.IsValid()) {
    JVT_LOG(3) << "[COrvaMessenger::OnAtMessageRequestReceived] Error, wrong input, sessionID:" << sessionId
               << ",pIM->from:" << record.from << ", _xmpp_guid:" << record.at.messageId
               << ", _msg_time:" << record.at.time << ", MessageAtList size:" << record.at.mentions.size();
    return 0;
  }
  tqn_xmpp::AtMessageInfo copy = record.at;
  const Jvt::CStringW myJid = GetMyJid();
  const bool fromMyself = !myJid.IsEmpty() && COrvaMMXmppWrapper::BareJid(copy.senderJid) == myJid;
  int32_t another = 0;
  // The alternative ids: the first names the one-to-one peer, the second the group.
  const Jvt::CStringW& alt1 = copy.text6;
  const Jvt::CStringW& alt2 = copy.text7;
  Jvt::CStringW real;
  if (fromMyself) {
    if (copy.text4 != GetMyResource()) {
      another = 1;
      real = !alt2.IsEmpty() ? alt2 : sessionId;
      if (real == myJid) real = alt1;
    }
  } else if (!alt2.IsEmpty()) {
    real = alt2 == myJid ? sessionId : alt2;
  } else if (!alt1.IsEmpty()) {
    real = alt1 == myJid ? sessionId : alt1;
  } else {
    real = sessionId;
  }
  if (copy.sessionId != real) copy.sessionId = real;
  JVT_LOG(1) << "[COrvaMessenger::OnAtMessageRequestReceived] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " from:" << copy.senderJid << " , msg ID: " << copy.messageId << " , msg time: " << copy.time
             << ", action time: " << copy.text8 << ", sessionID" << sessionId << ", realSessionID:" << real
             << ", actionFromMyself: " << (fromMyself ? 1 : 0) << ", actionFromAnotherResource:" << another;
  if (fromMyself) return 0;
  return OnAtMessageRequest(copy);
}

int32_t COrvaMessenger::EditMessageRequetRcvd(const Jvt::CStringW& sessionId,
                                              const tqn_xmpp::XmppMessageData& record) {
  const tqn_xmpp::EditMessageInfo& edit = record.edit;
  if (record.from.IsEmpty() || !edit.IsValid()) {
    JVT_LOG(3) << "[COrvaMessenger::EditMessageRequetRcvd] Error, wrong input.";
    return 0;
  }
  const ActionSender s = SenderOf(record, GetMyJid(), GetMyResource());
  JVT_LOG(1) << "[COrvaMessenger::EditMessageRequetRcvd] FromName:" << record.senderName
             << " fromPhone:" << record.senderPhone << " fromEmail:" << record.senderEmail
             << " session:" << edit.peerJid << " , msg ID: " << edit.messageId << " , time: " << edit.messageTime
             << " sessionID:" << sessionId << " actionFromAnotherResource:" << (s.fromAnotherResource() ? 1 : 0);
  tqn_xmpp::EditMessageInfo copy = edit;
  return OnEditMessageRequest(&copy) == 0 ? 1 : 0;
}

bool COrvaMessenger::IsSyncedFileOwnedByMe(const FileActionInfo_s& info, const Jvt::CStringW& jid) {
  if (m_pFileContentMgr == nullptr || jid.IsEmpty() || info._action == -1 || info._file_id.IsEmpty() ||
      info._action_owner.IsEmpty())
    return true;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return true;
  Jvt::CStringW owner;
  if (IOrvaFile* file = data->GetWebFileByID(info._file_id)) {
    owner = file->GetOwnerJid();
  } else {
    // The query loads the messages (and their files) that reference the file.
    std::map<Jvt::CStringW, std::vector<Jvt::CStringW>> bySession;
    data->QueryMessagesByWebFileID(info._file_id, bySession);
    IOrvaFile* first = nullptr;
    for (auto it = bySession.begin(); it != bySession.end() && first == nullptr; ++it) {
      for (const Jvt::CStringW& id : it->second) {
        IOrvaMessage* message = data->FindMessage(it->first, id);
        first = message != nullptr ? message->PeekFile() : nullptr;
        if (first != nullptr) break;
      }
    }
    if (first == nullptr) return true;
    owner = first->GetOwnerJid();
  }
  const Jvt::CStringW myJid = GetMyJid();
  return !owner.IsEmpty() && owner == myJid && jid == owner;
}

}  // namespace ns_orva_messager
