/*
 * Keeps launch parameters in sorted maps and turns them into a byte form and back, with base64 as
 * an outer layer. LoadFromBase64 decodes the text and hands the bytes to Load, while SaveToBase64
 * encodes what Save returns. Save and Load mirror each other step by step, so a change to the
 * order or width of a field in one needs the same change in the other. An attached meeting item is
 * nested as a single string holding its own byte form.
 */
#include "outside/websvc/launch_param.h"

#include <cstring>
#include <memory>
#include <string>

#include "outside/websvc/byte_form.h"
#include "outside/websvc/meeting_item.h"

namespace outside::websvc {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'L', 'P'};
// Largest byte form accepted (base64 text before decoding is 4/3 of it).
constexpr size_t kMaxBytes = 16u << 20;

// Passes the length explicitly, so a text with an embedded null character is copied whole instead
// of ending there.
std::wstring W(const Jvt::CStringW& s) { return std::wstring(s.GetString(), s.GetLength()); }

}  // namespace

void LaunchConfParam::SetInt(const char* name, int64_t value) {
  if (name != nullptr) ints_[name] = value;
}
void LaunchConfParam::SetText(const char* name, const Jvt::CStringW& value) {
  if (name != nullptr) texts_[name] = W(value);
}
int64_t LaunchConfParam::GetInt(const char* name, int64_t fallback) const {
  if (name == nullptr) return fallback;
  auto it = ints_.find(name);
  return it == ints_.end() ? fallback : it->second;
}
Jvt::CStringW LaunchConfParam::GetText(const char* name) const {
  if (name == nullptr) return {};
  auto it = texts_.find(name);
  return it == texts_.end() ? Jvt::CStringW() : Jvt::CStringW(it->second);
}
void LaunchConfParam::SetRecordItem(const Jvt::CStringW& key, const Jvt::CStringW& value,
                                    const Jvt::CStringW& section) {
  // The pair puts section before key, the reverse of the argument order; Save and Load handle it
  // the same way round.
  records_[{W(section), W(key)}] = W(value);
}
// Unlike GetText, this separates a missing record (0, *value untouched) from an empty one (1). A
// null value makes it a plain existence test.
int LaunchConfParam::GetRecordItem(const Jvt::CStringW& key, Jvt::CStringW* value,
                                   const Jvt::CStringW& section) const {
  auto it = records_.find({W(section), W(key)});
  if (it == records_.end()) return 0;
  if (value != nullptr) *value = Jvt::CStringW(it->second);
  return 1;
}

std::vector<uint8_t> LaunchConfParam::Save() const {
  // The meeting item travels with the parameters (a restart-rejoin stores them in the client
  // action store and a meeting process reads its meeting from them); parameters without one
  // keep the first version's bytes.
  std::string item;
  if (item_ != nullptr && item_->SaveToBytes(&item) == 0) item.clear();
  byte_writer w;
  w.raw(kMagic, 4);
  // The version tells Load whether an item follows the records, so the item has to be serialized
  // before this header is written.
  w.u16(item.empty() ? kVersion : kVersionWithItem);
  w.i32(launch_type_);
  w.u32(static_cast<uint32_t>(ints_.size()));
  for (const auto& [name, v] : ints_) {
    w.narrow(name);
    w.i64(v);
  }
  w.u32(static_cast<uint32_t>(texts_.size()));
  for (const auto& [name, v] : texts_) {
    w.narrow(name);
    w.wide(Jvt::CStringW(v));
  }
  w.u32(static_cast<uint32_t>(records_.size()));
  for (const auto& [sk, v] : records_) {
    w.wide(Jvt::CStringW(sk.first));
    w.wide(Jvt::CStringW(sk.second));
    w.wide(Jvt::CStringW(v));
  }
  if (!item.empty()) w.narrow(item);
  return std::move(w.bytes());
}

bool LaunchConfParam::Load(const uint8_t* data, size_t size) {
  if (data == nullptr || size > kMaxBytes) return false;
  byte_reader r(data, size);
  char magic[4];
  uint16_t version = 0;
  if (!r.raw(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.u16(&version) ||
      (version != kVersion && version != kVersionWithItem)) {
    return false;
  }
  // Everything is read into a temporary, so a false return leaves this object as it was.
  LaunchConfParam next;
  uint32_t n = 0;
  r.i32(&next.launch_type_);
  // 12 is the smallest entry: 4 bytes for an empty name and 8 for the value. The next two lists
  // pass 8 and 12, for two and three empty strings.
  if (r.count(&n, 12)) {
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      std::string name;
      int64_t v = 0;
      if (r.narrow(&name) && r.i64(&v)) next.ints_[name] = v;
    }
  }
  if (r.count(&n, 8)) {
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      std::string name;
      Jvt::CStringW v;
      if (r.narrow(&name) && r.wide(&v)) next.texts_[name] = W(v);
    }
  }
  if (r.count(&n, 12)) {
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      Jvt::CStringW section, key, value;
      if (r.wide(&section) && r.wide(&key) && r.wide(&value)) {
        next.records_[{W(section), W(key)}] = W(value);
      }
    }
  }
  std::unique_ptr<MeetingItem> item;
  if (version == kVersionWithItem) {
    std::string bytes;
    if (!r.narrow(&bytes)) return false;
    item.reset(MeetingItem::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (item == nullptr) return false;
  }
  if (!r.done()) return false;
  // No failure return follows this point. Ownership passes to this object, and SetMeetingItem
  // releases an item held before.
  if (item != nullptr) SetMeetingItem(item.release());
  launch_type_ = next.launch_type_;
  ints_ = std::move(next.ints_);
  texts_ = std::move(next.texts_);
  records_ = std::move(next.records_);
  return true;
}

int LaunchConfParam::SaveToBase64(Jvt::CStringA* out) const {
  if (out == nullptr) return 0;
  const std::vector<uint8_t> bytes = Save();
  *out = Jvt::CStringA(base64_encode(bytes.data(), bytes.size()));
  return 1;
}

int LaunchConfParam::LoadFromBase64(const Jvt::CStringA& text) {
  // Bounds the text before decoding: 16777216 / 3 * 4 + 4 is 22369624 in integer arithmetic,
  // exactly the padded base64 length of kMaxBytes bytes.
  if (static_cast<size_t>(text.GetLength()) > kMaxBytes / 3 * 4 + 4) return 0;
  std::vector<uint8_t> bytes;
  if (!base64_decode(std::string(text.GetString(), text.GetLength()), &bytes)) return 0;
  return Load(bytes.data(), bytes.size()) ? 1 : 0;
}

}  // namespace outside::websvc
