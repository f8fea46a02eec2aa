// The file requests of the messenger's file managers on their way to the web-service module's
// file storage: each record gets my JID (and, for message-file transfers, the transfer manager
// as its progress receiver), downloads pass the file-transfer policy, previews may go through
// the attachment interface, and an upload that cannot reach the module leaves the last error.
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_storage.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The last errors of an upload that cannot reach the module.
constexpr int32_t kErrorNoApplicationLink = 1;
constexpr int32_t kErrorNoFileStorage = 3;
constexpr int32_t kPolicyRestricted = 2;
constexpr int32_t kAttachmentInterfaceForPreviews = 1;

bool HasKeyMaterial(const DownloadFileParam_s& download) {
  return !download.fileKey.IsEmpty() || !download.fileKeyInfo.IsEmpty();
}

// The record's file id: the message file's storage id, else the web file's.
const Jvt::CStringW& FileIdOf(const DownloadFileParam_s& download) {
  return !download.messageFileId.IsEmpty() ? download.messageFileId : download.webFileId;
}

// The extension of the path's last component (a dot in a folder's name is not one).
Jvt::CStringW PathExtension(const Jvt::CStringW& path) {
  const std::wstring_view text = path.view();
  const size_t slash = text.rfind(L'/');
  return ExtensionOf(Jvt::CStringW(std::wstring(slash == std::wstring_view::npos ? text : text.substr(slash + 1))));
}

KV_webservice::FileUploadRecord UploadRecordOf(const SendMessageParam_s& upload, const Jvt::CStringW& myJid) {
  KV_webservice::FileUploadRecord record;
  record.filePath = upload.filePath;
  record.requesterJid = myJid;
  record.sessionId = upload.sessionId;
  record.messageId = upload.messageId;
  record.resumeOffset = upload.resumeOffset;
  record.pictureOrAudio = upload.pictureOrAudio;
  record.uploadFileType = upload.uploadFileType;
  for (const StringTriple_s& a : upload.attachments) record.attachments.push_back({a.s[0], a.s[1], a.s[2]});
  record.isEncrypted = upload.isEncrypted;
  record.fileKey = upload.fileKey;
  record.fileKeyInfo = upload.fileKeyInfo;
  record.fileId = upload.fileId;
  record.keyText = upload.keyText;
  record.extension = upload.extension;
  record.versionWord0 = upload.versionWord0;
  record.versionWord1 = upload.versionWord1;
  record.versionWord2 = upload.versionWord2;
  return record;
}

// The download record of the module with the messenger record's own values: options 1, 3 and 4
// are its raw-file, picture-or-audio and fifth flags; option 2 (a preview) is not set.
KV_webservice::FileDownloadRecord DownloadRecordOf(const DownloadFileParam_s& download, const Jvt::CStringW& myJid) {
  KV_webservice::FileDownloadRecord record;
  record.fileId = FileIdOf(download);
  record.targetPath = download.targetPath;
  record.requesterJid = myJid;
  record.option1 = download.rawFile;
  record.option3 = download.pictureOrAudio;
  record.option4 = download.flag5;
  record.checkPolicy = download.checkTransferPolicy;
  record.fileKey = download.fileKey;
  record.fileKeyInfo = download.fileKeyInfo;
  record.resumeOffset = download.resumeOffset;
  return record;
}

// A preview's record: no progress receiver, options (0, preview, 0, 1).
void MakePreviewRecord(KV_webservice::FileDownloadRecord& record, int32_t preview) {
  record.progress = nullptr;
  record.option1 = 0;
  record.option2 = preview;
  record.option3 = 0;
  record.option4 = 1;
}

}  // namespace

IMessengerFileWebService* COrvaMessenger::ReachFileStorage(bool keepLastError) {
  if (m_pUtil == nullptr) {
    if (keepLastError) SetLastError(kErrorNoApplicationLink);
    return nullptr;
  }
  IMessengerFileWebService* storage = m_pUtil->MM_GetFileWebService();
  if (storage == nullptr && keepLastError) SetLastError(kErrorNoFileStorage);
  return storage;
}

bool COrvaMessenger::IsFileTransferBlocked(const char* operation, const Jvt::CStringW& fileId) {
  if (GetFileTransferPolicy() != kPolicyRestricted || IsFileTransferDisabled() == 0) return false;
  JVT_LOG(3) << "[COrvaMessenger::" << operation << "] File transfer is disable, file id:" << fileId;
  return true;
}

int32_t COrvaMessenger::FS_UploadFile(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) {
  IMessengerFileWebService* storage = ReachFileStorage(true);
  if (storage == nullptr) return 0;
  KV_webservice::FileUploadRecord record = UploadRecordOf(upload, GetMyJid());
  record.progress = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  Jvt::CStringW error;
  return storage->UploadFile(record, outRequestId, error) != 0 ? 1 : 0;
}

int32_t COrvaMessenger::FS_UploadNewVersion(const SendMessageParam_s& upload, Jvt::CStringW& outRequestId) {
  IMessengerFileWebService* storage = ReachFileStorage(true);
  if (storage == nullptr) return 0;
  Jvt::CStringW error;
  return storage->UploadNewVersion(UploadRecordOf(upload, GetMyJid()), outRequestId, error) != 0 ? 1 : 0;
}

