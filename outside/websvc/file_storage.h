// The web-service module's file-storage interface: the transfers of message files (upload,
// download, cancel, attachment download, upload of a new version, public download link) and the
// two message-file operations the messenger hands it (deleting a web file, a local file it lets
// go of). Each request takes its record, the caller's out request id and an out error text, and
// answers non-zero when the module accepted it; progress goes to the record's receiver and the
// results to the registered file-service sink (file_service_sink.h), on the UI loop.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

class IQPAdvDownloadingProgress;
class IOrvaFileServiceSink;

// One attachment of an uploaded file: three texts, as the message carries them.
struct FileStorageAttachment {
  Jvt::CStringW first;
  Jvt::CStringW second;
  Jvt::CStringW third;
};

// An upload (a message's file, or a new version of an edited one).
struct FileUploadRecord {
  Jvt::CStringW filePath;
  Jvt::CStringW requesterJid;
  Jvt::CStringW sessionId;
  Jvt::CStringW messageId;
  int64_t resumeOffset = 0;
  int32_t pictureOrAudio = 0;
  int32_t uploadFileType = 1;
  std::vector<FileStorageAttachment> attachments;
  int32_t isEncrypted = 0;
  Jvt::CStringA fileKey;
  Jvt::CStringA fileKeyInfo;
  IQPAdvDownloadingProgress* progress = nullptr;  // none: no progress reports
  // A new version: the file it replaces, the transfer's key text, the extension and three words.
  Jvt::CStringW fileId;
  Jvt::CStringW keyText;
  Jvt::CStringW extension;
  int32_t versionWord0 = 0;
  int32_t versionWord1 = 0;
  int32_t versionWord2 = 0;
};

// A download. The four options are the module's own (option 2 set: a preview, which its result
// reports back as the preview flag); the policy flag asks the module to apply the account's
// transfer policy too; the two narrow texts are an encrypted file's key material.
struct FileDownloadRecord {
  Jvt::CStringW fileId;
  Jvt::CStringW targetPath;
  Jvt::CStringW requesterJid;
  IQPAdvDownloadingProgress* progress = nullptr;
  int32_t option1 = 0;
  int32_t option2 = 0;
  int32_t option3 = 0;
  int32_t option4 = 0;
  int32_t checkPolicy = 1;
  Jvt::CStringA fileKey;
  Jvt::CStringA fileKeyInfo;
  // Where a resumed download starts (0: from the beginning).
  int64_t resumeOffset = 0;
};

// A download through the attachment interface.
struct AttachmentDownloadRecord {
  Jvt::CStringW requesterJid;
  Jvt::CStringW reserved;  // stays empty
  Jvt::CStringW targetPath;
  Jvt::CStringW fileId;
  int32_t value1 = 1;
  int32_t value2 = 1;
  Jvt::CStringW extension;
};

// A public download link of a file shared into a session, valid until the expiry time.
struct PublicLinkRecord {
  Jvt::CStringW requesterJid;
  Jvt::CStringW sessionId;
  Jvt::CStringW fileId;
  int64_t expiryTime = 0;
};

class IOrvaFileStorage {
 public:
  virtual int ReservedStorage0() { return 0; }  // 0
  virtual int ReservedStorage1() { return 0; }  // 1
  virtual int32_t UploadFile(const FileUploadRecord& record, Jvt::CStringW& outRequestId,
                             Jvt::CStringW& outError) = 0;  // 2
  virtual int32_t DownloadFile(const FileDownloadRecord& record, Jvt::CStringW& outRequestId,
                               Jvt::CStringW& outError) = 0;  // 3
  // 4: asks the server to delete the web file of the key (owner JID, file id); non-zero, with
  // the request id, when the request went out.
  virtual int32_t DeleteWebFile(const Jvt::CStringW& ownerJid, const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId,
                                const Jvt::CStringW& text) = 0;
  // 5: cancels a running file request with a reason (1 the user cancelled, 2 paused, 3 signed
  // off): the module's result.
  virtual int32_t CancelFileRequest(const Jvt::CStringW& requestId, int32_t reason) = 0;
  virtual int ReservedStorage6() { return 0; }  // 6
  virtual int32_t DownloadAttachment(const AttachmentDownloadRecord& record, Jvt::CStringW& outRequestId,
                                     Jvt::CStringW& outError) = 0;  // 7
  virtual int32_t UploadNewVersion(const FileUploadRecord& record, Jvt::CStringW& outRequestId,
                                   Jvt::CStringW& outError) = 0;  // 8
  virtual int32_t GetPublicDownloadLink(const PublicLinkRecord& record, Jvt::CStringW& outRequestId,
                                        Jvt::CStringW& outError) = 0;  // 9
  virtual int ReservedStorage10() { return 0; }  // 10
  virtual int ReservedStorage11() { return 0; }  // 11
  // 12: the local file of a message that the messenger hands on (a cancelled transfer's file,
  // or the file a chat download writes while a meeting runs).
  virtual void HandOverLocalFile(const Jvt::CStringW& localPath) = 0;

 protected:
  ~IOrvaFileStorage() = default;
};

}  // namespace KV_webservice
