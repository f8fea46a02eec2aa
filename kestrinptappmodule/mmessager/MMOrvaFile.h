// A file that a chat message or the web file list carries: the interface the user interface
// reads (IOrvaFileInterface), the common base of the six file classes (IOrvaFile) and the
// transfer-state answer of a message's file. While a download info is bound and the object's
// origin is non-zero, its transfer getters and setters go to that info, so every object that
// shows one web file shows one state and one progress.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/MMOrvaFileData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

struct FileTransferProgressInfo;
class IOrvaMessage;
class COrvaPictureFile;
class COrvaAudioFile;
class COrvaVideoFile;
class COrvaRawFile;
class COrvaCodeSnippetFile;
class COrvaIntegrationFile;

class IOrvaFileInterface {
 public:
  virtual ~IOrvaFileInterface() = default;
  virtual int32_t GetFileType() const = 0;  // 1
  virtual bool IsPictureOrAudio() const = 0;  // 2
  virtual Jvt::CStringW GetLocalPath() const = 0;  // 3
  virtual void SetLocalPath(const Jvt::CStringW& path) = 0;  // 4
  virtual void SetMessageFileId(const Jvt::CStringW& id) = 0;  // 5
  virtual const Jvt::CStringW& GetMessageFileId() const = 0;  // 6
  virtual void SetFileName(const Jvt::CStringW& name) = 0;  // 7
  virtual const Jvt::CStringW& GetFileName() const = 0;  // 8
  virtual bool IsDownloading() const = 0;  // 9
  virtual void SetDownloaded(bool done) = 0;  // 10
  virtual bool IsDownloaded() const = 0;  // 11
  virtual const Jvt::CStringW& GetSessionId() const = 0;  // 12
  virtual void SetSessionId(const Jvt::CStringW& id) = 0;  // 13
  virtual void SetFileSize(uint64_t size) = 0;  // 14
  virtual uint64_t GetFileSize() const = 0;  // 15
  virtual void SetOwnerJid(const Jvt::CStringW& jid) = 0;  // 16
  virtual const Jvt::CStringW& GetOwnerJid() const = 0;  // 17
  virtual void SetState(int32_t state) = 0;  // 18
  virtual int32_t GetState() const = 0;  // 19
  virtual void SetTransferredSize(uint64_t size) = 0;  // 20
  virtual uint64_t GetTransferredSize() const = 0;  // 21
  virtual void SetTimestamp(int64_t ms) = 0;  // 22
  virtual int64_t GetTimestamp() const = 0;  // 23
  virtual void SetMessageId(const Jvt::CStringW& id) = 0;  // 24
  virtual const Jvt::CStringW& GetMessageId() const = 0;  // 25
  virtual void SetWebFileId(const Jvt::CStringW& id) = 0;  // 26
  virtual const Jvt::CStringW& GetWebFileId() const = 0;  // 27
  virtual void SetExtension(const Jvt::CStringW& extension) = 0;  // 28
  virtual const Jvt::CStringW& GetExtension() const = 0;  // 29
  virtual Jvt::CStringW GetPreviewPath() const = 0;  // 30
  virtual int32_t GetOrigin() const = 0;  // 31
  virtual void SetOrigin(int32_t origin) = 0;  // 32
  virtual IOrvaFileDownloadInfo* GetDownloadInfo() const = 0;  // 33
  // Binds without taking ownership (null unbinds).
  virtual void SetDownloadInfo(IOrvaFileDownloadInfo* info) = 0;  // 34
  virtual IOrvaFileShareInfo* GetShareInfo() const = 0;  // 35
  virtual void SetShareInfo(IOrvaFileShareInfo* info) = 0;  // 36
  virtual bool TestWebFlag4() const = 0;  // 37
  virtual bool TestWebFlag2() const = 0;  // 38
  virtual bool TestWebFlag8() const = 0;  // 39
  virtual IntegrationFileInfo GetIntegrationInfo() const = 0;  // 40
  virtual bool IsPictureTagged() const = 0;  // 41
};

