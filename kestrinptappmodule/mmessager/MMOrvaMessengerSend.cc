// The messenger's road for one outgoing chat message: the user interface's request becomes a
// message with its attachment, is encrypted when the conversation is, starts its upload or
// share, goes to the XMPP wrapper when it can, is stored and reported back. Every failure
// before the store frees what was made; the caller's extension stays the caller's.
//
// Bodies are the users' words: the log shows ids, types and lengths only.
#include <string>

#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The largest local file a message may carry (512 MiB; exactly that passes).
constexpr int64_t kMaxSendFileSize = 536870912;
// An end-to-end file this small or smaller is not uploaded.
constexpr uint64_t kSmallestUploadedE2EFile = 16;

// The name part of a local path.
// The types whose pending send is recorded at the hand-over.
bool RecordsSendInfo(int32_t type) {
  // MakeSendingFile builds files for types 1, 2, 3, 5, 6, 10, 13 and 15, and all of them are in
  // this list, so a new attachment type needs a decision here too. A type left out gets no
  // pending-send row in SendPreparedMessage.
  switch (type) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 10: case 12: case 13: case 15:
      return true;
    default:
      return false;
  }
}

// The caller's extension object as the message's own class (null for another class).
CMessageExtension* OwnExtension(IMessageExtension* extension) { return dynamic_cast<CMessageExtension*>(extension); }

}  // namespace

// The three stages share one PreparedSendMessage_s that holds whatever has been made so far. Until
// FinishSendMessage takes the pointers out of it, a stage that ends the send early relies on
// Release to free the message and its attachment.
int32_t COrvaMessenger::SendMessageInput(SendMessageResult_s& output, const SendFileParam_s& input) {
  PreparedSendMessage_s prepared;
  const int32_t prepare = ProcessSendMessage_Prepare(input, prepared);
  if (prepare != 0) {
    // A failed prepare can leave a file without a message (bad size) or both (failed encoding).
    // Release has to cope with either, and the failing step's code goes to the caller unchanged.
    prepared.Release();
    return prepare;
  }
  if (prepared.message != nullptr) {
    const int32_t handOver = SendPreparedMessage(prepared);
    // Only 13 ends the send here. Another nonzero result falls through to FinishSendMessage with
    // onWire still 0, so a plain text message is stored and queued through the auto-request
    // helper.
    if (handOver == 13) {
      // The hand-over wrote the pending-send row; nothing of the message survives.
      if (auto* data = member_as<COrvaMessengerData>(M::MessengerData))
        data->DeleteMessageSendInfo(prepared.message->GetMessageID());
      prepared.Release();
      return 13;
    }
  }
  return FinishSendMessage(output, input, prepared);
}

