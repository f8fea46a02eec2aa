// The file operations the file-content manager asks of the messenger (upload, cancel, delete,
// forward, unshare, rename) and the share requests of uploaded files and stickers that the send
// road starts. Each operation that changes something on the server needs a good XMPP
// connection; the share, unshare and rename requests go through the web-service module's file
// interface (create from the record, send, free).
#include <set>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OrvaWebServiceHelper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_web.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Uploads above 512 MiB are refused; exactly 512 MiB goes.
constexpr int64_t kMaxUploadFileSize = 0x20000000;
// This flag and the unshare flag below are separate bits of a web file's `webFlags`, OR-ed in once
// the matching request has been sent. With both pending the field holds 0xA, so neither request
// hides the other.
constexpr uint64_t kWebFileRenameRequested = 0x2;
constexpr uint64_t kWebFileUnshareRequested = 0x8;
// None of the types `ShareFileTypeOfBits` can return is 5, so a sticker share has to set this
// value itself.
constexpr int32_t kStickerFileType = 5;

// The module's file interface; null without an application object or module.
KV_webservice::IOrvaFileWebAPI* FileWebAPI() {
  // Looked up anew on each call and not kept, so callers must test the result for null before
  // building a request.
  KV_webservice::IKVWebServiceAPI* web = PTApp_GetKVWebService();
  return web != nullptr ? web->GetFileWebAPI() : nullptr;
}

// The server's file type of a web file's type bits, the first bit in this order winning; 0 when
// none is set.
int32_t ShareFileTypeOfBits(uint64_t bits) {
  // The order of the entries is the rule, not the size of the bits: 0x3 gives 2 because 0x2 is
  // tried before 0x1, and 0x14 gives 3 because 0x4 is tried before 0x10. Reordering the table
  // changes the type sent for files with several bits.
  static const struct {
    uint64_t bit;
    int32_t type;
  } kOrder[] = {{0x2, 2}, {0x1, 1}, {0x4, 3}, {0x10, 2}, {0x40, 7}, {0x80, 11}};
  for (const auto& entry : kOrder) {
    if ((bits & entry.bit) != 0) return entry.type;
  }
  return 0;
}

// A share record of the web file into the sessions from me; unshare, type and sticker 0.
KV_webservice::ShareFileParam_s ShareRecord(const Jvt::CStringW& account, const Jvt::CStringW& myJid,
                                            const std::vector<Jvt::CStringW>& sessionIds,
                                            const Jvt::CStringW& webFileId) {
  // Fields not set here keep the record's defaults, and callers then overwrite the ones that make
  // it a sticker share or an unshare.
  KV_webservice::ShareFileParam_s record;
  record.account = account;
  record.myJid = myJid;
  record.sessionIds = sessionIds;
  record.webFileId = webFileId;
  return record;
}

// Creates, sends and frees a request of the record: the send's result (0 when not sent), or -1
// when the module refused to create it.
int32_t SendShareRecord(KV_webservice::IOrvaFileWebAPI* files, const KV_webservice::ShareFileParam_s& record,
                        Jvt::CStringW& outRequestId) {
  KV_webservice::FileWebRequest* request = files->CreateShareFileRequest(record);
  // A refused creation leaves nothing to free. The -1 keeps this case apart from a request that
  // was created but not sent, which gives 0.
  if (request == nullptr) return -1;
  const int32_t sent = files->SendFileRequest(request, &outRequestId);
  // Freed whatever the send returned; after this only the request ID in `outRequestId` identifies
  // the request.
  files->FreeFileRequest(request);
  return sent;
}

}  // namespace

// Gives the account text that the share and unshare records carry, or an empty string when there
// is no util object.
Jvt::CStringW COrvaMessenger::FileRequestAccountText() {
  Jvt::CStringW text;
  if (m_pUtil != nullptr) m_pUtil->MM_GetAccountText(&text, 2);
  return text;
}

// The common gate of the operations that talk to the server. `operation` serves only the log line,
// so pass the caller's own name.
bool COrvaMessenger::IsConnectionGoodFor(const char* operation) {
  if (IsConnectionGood()) return true;
  JVT_LOG(1) << "[COrvaMessenger::" << operation << "] xmpp connection no good.";
  return false;
}

