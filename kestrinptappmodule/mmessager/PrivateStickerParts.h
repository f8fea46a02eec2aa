// The sticker manager's own bookkeeping: the placeholders it shows while work is under way
// (FakeStickerMgr with its FakeStickerProvider), the upload requests it tracks
// (StickerRequestTracker) and a request filter that nothing consults yet (StickerReqFilter).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

// The placeholders in the order they came; one per text.
class FakeStickerProvider {
 public:
  FakeStickerProvider();
  ~FakeStickerProvider();
  FakeStickerProvider(const FakeStickerProvider&) = delete;
  FakeStickerProvider& operator=(const FakeStickerProvider&) = delete;

  std::vector<CodeTextPair> stickers;
};

class FakeStickerMgr {
 public:
  FakeStickerMgr();
  ~FakeStickerMgr();
  FakeStickerMgr(const FakeStickerMgr&) = delete;
  FakeStickerMgr& operator=(const FakeStickerMgr&) = delete;

  // False for an empty text; else whether a placeholder has the sticker's text.
  bool Contains(const CodeTextPair& sticker) const;
  // Appends unless a placeholder of that text exists; true while a provider exists.
  bool Add(const CodeTextPair& sticker);
  // Removes the first placeholder of that text; true while a provider exists.
  bool Remove(const CodeTextPair& sticker);
  // Every placeholder in its order.
  std::vector<CodeTextPair> GetAll() const;

 private:
  FakeStickerProvider* provider_ = nullptr;  // owned
};

struct StickerRequest {
  int32_t kind = 0;  // 1 upload
  CodeTextPair item;
  Jvt::CStringW requestId;
};

class StickerRequestTracker {
 public:
  StickerRequestTracker();
  ~StickerRequestTracker();
  StickerRequestTracker(const StickerRequestTracker&) = delete;
  StickerRequestTracker& operator=(const StickerRequestTracker&) = delete;

  // Each false for an empty id. Add keeps the first request of an id.
  bool Add(const StickerRequest& request);
  bool Find(const Jvt::CStringW& requestId, StickerRequest* out) const;
  // The upload request whose placeholder has `text`.
  bool FindUploadByText(const Jvt::CStringW& text, StickerRequest* out) const;
  bool Remove(const Jvt::CStringW& requestId);
  size_t size() const { return requests_.size(); }

 private:
  std::map<Jvt::CStringW, StickerRequest> requests_;
};

// Two sets of texts kept for a filter of sticker requests; no operation of the manager
// consults them yet.
class StickerReqFilter {
 public:
  StickerReqFilter();
  ~StickerReqFilter();
  StickerReqFilter(const StickerReqFilter&) = delete;
  StickerReqFilter& operator=(const StickerReqFilter&) = delete;

  std::set<Jvt::CStringW> first;
  std::set<Jvt::CStringW> second;
};

}  // namespace ns_orva_messager