int32_t COrvaMessenger::ProcessSendMessage_Prepare(const SendMessageRequest_s& request, PreparedSendMessage_s& prepared) {
  if (request.sessionId.IsEmpty()) return 5;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (request.isMyNote == 0) {
    IOrvaBuddy* me = GetMyself();
    // The user's own JID as the session is refused with 5 unless the request is marked as a
    // my-note, which takes the separate addressing below.
    if (me != nullptr && me->GetJid() == request.sessionId) {
      JVT_LOG(3) << "[COrvaMessenger::ProcessSendMessage_Prepare] not sending a my note but sender is myself";
      return 5;
    }
  }
  prepared.sourceKind = request.share.sourceKind;
  const int32_t made = MakeSendingFile(request, prepared);
  if (made != 0) return made;

  Jvt::CStringW conversation = request.sessionId;
  Jvt::CStringW receiver = request.sessionId;
  // A my-note goes to the user's own JID and has no conversation. The emptied string makes
  // MakeOutgoingMessage fall back to the receiver as the key for the new message.
  if (request.isMyNote != 0) {
    if (data != nullptr) {
      if (data->GetMyNotesFlag() == 0) data->SetMyNotesFlag();
      receiver = data->GetMyJID();
    }
    conversation.Empty();
  }
  COrvaMessage* message = MakeOutgoingMessage(conversation, receiver, request.type, 1);
  if (message == nullptr) return 3;
  prepared.message = message;
  message->m_type = request.type;
  message->SetClientComposed(true);
  message->SetSendOption(request.flag20 != 0);
  message->SetIsMyNote(request.isMyNote != 0);

  IOrvaFile* file = prepared.attachment;
  if (file != nullptr) {
    // An encrypted file has upload type 6 whatever its message type is, which SetFileTypeMask
    // turns into bit 32.
    const int32_t uploadType =
        request.isE2E != 0 ? 6 : COrvaWebServiceHelper::MessageTypeToFileType(message->m_type);
    SetFileTypeMask(file, uploadType);
    switch (request.share.sourceKind) {
      case 0: {
        SendMessageParam_s upload;
        upload.filePath = request.localPath;
        upload.myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
        upload.sessionId = request.sessionId;
        upload.messageId = message->GetMessageID();
        upload.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
        upload.uploadFileType = uploadType;
        // Encoding comes before the upload because it supplies the file key, and the filled body
        // supplies the key info the upload also carries. A null context counts as error 1, so the
        // send stops instead of going on unencrypted.
        if (request.isE2E != 0) {
          upload.isEncrypted = 1;
          auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
          const Jvt::CStringW integration =
              file->AsIntegrationFile() != nullptr ? WriteIntegrationJson(file->GetIntegrationInfo()) : Jvt::CStringW();
          tqn_xmpp::MessageBodyData body;
          const int encoded = e2e != nullptr ? e2e->E2Ev2_EncodeFileMessage(request.sessionId, upload.fileKey,
                                                                            integration, body)
                                             : 1;
          if (encoded != 0) {
            JVT_LOG(3) << "[COrvaMessenger::ProcessSendMessage_Prepare] Error, fail to send e2e file message, error:"
                       << encoded;
            return encoded;
          }
          // The preview is sealed with the same file key and written into the body, so this must
          // run before InitE2EPart passes the body to the message. A preview that fails to encode
          // does not stop the file.
          if (E2Ev2_ShouldGenImagePreview(request)) {
            const ImagePreview_s preview{request.previewData, static_cast<uint32_t>(request.previewLength),
                                         request.previewFormat};
            EncodeImagePreview("[COrvaMessenger::ProcessSendMessage_Prepare]", preview, upload.fileKey, body);
          }
          message->InitE2EPart(body);
          upload.fileKeyInfo = fileKeyInfo(body);
        }
        // The cloud-file items go along as attachments only without encryption. An encrypted send
        // has already given the integration details to the encoder as JSON.
        if (request.extFileInfo.type != 0 && request.isE2E == 0) {
          message->m_body = request.body;
          MakeExtFileAttachments(request.extFileInfo, upload.attachments);
        }
        // The limit is inclusive and applies to encrypted files only: 16 bytes skip the upload, 17
        // bytes start one.
        if (request.isE2E != 0 && file->GetFileSize() <= kSmallestUploadedE2EFile) {
          JVT_LOG(1) << "[COrvaMessenger::ProcessSendMessage_Prepare] won't do upload for this file.";
        } else if (FS_UploadFile(upload, prepared.uploadRequestId) != 0) {
          // A nonzero return means the upload started. State 1 then keeps the message from the
          // XMPP wrapper, because SendPreparedMessage hands over a message with an attachment only
          // in state 4.
          file->SetState(1);
        } else {
          SetLastError(1);
          return 1;
        }
        break;
      }
      case 1:
      case 2: {
        // Kinds 1 and 2 are started alike and part in FinishSendMessage, where only kind 2 records
        // the source message. A return of 0 means that no share was started.
        if (DoShareFile(file, {request.share.targetSessionId}, prepared.shareRequestId) == 0) {
          SetLastError(1);
          return 1;
        }
        file->SetState(1);
        break;
      }
      case 3: {
        StickerItem_s sticker;
        sticker.fileId = request.share.webFileId;
        if (DoShareSticker(sticker, request.share.targetSessionId, prepared.shareRequestId) == 0) {
          SetLastError(1);
          return 1;
        }
        file->SetState(1);
        break;
      }
      default:
        break;
    }
  }

  // With neither file nor text there is nothing to send. The message already exists at this point,
  // so the caller's Release has to free it.
  if (file == nullptr && request.body.IsEmpty()) return 5;
  if (request.isE2E != 0 || request.isE2EInvitation != 0) message->m_e2eSendBody = request.e2ePlainText;
  message->m_featureBits = ContentMaskOf(message->m_type, request.isE2E != 0, file != nullptr);

  if (file != nullptr) {
    // Seconds become milliseconds: 1700000000 turns into 1700000000000. Widening to int64_t before
    // multiplying keeps the product from overflowing a 32-bit value.
    file->SetTimestamp(static_cast<int64_t>(message->m_messageTime.ToTimeT()) * 1000);
    message->SetFile(file);
    file->SetMessageId(message->GetMessageID());
    // An encrypted file takes the Encrypted variant for groups and single chats alike, as
    // PrepSNSInfo tells them apart by the message's group JID.
    if (request.isE2E != 0) {
      PrepSNSInfo(message, SNSVariant::Encrypted);
    } else {
      PrepSNSInfo(message, COrvaGroup::IsGroupJid(request.sessionId) ? SNSVariant::GroupFile : SNSVariant::OneToOneFile);
    }
    return 0;
  }

  message->m_body = request.body;
  // The message now holds an object that is only lent until the send succeeds, so a path that
  // destroys the message on failure must first let go of it. An extension of another class is
  // ignored.
  if (CMessageExtension* extension = OwnExtension(request.extension)) message->m_extension.reset(extension);
  if (COrvaGroup::IsGroupJid(request.sessionId)) PrepSNSInfo(message, SNSVariant::GroupText);
  message->m_textList = request.textList;
  message->m_embedded = request.embeddedMessages.entries;
  if (!request.embeddedMessages.entries.empty()) message->SetHasEmbeddedMessages(1);

  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
  if (request.isE2E != 0) {
    tqn_xmpp::MessageBodyData body;
    const int encoded = e2e != nullptr ? e2e->EncodeMessage(body, request.sessionId, request.body) : 1;
    // A failed encoding ends the send here, so the readable body is not sent in place of the
    // encrypted one.
    if (encoded != 0) {
      JVT_LOG(3) << "[COrvaMessenger::ProcessSendMessage_Prepare] Error, fail to send e2e message, error:" << encoded;
      return encoded;
    }
    message->InitE2EPart(body);
    // For an encrypted group text this is the second PrepSNSInfo call, after the GroupText one. It
    // must stay the later one so that the Encrypted texts are set last.
    PrepSNSInfo(message, SNSVariant::Encrypted);
    return 0;
  }
  if (request.isE2EInvitation != 0) {
    tqn_xmpp::MessageBodyData body;
    const int composed = e2e != nullptr ? e2e->ComposeInvitation(request.sessionId, body, Jvt::CStringW()) : 1;
    if (composed != 0) {
      JVT_LOG(3) << "[COrvaMessenger::ProcessSendMessage_Prepare] Error, fail to send e2e invitation, error:"
                 << composed;
      return composed;
    }
    message->InitE2EPart(body);
  }
  return 0;
}

