/*
 * Manages the user's private stickers by joining two sources: the ids held by the sync service and
 * local placeholders for stickers whose upload or registration is under way. Adding and discarding
 * go through a WriteTransaction to the sync service, while uploads, downloads and sends go to
 * operationDelegate. Results come back later through the On...Resp methods, which hand them to a
 * ReadTransaction. Init must supply the content manager first; until then MakePrivateSticker and
 * FetchStickers return 0. In the calls made by the user interface, 0 means that nothing was
 * started.
 */
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"

#include <memory>
#include <new>
#include <set>
#include <utility>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMFileSize.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/PrivateStickerParts.h"
#include "kestrinptappmodule/mmessager/StickerTransactions.h"
#include "kestrinptappmodule/sync/PrivateStickerSyncService.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {

namespace {

// The messenger's record of a sticker: the code is its kind (0 a web file of the collection,
// 1 a local file being uploaded, 2 a web file by id), text1 its file id, text2 its path.
StickerItem_s StickerItemOf(const CodeTextPair& sticker) {
  StickerItem_s item;
  item.kind = sticker.code;
  item.fileId = sticker.text1;
  item.localPath = sticker.text2;
  return item;
}

}  // namespace

// The parts are allocated without exceptions, so each of these four owned pointers can be null
// after construction. That is why the methods test them before use.
PrivateStickerMgrImp::PrivateStickerMgrImp()
    : fakeStickers(new (std::nothrow) FakeStickerMgr()),
      requestTracker(new (std::nothrow) StickerRequestTracker()),
      requestFilter(new (std::nothrow) StickerReqFilter()),
      syncService(new (std::nothrow) ns_orva_syncer::PrivateStickerSyncService()) {
  JVT_LOG(1) << "ns_orva_messager::PrivateStickerMgrImp::PrivateStickerMgrImp" << " -this-:"
             << static_cast<const void*>(this);
}

PrivateStickerMgrImp::~PrivateStickerMgrImp() {
  JVT_LOG(1) << "ns_orva_messager::PrivateStickerMgrImp::~PrivateStickerMgrImp" << " -this-:"
             << static_cast<const void*>(this);
  // The sync service goes first, while the parts that its delegate could reach through this object
  // still exist.
  delete syncService;
  delete fakeStickers;
  delete requestTracker;
  delete requestFilter;
}

void PrivateStickerMgrImp::Init(MSGFileContentMgr* fileContentMgr) {
  // Stored before the service is connected, so that a fetch coming through the new delegate
  // already finds it.
  contentMgr = fileContentMgr;
  ConnectSyncService();
}

void* PrivateStickerMgrImp::GetSyncService() {
  // The cast to the base comes before the conversion to void*, because a base can lie at another
  // address than the whole object. The receiver must cast back to SyncableService*, not to the
  // derived class.
  return syncService != nullptr ? static_cast<ns_orva_syncer::SyncableService*>(syncService) : nullptr;
}

void PrivateStickerMgrImp::ReceiveEvent(int32_t kind, const Jvt::CStringW& text, int64_t a, int64_t b,
                                        int32_t flag) {
  JVT_LOG(1) << "[PrivateStickerMgrImp::ReceiveEvent] kind: " << kind << ", text length: " << text.GetLength()
             << ", values: " << a << ", " << b << ", flag: " << flag;
}

void PrivateStickerMgrImp::ConnectSyncService() {
  if (syncService == nullptr) return;
  Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData();
  syncService->SetMessengerDB(client != nullptr ? client->GetMessengerDB() : nullptr);
  // The delegate gets this object, so it must not be used once the manager is gone. The manager
  // keeps no pointer to it.
  syncService->SetDelegate(new (std::nothrow) ns_orva_syncer::StickerCommunicator::Syncer(this));
}

void PrivateStickerMgrImp::StickersChanged() {
  // The call carries no details, so a listener has to read the list again, for instance with
  // GetStickers.
  if (uiCallBack != nullptr) uiCallBack->OnStickersChanged();
}

// ---- user interface

void PrivateStickerMgrImp::RegisterUICallBack(PrivateStickerUICallBack* callback) {
  JVT_LOG(1) << "[PrivateStickerMgrImp::RegisterUICallBack] call back: " << static_cast<const void*>(callback);
  // There is one slot: a new callback replaces the old one, and null ends the notifications. The
  // object is not owned.
  uiCallBack = callback;
}