// Starts an upload and registers it under the request ID that `FS_UploadFile` hands back, the ID
// `FileOP_CancelUploadFile` later needs to find the transfer. True means the upload request was
// started, not that the file has arrived.
bool COrvaMessenger::FileOP_UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("FileOP_UploadFile")) return false;
  if (localPath.IsEmpty()) return false;
  // A path that names no file reads as size 0; the module's answer then tells the outcome.
  const int64_t size = GetFileSize64(std::wstring(localPath.view()).c_str());
  // Negative sizes must be turned away before the casts to `uint64_t` below, where -1 would become
  // an enormous positive size.
  if (size < 0) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_UploadFile] file size is invalid:" << size;
    return false;
  }
  // The limit itself passes: 536870912 bytes are accepted and 536870913 are refused.
  if (size > kMaxUploadFileSize) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_UploadFile] file size is too big:" << size;
    return false;
  }
  // Until it is put into a transfer, this object belongs to this function, so each return before
  // that point has to delete it.
  auto* file = new COrvaRawFile(Jvt::CStringW());
  file->SetLocalPath(localPath);
  const Jvt::CStringW name = FileNameOfPath(localPath);
  file->SetFileName(name);
  file->SetFileSize(static_cast<uint64_t>(size));
  // The type comes from the name's extension alone; the content of the file isn't looked at.
  const int32_t fileType =
      COrvaWebServiceHelper::MessageTypeToFileType(MessageTypeFromExtension(ExtensionOf(name)));
  SetFileTypeMask(file, fileType);

  SendMessageParam_s upload;
  upload.filePath = localPath;
  upload.uploadFileType = fileType;
  upload.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  // 0 means no request was started, so there is nothing to track and the file object is dropped.
  if (FS_UploadFile(upload, outRequestId) == 0) {
    delete file;
    return false;
  }
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  // The upload is already under way at this point, so the result stays true even though no
  // transfer can be registered. Nobody takes the file object, hence the delete.
  if (transfers == nullptr) {
    delete file;
    return true;
  }
  // The transfer record now carries the file object, and this function no longer deletes it. Its
  // `fileId` holds the file name here, not a web file ID.
  FileTransferParam_s transfer;
  transfer.file = file;
  transfer.fileId = name;
  transfer.size = size;
  transfers->AddTransfer(outRequestId, transfer, static_cast<uint64_t>(size));
  return true;
}

// Returns 1 for any non-empty request ID, even when no running transfer was found; 0 means only
// that the ID was empty. No connection is needed to cancel.
int32_t COrvaMessenger::FileOP_CancelUploadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId) {
  if (requestId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::FileOP_CancelUploadFile] reqID:" << requestId;
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  uint64_t done = 0;
  // A missing transfer is logged but doesn't stop the cancel: the request itself and the stored
  // web file are still dealt with below.
  if (transfers == nullptr || !transfers->CancelTransfer(requestId, done)) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_CancelUploadFile] Failed because of the file is not in transferring.";
  }
  CancelRequest(requestId, 1);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // `webFileId` may be empty, in which case no stored file is touched.
  IOrvaFile* file = data != nullptr && !webFileId.IsEmpty() ? data->GetWebFileByID(webFileId) : nullptr;
  if (file != nullptr) {
    // The state is reset before the update so that the record handed to `UpdateWebFile` already
    // carries it.
    file->SetState(0);
    if (!data->UpdateWebFile(file))
      JVT_LOG(1) << "[COrvaMessenger::FileOP_CancelFileTransfer] failed to update file to DB.";
  }
  return 1;
}

// Queues a request for a web file, but only when the messenger data knows it as a picture file.
// The result is 1 on every path, so it doesn't tell whether anything was queued.
int32_t COrvaMessenger::FileContentOperator_Slot05(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (helper == nullptr || !helper->IsReady() || webFileId.IsEmpty() || data == nullptr) return 1;
  IOrvaFile* web = data->GetWebFileByID(webFileId);
  if (web != nullptr && web->AsPictureFile() != nullptr) helper->QueueWebFileRequest(webFileId, outRequestId);
  return 1;
}

int32_t COrvaMessenger::FileOP_DeleteFile(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("FileOP_DeleteFile")) return 0;
  return FT_DeleteFileByID(webFileId, outRequestId);
}