// A type without a file returns 0 with a null attachment, which the later stages read as a message
// without one. After a size error the object is still built and put into prepared, so the caller's
// Release must free it.
int32_t COrvaMessenger::MakeSendingFile(const SendMessageRequest_s& request, PreparedSendMessage_s& prepared) {
  prepared.attachment = nullptr;
  const int32_t type = request.type;
  // Types 2 and 3 have files too but skip the size check. For a shared source the size stays 0
  // here and is taken from the request further down.
  const bool sized = type == 1 || type == 5 || type == 6 || type == 10 || type == 13 || type == 15;
  if (!sized && type != 2 && type != 3) return 0;

  int32_t result = 0;
  const bool local = request.share.sourceKind == 0;
  int64_t size = 0;
  if (sized && local) {
    size = GetFileSize64(std::wstring(request.localPath.view()).c_str());
    // An empty or unreadable file gives 20 and one above the limit gives 21: 536870912 bytes pass,
    // 536870913 do not.
    if (size <= 0) {
      JVT_LOG(3) << "[COrvaMessenger::MakeSendingFile] file size is invalid:" << size;
      SetLastError(20);
      result = 20;
    } else if (size > kMaxSendFileSize) {
      JVT_LOG(3) << "[COrvaMessenger::MakeSendingFile] file size is too big:" << size;
      SetLastError(21);
      result = 21;
    }
  }
  const Jvt::CStringW name = FileNameOfPath(request.localPath);
  const Jvt::CStringW& session = request.sessionId;
  IOrvaFile* file = nullptr;
  switch (type) {
    case 1:
    case 5:
    case 6: {
      // Message type 1 gives picture kind 1, type 5 gives 4 and type 6 gives 5. The final branch
      // relies on the case labels admitting only these three.
      auto* picture = new COrvaPictureFile(session, type == 1 ? 1 : type == 5 ? 4 : 5);
      picture->SetLocalPath(request.localPath);
      picture->SetPicturePreviewPath(Jvt::CStringW());
      picture->SetFileName(name);
      picture->SetFileSize(static_cast<uint64_t>(size > 0 ? size : 0));
      if (request.isPictureFlag != 0) picture->pictureTag = 1;
      file = picture;
      break;
    }
    case 10:
    case 13: {
      file = type == 10 ? static_cast<IOrvaFile*>(new COrvaRawFile(session)) : new COrvaCodeSnippetFile(session);
      file->SetLocalPath(request.localPath);
      file->SetFileSize(static_cast<uint64_t>(size > 0 ? size : 0));
      file->SetFileName(name);
      break;
    }
    case 15: {
      auto* cloud = new COrvaIntegrationFile(session);
      cloud->SetLocalPath(request.localPath);
      cloud->SetFileSize(static_cast<uint64_t>(size > 0 ? size : 0));
      cloud->SetFileName(name);
      cloud->info = request.extFileInfo;
      file = cloud;
      break;
    }
    case 2: {
      auto* audio = new COrvaAudioFile(session);
      audio->SetLocalPath(request.localPath);
      audio->SetMediaLength(request.duration);
      // Audio is outside the sized set, so its size is read here, and one that cannot be read is
      // stored as 0 without an error.
      const int64_t audioSize = GetFileSize64(std::wstring(request.localPath.view()).c_str());
      audio->SetFileSize(static_cast<uint64_t>(audioSize > 0 ? audioSize : 0));
      file = audio;
      break;
    }
    default: {
      auto* video = new COrvaVideoFile(session);
      video->SetLocalPath(request.localPath);
      video->SetMediaLength(request.duration);
      file = video;
      break;
    }
  }
  file->isSentByMe = 1;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) file->SetOwnerJid(data->GetMyJID());
  // For a share, the request's name and size replace those set above. The size arrives as text:
  // "2048" sets 2048, while unparsable text or a value of 0 or less keeps the earlier size.
  if (IsSendingFileKind(request.share.sourceKind)) {
    file->SetMessageFileId(request.share.fileId2);
    file->SetWebFileId(request.share.webFileId);
    int64_t shareSize = 0;
    if (Jvt::StringToInt64(request.share.fileSize.view(), &shareSize) && shareSize > 0)
      file->SetFileSize(static_cast<uint64_t>(shareSize));
    file->SetFileName(request.share.fileName);
  } else if (local) {
    // A complete local file (state 13 with its downloaded flag): nothing to fetch for it.
    file->SetDownloaded(true);
    file->SetTransferredSize(file->GetFileSize());
  }
  prepared.attachment = file;
  return result;
}