// The common part of the six file classes. It also is the data model's view of a file
// (IOrvaDataFile), answered over the operations above and the row mappings.
class IOrvaFile : public IOrvaFileInterface, public IOrvaDataFile {
 public:
  ~IOrvaFile() override = default;
  IOrvaFile(const IOrvaFile&) = delete;
  IOrvaFile& operator=(const IOrvaFile&) = delete;

  int32_t GetFileType() const override { return fileType; }
  bool IsPictureOrAudio() const override;
  Jvt::CStringW GetLocalPath() const override;
  void SetLocalPath(const Jvt::CStringW& path) override;
  void SetMessageFileId(const Jvt::CStringW& id) override { messageFileId = id; }
  const Jvt::CStringW& GetMessageFileId() const override { return messageFileId; }
  void SetFileName(const Jvt::CStringW& name) override;
  const Jvt::CStringW& GetFileName() const override { return fileName; }
  bool IsDownloading() const override { return state == 10; }
  void SetDownloaded(bool done) override;
  bool IsDownloaded() const override;
  const Jvt::CStringW& GetSessionId() const override { return sessionId; }
  void SetSessionId(const Jvt::CStringW& id) override { sessionId = id; }
  void SetFileSize(uint64_t size) override { fileSize = size; }
  uint64_t GetFileSize() const override { return fileSize; }
  void SetOwnerJid(const Jvt::CStringW& jid) override { ownerJid = jid; }
  const Jvt::CStringW& GetOwnerJid() const override { return ownerJid; }
  void SetState(int32_t s) override;
  int32_t GetState() const override;
  void SetTransferredSize(uint64_t size) override;
  uint64_t GetTransferredSize() const override;
  void SetTimestamp(int64_t ms) override { timestamp = ms; }
  int64_t GetTimestamp() const override { return timestamp; }
  void SetMessageId(const Jvt::CStringW& id) override { messageId = id; }
  const Jvt::CStringW& GetMessageId() const override { return messageId; }
  void SetWebFileId(const Jvt::CStringW& id) override { webFileId = id; }
  const Jvt::CStringW& GetWebFileId() const override { return webFileId; }
  void SetExtension(const Jvt::CStringW& ext) override { extension = ext; }
  const Jvt::CStringW& GetExtension() const override { return extension; }
  Jvt::CStringW GetPreviewPath() const override;
  int32_t GetOrigin() const override { return origin; }
  void SetOrigin(int32_t o) override { origin = o; }
  // The one download-info class (the data model works on it); null for another implementation.
  COrvaFileDownloadInfo* GetDownloadInfo() const override;
  void SetDownloadInfo(IOrvaFileDownloadInfo* info) override { downloadInfo = info; }
  COrvaFileShareInfo* GetShareInfo() const override;
  void SetShareInfo(IOrvaFileShareInfo* info) override { shareInfo = info; }
  bool TestWebFlag4() const override { return (webFlags & 0x4) != 0; }
  bool TestWebFlag2() const override { return (webFlags & 0x2) != 0; }
  bool TestWebFlag8() const override { return (webFlags & 0x8) != 0; }
  IntegrationFileInfo GetIntegrationInfo() const override;
  bool IsPictureTagged() const override { return pictureTag == 1; }