// Forwards the file of an existing message: the session leads to the message and the message to
// its file, and a gap anywhere in that chain ends in false. The source IDs travel along so that
// `PrepareShareMsgInput` can take the type and cloud-file details from the original message.
bool COrvaMessenger::FileOP_ForwardFileMsg(const Jvt::CStringW& sourceSessionId, const Jvt::CStringW& sourceMessageId,
                                           const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) {
  if (!IsConnectionGoodFor("FileOP_ForwardFileMsg")) return false;
  if (sourceSessionId.IsEmpty() || sourceMessageId.IsEmpty() || targetSessionId.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_ForwardFileMsg] param NOT valid.";
    return false;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Each lookup runs only if the one before it succeeded, so a single null test on `message`
  // covers missing data, session and message.
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sourceSessionId) : nullptr;
  IOrvaMessage* message = session != nullptr ? session->GetMessageById(sourceMessageId) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_ForwardFileMsg] cannot find session.";
    return false;
  }
  IOrvaFile* file = message->PeekFile();
  if (file == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_ForwardFileMsg] cannot find file.";
    return false;
  }
  JVT_LOG(1) << "[COrvaMessenger::FileOP_ForwardFileMsg] session:" << sourceSessionId << " msgID:" << sourceMessageId;
  FileItemInfo_s share;
  // 2 marks a share that starts from a message; the overload below uses 1 for a share by web file
  // ID alone. `PrepareShareMsgInput` copies the value into the send input.
  share.sourceKind = 2;
  // A file without a web file ID gives an empty ID here, which `PrepareShareMsgInput` refuses, so
  // the forward ends in false.
  share.fileId = file->GetWebFileId();
  share.receiver = targetSessionId;
  share.sourceSessionId = sourceSessionId;
  share.sourceMessageId = sourceMessageId;
  return SendShareMsg(outMessageId, share);
}

// Forwards by web file ID with no source message. The source IDs stay empty, so the message type
// is worked out from the stored file records.
bool COrvaMessenger::FileOP_ForwardFileMsg(const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId,
                                           Jvt::CStringW& outMessageId) {
  if (!IsConnectionGoodFor("FileOP_ForwardFileMsg")) return false;
  if (webFileId.IsEmpty() || targetSessionId.IsEmpty()) return false;
  FileItemInfo_s share;
  share.sourceKind = 1;
  share.fileId = webFileId;
  share.receiver = targetSessionId;
  return SendShareMsg(outMessageId, share);
}

// Asks the server to share a sticker's web file with one session. The result is the send's own,
// where 0 stands for every kind of failure, including bad input and a missing connection.
int32_t COrvaMessenger::DoShareSticker(const StickerItem_s& sticker, const Jvt::CStringW& targetSessionId,
                                       Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("DoShareSticker")) return 0;
  if (sticker.fileId.IsEmpty() || targetSessionId.IsEmpty()) return 0;
  KV_webservice::IOrvaFileWebAPI* files = FileWebAPI();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (files == nullptr || data == nullptr) return 0;
  KV_webservice::ShareFileParam_s record =
      ShareRecord(FileRequestAccountText(), data->GetMyJID(), {targetSessionId}, sticker.fileId);
  record.fileType = kStickerFileType;
  record.sticker = 1;
  const int32_t sent = SendShareRecord(files, record, outRequestId);
  // The helper's -1 is folded into 0, so callers need to test only for zero.
  return sent < 0 ? 0 : sent;
}

// Shares one uploaded file into several sessions with a single request, so one request ID covers
// all the targets. Returns the send's result, or 0 on any failure.
int32_t COrvaMessenger::DoShareFile(IOrvaFile* file, const std::vector<Jvt::CStringW>& targetSessionIds,
                                    Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("DoShareFile")) return 0;
  if (file == nullptr || file->GetWebFileId().IsEmpty() || targetSessionIds.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::DoShareFile] param NOT valid.";
    return 0;
  }
  KV_webservice::IOrvaFileWebAPI* files = FileWebAPI();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (files == nullptr || data == nullptr) return 0;
  KV_webservice::ShareFileParam_s record =
      ShareRecord(FileRequestAccountText(), data->GetMyJID(), targetSessionIds, file->GetWebFileId());
  IOrvaFile* web = data->GetWebFileByID(record.webFileId);
  // The stored web file has priority: with bits 0x40 the type sent is 7, whatever `file` says.
  // `file`'s own type is used only when no stored web file exists; a stored one with none of the
  // listed bits sends 0.
  record.fileType = web != nullptr ? ShareFileTypeOfBits(web->webFileKind) : file->GetFileType();
  const int32_t sent = SendShareRecord(files, record, outRequestId);
  if (sent < 0) {
    JVT_LOG(1) << "[COrvaMessenger::DoShareFile] create web req failed.";
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::DoShareFile] file:" << record.webFileId << ", request ID:" << outRequestId
             << ",send result:" << sent;
  return sent;
}