// Failure is only logged and leaves the body without preview and extension, so callers have no
// result to check. The body must already come from the file encoder, because its key info is an
// input here.
void COrvaMessenger::EncodeImagePreview(const char* where, const ImagePreview_s& preview, const Jvt::CStringA& fileKey,
                                        tqn_xmpp::MessageBodyData& body) {
  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
  // The length is passed explicitly because image data may contain zero bytes, at which a plain C
  // string would end. Null data gives an empty string.
  const Jvt::CStringA bytes(reinterpret_cast<const char*>(preview.data),
                           preview.data != nullptr ? static_cast<int>(preview.size) : 0);
  Jvt::CStringA sealed;
  const int encoded = CMSGE2EContext::E2Ev2_EncodeImagePreview(e2e != nullptr ? e2e->crypto : nullptr,
                                                               fileKeyInfo(body), sealed, bytes, fileKey);
  if (encoded != 0) {
    JVT_LOG(1) << where << " Error, fail to encode image preview, error:" << encoded;
    return;
  }
  encryptedPreview(body) = sealed;
  // The receiver names the decoded preview after this extension.
  previewExtension(body) = ExtensionFromPictureKind(preview.format);
}

// Returns null when the messenger data is absent or makes no message. The prepare stage turns that
// into 3, and StoreEmbeddedEntries skips the entry.
COrvaMessage* COrvaMessenger::MakeOutgoingMessage(const Jvt::CStringW& conversation, const Jvt::CStringW& receiver,
                                                  int32_t type, int32_t readFlag) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return nullptr;
  int32_t created = 0;
  int32_t isGroup = 0;
  COrvaMessage* message = data->MakeMessage(created, conversation.IsEmpty() ? receiver : conversation, isGroup);
  if (message == nullptr) return nullptr;
  // The group JID is set only when MakeMessage reported a group. PrepSNSInfo reads it later to
  // choose between group and single-chat texts, so it must be filled before that call.
  message->m_groupJid = isGroup != 0 ? conversation : Jvt::CStringW();
  message->m_receiverJid = receiver;
  message->m_senderJid = data->GetMyJID();
  IOrvaBuddy* me = GetMyself();
  message->m_senderName = me != nullptr ? me->GetDisplayName() : Jvt::CStringW();
  message->m_messageTime = Jvt::Time::MM_Now();
  message->m_isReaded = readFlag != 0 ? 1 : 0;
  // The fragment starts with a space, so sender "Ann" and type 10 give "Ann has sent you a file".
  // A type without a fragment gives the name alone.
  message->m_notifyText = !message->m_senderName.IsEmpty() ? message->m_senderName + GetSentFileNotifyText(type)
                                                           : Jvt::CStringW(L"You received an image.");
  return message;
}