  // The caller owns the copy; bound infos are cloned too, and the caller frees those as well.
  virtual IOrvaFile* Clone() const = 0;  // 42
  // The object itself when it is of that class, else null.
  virtual COrvaPictureFile* AsPictureFile() = 0;  // 43
  virtual COrvaAudioFile* AsAudioFile() = 0;  // 44
  virtual COrvaVideoFile* AsVideoFile() = 0;  // 45
  virtual COrvaRawFile* AsRawFile() = 0;  // 46
  virtual COrvaCodeSnippetFile* AsCodeSnippetFile() = 0;  // 47
  virtual COrvaIntegrationFile* AsIntegrationFile() = 0;  // 48
  // The class's own columns of the two rows; always true.
  virtual bool WriteWebRowExtra(orva_data::WebFileInfo_s& row) const = 0;  // 49
  virtual bool WriteMessageRowExtra(orva_data::FileDBRecord_s& row) const = 0;  // 50
  virtual bool ReadWebRowExtra(const orva_data::WebFileInfo_s& row) = 0;  // 51
  virtual bool ReadMessageRowExtra(const orva_data::FileDBRecord_s& row) = 0;  // 52

  // What the message reads beyond those: a further descriptive text (shown when the file has
  // no name) and whether a message has taken the file as its own.
  virtual Jvt::CStringW GetFileText() const { return fileText; }
  virtual bool IsBoundToMessage() const { return boundToMessage; }
  virtual void SetBoundToMessage(bool bound) { boundToMessage = bound; }

  // The data model's view.
  Jvt::CStringW GetWebFileID() const override { return webFileId; }
  void SetWebFileID(const Jvt::CStringW& id) override { SetWebFileId(id); }
  Jvt::CStringW GetMessageID() const override { return messageId; }
  Jvt::CStringW GetSessionID() const override { return sessionId; }
  Jvt::CStringW GetOwnerJID() const override { return ownerJid; }
  Jvt::CStringW GetLocalPreviewPath() const override { return GetPreviewPath(); }
  bool ExportToFileRecord(orva_data::FileDBRecord_s& out) const override;
  bool ExportToWebFileRecord(orva_data::WebFileInfo_s& out) const override;
  WebFileKey_s GetKey() const override { return key; }
  void SetKey(const WebFileKey_s& k) override { key = k; }
  void SetFileText(const Jvt::CStringW& text) override { fileText = text; }
  void SetDownloadState(int32_t s) override;
  void SetPictureDownloaded(bool) override {}
  void Destroy() override { delete this; }

  int32_t origin = 1;
  IOrvaFileDownloadInfo* downloadInfo = nullptr;  // not owned
  IOrvaFileShareInfo* shareInfo = nullptr;  // not owned
  uint64_t webFlags = 1;
  int32_t state = 0;
  int32_t fileType;
  Jvt::CStringW fileName;
  Jvt::CStringW messageFileId;
  Jvt::CStringW localPath;
  int32_t isDownloaded = 0;
  Jvt::CStringW sessionId;
  uint64_t fileSize = 0;
  uint64_t transferredSize = 0;
  int64_t timestamp = 0;
  Jvt::CStringW messageId;
  Jvt::CStringW webFileId;
  Jvt::CStringW ownerJid;
  Jvt::CStringW extension;
  int32_t isSentByMe = 0;
  uint64_t webFileKind = 0;
  int32_t pictureTag = 0;
  // Beyond the common fields: the descriptive text, the message binding and the file key.
  Jvt::CStringW fileText;
  bool boundToMessage = false;
  WebFileKey_s key;

 protected:
  IOrvaFile(const Jvt::CStringW& session, int32_t type) : fileType(type), sessionId(session) {}
};

// Transfer getters and setters go to the bound download info while this holds.
inline bool IsDelegatingFile(const IOrvaFile& file) { return file.origin != 0 && file.downloadInfo != nullptr; }

// The data-model view of a file object; null for null.
inline IOrvaDataFile* DataFileOf(IOrvaFile* file) { return file; }

// Answers the transfer state of a message's file (the transfer manager implements it).
class IFileTransferInfoDelegate {
 public:
  // True, with the record filled, while the transfer manager knows a transfer of the message's
  // file (running, or ended with an error).
  virtual bool GetTransferInfo(IOrvaMessage* message, FileTransferProgressInfo& out) = 0;

 protected:
  ~IFileTransferInfoDelegate() = default;
};

}  // namespace ns_orva_messager
