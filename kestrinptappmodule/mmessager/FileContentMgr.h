// The one object through which the user interface reaches the messenger's files: lists answered
// at once from the local caches and sent on to the web file service in the same call, copies of
// single files, file operations and content searches passed to the messenger. And the small
// picture check the user interface asks about GIF files. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"
#include "kestrinptappmodule/mmessager/WebFileContentProvider.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaFile;
class FileContentOperator;
class FileContentWebSearcher;
class MetricsCacheBroker;
class IOrvaFileInfoContainer;
class IOrvaMessageContainer;

// A list query appends to `out`, sets `*webSearched` to 1 once the web query reached the sync
// utility, and gives the web request's id in `*reqId`; times are ms since 1970.
class FileContentMgr {
 public:
  virtual ~FileContentMgr() = default;  // 0
  virtual int32_t GetFileFeatureOption() = 0;  // 1
  virtual bool SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId, int32_t reason) = 0;  // 2
  virtual bool QueryFilesForSession(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                    const Jvt::CStringW& sessionId, int64_t fromTime, uint32_t count) = 0;  // 3
  virtual bool QueryImagesForSession(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                     const Jvt::CStringW& sessionId, int64_t fromTime, uint32_t count) = 0;  // 4
  virtual bool QueryOwnedFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                               const Jvt::CStringW& ownerJid, int64_t fromTime, uint32_t count) = 0;  // 5
  virtual bool QueryOwnedImageFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                    const Jvt::CStringW& ownerJid, int64_t fromTime, uint32_t count) = 0;  // 6
  virtual bool QueryFilesSharedWithMe(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                      const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) = 0;  // 7
  virtual bool QueryImagesSharedWithMe(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                       const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) = 0;  // 8
  virtual bool QueryAllFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId, int64_t fromTime,
                             uint32_t count) = 0;  // 9
  virtual bool QueryAllImageFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                                  int64_t fromTime, uint32_t count) = 0;  // 10
  // Copies the caller owns and returns through DestroyFile.
  virtual IOrvaFile* GetFileWithMessageID(const Jvt::CStringW& sessionId, const Jvt::CStringW& msgId) = 0;  // 11
  virtual IOrvaFile* GetFileWithWebFileID(const Jvt::CStringW& webFileId) = 0;  // 12
  virtual void DestroyFile(IOrvaFile* file) = 0;  // 13
  virtual int32_t UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) = 0;  // 14
  virtual int32_t CancelUploadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId) = 0;  // 15
  virtual int32_t DownloadFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath,
                               Jvt::CStringW& outRequestId) = 0;  // 16
  virtual int32_t DownloadImgPreview(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) = 0;  // 17
  virtual int32_t DeleteFileByWebFileID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) = 0;  // 18
  virtual int32_t ForwardFileMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                 const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) = 0;  // 19
  virtual int32_t ShareFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId,
                            Jvt::CStringW& outMessageId) = 0;  // 20
  virtual int32_t UnshareFile(const Jvt::CStringW& webFileId, const std::vector<Jvt::CStringW>& sessionIds,
                              Jvt::CStringW& outRequestId) = 0;  // 21
  virtual int32_t RenameFileByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& newName,
                                        int32_t& outValue) = 0;  // 22
  virtual bool SearchOwnedFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) = 0;  // 23
  virtual bool SearchAllFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) = 0;  // 24
  virtual bool SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) = 0;  // 25
  // The second by-id refresh (web action 21); C++ cannot overload it under the same name.
  virtual bool SyncFileInfoByFileID2(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) = 0;  // 26
  virtual bool SyncPrivateStickerFileByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) = 0;  // 27
};

// The two providers the manager asks.
class FileContentProvider {
 public:
  FileContentProvider();
  ~FileContentProvider();
  FileContentProvider(const FileContentProvider&) = delete;
  FileContentProvider& operator=(const FileContentProvider&) = delete;

  // Re-reads, by id, every listed file whose web flags say its information is stale.
  void FetchFileInfoIfNeeded(const FileContentList& items);

  LocalFileContentProvider* local;  // owned
  WebFileContentProvider* web;      // owned
};

class MSGFileContentMgr : public FileContentMgr {
 public:
  MSGFileContentMgr();
  ~MSGFileContentMgr() override;
  MSGFileContentMgr(const MSGFileContentMgr&) = delete;
  MSGFileContentMgr& operator=(const MSGFileContentMgr&) = delete;

