// The GIF cache. Each item is kept as the keyed value "giphy.item.<id>" of the messenger
// database (its JSON text form) and the ids under "giphy.ids" (a JSON array), so the cache
// survives a new start on the same database.
#include <json/json.h>

#include "kestrinptappmodule/giphy/GiphyInfoData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {

namespace {

constexpr wchar_t kGiphyIdsKey[] = L"giphy.ids";
constexpr wchar_t kGiphyItemPrefix[] = L"giphy.item.";
constexpr size_t kGiphyTextMaxBytes = 1u << 20;

std::string U8(const Jvt::CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }
Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

std::string CompactJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

bool ReadJson(const std::string& text, Json::Value* out) {
  tqn::json::parse_options options;
  options.strict = true;
  options.max_depth = 4;
  options.max_bytes = kGiphyTextMaxBytes;
  return tqn::json::parse(text, out, nullptr, options);
}

bool SameItem(const IMMessageData& a, const IMMessageData& b) {
  return a.gifId == b.gifId && a.secondText == b.secondText && a.localPath == b.localPath &&
         a.firstUrl == b.firstUrl && a.firstValue == b.firstValue && a.secondUrl == b.secondUrl &&
         a.secondValue == b.secondValue && a.thirdUrl == b.thirdUrl && a.thirdValue == b.thirdValue &&
         a.bigPicturePath == b.bigPicturePath && a.keywords == b.keywords;
}

}  // namespace

std::string GiphyInfoData::ToJson(const IMMessageData& item) {
  Json::Value v(Json::objectValue);
  v["id"] = U8(item.gifId);
  v["text"] = U8(item.secondText);
  v["localPath"] = U8(item.localPath);
  v["url1"] = U8(item.firstUrl);
  v["value1"] = Json::Int64(item.firstValue);
  v["url2"] = U8(item.secondUrl);
  v["value2"] = Json::Int64(item.secondValue);
  v["url3"] = U8(item.thirdUrl);
  v["value3"] = Json::Int64(item.thirdValue);
  v["bigPicturePath"] = U8(item.bigPicturePath);
  Json::Value keywords(Json::arrayValue);
  for (const Jvt::CStringW& k : item.keywords) keywords.append(U8(k));
  v["keywords"] = keywords;
  return CompactJson(v);
}

bool GiphyInfoData::FromJson(const std::string& utf8, IMMessageData* out) {
  Json::Value v;
  if (!ReadJson(utf8, &v) || !v.isObject()) return false;
  auto text = [&](const char* name) { return v[name].isString() ? W(v[name].asString()) : Jvt::CStringW(); };
  auto number = [&](const char* name) -> int64_t { return v[name].isInt64() ? v[name].asInt64() : 0; };
  IMMessageData item;
  item.gifId = text("id");
  if (item.gifId.IsEmpty()) return false;
  item.secondText = text("text");
  item.localPath = text("localPath");
  item.firstUrl = text("url1");
  item.firstValue = number("value1");
  item.secondUrl = text("url2");
  item.secondValue = number("value2");
  item.thirdUrl = text("url3");
  item.thirdValue = number("value3");
  item.bigPicturePath = text("bigPicturePath");
  const Json::Value& keywords = v["keywords"];
  if (keywords.isArray())
    for (const Json::Value& k : keywords)
      if (k.isString()) item.keywords.push_back(W(k.asString()));
  *out = std::move(item);
  return true;
}

bool GiphyInfoData::Init(orva_data::IOrvaMessengerDB* db) {
  if (m_db != nullptr) return true;
  if (db == nullptr) {
    Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData();
    db = client != nullptr ? client->GetMessengerDB() : nullptr;
  }
  if (db == nullptr) return false;
  m_db = db;
  Jvt::CStringW idsText;
  Json::Value ids;
  if (m_db->GetSettingValue(kGiphyIdsKey, &idsText) == 0 || !ReadJson(U8(idsText), &ids) || !ids.isArray())
    return true;
  for (const Json::Value& id : ids) {
    if (!id.isString()) continue;
    Jvt::CStringW text;
    IMMessageData item;
    const Jvt::CStringW key = Jvt::CStringW(kGiphyItemPrefix) + W(id.asString());
    if (m_db->GetSettingValue(key, &text) != 0 && FromJson(U8(text), &item) && !m_items.count(item.gifId.str()))
      Keep(item);
  }
  return true;
}

