// The private sticker manager: the front of the user's personal sticker collection.
//
// The user interface asks it for the stickers, to upload a picture and make it a sticker, to
// make a web file a sticker, and to discard, send or download one (PrivateStickerMgr). The
// collection is the private-sticker sync service's list of web file ids; the service asks the
// manager to fetch it and to store additions and removals (StickerOperator), and the messenger
// core hands the web results back (StickerOperationCallBack, see StickerTransactions.h). While
// an upload or a make request is under way the manager shows a placeholder, so that the user
// interface can draw the sticker at once.
//
// A sticker is a CodeTextPair: code 0 an entry of the collection (text1 the web file id), 1 an
// upload placeholder (text1 a new GUID text, text2 the local path), 2 a make placeholder
// (text1 the web file id the request names, its source file id).
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/PrivateStickerOperator.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_syncer {
class PrivateStickerSyncService;
}  // namespace ns_orva_syncer

namespace ns_orva_messager {

struct CodeTextPair;
struct FileTransferEventInfo;
class MSGFileContentMgr;
class StickerOperationDelegate;
class FakeStickerMgr;
class StickerRequestTracker;
class StickerReqFilter;

// The two texts of a sent sticker's result.
struct StickerSentTexts {
  Jvt::CStringW text1;
  Jvt::CStringW text2;
};

// Implemented by the user interface; every call is made only while one is registered.
class PrivateStickerUICallBack {
 public:
  virtual ~PrivateStickerUICallBack() = default;  // 0
  virtual void StickerUICallBack_Slot01() {}  // 1: not used by the manager
  virtual void OnNewStickerUploaded(const Jvt::CStringW& requestId, int32_t result, const CodeTextPair& sticker) = 0;  // 2
  virtual void OnStickerSet(int32_t result, const Jvt::CStringW& sourceFileId, const CodeTextPair& sticker) = 0;  // 3
  virtual void OnStickerDiscarded(int32_t result, const CodeTextPair& sticker) = 0;  // 4
  virtual void OnStickerSent(const Jvt::CStringW& requestId, int32_t result, const StickerSentTexts& texts) = 0;  // 5
  virtual void OnStickersChanged() = 0;  // 6
  virtual void OnStickerDownloaded(const Jvt::CStringW& requestId, int32_t result) = 0;  // 7
  virtual void OnStickerNotice(const Jvt::CStringW& text1, const Jvt::CStringW& text2) = 0;  // 8
};

// The user interface's interface. Result codes: 0 failed or invalid arguments, 1 accepted,
// 2 already a sticker (private or placeholder), 3 not a sticker or not found, 5 file too large.
class PrivateStickerMgr {
 public:
  virtual ~PrivateStickerMgr() = default;  // 0
  virtual void RegisterUICallBack(PrivateStickerUICallBack* callback) = 0;  // 1
  virtual int32_t GetStickers(std::vector<CodeTextPair>& out) = 0;  // 2
  virtual int32_t UploadAndMakePrivateSticker(const Jvt::CStringW& path, Jvt::CStringW& outRequestId) = 0;  // 3
  virtual int32_t MakePrivateSticker(const Jvt::CStringW& webFileId) = 0;  // 4
  virtual int32_t DiscardPrivateSticker(const CodeTextPair& sticker) = 0;  // 5
  virtual int32_t DownloadSticker(const CodeTextPair& sticker, const Jvt::CStringW& savePath, Jvt::CStringW& outRequestId) = 0;  // 6
  virtual int32_t DownloadStickerPreview(const CodeTextPair& sticker, Jvt::CStringW& outRequestId) = 0;  // 7
  virtual int32_t SendSticker(const CodeTextPair& sticker, const Jvt::CStringW& receiver, Jvt::CStringW& outRequestId) = 0;  // 8
};

// The sticker responses of the messenger core, one operation per kind (the sixth takes the
// downloads and preview downloads); each takes a response only when its kind and source are
// both set.
class StickerOperationCallBack {
 public:
  virtual ~StickerOperationCallBack() = default;  // 0
  virtual void OnFetchStickersResp(const FileTransferEventInfo& resp) = 0;  // 1
  virtual void OnUploadStickerResp(const FileTransferEventInfo& resp) = 0;  // 2
  virtual void OnSetStickerResp(const FileTransferEventInfo& resp) = 0;  // 3
  virtual void OnDiscardStickerResp(const FileTransferEventInfo& resp) = 0;  // 4
  virtual void OnSendStickerResp(const FileTransferEventInfo& resp) = 0;  // 5
  virtual void OnDownloadStickerResp(const FileTransferEventInfo& resp) = 0;  // 6
  virtual void OnStickerNoticeTexts(const Jvt::CStringW& text1, const Jvt::CStringW& text2) = 0;  // 7
};

class PrivateStickerMgrImp : public PrivateStickerMgr, public StickerOperator, public StickerOperationCallBack {
 public:
  // The messenger core's sticker operations (MMMessengerInterfaces.h).
  using StickerOperationDelegate = ::ns_orva_messager::StickerOperationDelegate;