// Withdraws a file from the given sessions with a share record whose `unshare` is 1. After a
// successful send it notes the pending action and flags the stored file. The result follows the
// send alone: a failed database update is only logged.
bool COrvaMessenger::FileOP_UnshareFile(const Jvt::CStringW& webFileId, const std::vector<Jvt::CStringW>& sessionIds,
                                        Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("FileOP_UnshareFile")) return false;
  if (webFileId.IsEmpty() || sessionIds.empty()) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_UnshareFile] param NOT valid.";
    return false;
  }
  KV_webservice::IOrvaFileWebAPI* files = FileWebAPI();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (files == nullptr || data == nullptr) return false;
  KV_webservice::ShareFileParam_s record =
      ShareRecord(FileRequestAccountText(), data->GetMyJID(), sessionIds, webFileId);
  record.unshare = 1;
  KV_webservice::FileWebRequest* request = files->CreateShareFileRequest(record);
  if (request == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::FileOP_UnshareFile] create web req failed.";
    return false;
  }
  const int32_t sent = files->SendFileRequest(request, &outRequestId);
  if (sent != 0) {
    // The pending entry is keyed by request ID, so without an ID there is no key to store it
    // under.
    if (!outRequestId.IsEmpty()) {
      UnshareFileParam_s pending;
      pending.fileId = webFileId;
      // The set drops repeated sessions: A, B, A is remembered as A, B, while the request itself
      // carries the list as the caller gave it.
      pending.texts = std::set<Jvt::CStringW>(sessionIds.begin(), sessionIds.end());
      pending.value1 = 1;
      m_fileActions[outRequestId] = pending;
    }
    if (IOrvaFile* web = data->GetWebFileByID(webFileId)) {
      // OR-ed in so that other flags survive: 0x2 becomes 0xA.
      web->webFlags |= kWebFileUnshareRequested;
      if (!data->UpdateWebFile(web))
        JVT_LOG(1) << "[COrvaMessenger::FileOP_UnshareFile] failed to update web file: " << webFileId;
    }
  }
  // Reached after both a successful and a failed send, so the created request is released either
  // way.
  files->FreeFileRequest(request);
  JVT_LOG(1) << "[COrvaMessenger::FileOP_UnshareFile] file:" << webFileId << ", request ID:" << outRequestId
             << ",send result:" << sent;
  return sent != 0;
}

// Sends the new name to the server and flags the stored file as having a rename requested. The
// stored name isn't changed here. `outValue` is left untouched, and the request ID stays inside
// this function.
bool COrvaMessenger::FileOP_RenameFileByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& newName,
                                                  int32_t& outValue) {
  (void)outValue;
  if (!IsConnectionGoodFor("FileOP_RenameFileByWebFileID")) return false;
  if (webFileId.IsEmpty() || newName.IsEmpty()) return false;
  KV_webservice::IOrvaFileWebAPI* files = FileWebAPI();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (files == nullptr || data == nullptr) return false;
  KV_webservice::RenameFileParam_s record;
  record.myJid = data->GetMyJID();
  record.webFileId = webFileId;
  record.newName = newName;
  KV_webservice::FileWebRequest* request = files->CreateRenameFileRequest(record);
  if (request == nullptr) return false;
  Jvt::CStringW requestId;
  const int32_t sent = files->SendFileRequest(request, &requestId);
  files->FreeFileRequest(request);
  // A rename that wasn't sent leaves the stored file unflagged.
  if (sent != 0) {
    if (IOrvaFile* web = data->GetWebFileByID(webFileId)) {
      web->webFlags |= kWebFileRenameRequested;
      if (!data->UpdateWebFile(web))
        JVT_LOG(1) << "[COrvaMessenger::FileOP_RenameFileByWebFileID] failed to update web file.";
    }
  }
  return sent != 0;
}

}  // namespace ns_orva_messager
