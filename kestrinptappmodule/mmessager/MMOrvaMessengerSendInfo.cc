// What the send road attaches to an outgoing message besides its body: the notification texts
// and their placeholder values, the content mask and the attachment's file-type mask, the
// cloud-file items of an upload; the completion of file and sticker shares started on the road;
// the last-offline-message notices of received messages; and the messenger's last error.
#include <string>

#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSNSContext.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

Jvt::CStringW Decimal(int64_t value) { return Jvt::CStringW(std::to_wstring(value).c_str()); }

}  // namespace

// Only the latest error is kept. The send road sets it for some failures, such as 20 and 21 for
// file sizes, while a rejection with 5 leaves it unchanged.
void COrvaMessenger::SetLastError(int32_t error) {
  JVT_LOG(1) << "[COrvaMessenger::SetLastError] Error:" << error;
  m_lastError = error;
}

int32_t COrvaMessenger::GetLastError() { return m_lastError; }

void COrvaMessenger::ClearLastError() { m_lastError = 0; }

// An encrypted message without attachment gives exactly 1, so its type does not show in the mask.
// With an attachment the type's bit is kept and 2 is added: a type bit of 8 would give 10.
uint64_t COrvaMessenger::ContentMaskOf(int32_t type, bool encrypted, bool withAttachment) {
  if (!encrypted) return ContentBitOfMessageType(type);
  return withAttachment ? (ContentBitOfMessageType(type) | 2) : 1;
}

void COrvaMessenger::SetFileTypeMask(IOrvaFile* file, int32_t fileType) {
  if (file == nullptr) return;
  uint64_t bit = 0;
  // Types 1 to 7 take successive powers of two and 11 takes the next one, 128. Another type
  // returns with the mask unchanged.
  switch (fileType) {
    case 1: bit = 1; break;
    case 2: bit = 2; break;
    case 3: bit = 4; break;
    case 4: bit = 8; break;
    case 5: bit = 16; break;
    case 6: bit = 32; break;
    case 7: bit = 64; break;
    case 11: bit = 128; break;
    default: return;
  }
  // Bits are added and earlier ones stay: a file marked with type 4 and then type 6 gains 8 and
  // 32, together 40.
  file->webFileKind |= bit;
}

Jvt::CStringW COrvaMessenger::GetSentFileNotifyText(int32_t type) {
  switch (type) {
    case 1:
    case 5:
    case 6:
    case 12: return L" has sent you an image";
    case 2: return L" has sent you an audio";
    case 3: return L" has sent you a video";
    case 10: return L" has sent you a file";
    case 13: return L" has sent you a code snippet";
    default: return Jvt::CStringW();
  }
}

// Each item is a triple of value, "extfile" and key. Type 2 with file id "abc" and size 300 gives
// ("2", "extfile", "type"), ("abc", "extfile", "id") and ("300", "extfile", "s"). Empty fields and
// a zero size are left out, and type 0 adds nothing.
int32_t COrvaMessenger::MakeExtFileAttachments(const IntegrationFileInfo& info,
                                               std::vector<StringTriple_s>& attachments) {
  if (info.type == 0) return 0;
  auto add = [&](const Jvt::CStringW& value, const wchar_t* key) {
    StringTriple_s item;
    item.s[0] = value;
    item.s[1] = L"extfile";
    item.s[2] = key;
    attachments.push_back(item);
  };
  add(Decimal(info.type), L"type");
  if (!info.fileId.IsEmpty()) add(info.fileId, L"id");
  if (!info.previewUrl.IsEmpty()) add(info.previewUrl, L"pl");
  if (!info.downloadUrl.IsEmpty()) add(info.downloadUrl, L"dl");
  if (!info.thumbnailUrl.IsEmpty()) add(info.thumbnailUrl, L"tl");
  if (!info.fileName.IsEmpty()) add(info.fileName, L"n");
  if (info.fileSize != 0) add(Decimal(info.fileSize), L"s");
  return 1;
}