// Compares text1 with the ids in the first synced entity; code and path play no part. Placeholders
// do not count, so a sticker that is still uploading gives false, and callers that accept those
// must ask fakeStickers as well.
bool PrivateStickerMgrImp::IsPrivateSticker(const CodeTextPair& sticker) {
  if (syncService == nullptr) return false;
  const ns_orva_syncer::SyncEntityList entities = syncService->GetEntities(ns_orva_syncer::PrivateSticker);
  if (entities.empty()) return false;
  std::vector<Jvt::CStringW> ids;
  if (!ns_orva_syncer::GetSyncEntityData<ns_orva_syncer::PrivateSticker>(entities.front(), &ids)) return false;
  for (const Jvt::CStringW& id : ids)
    if (id == sticker.text1) return true;
  return false;
}

int32_t PrivateStickerMgrImp::GetStickers(std::vector<CodeTextPair>& out) {
  if (syncService == nullptr) return 0;
  JVT_LOG(1) << "[PrivateStickerMgrImp::GetStickers]";
  const ns_orva_syncer::SyncEntityList entities = syncService->GetEntities(ns_orva_syncer::PrivateSticker);
  if (entities.empty()) return 0;
  // Collected in a local list and moved at the end, so `out` is untouched whenever 0 is returned.
  // One unreadable entity gives up the whole list instead of returning part of it.
  std::vector<CodeTextPair> list;
  for (const ns_orva_syncer::SyncEntityPtr& entity : entities) {
    std::vector<Jvt::CStringW> ids;
    if (!ns_orva_syncer::GetSyncEntityData<ns_orva_syncer::PrivateSticker>(entity, &ids)) return 0;
    for (const Jvt::CStringW& id : ids) {
      CodeTextPair sticker;
      sticker.text1 = id;
      list.push_back(sticker);
    }
  }
  // Placeholders follow the synced stickers, so work under way shows at the end of the list.
  if (fakeStickers != nullptr) {
    for (const CodeTextPair& placeholder : fakeStickers->GetAll()) list.push_back(placeholder);
  }
  out = std::move(list);
  const int32_t result = 1;
  JVT_LOG(1) << "[PrivateStickerMgrImp::GetStickers] return count: " << static_cast<int64_t>(out.size())
             << ", ret:" << result;
  return result;
}

int32_t PrivateStickerMgrImp::UploadAndMakePrivateSticker(const Jvt::CStringW& path, Jvt::CStringW& outRequestId) {
  if (path.IsEmpty() || operationDelegate == nullptr) return 0;
  const int64_t size = GetFileSize64(path.GetString());
  // The sign is tested first because a size of -1 would turn into 18446744073709551615 as an
  // unsigned number and be reported as too large. A negative size passes on to the delegate
  // instead.
  if (size >= 0 && static_cast<uint64_t>(size) >= kSizeLimit) {
    JVT_LOG(1) << "[PrivateStickerMgrImp::UploadAndMakePrivateSticker] file size exceeds limit: " << path;
    return 5;
  }
  const int32_t ret = operationDelegate->UploadAndMakePrivateSticker(path, outRequestId);
  if (ret != 0 && fakeStickers != nullptr) {
    CodeTextPair placeholder;
    placeholder.code = 1;
    // No web file id exists yet, so a new GUID names the placeholder. Two uploads of the same path
    // thus stay apart, and SetDiscardSticker can find the upload by this text.
    placeholder.text1 = Jvt::JvtGUID().GetStr();
    placeholder.text2 = path;
    fakeStickers->Add(placeholder);
    StickersChanged();
    if (requestTracker != nullptr) {
      StickerRequest request;
      request.kind = 1;
      request.item = placeholder;
      // This id is how OnUploadStickerResp gets from the answer back to the placeholder, so the
      // delegate must have filled it in by now.
      request.requestId = outRequestId;
      requestTracker->Add(request);
    }
  }
  JVT_LOG(1) << "[PrivateStickerMgrImp::UploadAndMakePrivateSticker] path: " << path << ", req_id: " << outRequestId
             << ", ret: " << ret;
  return ret != 0 ? 1 : 0;
}

