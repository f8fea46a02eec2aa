/*
 * Turns an invitation object into a self-made record and a event code, and hands both to the
 * application's invitation handler. PostInvitationFromIM is the path for a chat message: it has
 * the web-service factory create an item, decodes and checks the message, and then goes through
 * PostInvitationEvent like other invitations. The factory's item is destroyed again on each path
 * that created one.
 */
#include "kestrinptappmodule/calendar/InvitationEvent.h"

#include "kestrinptappmodule/PTAppAccessors.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// The record of an invitation object; the caller's texts and block only where given.
InvitationEventInfo BuildRecord(KV_webservice::IInvitationItem* item,
                                const Jvt::CStringW& senderId, const Jvt::CStringW& callerText,
                                const Jvt::CStringW& senderName, const GroupRecord* extra) {
  InvitationEventInfo r;
  r.invitationText1 = item->GetInvitationText();
  r.invitationText2 = item->GetRawBody();
  r.invitationText3 = item->GetExtraText(1);
  r.invitationText4 = item->GetExtraText(2);
  r.invitationText5 = item->GetExtraText(3);
  r.invitationValue1 = item->GetScheduleOption();
  r.invitationValue2 = item->GetMeetingNumber();
  r.invitationValue3 = item->GetTypeCode();
  r.senderId = senderId;
  r.callerText = callerText;
  r.senderName = senderName;
  r.invitationFlag = item->IsPhoneCall();
  // The second copy of the invitation text is set for phone calls only; otherwise copiedText1
  // keeps its initial value.
  if (r.invitationFlag != 0) r.copiedText1 = r.invitationText1;
  if (extra != nullptr) {
    r.extraBlock.text1 = extra->groupId;
    r.extraBlock.text2 = extra->groupName;
    r.extraBlock.number = static_cast<int32_t>(extra->memberCount);
  }
  // Stamped while the record is built, so it is the local time of handling and not a time taken
  // from the invitation.
  r.receivedTime = Jvt::Time::Now().ToInternalValue();
  return r;
}

}  // namespace

int32_t PostInvitationEvent(KV_webservice::IInvitationItem* invitation,
                            const Jvt::CStringW& senderId, const Jvt::CStringW& callerText,
                            const Jvt::CStringW& senderName, const GroupRecord* extra) {
  IInvitationEventHandler* handler = PTApp_GetInvitationEventHandler();
  if (handler == nullptr || invitation == nullptr) return 0;
  const int32_t kind = invitation->GetKind();
  // The answer stays 0 for accept and decline although the handler is called for them, so a caller
  // can't read 0 as "nothing was posted". An invite gives 1 and a cancel 2.
  int32_t code = 0, answer = 0;
  switch (kind) {
    case 1:
      // An invitation that names no meeting is taken but not shown.
      if (invitation->GetExtraText(1).IsEmpty() && invitation->GetMeetingNumber() <= 0) return 1;
      code = kInvitationEventInvite;
      answer = 1;
      break;
    case 2: code = kInvitationEventAccept; break;
    case 3:
    case 5: code = kInvitationEventDecline; break;
    case 4:
      code = kInvitationEventCancel;
      answer = 2;
      break;
    default:
      JVT_LOG(2) << "[PostInvitationEvent] unknown invitation kind:" << kind;
      return 0;
  }
  const Jvt::CStringW none;
  // Just an invite (kind 1) carries the caller's sender texts and group block; for the other kinds
  // these arguments are dropped.
  const InvitationEventInfo record =
      kind == 1 ? BuildRecord(invitation, senderId, callerText, senderName, extra)
                : BuildRecord(invitation, none, none, none, nullptr);
  // The record is a local of this function, so the pointer is valid only during the call and a
  // handler that needs it later must copy it.
  handler->OnInvitationEventHandled(code, &record);
  return answer;
}

int32_t PostInvitationFromIM(const Jvt::CStringW& message, const Jvt::CStringW& senderId,
                             const Jvt::CStringW& senderName) {
  IInvitationEventHandler* handler = PTApp_GetInvitationEventHandler();
  if (handler == nullptr) return 0;
  // The handler is also the way to the web-service module, so without one no item can be created.
  KV_webservice::IKVWebServiceAPI* module = handler->GetWebServiceAPI();
  KV_webservice::IKVWebServiceMeeting* factory = module != nullptr ? module->GetMeeting() : nullptr;
  if (factory == nullptr) return 0;
  KV_webservice::IInvitationItem* item = factory->CreateInvitationItem();
  if (item == nullptr) return 0;
  const Jvt::CStringW text;
  int32_t flag = 0;
  if (item->DecodeMessage(message, text) == 0) {
    factory->DestroyInvitationItem(item);
    return 0;
  }
  // The flag was preset to 0, so the message is posted only if this check sets it.
  item->CheckMessage(text, &flag);
  if (flag == 0) {
    factory->DestroyInvitationItem(item);
    return 0;
  }
  item->SetSender(senderId);
  const int32_t result = PostInvitationEvent(item, senderId, Jvt::CStringW(), senderName, nullptr);
  // Destroyed only after the handler has returned, since PostInvitationEvent reads the item while
  // it builds the record.
  factory->DestroyInvitationItem(item);
  return result;
}
