/*
 * Keeps the sticker placeholders and the tracked requests in plain in-memory containers.
 * FakeStickerMgr creates its provider without throwing, so its methods check for a null provider
 * and then answer false or an empty list. Placeholders are compared by text1 alone; code and text2
 * play no part. Requests are keyed by request id, with a second, slower way in by the text of an
 * upload's placeholder.
 */
#include "kestrinptappmodule/mmessager/PrivateStickerParts.h"

#include <new>

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

#define STICKER_PART_LOG_LIFE(text) JVT_LOG(1) << text << " -this-:" << static_cast<const void*>(this)

FakeStickerProvider::FakeStickerProvider() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::FakeStickerProvider::FakeStickerProvider");
}
FakeStickerProvider::~FakeStickerProvider() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::FakeStickerProvider::~FakeStickerProvider");
}

FakeStickerMgr::FakeStickerMgr() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::FakeStickerMgr::FakeStickerMgr");
  provider_ = new (std::nothrow) FakeStickerProvider();
}
FakeStickerMgr::~FakeStickerMgr() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::FakeStickerMgr::~FakeStickerMgr");
  delete provider_;
}

bool FakeStickerMgr::Contains(const CodeTextPair& sticker) const {
  if (sticker.text1.IsEmpty() || provider_ == nullptr) return false;
  for (const CodeTextPair& s : provider_->stickers)
    if (s.text1 == sticker.text1) return true;
  return false;
}

bool FakeStickerMgr::Add(const CodeTextPair& sticker) {
  if (provider_ == nullptr) return false;
  // True does not tell a new entry from an old one: adding {1, "a"} and then {2, "a"} answers true
  // twice and leaves one entry, with code 1.
  if (!Contains(sticker)) provider_->stickers.push_back(sticker);
  return true;
}

bool FakeStickerMgr::Remove(const CodeTextPair& sticker) {
  if (provider_ == nullptr) return false;
  auto& list = provider_->stickers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->text1 == sticker.text1) {
      list.erase(it);
      // The erase makes the iterator invalid, so the loop has to end before its next step.
      break;
    }
  }
  return true;
}

std::vector<CodeTextPair> FakeStickerMgr::GetAll() const {
  // The caller gets a copy, which later additions and removals do not touch.
  return provider_ != nullptr ? provider_->stickers : std::vector<CodeTextPair>();
}

StickerRequestTracker::StickerRequestTracker() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::StickerRequestTracker::StickerRequestTracker");
}
StickerRequestTracker::~StickerRequestTracker() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::StickerRequestTracker::~StickerRequestTracker");
}

bool StickerRequestTracker::Add(const StickerRequest& request) {
  if (request.requestId.IsEmpty()) return false;
  // emplace leaves an existing entry untouched, and the answer is then false.
  return requests_.emplace(request.requestId, request).second;
}

bool StickerRequestTracker::Find(const Jvt::CStringW& requestId, StickerRequest* out) const {
  if (requestId.IsEmpty()) return false;
  auto it = requests_.find(requestId);
  if (it == requests_.end()) return false;
  // The out pointer is optional and written only on a hit; it receives a copy, which stays valid
  // after Remove.
  if (out != nullptr) *out = it->second;
  return true;
}

bool StickerRequestTracker::FindUploadByText(const Jvt::CStringW& text, StickerRequest* out) const {
  if (text.IsEmpty()) return false;
  // The map is ordered by request id, so a text has to be searched for entry by entry.
  for (const auto& [id, request] : requests_) {
    if (request.kind == 1 && request.item.text1 == text) {
      if (out != nullptr) *out = request;
      return true;
    }
  }
  return false;
}

bool StickerRequestTracker::Remove(const Jvt::CStringW& requestId) {
  if (requestId.IsEmpty()) return false;
  return requests_.erase(requestId) != 0;
}

StickerReqFilter::StickerReqFilter() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::StickerReqFilter::StickerReqFilter");
}
StickerReqFilter::~StickerReqFilter() {
  STICKER_PART_LOG_LIFE("ns_orva_messager::StickerReqFilter::~StickerReqFilter");
}

#undef STICKER_PART_LOG_LIFE

}  // namespace ns_orva_messager
