// The recent searches the user interface shows: at most 30 items, oldest first, mirrored into the
// messenger database so that they survive a restart. The list is read once per sign-in (the
// search manager's Init starts the read); until that read has answered nothing is added.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/search/SearchMgr.h"

namespace orva_data {
class IOrvaMessengerDB;
}  // namespace orva_data

namespace ns_orva_messager {

class SearchData : public IOrvaAsynReadSearchDataListener {
 public:
  static constexpr size_t kMaxItems = 30;

  SearchData() = default;
  virtual ~SearchData() = default;
  SearchData(const SearchData&) = delete;
  SearchData& operator=(const SearchData&) = delete;

  // 1 when stored; 0 for an empty text, type 0, or before the first read has answered. Its
  // time is ignored: the item is stamped now.
  int32_t AddSearchItem(const SearchItem_s& item);
  int32_t GetSearchItems(std::list<SearchItem_s>& outItems) const;
  // 0 for an invalid item, else 1 (also when nothing matched).
  int32_t RemoveSearchItem(const SearchItem_s& item);
  int32_t ClearSearchItems();

  void NotifyAsynReadSearchDataReady(const std::vector<SearchItem_s>& items) override;

  // The search manager's binding: the loader on the client data's database, this store its
  // listener, the read of all items started.
  void Init();
  // ... and unbinding: the list and the database forgotten, the loader reset.
  void Uninit();

 private:
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;  // set once the first read has answered
  std::list<SearchItem_s> m_items;               // ascending time
  AsynSearchLoader m_loader;
};

}  // namespace ns_orva_messager
