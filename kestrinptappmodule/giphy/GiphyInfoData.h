#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace orva_data {
class IOrvaMessengerDB;
}  // namespace orva_data

namespace ns_orva_messager {

struct IMMessageData;

// The GIF cache: the animated-image items the messenger has seen, kept by GIF id in memory and
// as keyed values of the messenger database, and the hot keywords' map.
class GiphyInfoData {
 public:
  GiphyInfoData() = default;
  ~GiphyInfoData() = default;
  GiphyInfoData(const GiphyInfoData&) = delete;
  GiphyInfoData& operator=(const GiphyInfoData&) = delete;

  // Takes the messenger database on first use (null: the host's, read now) and reads the items
  // stored there; true once linked.
  bool Init(orva_data::IOrvaMessengerDB* db = nullptr);
  // Slot 0: copies the cached item; false when missing.
  bool GetGiphyInfo(const Jvt::CStringW& gifId, IMMessageData& out);
  // Adds the item (kept and stored) unless one with its id exists (logged); false then or for
  // an item without id.
  bool AddGiphyInfo(const IMMessageData& item);
  // The JSON text form of an item (docs/messaging-extras.md); false for an unreadable text.
  bool AddGiphyInfo(const Jvt::CStringW& jsonText);
  // Replaces a cached item; false (nothing done) when it is missing or unchanged.
  bool UpdateGiphyInfo(const IMMessageData& item);
  // The hot map from the messenger's "id,keyword;id,keyword" text (replaced); pieces without
  // both parts are skipped.
  void SetHotGiphyMap(const Jvt::CStringW& text);
  bool GetHotGiphyKeyword(const Jvt::CStringW& gifId, Jvt::CStringW* keyword) const;
  // The hot map: GIF id -> keyword.
  const std::map<std::wstring, std::wstring>& GetHotGiphyMap() const { return m_hot; }
  // Sign-off: the link is cleared and the three tables emptied (the stored items stay).
  void SignOff();
  size_t ItemCount() const { return m_items.size(); }
  size_t HotCount() const { return m_hot.size(); }
  size_t KeywordCount() const { return m_byKeyword.size(); }

  // The item's JSON text form and back.
  static std::string ToJson(const IMMessageData& item);
  static bool FromJson(const std::string& utf8, IMMessageData* out);

 private:
  void Keep(const IMMessageData& item);
  void Store(const IMMessageData& item);
  void StoreIndex();

  orva_data::IOrvaMessengerDB* m_db = nullptr;
  std::map<std::wstring, std::unique_ptr<IMMessageData>> m_items;  // by GIF id
  std::map<std::wstring, std::wstring> m_hot;                     // GIF id -> keyword
  std::map<std::wstring, std::vector<std::wstring>> m_byKeyword;  // keyword -> GIF ids
};

}  // namespace ns_orva_messager
