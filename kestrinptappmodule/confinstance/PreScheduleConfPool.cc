#include "kestrinptappmodule/confinstance/PreScheduleConfPool.h"

#include <string>

#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/kv_webservice.h"

namespace {

constexpr int64_t kRequestWaitSeconds = 60 * 60;   // a pending request's answer is awaited
constexpr int64_t kRequestGapSeconds = 30;         // between two requests at the least
constexpr int64_t kCleanUpGapSeconds = 30 * 60;    // between two clean-ups
constexpr int64_t kKeepHours = 22;                 // whole hours an item may have aged

int64_t NowSeconds() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()); }

int64_t ItemTime(const KV_webservice::IMeetingItem* item) {
  const int64_t* t = item->GetStartTime();
  return t != nullptr ? *t : 0;
}

// The store keeps the item's own bytes as text: two hexadecimal digits a byte.
Jvt::CStringW HexOf(const std::string& bytes) {
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  return Jvt::CStringW(text.c_str());
}

std::vector<Jvt::MeetingListEntry> EntriesOf(
    const std::vector<KV_webservice::IMeetingItem*>& list) {
  std::vector<Jvt::MeetingListEntry> entries;
  entries.reserve(list.size());
  for (const KV_webservice::IMeetingItem* item : list) {
    Jvt::MeetingListEntry e;
    e.meetingNumber = item->GetMeetingNumber();
    e.meetingId = item->GetMeetingID();
    e.time = ItemTime(item);
    std::string bytes;
    if (item->SaveToBytes(&bytes) != 0) e.data = HexOf(bytes);
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

void PreScheduleConfPool::OnIdle() {
  ++idleRuns_;
  if (sink_ == nullptr) return;
  const int64_t now = NowSeconds();
  CleanUp(now);
  if (firstList_.size() >= targetSize_) return;
  if (lastRequest_ != 0 && now >= lastRequest_ && now - lastRequest_ < kRequestWaitSeconds) {
    // A request still due to answer holds the next one back, and requests keep a gap.
    if (!firstList_.empty() || !pendingIds_.empty()) return;
    if (now - lastRequest_ < kRequestGapSeconds) return;
  }
  lastRequest_ = now;
  Jvt::CStringW id;
  const int32_t wanted = static_cast<int32_t>(targetSize_ - firstList_.size());
  if (sink_->RequestPreScheduledMeetings(&id, wanted) != 0) pendingIds_.push_back(id);
}

void PreScheduleConfPool::CleanUp(int64_t now) {
  if (sink_ == nullptr) return;
  if (lastCleanUp_ != 0 && now >= lastCleanUp_ && now - lastCleanUp_ < kCleanUpGapSeconds) {
    return;
  }
  lastCleanUp_ = now;
  const bool firstChanged = DropStale(&firstList_, now);
  const bool secondChanged = DropStale(&secondList_, now);
  if (!firstChanged && !secondChanged) return;
  Jvt::IQMMeetingListData* store = Jvt::GetMeetingListData();
  if (store == nullptr) return;
  if (firstChanged && !store->SaveFirstList(EntriesOf(firstList_))) {
    JVT_LOG(2) << "[PreScheduleConfPool::CleanUp] the first list was not saved";
  }
  if (secondChanged && !store->SaveSecondList(EntriesOf(secondList_))) {
    JVT_LOG(2) << "[PreScheduleConfPool::CleanUp] the second list was not saved";
  }
}

bool PreScheduleConfPool::DropStale(std::vector<KV_webservice::IMeetingItem*>* list,
                                    int64_t now) {
  bool removed = false;
  std::vector<KV_webservice::IMeetingItem*> kept;
  kept.reserve(list->size());
  for (KV_webservice::IMeetingItem* item : *list) {
    bool drop = item == nullptr;
    if (!drop) {
      const int64_t time = ItemTime(item);
      drop = time > now || (now - time) / 3600 > kKeepHours;
    }
    if (!drop) {
      kept.push_back(item);
      continue;
    }
    removed = true;
    sink_->ReleaseMeetingItem(item);
  }
  list->swap(kept);
  return removed;
}

void PreScheduleConfPool::Clear() {
  ++clears_;
  if (sink_ == nullptr) return;
  pendingIds_.clear();
  // The lists are taken first: a release that reaches back into the pool finds them empty.
  std::vector<KV_webservice::IMeetingItem*> first;
  std::vector<KV_webservice::IMeetingItem*> second;
  first.swap(firstList_);
  second.swap(secondList_);
  for (KV_webservice::IMeetingItem* item : first) sink_->ReleaseMeetingItem(item);
  for (KV_webservice::IMeetingItem* item : second) sink_->ReleaseMeetingItem(item);
}