  int32_t GetFileFeatureOption() override;
  bool SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId, int32_t reason) override;
  bool QueryFilesForSession(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                            const Jvt::CStringW& sessionId, int64_t fromTime, uint32_t count) override;
  bool QueryImagesForSession(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                             const Jvt::CStringW& sessionId, int64_t fromTime, uint32_t count) override;
  bool QueryOwnedFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                       const Jvt::CStringW& ownerJid, int64_t fromTime, uint32_t count) override;
  bool QueryOwnedImageFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                            const Jvt::CStringW& ownerJid, int64_t fromTime, uint32_t count) override;
  bool QueryFilesSharedWithMe(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                              const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) override;
  bool QueryImagesSharedWithMe(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                               const Jvt::CStringW& jid, int64_t fromTime, uint32_t count) override;
  bool QueryAllFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId, int64_t fromTime,
                     uint32_t count) override;
  bool QueryAllImageFiles(FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId, int64_t fromTime,
                          uint32_t count) override;
  IOrvaFile* GetFileWithMessageID(const Jvt::CStringW& sessionId, const Jvt::CStringW& msgId) override;
  IOrvaFile* GetFileWithWebFileID(const Jvt::CStringW& webFileId) override;
  void DestroyFile(IOrvaFile* file) override;
  int32_t UploadFile(const Jvt::CStringW& localPath, Jvt::CStringW& outRequestId) override;
  int32_t CancelUploadFile(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId) override;
  int32_t DownloadFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& savePath,
                       Jvt::CStringW& outRequestId) override;
  int32_t DownloadImgPreview(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) override;
  int32_t DeleteFileByWebFileID(const Jvt::CStringW& webFileId, Jvt::CStringW& outRequestId) override;
  int32_t ForwardFileMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                         const Jvt::CStringW& targetSessionId, Jvt::CStringW& outMessageId) override;
  int32_t ShareFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId,
                    Jvt::CStringW& outMessageId) override;
  int32_t UnshareFile(const Jvt::CStringW& webFileId, const std::vector<Jvt::CStringW>& sessionIds,
                      Jvt::CStringW& outRequestId) override;
  int32_t RenameFileByWebFileID(const Jvt::CStringW& webFileId, const Jvt::CStringW& newName,
                                int32_t& outValue) override;
  bool SearchOwnedFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) override;
  bool SearchAllFilesContent(const FileSearchRequest& r, Jvt::CStringW* reqId) override;
  bool SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) override;
  bool SyncFileInfoByFileID2(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) override;
  bool SyncPrivateStickerFileByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) override;

  // The private sticker manager's refresh of my stickers (web action 4).
  bool QueryMyStickers(Jvt::CStringW* reqId);
  // After each web sign-in: the messenger database for the local provider and the sync
  // utility's attachment to the messenger.
  void AttachDatabase();
  // What the application calls after each web sign-in: AttachDatabase, then the list mode
  // (1 or 2) of the local provider.
  virtual void Init();
  virtual void SetMode(int32_t mode);
  // The messenger's set-up: its metrics broker, its file operations and content searches, and
  // its IM data as the local provider's file-info and message containers (none owned; null
  // links are kept as null).
  void SetMessengerLinks(MetricsCacheBroker* broker, FileContentOperator* op, FileContentWebSearcher* searcher,
                         IOrvaFileInfoContainer* fileInfos, IOrvaMessageContainer* messages);

  FileContentProvider* provider;  // owned
  FileContentOperator* fileOperator = nullptr;  // the messenger's; not owned
  MetricsCacheBroker* metricsBroker = nullptr;  // the messenger's; not owned

 private:
  bool QueryByCriterion(int32_t kind, bool images, FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId,
                        const Jvt::CStringW& id, int64_t fromTime, uint32_t count);
  bool QueryAll(bool images, FileContentList& out, int32_t* webSearched, Jvt::CStringW* reqId, int64_t fromTime,
                uint32_t count);
  bool SyncById(int32_t action, int32_t reason, const Jvt::CStringW& webFileId,
                Jvt::CStringW* reqId);
  void RemoveUnsharedItems(FileContentList& out);
  // The lines of a copy's source file (no download info, no share info); the file itself.
  IOrvaFile* NoteCopySource(IOrvaFile* cached) const;
  IOrvaFile* CopyOf(IOrvaFile* cached) const;
  static bool HasShareAction(IOrvaFileShareInfo* info);
};

class FileInfoChecker {
 public:
  virtual ~FileInfoChecker() = default;  // 0
  virtual bool IsGifFile(const Jvt::CStringW& path) = 0;  // 1
  virtual bool IsPlausibleGifFile(const Jvt::CStringW& path) = 0;  // 2
};

class MSGFileInfoChecker : public FileInfoChecker {
 public:
  MSGFileInfoChecker();
  ~MSGFileInfoChecker() override;
  bool IsGifFile(const Jvt::CStringW& path) override;
  bool IsPlausibleGifFile(const Jvt::CStringW& path) override;
};

}  // namespace ns_orva_messager