  // Files of this size or more are refused (8 MiB).
  static constexpr uint64_t kSizeLimit = 8u * 1024u * 1024u;

  PrivateStickerMgrImp();
  ~PrivateStickerMgrImp() override;
  PrivateStickerMgrImp(const PrivateStickerMgrImp&) = delete;
  PrivateStickerMgrImp& operator=(const PrivateStickerMgrImp&) = delete;

  // The application object's binding after sign-in: the content manager, then
  // ConnectSyncService.
  virtual void Init(MSGFileContentMgr* fileContentMgr);
  // The sync service as the messenger's sync hub takes it (a SyncableService*).
  virtual void* GetSyncService();
  // The application's file-transfer events (kind 3, a text, two numbers, flag 1): no sticker
  // operation depends on them; they are logged.
  virtual void ReceiveEvent(int32_t kind, const Jvt::CStringW& text, int64_t a, int64_t b, int32_t flag);
  // The sync service's data model on the host's messenger database and a new delegate of its
  // communicator aimed at this manager's StickerOperator part.
  void ConnectSyncService();
  void SetOperationDelegate(StickerOperationDelegate* delegate) { operationDelegate = delegate; }
  StickerOperationCallBack* GetOperationCallBack() { return this; }

  // PrivateStickerMgr
  void RegisterUICallBack(PrivateStickerUICallBack* callback) override;
  int32_t GetStickers(std::vector<CodeTextPair>& out) override;
  int32_t UploadAndMakePrivateSticker(const Jvt::CStringW& path, Jvt::CStringW& outRequestId) override;
  int32_t MakePrivateSticker(const Jvt::CStringW& webFileId) override;
  int32_t DiscardPrivateSticker(const CodeTextPair& sticker) override;
  int32_t DownloadSticker(const CodeTextPair& sticker, const Jvt::CStringW& savePath, Jvt::CStringW& outRequestId) override;
  int32_t DownloadStickerPreview(const CodeTextPair& sticker, Jvt::CStringW& outRequestId) override;
  int32_t SendSticker(const CodeTextPair& sticker, const Jvt::CStringW& receiver, Jvt::CStringW& outRequestId) override;

  // StickerOperator
  int32_t FetchStickers() override;
  int32_t SetPrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) override;
  int32_t SetDiscardSticker(const CodeTextPair& sticker, Jvt::CStringW& outRequestId) override;

  // StickerOperationCallBack
  void OnFetchStickersResp(const FileTransferEventInfo& resp) override;
  void OnUploadStickerResp(const FileTransferEventInfo& resp) override;
  void OnSetStickerResp(const FileTransferEventInfo& resp) override;
  void OnDiscardStickerResp(const FileTransferEventInfo& resp) override;
  void OnSendStickerResp(const FileTransferEventInfo& resp) override;
  void OnDownloadStickerResp(const FileTransferEventInfo& resp) override;
  void OnStickerNoticeTexts(const Jvt::CStringW& text1, const Jvt::CStringW& text2) override;

  // Whether the sticker's text is one of the collection's web file ids.
  bool IsPrivateSticker(const CodeTextPair& sticker);

  MSGFileContentMgr* contentMgr = nullptr;                   // the application's
  StickerOperationDelegate* operationDelegate = nullptr;     // the messenger's
  PrivateStickerUICallBack* uiCallBack = nullptr;            // the user interface's
  FakeStickerMgr* fakeStickers = nullptr;                    // owned
  StickerRequestTracker* requestTracker = nullptr;           // owned
  StickerReqFilter* requestFilter = nullptr;                 // owned
  ns_orva_syncer::PrivateStickerSyncService* syncService = nullptr;  // owned

 private:
  int32_t Download(const char* head, const char* notSticker, const CodeTextPair& sticker,
                   const Jvt::CStringW& savePath, int32_t isPreview, Jvt::CStringW& outRequestId);
  void ReadResponse(const FileTransferEventInfo& resp);
  void StickersChanged();
};

}  // namespace ns_orva_messager
