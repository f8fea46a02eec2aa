/*
 * Keeps a short, duplicate-free list of addresses that is loaded from the settings at start and
 * written back at the end. A reader that finds fewer than two entries raises a flag; the idle step
 * turns that flag into one request through the sink and remembers the request's id. The reply
 * comes back as text through Parse, which feeds Add. NotifyAfterInit has to run before Fetch can
 * do anything, and SaveAndClear cuts the sink off again.
 */
#include "kestrinptappmodule/p2p/OrvaPingListManager.h"

#include <mutex>
#include <new>

#include "kestrinptappmodule/p2p/P2PInterfaces.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"

namespace {
constexpr wchar_t kListKey[] = L"com.orva.client.qclist";
constexpr wchar_t kPingListSection[] = L"OrvaChat";
using Locked = std::lock_guard<Jvt::CCritical>;
}  // namespace

COrvaPingListManagerImpl::COrvaPingListManagerImpl() = default;
COrvaPingListManagerImpl::~COrvaPingListManagerImpl() = default;

int32_t COrvaPingListManagerImpl::GetFirstTwo(Jvt::CStringW* first, Jvt::CStringW* second) {
  Locked hold(lock_);
  if (entries_.size() >= 2) {
    auto it = entries_.begin();
    if (first != nullptr) *first = (*it)->address;
    ++it;
    if (second != nullptr) *second = (*it)->address;
    return 1;
  }
  // While a request id is pending the flag stays as it is, so repeated calls during a request do
  // not ask for another list.
  if (pendingRequest_.IsEmpty()) needFetch_ = 1;
  return 0;
}

void COrvaPingListManagerImpl::Remove(const Jvt::CStringW& address) {
  if (address.IsEmpty()) return;
  Locked hold(lock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->address == address) {
      entries_.erase(it);
      return;
    }
  }
}

void COrvaPingListManagerImpl::NotifyAfterInit(IOrvaPingListSink* sink) {
  sink_ = sink;
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr) return;
  Jvt::CStringW saved;
  if (props->GetStringValue(kListKey, &saved, kPingListSection) != 1) return;
  JVT_LOG(1) << "[COrvaPingListManager::NotifyAfterInit] Cached ping list is: " << saved;
  Parse(saved);
}

void COrvaPingListManagerImpl::Parse(const Jvt::CStringW& text) {
  if (text.IsEmpty()) {
    ++fetchAttempts_;
    return;
  }
  const std::wstring& s = text.str();
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(L';', start);
    if (end == std::wstring::npos) end = s.size();
    // Empty pieces are skipped, so "a;;b;" gives a and b, and the closing ";" written by
    // SaveAndClear adds nothing.
    if (end > start) Add(Jvt::CStringW(s.substr(start, end - start)));
    start = end + 1;
  }
}

void COrvaPingListManagerImpl::Add(const Jvt::CStringW& address) {
  if (address.IsEmpty()) return;
  Locked hold(lock_);
  for (const auto& e : entries_) {
    if (e->address == address) return;
  }
  if (entries_.size() >= maxEntries_) {
    // The oldest entry is the default victim; the loop replaces it with the first entry whose flag
    // is 0.
    auto victim = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->flag == 0) {
        victim = it;
        break;
      }
    }
    entries_.erase(victim);
  }
  auto entry = std::unique_ptr<OrvaPingListEntry>(new (std::nothrow) OrvaPingListEntry);
  if (!entry) return;
  entry->address = address;
  entry->flag = 1;
  entries_.push_back(std::move(entry));
}

void COrvaPingListManagerImpl::Fetch() {
  // The count may be 0 to 3 here, which allows four tries. Empty replies handled by Parse use up
  // the same count.
  if (fetchAttempts_ > kMaxFetchAttempts || sink_ == nullptr) return;
  int32_t wanted = 0;
  {
    Locked hold(lock_);
    if (!pendingRequest_.IsEmpty()) return;
    wanted = needFetch_;
    // The flag is taken down before the sink is called without the lock, so other threads can use
    // the list meanwhile. A refused request raises it again below.
    needFetch_ = 0;
  }
  if (wanted == 0) return;
  Jvt::CStringW requestId;
  const int ok = sink_->RequestPingList(&requestId);
  {
    Locked hold(lock_);
    if (ok != 0) {
      pendingRequest_ = requestId;
    } else {
      needFetch_ = 1;
    }
  }
  ++fetchAttempts_;
}

void COrvaPingListManagerImpl::SaveAndClear() {
  sink_ = nullptr;
  Jvt::CStringW joined;
  {
    Locked hold(lock_);
    for (const auto& e : entries_) {
      joined += e->address;
      joined += L';';
    }
    entries_.clear();
  }
  // The settings are written after the lock is released, from the joined copy. An empty list
  // stores an empty text.
  if (Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData()) {
    props->SetStringValue(kListKey, joined.GetString(), kPingListSection, 0);
  }
}

Jvt::CStringW COrvaPingListManagerImpl::GetPendingRequestId() {
  Locked hold(lock_);
  return pendingRequest_;
}

void COrvaPingListManagerImpl::SetPendingRequestId(const Jvt::CStringW& requestId) {
  Locked hold(lock_);
  pendingRequest_ = requestId;
}

void COrvaPingListManagerImpl::GetList(std::vector<Jvt::CStringW>* out) {
  if (out == nullptr) return;
  out->clear();
  Locked hold(lock_);
  for (const auto& e : entries_) out->push_back(e->address);
}

int32_t COrvaPingListManagerImpl::NeedFetchForTesting() {
  Locked hold(lock_);
  return needFetch_;
}

void COrvaPingListManagerImpl::SetFlagForTesting(const Jvt::CStringW& address, int32_t flag) {
  Locked hold(lock_);
  for (auto& e : entries_) {
    if (e->address == address) e->flag = flag;
  }
}

std::vector<OrvaPingListEntry> COrvaPingListManagerImpl::EntriesForTesting() {
  Locked hold(lock_);
  std::vector<OrvaPingListEntry> out;
  for (const auto& e : entries_) out.push_back(*e);
  return out;
}