// Returns 0 when a needed part or the id is missing, 2 for a sticker already present or under way,
// 5 for a file too large, and 1 once the change is handed over.
int32_t PrivateStickerMgrImp::MakePrivateSticker(const Jvt::CStringW& webFileId) {
  if (webFileId.IsEmpty() || contentMgr == nullptr || syncService == nullptr || fakeStickers == nullptr) return 0;
  CodeTextPair sticker;
  sticker.text1 = webFileId;
  if (IsPrivateSticker(sticker)) {
    JVT_LOG(1) << "[PrivateStickerMgrImp::MakePrivateSticker] already a private sticker for file: " << webFileId;
    return 2;
  }
  if (fakeStickers->Contains(sticker)) {
    JVT_LOG(1) << "[PrivateStickerMgrImp::MakePrivateSticker] already a fake sticker for file: " << webFileId;
    return 2;
  }
  // The size check needs a file known to the content manager; an unknown id goes on without it.
  // The file must be destroyed here, so its size is read first.
  if (IOrvaFile* copy = contentMgr->GetFileWithWebFileID(webFileId)) {
    const uint64_t size = copy->GetFileSize();
    contentMgr->DestroyFile(copy);
    if (size >= kSizeLimit) {
      JVT_LOG(1) << "[PrivateStickerMgrImp::MakePrivateSticker] file size is :" << static_cast<int64_t>(size)
                 << " for file: " << webFileId << ", exceeds limit.";
      return 5;
    }
  }
  JVT_LOG(1) << "[PrivateStickerMgrImp::MakePrivateSticker] file:" << webFileId;
  // No result comes back from the transaction, so the 1 below says that the change was handed
  // over, not that the web service accepted it.
  const WriteTransaction transaction({webFileId}, ns_orva_syncer::Add, contentMgr, syncService);
  return 1;
}

int32_t PrivateStickerMgrImp::DiscardPrivateSticker(const CodeTextPair& sticker) {
  JVT_LOG(1) << "[PrivateStickerMgrImp::DiscardPrivateSticker] discard sticker with file ID:" << sticker.text1;
  if (!IsPrivateSticker(sticker) && fakeStickers != nullptr && fakeStickers->Contains(sticker)) {
    JVT_LOG(1) << "[PrivateStickerMgrImp::DiscardPrivateSticker] sticker not found: " << sticker.text1;
    return 3;
  }
  const WriteTransaction transaction({sticker.text1}, ns_orva_syncer::Delete, contentMgr, syncService);
  return 1;
}

// Does the work of both downloads, which differ in log texts, save path and preview flag. A
// placeholder is refused with 3, since only synced stickers pass IsPrivateSticker.
int32_t PrivateStickerMgrImp::Download(const char* head, const char* notSticker, const CodeTextPair& sticker,
                                       const Jvt::CStringW& savePath, int32_t isPreview, Jvt::CStringW& outRequestId) {
  if (operationDelegate == nullptr || fakeStickers == nullptr) return 0;
  JVT_LOG(1) << head << sticker.text1 << "save_path: " << savePath;
  if (!IsPrivateSticker(sticker)) {
    JVT_LOG(1) << notSticker;
    return 3;
  }
  const int32_t ret = operationDelegate->DownloadStickerFile(StickerItemOf(sticker), savePath, isPreview, outRequestId);
  JVT_LOG(1) << head << sticker.text1 << "save_path: " << savePath << "req_id: " << outRequestId << "ret: " << ret;
  return ret != 0 ? 1 : 0;
}

int32_t PrivateStickerMgrImp::DownloadSticker(const CodeTextPair& sticker, const Jvt::CStringW& savePath,
                                              Jvt::CStringW& outRequestId) {
  return Download("[PrivateStickerMgrImp::DownloadSticker] sticker file ID: ",
                  "[PrivateStickerMgrImp::DownloadSticker] NOT a sticker.", sticker, savePath, 0, outRequestId);
}

int32_t PrivateStickerMgrImp::DownloadStickerPreview(const CodeTextPair& sticker, Jvt::CStringW& outRequestId) {
  return Download("[PrivateStickerMgrImp::DownloadStickerPreview] sticker file ID: ",
                  "[PrivateStickerMgrImp::DownloadStickerPreview] NOT a sticker.", sticker, Jvt::CStringW(), 1,
                  outRequestId);
}

int32_t PrivateStickerMgrImp::SendSticker(const CodeTextPair& sticker, const Jvt::CStringW& receiver,
                                          Jvt::CStringW& outRequestId) {
  if (receiver.IsEmpty() || operationDelegate == nullptr || syncService == nullptr || fakeStickers == nullptr) return 0;
  // Unlike a download, sending also accepts a placeholder; its kind and local path travel on in
  // the StickerItem_s.
  if (!IsPrivateSticker(sticker) && !fakeStickers->Contains(sticker)) {
    JVT_LOG(1) << "[PrivateStickerMgrImp::SendSticker] NOT a sticker.";
    return 3;
  }
  const int32_t ret = operationDelegate->FileOP_ShareFile(StickerItemOf(sticker), receiver, outRequestId);
  JVT_LOG(1) << "[PrivateStickerMgrImp::SendSticker] sticker file ID: " << sticker.text1 << "receiver: " << receiver
             << "req_id: " << outRequestId << "ret: " << ret;
  return ret != 0 ? 1 : 0;
}

// ---- sync service

