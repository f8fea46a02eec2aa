/*
 * Turns sticker responses into calls on the sync service and the user interface, and turns sets of
 * web file ids into stored sync changes. Both classes run Work from their constructor, so result()
 * is final as soon as the object exists. Reading picks a handler by the response's kind, and most
 * handlers then split on its source. Writing first takes a file object for each id, builds a
 * single change from the ids those objects report, and gives the objects back in the destructor.
 * The service, content manager, user interface and placeholder pointers are borrowed and must
 * outlive the transaction.
 */
#include "kestrinptappmodule/mmessager/StickerTransactions.h"

#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/PrivateStickerParts.h"
#include "kestrinptappmodule/sync/PrivateStickerSyncService.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/file_list.h"

namespace ns_orva_messager {

using ns_orva_syncer::MakeSyncEntity;
using ns_orva_syncer::SyncChange;
using ns_orva_syncer::SyncChangeList;
using ns_orva_syncer::SyncEntityPtr;

// ---- read

ReadTransaction::ReadTransaction(const FileTransferEventInfo& resp,
                                 ns_orva_syncer::PrivateStickerSyncService* syncService,
                                 MSGFileContentMgr* contentMgr, PrivateStickerUICallBack* uiCallBack,
                                 FakeStickerMgr* fakeStickers)
    : resp_(resp), syncService_(syncService), contentMgr_(contentMgr), uiCallBack_(uiCallBack),
      fakeStickers_(fakeStickers) {
  JVT_LOG(1) << "ns_orva_messager::ReadTransaction::ReadTransaction" << " -this-:" << static_cast<const void*>(this);
  result_ = Work();
}

ReadTransaction::~ReadTransaction() {
  JVT_LOG(1) << "ns_orva_messager::ReadTransaction::~ReadTransaction" << " -this-:" << static_cast<const void*>(this);
}

void ReadTransaction::StickersChanged() {
  if (uiCallBack_ != nullptr) uiCallBack_->OnStickersChanged();
}

int32_t ReadTransaction::Work() {
  // This check covers every kind: without a service even send and download results, whose handlers
  // never use it, are not passed on.
  if (syncService_ == nullptr) return 0;
  if (resp_.kind == 0 || resp_.source == 0) {
    JVT_LOG(1) << "[ReadTransaction::Work] resp NOT valid.";
    return 0;
  }
  switch (resp_.kind) {
    case 1: return HandleFetchStickers();
    case 2: return HandleNewUploadedSticker();
    case 3: return HandleSetSticker();
    case 4: return HandleDiscardSticker();
    case 5: return HandleSendSticker();
    case 6:
    case 7: return HandleDownloadResult();
    default: return 0;
  }
}

int32_t ReadTransaction::HandleFetchStickers() {
  JVT_LOG(1) << "[ReadTransaction::HandleFetchStickers]";
  std::set<Jvt::CStringW> unique;
  // The set drops repeated ids and sorts the rest, so b, a, b reaches the service as a, b.
  for (const CodeTextPair& s : resp_.stickers) unique.insert(s.text1);
  const std::vector<Jvt::CStringW> ids(unique.begin(), unique.end());
  const int32_t answer = syncService_->OnStickersFetched(RespResult(), ids);
  // The refresh comes after the service has been given the new list, and it is sent whatever the
  // service answered.
  StickersChanged();
  return answer;
}

int32_t ReadTransaction::HandleNewUploadedSticker() {
  JVT_LOG(1) << "[ReadTransaction::HandleNewUploadedSticker]";
  // The last argument is the source file id, as HandleSetSticker passes it. An upload was not made
  // from a web file, so it is empty here.
  const int32_t answer = syncService_->OnPrivateStickerSet(resp_.newSticker.text1, RespResult(), Jvt::CStringW());
  if (uiCallBack_ != nullptr) uiCallBack_->OnNewStickerUploaded(resp_.requestId, RespResult(), resp_.newSticker);
  return answer;
}

int32_t ReadTransaction::ApplySyncChange(int32_t changeType) {
  // A synced change carries its id in syncSticker, while the local handlers read sticker or the
  // duplicate response. The single id still travels as a list, because the entity is built from a
  // list of ids.
  const std::vector<Jvt::CStringW> ids{resp_.syncSticker.text1};
  const SyncChangeList changes{SyncChange(changeType, SyncEntityPtr(MakeSyncEntity<ns_orva_syncer::PrivateSticker>(ids)))};
  const int32_t answer = syncService_->ApplyServerChanges(changes) == 1 ? 1 : 0;
  StickersChanged();
  return answer;
}

int32_t ReadTransaction::HandleSetSticker() {
  JVT_LOG(1) << "[ReadTransaction::HandleSetSticker]";
  if (resp_.source == 2) {
    JVT_LOG(1) << "[ReadTransaction::HandleSetSticker] source sync.";
    return ApplySyncChange(ns_orva_syncer::Add);
  }
  if (resp_.source != 1) return 0;
  JVT_LOG(1) << "[ReadTransaction::HandleSetSticker] source local.";
  const KV_webservice::IDuplicateFileResponse* duplicate = resp_.makeStickerResponse;
  Jvt::CStringW sourceId;
  CodeTextPair sticker;  // {0, new id}
  if (duplicate != nullptr) {
    sourceId = duplicate->GetOrigFileID();
    sticker.text1 = duplicate->GetNewFileID();
    if (fakeStickers_ != nullptr) {
      // A make placeholder is listed under the source file id, not under the new id. Remove looks
      // at text1 only, and the result code is not consulted, so the placeholder of a failed
      // request goes too.
      CodeTextPair placeholder;
      placeholder.code = 2;
      placeholder.text1 = sourceId;
      fakeStickers_->Remove(placeholder);
      StickersChanged();
    }
  }
  int32_t answer = 0;
  if (duplicate != nullptr) {
    // The service gets both ids: the new one that names the sticker and the source one that the
    // request was made with.
    answer = syncService_->OnPrivateStickerSet(sticker.text1, RespResult(), sourceId);
  } else {
    JVT_LOG(1) << "[ReadTransaction::HandleSetSticker] _duplicate_resp is NULL.";
  }
  if (contentMgr_ != nullptr && duplicate != nullptr) {
    // The new sticker is the same file: what is downloaded of the source serves it too.
    FileContentProvider* provider = contentMgr_->provider;
    if (provider != nullptr && provider->local != nullptr && provider->local->fileInfoContainer != nullptr) {
      provider->local->fileInfoContainer->DuplicateFileDownloadInfo(sourceId, sticker.text1);
    }
    Jvt::CStringW requestId;
    // The request id is not kept, so nothing in this transaction follows the file request to its
    // end.
    contentMgr_->SyncPrivateStickerFileByFileID(sticker.text1, &requestId);
  }
  // Without a duplicate response there is no id to report, so the user interface is not called and
  // the answer stays 0.
  if (duplicate != nullptr && uiCallBack_ != nullptr) uiCallBack_->OnStickerSet(RespResult(), sourceId, sticker);
  return answer;
}

int32_t ReadTransaction::HandleDiscardSticker() {
  JVT_LOG(1) << "[ReadTransaction::HandleDiscardSticker]";
  if (resp_.source == 2) {
    JVT_LOG(1) << "[ReadTransaction::HandleDiscardSticker] source sync.";
    return ApplySyncChange(ns_orva_syncer::Delete);
  }
  if (resp_.source != 1) return 0;
  JVT_LOG(1) << "[ReadTransaction::HandleDiscardSticker] source local.";
  const int32_t answer = syncService_->OnPrivateStickerDiscarded(resp_.sticker.text1, RespResult());
  if (uiCallBack_ != nullptr) {
    // In the response, sticker.code holds the request's result. A fresh pair with code 0 marks a
    // collection entry; passing the response's own pair on would make a result of 1 read as an
    // upload placeholder.
    CodeTextPair sticker;
    sticker.text1 = resp_.sticker.text1;
    uiCallBack_->OnStickerDiscarded(RespResult(), sticker);
  }
  return answer;
}

int32_t ReadTransaction::HandleSendSticker() {
  JVT_LOG(1) << "[ReadTransaction::HandleSendSticker]";
  if (resp_.source == 1) {
    JVT_LOG(1) << "[ReadTransaction::HandleSendSticker] source local.";
    if (uiCallBack_ != nullptr) uiCallBack_->OnStickerSent(resp_.requestId, RespResult(), {resp_.text1, resp_.text2});
    // 1 says that the response was taken, not that the sending succeeded; the outcome is in the
    // result code handed to the user interface.
    return 1;
  }
  if (resp_.source == 2) JVT_LOG(1) << "[ReadTransaction::HandleSendSticker] source sync.";
  return 0;
}

int32_t ReadTransaction::HandleDownloadResult() {
  JVT_LOG(1) << "[ReadTransaction::HandleDownloadResult]";
  if (resp_.source == 1) {
    JVT_LOG(1) << "[ReadTransaction::HandleDownloadResult] source local.";
    // Downloads and preview downloads both arrive here and are reported alike, so the user
    // interface can tell them apart only by the request id.
    if (uiCallBack_ != nullptr) uiCallBack_->OnStickerDownloaded(resp_.requestId, RespResult());
    return 1;
  }
  if (resp_.source == 2) JVT_LOG(1) << "[ReadTransaction::HandleDownloadResult] source sync.";
  return 0;
}

// ---- write

WriteTransaction::WriteTransaction(const std::set<Jvt::CStringW>& ids, int32_t changeType,
                                   MSGFileContentMgr* contentMgr, ns_orva_syncer::PrivateStickerSyncService* syncService)
    : ids_(ids), changeType_(changeType), contentMgr_(contentMgr), syncService_(syncService) {
  JVT_LOG(1) << "ns_orva_messager::WriteTransaction::WriteTransaction" << " -this-:" << static_cast<const void*>(this);
  if (contentMgr_ != nullptr) {
    for (const Jvt::CStringW& id : ids_) {
      // An id without a file is left out: three ids of which two have files give a change of two.
      // The map is filled before Work runs, since Work builds the change from it.
      if (IOrvaFile* copy = contentMgr_->GetFileWithWebFileID(id)) files_[id] = copy;
    }
  }
  result_ = Work();
}

WriteTransaction::~WriteTransaction() {
  JVT_LOG(1) << "ns_orva_messager::WriteTransaction::~WriteTransaction" << " -this-:" << static_cast<const void*>(this);
  // The map has entries only when there is a content manager, so the pointer needs no check in
  // this loop.
  for (auto& [id, copy] : files_) contentMgr_->DestroyFile(copy);
}

int32_t WriteTransaction::Work() {
  if (syncService_ == nullptr) return 0;
  // Having nothing to change counts as success, and the service is neither asked to apply nor to
  // store.
  if (files_.empty()) {
    JVT_LOG(1) << "[WriteTransaction::Work] no files to work on.";
    return 1;
  }
  std::vector<Jvt::CStringW> ids;
  for (const auto& [id, copy] : files_) {
    if (copy == nullptr) return 0;
    // The change carries the id that the file object reports, not the key it was looked up by.
    ids.push_back(copy->GetWebFileID());
  }
  const SyncChangeList changes{SyncChange(changeType_, SyncEntityPtr(MakeSyncEntity<ns_orva_syncer::PrivateSticker>(ids)))};
  const int32_t applied = syncService_->ApplyLocalChanges(changes);
  if (changeType_ == ns_orva_syncer::Add || changeType_ == ns_orva_syncer::Delete) {
    // Storing is tried even when applying answered 0, and success needs both: applied 1 with
    // stored 0 gives 0. Another change type would return the service's answer without storing.
    const int32_t stored = syncService_->StoreNow();
    return stored != 0 && applied != 0 ? 1 : 0;
  }
  return applied;
}

}  // namespace ns_orva_messager