int32_t COrvaMessenger::FS_DownloadFile(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) {
  if (m_pUtil == nullptr) return 0;
  if (download.checkTransferPolicy != 0 && IsFileTransferBlocked("FS_DownloadFile", FileIdOf(download))) return 0;
  IMessengerFileWebService* storage = ReachFileStorage(false);
  if (storage == nullptr) return 0;
  KV_webservice::FileDownloadRecord record = DownloadRecordOf(download, GetMyJid());
  record.option2 = 0;
  record.progress = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  Jvt::CStringW error;
  return storage->DownloadFile(record, outRequestId, error) != 0 ? 1 : 0;
}

int32_t COrvaMessenger::FS_DownloadPicPreview(const DownloadFileParam_s& download, Jvt::CStringW& outRequestId) {
  if (m_pUtil == nullptr) return 0;
  if (download.checkTransferPolicy != 0 && IsFileTransferBlocked("FS_DownloadPicPreview", FileIdOf(download)))
    return 0;
  IMessengerFileWebService* storage = ReachFileStorage(false);
  if (storage == nullptr) return 0;
  const bool encrypted = HasKeyMaterial(download);
  KV_webservice::FileDownloadRecord record = DownloadRecordOf(download, GetMyJid());
  if (GetSignInOption0010() == kAttachmentInterfaceForPreviews) {
    // An encrypted preview needs its key material, which only the plain download carries.
    if (!encrypted) {
      JVT_LOG(1) << "[COrvaMessenger::FS_DownloadPicPreview] download preview by attachment interface";
      return FS_DownloadAttachment(FileIdOf(download), download.targetPath, outRequestId);
    }
    MakePreviewRecord(record, 0);
  } else {
    MakePreviewRecord(record, encrypted ? 0 : 1);
  }
  Jvt::CStringW error;
  return storage->DownloadFile(record, outRequestId, error) != 0 ? 1 : 0;
}

int32_t COrvaMessenger::FS_DownloadPreviewByID(const Jvt::CStringW& fileId, const Jvt::CStringW& targetPath,
                                               Jvt::CStringW& outRequestId) {
  // Previews by id are always checked: no record says otherwise.
  if (IsFileTransferBlocked("FS_DownloadPreviewByID", fileId)) return 0;
  if (GetSignInOption0010() == kAttachmentInterfaceForPreviews) {
    JVT_LOG(1) << "[COrvaMessenger::FS_DownloadPreviewByID] download preview by attachment interface";
    return FS_DownloadAttachment(fileId, targetPath, outRequestId);
  }
  IMessengerFileWebService* storage = ReachFileStorage(false);
  if (storage == nullptr) return 0;
  KV_webservice::FileDownloadRecord record;
  record.fileId = fileId;
  record.targetPath = targetPath;
  record.requesterJid = GetMyJid();
  MakePreviewRecord(record, 1);
  Jvt::CStringW error;
  return storage->DownloadFile(record, outRequestId, error) != 0 ? 1 : 0;
}

int32_t COrvaMessenger::FS_DownloadAttachment(const Jvt::CStringW& fileId, const Jvt::CStringW& targetPath,
                                              Jvt::CStringW& outRequestId) {
  IMessengerFileWebService* storage = ReachFileStorage(false);
  if (storage == nullptr) return 0;
  KV_webservice::AttachmentDownloadRecord record;
  record.requesterJid = GetMyJid();
  record.targetPath = targetPath;
  record.fileId = fileId;
  record.value1 = 1;
  record.value2 = 1;
  record.extension = PathExtension(targetPath);
  Jvt::CStringW error;
  const int32_t started = storage->DownloadAttachment(record, outRequestId, error) != 0 ? 1 : 0;
  JVT_LOG(1) << "[COrvaMessenger::FS_DownloadAttachment] download attachment, fileID: " << fileId
             << ", targetPath:" << targetPath << ", reqID" << outRequestId;
  return started;
}

int32_t COrvaMessenger::FS_GetPublicDownloadLink(const Jvt::CStringW& sessionId, const Jvt::CStringW& fileId,
                                                 int64_t expiry, Jvt::CStringW& outRequestId) {
  IMessengerFileWebService* storage = ReachFileStorage(false);
  if (storage == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::FS_GetPublicDownloadLink] request, sessionID:" << sessionId << ", fileID: " << fileId
             << ", expiredTime:" << expiry;
  KV_webservice::PublicLinkRecord record;
  record.requesterJid = GetMyJid();
  record.sessionId = sessionId;
  record.fileId = fileId;
  record.expiryTime = expiry;
  Jvt::CStringW error;
  return storage->GetPublicDownloadLink(record, outRequestId, error) != 0 ? 1 : 0;
}

void COrvaMessenger::FS_StoreDecodedPreview(const std::vector<uint8_t>& previewBytes, IOrvaMessage* message,
                                            const Jvt::CStringW& text) {
  // The extension the store names the file by is the one the message recorded.
  (void)text;
  SaveDecodedPreview(previewBytes, message, 0);
}

int32_t COrvaMessenger::CancelRequest(const Jvt::CStringW& requestId, int32_t reason) {
  IMessengerFileWebService* storage = ReachFileStorage(false);
  return storage != nullptr ? storage->CancelFileRequest(requestId, reason) : 0;
}

int32_t COrvaMessenger::IsFileTransferInProgress() {
  auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager);
  return transfers != nullptr && transfers->GetRunningTransferCount() != 0 ? 1 : 0;
}

}  // namespace ns_orva_messager
