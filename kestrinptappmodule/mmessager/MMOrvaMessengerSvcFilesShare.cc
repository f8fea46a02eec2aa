// Share and sticker message inputs: a file the messenger already knows (a forwarded file message,
// a file sent again by its web file id) and a sticker become the send input of `SendMessage`,
// filled from the stored web-file and message-file records and from the forwarded message; the
// sticker delegate's share goes through here too.
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// A message of this type needs integration info next to the file; `PrepareShareMsgInput` returns
// false when it finds none.
constexpr int32_t kMessageTypeCloudFile = 15;
// Goes into the same `sourceKind` field as the 1 and 2 that the two `FileOP_ForwardFileMsg`
// overloads set.
constexpr int32_t kShareSourceSticker = 3;

// The stored size as the send input carries it: the low 32 bits, in decimal.
Jvt::CStringW SizeText32(int64_t size) { return SizeToText(static_cast<uint32_t>(size)); }

// The message type a web file's type bits give, first match winning; 0 when none matches.
int32_t MessageTypeOfWebFile(const orva_data::WebFileInfo_s& web) {
  // These two bits don't settle the message type alone, so the extension decides. They are tested
  // first: a kind of 0x3 goes by its extension and doesn't give 10.
  if ((web.kind & (0x2 | 0x10)) != 0) return MessageTypeFromExtension(web.extension);
  // Tested before 0x40, so a kind of 0x41 gives 10 and not 13.
  if ((web.kind & 0x1) != 0) return 10;
  if ((web.kind & 0x40) != 0) return 13;
  if (IsIntegrationKind(web.kind)) return kMessageTypeCloudFile;
  return 0;
}

// The upload path of a file sent again as a sticker: the download info's kept copy while it
// exists with content, else its local path; unchanged without a download info.
void TakeDownloadedCopy(COrvaMessengerData* data, const Jvt::CStringW& webFileId, SendFileParam_s& input) {
  COrvaFileDownloadInfo* info = data->GetFileDownloadInfo(webFileId);
  if (info == nullptr) return;
  input.localPath = info->IsPreviewDownloaded() ? info->GetPreviewPath() : info->GetLocalPath();
}

// The web-file records of the id: false (logged under `where`) when the query failed; the
// first record is used when there are several.
bool QueryWebFileRecords(COrvaMessengerData* data, const char* where, const Jvt::CStringW& fileId,
                         std::vector<orva_data::WebFileInfo_s>& out) {
  // Finding no record is not a failure: the result is true with `out` empty, so callers must test
  // for that before using `front()`.
  if (!data->GetWebFileRecordsByID(out, fileId)) {
    JVT_LOG(1) << where << " query web file by ID: " << fileId << " failed.";
    return false;
  }
  if (out.size() > 1) JVT_LOG(1) << where << " more than one files with the same file ID existed in DB.";
  return true;
}

}  // namespace