void GiphyInfoData::Keep(const IMMessageData& item) {
  auto held = std::make_unique<IMMessageData>(item);
  auto it = m_items.find(item.gifId.str());
  if (it != m_items.end()) {
    // The keyword table loses the old item's keywords first.
    for (const Jvt::CStringW& k : it->second->keywords) {
      auto& ids = m_byKeyword[k.str()];
      std::erase(ids, item.gifId.str());
      if (ids.empty()) m_byKeyword.erase(k.str());
    }
  }
  for (const Jvt::CStringW& k : item.keywords) {
    auto& ids = m_byKeyword[k.str()];
    if (std::find(ids.begin(), ids.end(), item.gifId.str()) == ids.end()) ids.push_back(item.gifId.str());
  }
  m_items[item.gifId.str()] = std::move(held);
}

void GiphyInfoData::Store(const IMMessageData& item) {
  if (m_db == nullptr) return;
  m_db->SetSettingValue(Jvt::CStringW(kGiphyItemPrefix) + item.gifId, W(ToJson(item)));
}

void GiphyInfoData::StoreIndex() {
  if (m_db == nullptr) return;
  Json::Value ids(Json::arrayValue);
  for (const auto& [id, item] : m_items) ids.append(U8(Jvt::CStringW(id)));
  m_db->SetSettingValue(kGiphyIdsKey, W(CompactJson(ids)));
}

bool GiphyInfoData::GetGiphyInfo(const Jvt::CStringW& gifId, IMMessageData& out) {
  Init();
  auto it = m_items.find(gifId.str());
  if (it == m_items.end()) return false;
  out = *it->second;
  return true;
}

bool GiphyInfoData::AddGiphyInfo(const IMMessageData& item) {
  Init();
  if (item.gifId.IsEmpty()) return false;
  if (m_items.count(item.gifId.str()) != 0) {
    JVT_LOG(1) << "[GiphyInfoData::AddGiphyInfo] the giphy info is exist, giphyID:" << item.gifId.view();
    return false;
  }
  Keep(item);
  Store(item);
  StoreIndex();
  return true;
}

bool GiphyInfoData::AddGiphyInfo(const Jvt::CStringW& jsonText) {
  IMMessageData item;
  if (!FromJson(U8(jsonText), &item)) {
    JVT_LOG(3) << "[GiphyInfoData::AddGiphyInfo] unreadable giphy info";
    return false;
  }
  return AddGiphyInfo(item);
}

bool GiphyInfoData::UpdateGiphyInfo(const IMMessageData& item) {
  Init();
  auto it = m_items.find(item.gifId.str());
  if (it == m_items.end() || SameItem(*it->second, item)) return false;
  Keep(item);
  Store(item);
  return true;
}

void GiphyInfoData::SetHotGiphyMap(const Jvt::CStringW& text) {
  m_hot.clear();
  const std::wstring& s = text.str();
  size_t from = 0;
  while (from <= s.size()) {
    size_t end = s.find(L';', from);
    if (end == std::wstring::npos) end = s.size();
    const std::wstring piece = s.substr(from, end - from);
    const size_t comma = piece.find(L',');
    if (comma != std::wstring::npos && comma > 0 && comma + 1 < piece.size())
      m_hot[piece.substr(0, comma)] = piece.substr(comma + 1);
    from = end + 1;
  }
}

bool GiphyInfoData::GetHotGiphyKeyword(const Jvt::CStringW& gifId, Jvt::CStringW* keyword) const {
  auto it = m_hot.find(gifId.str());
  if (it == m_hot.end()) return false;
  if (keyword != nullptr) *keyword = it->second;
  return true;
}

void GiphyInfoData::SignOff() {
  m_db = nullptr;
  m_items.clear();
  m_hot.clear();
  m_byKeyword.clear();
}

}  // namespace ns_orva_messager
