/*
 * Keeps heap copies of download records in a vector that owns them. Searches run from the front,
 * so the oldest of several equal entries is found. TakeByRequest and Clear free records, which
 * ends the life of pointers that FindByRequest gave out.
 */
#include "kestrinptappmodule/calendar/ImageDownloadList.h"

#include <new>

bool ImageDownloadList::FindByUrl(const Jvt::CStringW& url) const {
  for (const ImageDownloadRecord* r : records_) {
    if (r->url == url) return true;
  }
  return false;
}

ImageDownloadRecord* ImageDownloadList::FindByRequest(const Jvt::CStringW& id) const {
  for (ImageDownloadRecord* r : records_) {
    if (r->downloadRequestId == id) return r;
  }
  return nullptr;
}

void ImageDownloadList::AddCopy(const ImageDownloadRecord& record) {
  auto* copy = new (std::nothrow) ImageDownloadRecord(record);
  if (copy != nullptr) records_.push_back(copy);
}

int32_t ImageDownloadList::TakeByRequest(const Jvt::CStringW& id, const Jvt::CStringW& text,
                                         int32_t flag, ImageDownloadRecord* out) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    ImageDownloadRecord* r = *it;
    if (r->downloadRequestId != id) continue;
    int32_t copied = 0;
    // A non-zero flag or an empty text still removes the record, but leaves *out alone and gives
    // the same 0 as an unknown id.
    if (flag == 0 && !text.IsEmpty()) {
      if (out != nullptr) *out = *r;
      copied = 1;
    }
    records_.erase(it);
    delete r;
    return copied;
  }
  return 0;
}

void ImageDownloadList::Clear() {
  for (ImageDownloadRecord* r : records_) delete r;
  records_.clear();
}

void ImageDownloadList::Destroy() {
  Clear();
  // clear() may keep the vector's capacity; the swap hands it to a temporary that frees it.
  std::vector<ImageDownloadRecord*>().swap(records_);
}