int32_t PrivateStickerMgrImp::FetchStickers() {
  if (contentMgr == nullptr) return 0;
  Jvt::CStringW requestId;
  // A result of 1 means only that the query started. Its id is logged but not tracked, so the
  // answer is not matched to this call.
  const int32_t result = contentMgr->QueryMyStickers(&requestId) ? 1 : 0;
  JVT_LOG(1) << "[PrivateStickerMgrImp::FetchStickers] req_id: " << requestId << "ret: " << result;
  return result;
}

int32_t PrivateStickerMgrImp::SetPrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) {
  if (operationDelegate == nullptr || fileId.IsEmpty()) return 0;
  const int32_t ret = operationDelegate->MakePrivateSticker(fileId, outRequestId);
  if (ret != 0 && fakeStickers != nullptr) {
    CodeTextPair placeholder;
    placeholder.code = 2;
    // The web file id is already known, so it names the placeholder and no tracker entry is made.
    // Its later removal is left to the ReadTransaction, which receives fakeStickers.
    placeholder.text1 = fileId;
    fakeStickers->Add(placeholder);
    StickersChanged();
  }
  JVT_LOG(1) << "[PrivateStickerMgrImp::SetPrivateSticker] file ID: " << fileId << "req_id: " << outRequestId
             << "ret: " << ret;
  return ret;
}

int32_t PrivateStickerMgrImp::SetDiscardSticker(const CodeTextPair& sticker, Jvt::CStringW& outRequestId) {
  if (operationDelegate == nullptr) return 0;
  StickerRequest upload;
  // For an upload placeholder, text1 is its GUID; the tracker turns it into the request id that
  // cancelling needs.
  if (requestTracker != nullptr && requestTracker->FindUploadByText(sticker.text1, &upload)) {
    operationDelegate->CancelStickerUpload(upload.requestId);
  }
  // A placeholder is dropped locally and the method ends here, with no discard request and
  // outRequestId not set.
  if (fakeStickers != nullptr && fakeStickers->Contains(sticker)) {
    fakeStickers->Remove(sticker);
    StickersChanged();
    return 1;
  }
  const int32_t ret = operationDelegate->DiscardPrivateSticker(StickerItemOf(sticker), outRequestId);
  JVT_LOG(1) << "[PrivateStickerMgrImp::SetDiscardSticker] sticker file ID: " << sticker.text1
             << "req_id: " << outRequestId << "ret: " << ret;
  return ret;
}

// ---- results of the messenger core

void PrivateStickerMgrImp::ReadResponse(const FileTransferEventInfo& resp) {
  // Nothing is called on this object, so all its work happens as it is created and destroyed.
  // uiCallBack is passed as it stands, null when none is registered.
  const ReadTransaction transaction(resp, syncService, contentMgr, uiCallBack, fakeStickers);
}

void PrivateStickerMgrImp::OnFetchStickersResp(const FileTransferEventInfo& resp) {
  if (resp.kind == 0 || resp.source == 0 || syncService == nullptr) return;
  ReadResponse(resp);
}

void PrivateStickerMgrImp::OnUploadStickerResp(const FileTransferEventInfo& resp) {
  if (resp.kind == 0 || resp.source == 0 || syncService == nullptr) return;
  StickerRequest request;
  if (requestTracker != nullptr && fakeStickers != nullptr && requestTracker->Find(resp.requestId, &request)) {
    // The placeholder goes before the response is read, so that it does not stand in the list
    // beside the finished sticker. `request` is filled by Find beforehand, as the tracker entry is
    // removed next. An untracked answer skips this but is still read.
    fakeStickers->Remove(request.item);
    requestTracker->Remove(resp.requestId);
    StickersChanged();
  }
  ReadResponse(resp);
}

void PrivateStickerMgrImp::OnSetStickerResp(const FileTransferEventInfo& resp) {
  if (resp.kind == 0 || resp.source == 0 || operationDelegate == nullptr) return;
  ReadResponse(resp);
}

// Discard, send and download results share the fetch path; telling them apart is left to the
// ReadTransaction, which gets the whole response.
void PrivateStickerMgrImp::OnDiscardStickerResp(const FileTransferEventInfo& resp) { OnFetchStickersResp(resp); }

void PrivateStickerMgrImp::OnSendStickerResp(const FileTransferEventInfo& resp) { OnFetchStickersResp(resp); }

void PrivateStickerMgrImp::OnDownloadStickerResp(const FileTransferEventInfo& resp) { OnFetchStickersResp(resp); }

void PrivateStickerMgrImp::OnStickerNoticeTexts(const Jvt::CStringW& text1, const Jvt::CStringW& text2) {
  // Both texts are required; with either one empty the user interface hears nothing.
  if (text1.IsEmpty() || text2.IsEmpty()) return;
  if (uiCallBack != nullptr) uiCallBack->OnStickerNotice(text1, text2);
}

}  // namespace ns_orva_messager