int32_t COrvaMessenger::SendPreparedMessage(PreparedSendMessage_s& prepared) {
  COrvaMessage* message = prepared.message;
  if (message == nullptr) return 0;
  int32_t result = 0;
  IOrvaFile* file = prepared.attachment;
  // Without a connected wrapper the result and onWire both stay 0, which means not handed over yet
  // and is no error.
  if (file == nullptr || file->GetState() == 4) {
    auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
    if (wrapper != nullptr && wrapper->IsXmppConnected()) {
      result = wrapper->SendIM(message, member_as<COrvaMessengerData>(M::MessengerData));
      if (result == 0) prepared.onWire = 1;
    }
  }
  // The state and the pending-send row are written whatever the hand-over returned. That is why
  // SendMessageInput deletes the row again on 13.
  message->SetMessageState(1);
  if (RecordsSendInfo(message->m_type)) {
    if (auto* data = member_as<COrvaMessengerData>(M::MessengerData))
      data->AddMessageSendInfo(message->GetMessageID(), message->GetSessionID(), 1,
                               message->GetMessageTime().ToInternalValue());
  }
  return result;
}

void COrvaMessenger::NotifySentMessageStored(COrvaMessage* message, int32_t sessionListChanged) {
  if (m_pUI == nullptr) return;
  const Jvt::CStringW session = message->GetSessionID();
  // A changed session list is marked for sorting in place of the at-events notice. The state
  // notice follows in both cases.
  if (sessionListChanged != 0) {
    MarkSessionsForSort();
  } else {
    m_pUI->NotifyAtEventsChanged(session);
  }
  m_pUI->Indicate_MessageStateChanged(session, message->GetMessageID(), 0);
}

void COrvaMessenger::StoreEmbeddedEntries(const Jvt::CStringW& session, int32_t type,
                                          const std::vector<EmbeddedMessage_s>& entries) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  for (const EmbeddedMessage_s& entry : entries) {
    COrvaMessage* one = MakeOutgoingMessage(session, session, type, 1);
    if (one == nullptr) continue;
    one->m_type = type;
    one->m_body = entry.body;
    // MakeOutgoingMessage has filled in the current user and the present time, so the entry's own
    // sender and time must be written after it.
    one->m_senderJid = entry.senderJid;
    one->m_senderName = entry.senderName;
    one->m_messageTime = Jvt::Time::FromTimeT(static_cast<time_t>(LocalTimeNormalize(entry.time)));
    one->SetMessageState(2);
    if (data != nullptr) data->DeleteMessageSendInfo(one->GetMessageID());
    Jvt::CStringW ignored;
    // Passing onWire as 1 keeps StoreSentMessage from queueing the entry for sending. An entry
    // that cannot be stored is freed there and the loop goes on.
    StoreSentMessage(one, 1, ignored);
  }
}

