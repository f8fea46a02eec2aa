#include "kestrinptappmodule/search/SearchData.h"

#include <algorithm>

#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {

bool IsValidItem(const SearchItem_s& item) { return item.type != 0 && !item.text.IsEmpty(); }

bool SameItem(const SearchItem_s& a, const SearchItem_s& b) {
  return a.type == b.type && a.text == b.text;
}

}  // namespace

int32_t SearchData::AddSearchItem(const SearchItem_s& item) {
  if (!IsValidItem(item) || m_pDB == nullptr) return 0;
  auto same = std::find_if(m_items.begin(), m_items.end(),
                           [&](const SearchItem_s& kept) { return SameItem(kept, item); });
  if (same != m_items.end()) {
    m_pDB->DeleteSearchItemByTime(&same->time);
    m_items.erase(same);
  }
  SearchItem_s added;
  added.type = item.type;
  added.text = item.text;
  added.time = Jvt::Time::Now().ToInternalValue() / 1000;
  // The database keys an item by its time: a second item in the same millisecond (or after the
  // clock stepped back) would overwrite the row of an earlier one, and deleting one would delete
  // both. Each item gets a time after the newest's, which also keeps the list in time order.
  if (!m_items.empty() && added.time <= m_items.back().time) added.time = m_items.back().time + 1;
  if (m_items.size() >= kMaxItems) {
    m_pDB->DeleteSearchItemByTime(&m_items.front().time);
    m_items.pop_front();
  }
  m_items.push_back(added);
  m_pDB->AddSearchItem(added);
  return 1;
}

int32_t SearchData::GetSearchItems(std::list<SearchItem_s>& outItems) const {
  outItems = m_items;
  return 1;
}

int32_t SearchData::RemoveSearchItem(const SearchItem_s& item) {
  if (!IsValidItem(item)) return 0;
  auto same = std::find_if(m_items.begin(), m_items.end(),
                           [&](const SearchItem_s& kept) { return SameItem(kept, item); });
  if (same != m_items.end()) {
    if (m_pDB != nullptr) m_pDB->DeleteSearchItemByTime(&same->time);
    m_items.erase(same);
  }
  return 1;
}

int32_t SearchData::ClearSearchItems() {
  m_items.clear();
  if (m_pDB != nullptr) m_pDB->DeleteAllSearchItems();
  return 1;
}

void SearchData::NotifyAsynReadSearchDataReady(const std::vector<SearchItem_s>& items) {
  if (m_pDB == nullptr) {
    Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData();
    if (data != nullptr) m_pDB = data->GetMessengerDB();
    JVT_LOG(1) << "[SearchData::NotifyAsynReadSearchDataReady()] Msg Data is NULL ? "
               << (m_pDB != nullptr ? "NO" : "YES");
  }
  m_items.assign(items.begin(), items.end());
  // std::list::sort is a stable merge sort: items of one time keep the database's order.
  if (m_items.size() >= 2) {
    m_items.sort([](const SearchItem_s& a, const SearchItem_s& b) { return a.time < b.time; });
  }
}

void SearchData::Init() {
  m_loader.InitDB();
  m_loader.SetListener(this);
  m_loader.QueryAllSearchItems();
}

void SearchData::Uninit() {
  m_items.clear();
  m_pDB = nullptr;
  m_loader.Reset();
}

}  // namespace ns_orva_messager