// Reads the message's type and group JID, so both must be set before the call. Without the context
// or the user's own buddy entry the message is left without these texts.
void COrvaMessenger::PrepSNSInfo(COrvaMessage* message, SNSVariant variant) {
  auto* sns = member_as<SNSContext>(M::SNSContext);
  if (message == nullptr || sns == nullptr) return;
  IOrvaBuddy* me = GetMyself();
  if (me == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::PrepSNSInfo] cannot get myself!!!";
    return;
  }
  Jvt::CStringW sender = me->GetDisplayName();
  // The sender falls back from display name to first and last name joined by a space, and to the
  // email address when both names are empty.
  if (sender.IsEmpty()) {
    const Jvt::CStringW& first = me->GetFirstName();
    const Jvt::CStringW& last = me->GetLastName();
    sender = !first.IsEmpty() || !last.IsEmpty() ? first + L" " + last : me->GetEmail();
  }
  const Jvt::CStringW& groupId = message->m_groupJid;
  IOrvaGroup* group = groupId.IsEmpty() ? nullptr : GetGroupByID(groupId);
  Jvt::CStringW groupName;
  if (group != nullptr) groupName = group->GetGroupName();
  std::vector<Jvt::CStringW> withGroup;
  // The list stays empty when the group cannot be found, so the group templates then get no
  // values.
  if (group != nullptr) withGroup = {sender, groupName};

  switch (variant) {
    case SNSVariant::OneToOneFile:
      SetMessageSNSInfo(message, sns->GetOneToOneTemplate(message->m_type), {sender}, -1);
      break;
    case SNSVariant::GroupFile:
      SetMessageSNSInfo(message, sns->GetGroupTemplate(message->m_type), withGroup, -1);
      break;
    case SNSVariant::GroupText:
      // The last argument is 2, the number of values, when the group is known, and -1 otherwise.
      SetMessageSNSInfo(message, SNSContext::GetGroupTextTemplate(), withGroup,
                        group != nullptr ? static_cast<int32_t>(withGroup.size()) : -1);
      break;
    case SNSVariant::Encrypted: {
      // The group template needs both a group JID and a group that was found. A JID without a
      // found group takes template 0 with no values.
      const bool inGroup = !groupId.IsEmpty() && group != nullptr;
      std::vector<Jvt::CStringW> values;
      if (inGroup) {
        values = withGroup;
      } else if (groupId.IsEmpty()) {
        values = {sender};
      }
      SetMessageSNSInfo(message, SNSContext::GetEncryptedTemplate(inGroup ? 1 : 0), values, -1);
      break;
    }
  }
}

bool COrvaMessenger::IsFileShareMessageTracked(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId) {
  auto* tracker = member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  FileShareRequestInfo_s info;
  return tracker != nullptr && !messageId.IsEmpty() &&
         tracker->FindByMessage(SessionMessageKey_s{messageId, sessionId}, info);
}

void COrvaMessenger::CompleteFileShareMessage(const Jvt::CStringW& messageId, IOrvaMessage* message, int32_t succeeded) {
  auto* own = dynamic_cast<COrvaMessage*>(message);
  auto* tracker = member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  if (messageId.IsEmpty() || own == nullptr || tracker == nullptr) return;
  const Jvt::CStringW session = own->GetSessionID();
  FileShareRequestInfo_s info;
  // An untracked message is ignored. Since the record is removed at the end, a repeated completion
  // of the same share stops here.
  if (!tracker->FindByMessage(SessionMessageKey_s{messageId, session}, info)) return;
  // On failure the message state and the pending-send row stay as they are, and only the notice
  // below carries the -1.
  if (succeeded != 0) {
    own->SetMessageState(2);
    if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
      data->UpdateMessage(own, 0);
      data->DeleteMessageSendInfo(messageId);
    }
  }
  const int32_t status = succeeded != 0 ? 0 : -1;
  // The kinds are the sourceKind values FinishSendMessage recorded: 1 and 2 report to the user
  // interface, 3 to the sticker listener. With no receiver the notice is dropped but the record is
  // still removed.
  switch (info.kind) {
    case 1:
      if (m_pUI != nullptr)
        m_pUI->UI_Slot096(info.requestId, info.webFileId, info.targetSessionId, session, messageId, status);
      break;
    case 2:
      if (m_pUI != nullptr)
        m_pUI->UI_Slot097(info.requestId, session, messageId, info.sourceMessage.messageId, status);
      break;
    case 3:
      if (m_pStickerListener != nullptr) {
        // A sent sticker's event: its result, and on success where it went.
        FileTransferEventInfo event;
        event.source = 1;
        event.kind = 5;
        event.requestId = info.requestId;
        event.sticker.code = status;
        if (succeeded != 0) {
          event.text1 = session;
          event.text2 = messageId;
        }
        m_pStickerListener->OnSendStickerResp(event);
      }
      break;
    default:
      break;
  }
  tracker->Remove(info.requestId);
}

void COrvaMessenger::HandleSessionOfflineMessageStatus(IOrvaMessage* message) {
  auto* own = dynamic_cast<COrvaMessage*>(message);
  if (own == nullptr || own->IsOfflineMessage() == 0 || m_pUI == nullptr) return;
  // The last message is the one whose index equals the sum: with a sum of 3, index 3 reports and
  // index 2 does not. The zero check keeps uncounted messages, where 0 equals 0, from reporting.
  if (own->m_sessionSum != 0 && own->m_currentIndex == own->m_sessionSum) {
    m_pUI->UI_Slot073(own->GetSessionID());
    JVT_LOG(1) << "COrvaMessenger::HandleSessionOfflineMessageStatus SessionId:" << own->GetSessionID()
               << " msgId:" << own->GetMessageID() << "  session last";
  }
  // This count is separate from the session's, so one message can close both and raise both
  // notices, the session's first.
  if (own->m_offlineSum != 0 && own->m_offlineIndex == own->m_offlineSum) {
    m_pUI->UI_Slot074();
    JVT_LOG(1) << "COrvaMessenger::HandleSessionOfflineMessageStatus msgId:" << own->GetMessageID() << "  login last";
  }
}

}  // namespace ns_orva_messager