// Takes over the message: after false it has been freed and must not be used again. The output id
// is written only on success.
bool COrvaMessenger::StoreSentMessage(COrvaMessage* message, int32_t onWire, Jvt::CStringW& outMessageId) {
  int32_t changed = 0;
  if (!InsertMessageAndNotify(message, changed, 1)) {
    // An extension the message took from the request stays the caller's.
    (void)message->m_extension.release();
    COrvaMMXmppWrapper::FreeUnplacedMessage(message);
    return false;
  }
  outMessageId = message->GetMessageID();
  if (onWire == 0) {
    if (auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) helper->QueueMessageRequest(message, 1);
  }
  NotifySentMessageStored(message, changed);
  return true;
}

int32_t COrvaMessenger::FinishSendMessage(SendMessageResult_s& output, const SendMessageRequest_s& request,
                                          PreparedSendMessage_s& prepared) {
  COrvaMessage* message = prepared.message;
  if (message == nullptr) return 3;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Session and id are copies, so they remain usable for the output after the message has been
  // freed.
  const Jvt::CStringW session = message->GetSessionID();
  const Jvt::CStringW id = message->GetMessageID();
  // A message that is sent but never kept (an invitation, a carrier of embedded entries, a
  // message of a type without attachment): freed with its pending-send row.
  auto dropSent = [&]() {
    if (data != nullptr) data->DeleteMessageSendInfo(id);
    prepared.Release();
  };
  if (request.isE2EInvitation != 0) {
    dropSent();
    return 0;
  }
  IOrvaFile* file = prepared.attachment;
  if (file == nullptr) {
    if (message->m_type != MessageType_Text) {
      dropSent();
      return 1;
    }
    if (request.embeddedMessages.entries.empty()) {
      // The data model owns the message from here, also when the store fails (it is freed).
      prepared.message = nullptr;
      Jvt::CStringW stored;
      if (!StoreSentMessage(message, prepared.onWire, stored)) return 1;
      output.s[0] = session;
      output.s[1] = stored;
      output.s[2] = stored;
      return 0;
    }
    StoreEmbeddedEntries(session, MessageType_Text, request.embeddedMessages.entries);
    // The caller gets the carrier's id, not those of the stored entries, although the carrier
    // itself is dropped next.
    output.s[0] = session;
    output.s[1] = id;
    output.s[2] = id;
    dropSent();
    return 0;
  }

  int32_t changed = 0;
  if (!InsertMessageAndNotify(message, changed, 1)) {
    // Release frees the attachment and the message, and hands the extension back.
    prepared.Release();
    return 1;
  }
  // The insert succeeded, so the message and file are no longer this struct's to free. Clearing
  // both pointers keeps a Release from freeing them, and the local pointers serve the rest.
  prepared.message = nullptr;
  prepared.attachment = nullptr;
  file->SetMessageId(id);
  if (data != nullptr) data->SaveFile(file);
  auto* tracker = member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  switch (prepared.sourceKind) {
    case 0:
      output.s[3] = prepared.uploadRequestId;
      if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) {
        // The size is read from disk again for the transfer record, and an unreadable file counts
        // as 0.
        const int64_t size = GetFileSize64(std::wstring(request.localPath.view()).c_str());
        transfers->AddMessageFileTransfer(prepared.uploadRequestId, SessionMessageKey_s{id, session},
                                          static_cast<uint64_t>(size > 0 ? size : 0), 0, request.isE2E);
      }
      break;
    case 1:
    case 2:
    case 3: {
      output.s[3] = prepared.shareRequestId;
      if (prepared.sourceKind == 3) {
        if (file->GetShareInfo() == nullptr && data != nullptr)
          file->SetShareInfo(data->GetFileShareInfo(file->GetWebFileId(), 1024));
        if (m_pStickerListener != nullptr) m_pStickerListener->OnStickerNoticeTexts(session, id);
      }
      FileShareRequestInfo_s info;
      info.requestId = prepared.shareRequestId;
      info.webFileId = request.share.webFileId;
      info.targetSessionId = request.share.targetSessionId;
      info.kind = prepared.sourceKind;
      info.message = SessionMessageKey_s{id, session};
      if (prepared.sourceKind == 2) info.sourceMessage = request.share.sourceMessage;
      // CompleteFileShareMessage later finds this record by message id and session and builds its
      // notice from it, so the fields must be filled before Track.
      if (tracker != nullptr) tracker->Track(prepared.shareRequestId, info);
      break;
    }
    default:
      break;
  }
  NotifySentMessageStored(message, changed);
  output.s[0] = session;
  output.s[1] = id;
  output.s[2] = id;
  return 0;
}

}  // namespace ns_orva_messager
