// The private sticker manager's operations that need the messenger: uploading a local picture
// as a new sticker, making a sticker of an uploaded file, discarding and downloading a sticker
// and cancelling an upload. The request ids of the operations whose results come back through
// the file service are registered with the sticker request tracker, which routes those results
// to the sticker manager instead of the user interface.
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_web.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Sticker pictures above this size are refused; exactly this size goes.
constexpr int64_t kMaxStickerFileSize = 20623360;
// The server's file type of a sticker picture, also the upload kind and the kind of the request
// that makes a private sticker of a stored file.
constexpr int32_t kStickerUploadKind = 5;

}  // namespace

void COrvaMessenger::TrackStickerRequest(int32_t started, const Jvt::CStringW& requestId) {
  auto* stickers = member_as<StickerReqTracker>(M::StickerReqTracker);
  if (started != 0 && !requestId.IsEmpty() && stickers != nullptr) stickers->Track(requestId);
}

int32_t COrvaMessenger::StickerDelegate_Slot01(Jvt::CStringW& outJid) { return GetMyJid(outJid); }

int32_t COrvaMessenger::UploadAndMakePrivateSticker(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("UploadAndMakePrivateSticker")) return 0;
  if (localPath.IsEmpty()) return 0;
  // A path that names no file reads as size 0 and is still uploaded: the module's answer then
  // tells the sticker manager the outcome.
  const int64_t size = GetFileSize64(std::wstring(localPath.view()).c_str());
  if (size < 0) {
    JVT_LOG(1) << "[COrvaMessenger::UploadAndMakePrivateSticker] file size is invalid:" << size;
    return 0;
  }
  if (size > kMaxStickerFileSize) {
    JVT_LOG(1) << "[COrvaMessenger::UploadAndMakePrivateSticker] file size is too big:" << size;
    return 0;
  }
  auto* file = new COrvaRawFile(Jvt::CStringW());
  file->SetLocalPath(localPath);
  file->SetFileName(FileNameOfPath(localPath));
  file->SetFileSize(static_cast<uint64_t>(size));
  SetFileTypeMask(file, kStickerUploadKind);

  SendMessageParam_s upload;
  upload.filePath = localPath;
  upload.pictureOrAudio = file->IsPictureOrAudio() ? 1 : 0;
  upload.uploadFileType = kStickerUploadKind;
  if (FS_UploadFile(upload, outRequestId) == 0) {
    delete file;
    return 0;
  }
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) {
    FileTransferParam_s transfer;
    transfer.file = file;
    transfer.fileId = file->GetFileName();
    transfer.size = size;
    transfers->AddTransfer(outRequestId, transfer, static_cast<uint64_t>(size));
  } else {
    delete file;
  }
  TrackStickerRequest(1, outRequestId);
  return 1;
}

int32_t COrvaMessenger::MakePrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("MakePrivateSticker")) return 0;
  if (fileId.IsEmpty()) return 0;
  if (!PTApp_HasInstance()) {
    JVT_LOG(1) << "CKVPTApp::GetInstanc() return NULL.";
    return 0;
  }
  KV_webservice::IKVWebServiceAPI* web = PTApp_GetKVWebService();
  if (web == nullptr) {
    JVT_LOG(1) << "GetKVWebService failed.";
    return 0;
  }
  KV_webservice::IOrvaFileWebAPI* files = web->GetFileWebAPI();
  if (files == nullptr) return 0;
  KV_webservice::FileStorageParam_s record;
  record.fileId = fileId;
  record.kind = kStickerUploadKind;
  KV_webservice::FileWebRequest* request = files->CreateFileStorageRequest(record);
  if (request == nullptr) return 0;
  const int32_t sent = files->SendFileRequest(request, &outRequestId);
  files->FreeFileRequest(request);
  return sent;
}

int32_t COrvaMessenger::DiscardPrivateSticker(const StickerItem_s& sticker, Jvt::CStringW& outRequestId) {
  if (!IsConnectionGoodFor("DiscardPrivateSticker")) return 0;
  // A delete without a file id names nothing on the server.
  if (sticker.fileId.IsEmpty()) return 0;
  outRequestId.Empty();
  const int32_t result = FT_DeleteFileByID(sticker.fileId, outRequestId);
  TrackStickerRequest(result, outRequestId);
  return result;
}

int32_t COrvaMessenger::DownloadStickerFile(const StickerItem_s& sticker, const Jvt::CStringW& savePath,
                                            int32_t preview, Jvt::CStringW& outRequestId) {
  if (sticker.kind != 1 && sticker.fileId.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::PrepareStickerMessageInput] sticker value invalid.";
    return 0;
  }
  // The preview download answers 1 also when it started nothing, and a file downloaded before
  // answers 1 without a request: only a request id written here names a started download.
  outRequestId.Empty();
  const int32_t result = preview != 0 ? FileContentOperator_Slot05(sticker.fileId, outRequestId)
                                      : FT_DownloadByWebFileID(sticker.fileId, savePath, outRequestId);
  TrackStickerRequest(result, outRequestId);
  return result;
}

int32_t COrvaMessenger::CancelStickerUpload(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::CancelStickerUpload] reqID:" << requestId;
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  uint64_t done = 0;
  if (transfers == nullptr || !transfers->CancelTransfer(requestId, done))
    JVT_LOG(1) << "[COrvaMessenger::CancelStickerUpload] Failed because of the file is not in transferring.";
  // The web request goes in every case: the module may still be sending the file.
  CancelRequest(requestId, 1);
  return 1;
}

}  // namespace ns_orva_messager
