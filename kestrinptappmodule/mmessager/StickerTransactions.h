// How the sticker manager changes its collection and takes the results that come back. Each
// transaction lives for one call: its constructor does the work and the caller destroys it at
// once.
//
// A write transaction turns the wish to make some web files stickers (Add) or to discard some
// stickers (Delete) into one change of the sync service, stored at once. A read transaction
// takes one sticker response: the answer to a request of this client (source 1, local) clears
// the placeholders and tracked requests that belong to it and tells the user interface; a
// change learned from the server (source 2, sync) is applied as a server change and the user
// interface only refreshes its list.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_syncer {
class PrivateStickerSyncService;
}  // namespace ns_orva_syncer

namespace ns_orva_messager {

class FakeStickerMgr;
class IOrvaFile;
class MSGFileContentMgr;
class PrivateStickerUICallBack;

class ReadTransaction {
 public:
  ReadTransaction(const FileTransferEventInfo& resp, ns_orva_syncer::PrivateStickerSyncService* syncService,
                  MSGFileContentMgr* contentMgr, PrivateStickerUICallBack* uiCallBack, FakeStickerMgr* fakeStickers);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

  // What Work answered.
  int32_t result() const { return result_; }

 private:
  int32_t Work();
  int32_t HandleFetchStickers();
  int32_t HandleNewUploadedSticker();
  int32_t HandleSetSticker();
  int32_t HandleDiscardSticker();
  int32_t HandleSendSticker();
  int32_t HandleDownloadResult();
  // A change of the other device, applied as a server change: 1 when the service answered 1.
  int32_t ApplySyncChange(int32_t changeType);
  // The request's result code (the first pair's code).
  int32_t RespResult() const { return resp_.sticker.code; }
  void StickersChanged();

  FileTransferEventInfo resp_;
  ns_orva_syncer::PrivateStickerSyncService* syncService_;
  MSGFileContentMgr* contentMgr_;
  PrivateStickerUICallBack* uiCallBack_;
  FakeStickerMgr* fakeStickers_;
  int32_t result_ = 0;
};

class WriteTransaction {
 public:
  // changeType: 1 Add or 3 Delete. Takes a copy of each id's file from the content manager.
  WriteTransaction(const std::set<Jvt::CStringW>& ids, int32_t changeType, MSGFileContentMgr* contentMgr,
                   ns_orva_syncer::PrivateStickerSyncService* syncService);
  // Every copy goes back to the content manager.
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  int32_t result() const { return result_; }

 private:
  int32_t Work();

  std::set<Jvt::CStringW> ids_;
  int32_t changeType_;
  MSGFileContentMgr* contentMgr_;
  ns_orva_syncer::PrivateStickerSyncService* syncService_;
  std::map<Jvt::CStringW, IOrvaFile*> files_;  // copies of the content manager's
  int32_t result_ = 0;
};

}  // namespace ns_orva_messager