// Fills the send input from up to three sources: the source message, the web-file records and the
// message-file records. A web-file record is preferred over a message-file record, and the type of
// a source message, when found, overrides both. False can leave `input` partly filled, so it must
// not be sent then.
bool COrvaMessenger::PrepareShareMsgInput(SendFileParam_s& input, const FileItemInfo_s& share) {
  static const char kWhere[] = "[COrvaMessenger::PrepareShareMsgInput]";
  if (share.fileId.IsEmpty() || share.receiver.IsEmpty()) {
    JVT_LOG(1) << kWhere << " invalid input.";
    return false;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  const Jvt::CStringW myJid = data->GetMyJID();
  // Only marks the input as a note; the receiver's ID is still used as the session below.
  if (share.receiver == myJid) {
    JVT_LOG(1) << kWhere << " share to myself, regard it as my note.";
    input.isMyNote = 1;
  }
  input.share.sourceMessage.messageId = share.sourceMessageId;
  input.share.sourceMessage.sessionId = share.sourceSessionId;

  bool integrationFound = false;
  // Null is allowed here: a share by web file ID has no source message and relies on the records
  // alone.
  IOrvaMessage* source = data->FindSessionMessage(share.sourceSessionId, share.sourceMessageId);
  if (source != nullptr) {
    input.share.fallbackFileType = COrvaWebServiceHelper::MessageTypeToFileType(source->GetMessageType());
    if (source->GetMessageType() == kMessageTypeCloudFile) {
      if (IOrvaFile* file = source->PeekFile()) {
        // An info of type 0 counts as none, which leaves the web-file record's JSON as the second
        // place to look.
        input.extFileInfo = file->GetIntegrationInfo();
        integrationFound = input.extFileInfo.type != 0;
      }
    }
    if (source->HasSendOption()) input.flag20 = 1;
  }

  std::vector<orva_data::WebFileInfo_s> webFiles;
  if (!QueryWebFileRecords(data, kWhere, share.fileId, webFiles)) return false;
  std::vector<orva_data::FileDBRecord_s> messageFiles;
  // Queried even when a web file was found, because that case takes its `fileId2` from here.
  if (!data->GetFileRecordsByFileID(messageFiles, share.fileId)) {
    JVT_LOG(1) << kWhere << " cannot find file: " << share.fileId;
    return false;
  }

  SendFileAttachment_s& part = input.share;
  // Both kinds of record share these fields. With neither present, the last branch below returns
  // false.
  if (!webFiles.empty() || !messageFiles.empty()) {
    part.sourceKind = share.sourceKind;
    part.ownerJid = myJid;
    part.targetSessionId = share.receiver;
    part.webFileId = share.fileId;
    input.sessionId = share.receiver;
  }
  if (!webFiles.empty()) {
    const orva_data::WebFileInfo_s& web = webFiles.front();
    part.fileName = web.fileName;
    part.fileSize = SizeText32(web.fileSize);
    if (!messageFiles.empty()) part.fileId2 = messageFiles.front().messageFileId;
    input.type = MessageTypeOfWebFile(web);
    // The stored JSON is read only if the source message gave no info, so the message's own
    // details are never overwritten.
    if (input.type == kMessageTypeCloudFile && !integrationFound) {
      IntegrationFileInfo info;
      ReadIntegrationJson(web.integrationJson, info);
      if (info.type != 0) {
        input.extFileInfo = info;
        integrationFound = true;
      }
    }
    JVT_LOG(1) << kWhere << " Prepare Done Succeed, web File.";
  } else if (!messageFiles.empty()) {
    const orva_data::FileDBRecord_s& record = messageFiles.front();
    part.fileName = record.fileName;
    part.fileSize = SizeText32(record.fileSize);
    part.fileId2 = record.messageFileId;
    // With only a message-file record there is no JSON to read, so a cloud file passes the last
    // check only if the source message supplied its info.
    input.type = MessageTypeFromFileRecordType(record.type);
    JVT_LOG(1) << kWhere << " Prepare Done Succeed, message file.";
  } else {
    return false;
  }

  // Has to come after the branches above, which set the type from the records: if the record gives
  // 10 and the message is of type 13, 13 is sent.
  if (!share.sourceMessageId.IsEmpty() && source != nullptr) input.type = source->GetMessageType();
  return input.type != kMessageTypeCloudFile || integrationFound;
}

// Prepares and sends in one step; `SendMessage` reports success as 0. `outMessageId` is untouched
// when the preparation fails, but is set from the output even when the send fails.
bool COrvaMessenger::SendShareMsg(Jvt::CStringW& outMessageId, const FileItemInfo_s& share) {
  SendFileParam_s input;
  if (!PrepareShareMsgInput(input, share)) return false;
  SendMessageResult_s output;
  const int32_t sent = SendMessage(input, output);
  outMessageId = output.s[3];
  return sent == 0;
}

// Chooses the input by the sticker's kind and by whether a web-file record exists. Kind 0 refers
// to the stored web file and needs that record, kind 1 uploads a local picture and must not have
// one, and kind 2 sends a file again from its local copy with either a web-file or a message-file
// record. Any other kind gives false.
bool COrvaMessenger::PrepareStickerMessageInput(const StickerItem_s& sticker, SendFileParam_s& input,
                                                const Jvt::CStringW& receiver) {
  static const char kWhere[] = "[COrvaMessenger::PrepareStickerMessageInput]";
  // Only kind 1 may come without an ID, since it is sent from its local path.
  if (sticker.kind != 1 && sticker.fileId.IsEmpty()) {
    JVT_LOG(1) << kWhere << " sticker value invalid.";
    return false;
  }
  if (receiver.IsEmpty()) {
    JVT_LOG(1) << kWhere << " no receiver.";
    return false;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  // A local picture to upload may have no id yet: it has no record to look for.
  std::vector<orva_data::WebFileInfo_s> webFiles;
  // With an empty ID the query is skipped and `webFiles` stays empty, which leads a kind 1 sticker
  // into the second switch.
  if (!sticker.fileId.IsEmpty() && !QueryWebFileRecords(data, kWhere, sticker.fileId, webFiles)) return false;

  bool prepared = false;
  if (!webFiles.empty()) {
    const orva_data::WebFileInfo_s& web = webFiles.front();
    switch (sticker.kind) {
      // No local path is set: the message points to the stored file through the share part.
      case 0:
        input.flag20 = 1;
        input.share.sourceKind = kShareSourceSticker;
        input.share.fileSize = SizeText32(web.fileSize);
        input.share.fileName = web.fileName;
        input.share.ownerJid = data->GetMyJID();
        input.share.targetSessionId = receiver;
        input.share.webFileId = sticker.fileId;
        input.sessionId = receiver;
        input.type = MessageTypeFromExtension(web.extension);
        prepared = true;
        break;
      case 1:
        JVT_LOG(1) << kWhere << " impossible! uploading a file which is already in web file table.";
        break;
      case 2:
        // Here the file goes out by its local path, so the share part stays unfilled, unlike in
        // kind 0.
        input.type = MessageTypeFromExtension(web.extension);
        input.sessionId = receiver;
        input.isE2E = 0;
        TakeDownloadedCopy(data, web.webFileId, input);
        prepared = true;
        break;
      default:
        break;
    }
  } else {
    switch (sticker.kind) {
      case 0:
        JVT_LOG(1) << kWhere << " cannot find web file for sticker id: " << sticker.fileId;
        break;
      case 1:
        // With no record to consult, the type comes from the extension of the local path.
        input.type = MessageTypeFromExtension(ExtensionOf(sticker.localPath));
        input.sessionId = receiver;
        input.isE2E = 0;
        input.localPath = sticker.localPath;
        prepared = true;
        break;
      case 2: {
        std::vector<orva_data::FileDBRecord_s> messageFiles;
        // The break leaves the switch with `prepared` still false, so a failed query and an empty
        // answer both end as a failed preparation. It also keeps `front()` below off an empty
        // list.
        if (!data->GetFileRecordsByFileID(messageFiles, sticker.fileId) || messageFiles.empty()) break;
        input.type = MessageTypeFromFileRecordType(messageFiles.front().type);
        input.sessionId = receiver;
        input.isE2E = 0;
        TakeDownloadedCopy(data, sticker.fileId, input);
        prepared = true;
        break;
      }
      default:
        break;
    }
  }
  JVT_LOG(1) << kWhere << (prepared ? " Prepare Done succeed." : " Prepare Done failed.");
  return prepared;
}

// Sends a sticker message without testing the connection; `FileOP_ShareFile` does that before
// calling it. True means `SendMessage` returned 0.
bool COrvaMessenger::DoSendSticker(const Jvt::CStringW& receiver, const StickerItem_s& sticker,
                                   Jvt::CStringW& outMessageId) {
  if (receiver.IsEmpty()) return false;
  SendFileParam_s input;
  if (!PrepareStickerMessageInput(sticker, input, receiver)) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // `PrepareStickerMessageInput` doesn't compare the receiver with my own ID, so the note mark has
  // to be set here before sending.
  if (data != nullptr && receiver == data->GetMyJID()) {
    JVT_LOG(1) << "[COrvaMessenger::DoSendSticker] share to myself, regard it as my note.";
    input.isMyNote = 1;
  }
  SendMessageResult_s output;
  const int32_t sent = SendMessage(input, output);
  outMessageId = output.s[3];
  return sent == 0;
}

// Narrower than `DoSendSticker`: it insists on a file ID, so a kind 1 sticker without one is
// refused here although the preparation would accept it. Returns 1 when sent and 0 otherwise.
int32_t COrvaMessenger::FileOP_ShareFile(const StickerItem_s& sticker, const Jvt::CStringW& receiver,
                                         Jvt::CStringW& outMessageId) {
  if (!IsConnectionGoodFor("FileOP_ShareFile")) return 0;
  if (sticker.fileId.IsEmpty() || receiver.IsEmpty()) return 0;
  return DoSendSticker(receiver, sticker, outMessageId) ? 1 : 0;
}

}  // namespace ns_orva_messager
