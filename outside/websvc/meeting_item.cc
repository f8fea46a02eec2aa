/*
 * Serializes a meeting item to bytes and rebuilds it, and keeps its extended entries and its
 * service texts and values. SaveToBytes and Decode each spell out the first fields in the same
 * order, then share Version2, one field list that runs in either direction through the put and get
 * adapters. Service texts and values sit in maps of their own and are not written to the bytes.
 * Extended info is held both as entries and as raw text, with ext_text_set_ choosing which one
 * GetExtendedInfoText returns.
 */
#include "outside/websvc/meeting_item.h"

#include <json/json.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "outside/websvc/byte_form.h"
#include "util/json/json_parse.h"

namespace outside::websvc {

namespace {
constexpr char kItemMagic[4] = {'K', 'V', 'M', 'I'};
constexpr size_t kItemMaxBytes = 4u << 20;

// Adapters that let one list of fields write or read the byte form.
struct put {
  byte_writer& w;
  void wide(const Jvt::CStringW& s) { w.wide(s); }
  void i64(int64_t v) { w.i64(v); }
  void i32(int32_t v) { w.i32(v); }
  template <class T, class Each>
  void list(const std::vector<T>& v, size_t, Each each) {
    w.u32(static_cast<uint32_t>(v.size()));
    for (const T& e : v) each(*this, e);
  }
};

// Mirrors put method by method, so the same generic field list compiles with either. Read results
// are dropped here; Decode asks done() once at the end.
struct get {
  byte_reader& r;
  void wide(Jvt::CStringW& s) { r.wide(&s); }
  void i64(int64_t& v) { r.i64(&v); }
  void i32(int32_t& v) { r.i32(&v); }
  template <class T, class Each>
  void list(std::vector<T>& v, size_t min_entry, Each each) {
    uint32_t n = 0;
    if (!r.count(&n, min_entry)) return;
    v.clear();
    // Checking ok() ends the loop at the first failed read instead of running on to n.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      T e{};
      each(*this, e);
      v.push_back(std::move(e));
    }
  }
};

}  // namespace

Jvt::CStringW MeetingItem::GetMeetingNumberText() const {
  return Jvt::UTF8ToWide(std::to_string(number_));
}

template <class Io, class Self>
void MeetingItem::Version2(Io& io, Self& m) {
  // Self is const MeetingItem when saving and MeetingItem when decoding. The order of these calls
  // is the byte layout: moving or inserting one would make stored version 2 bytes decode into the
  // wrong fields.
  io.wide(m.topic_);
  io.i64(m.original_number_);
  io.wide(m.schedule_for_);
  io.i32(m.duration_);
  io.i64(m.start_time_);
  io.wide(m.host_id_);
  io.wide(m.time_zone_);
  io.i32(m.meeting_type_);
  io.i32(m.has_password_);
  io.wide(m.google_url_);
  io.wide(m.join_.joinUrl);
  for (auto* flag : {&m.join_before_host_, &m.ordering_flag_, &m.personal_, &m.host_video_off_,
                     &m.participants_video_off_, &m.computer_audio_off_, &m.telephone_audio_off_,
                     &m.third_party_audio_, &m.only_signed_in_, &m.use_pmi_}) {
    io.i32(*flag);
  }
  io.wide(m.third_party_info_);
  io.wide(m.restrict_domains_);
  io.list(m.alternate_hosts_, 4, [](auto& o, auto& h) { o.wide(h.email); });
  // 20 is the smallest entry: four empty strings at 4 bytes each plus a 4-byte i32.
  io.list(m.tracking_, 20, [](auto& o, auto& f) {
    o.wide(f.id);
    o.wide(f.trackingField);
    o.wide(f.trackingValue);
    o.wide(f.mtValue);
    o.i32(f.required);
  });
  for (auto* flag : {&m.auto_rec_level_, &m.auto_rec_local_, &m.auto_rec_cloud_,
                     &m.mute_on_entry_, &m.public_event_, &m.audio_watermark_,
                     &m.has_alternate_hosts_}) {
    io.i32(*flag);
  }
  io.wide(m.dialin_.hash);
  io.i32(m.dialin_.includedTollfree);
  io.i32(m.dialin_.enableShowIncludeTollfree);
  io.list(m.dialin_.selectedCountries, 4, [](auto& o, auto& c) { o.wide(c); });
  io.wide(m.source_);
  io.wide(m.tsp_);
  io.wide(m.language_);
  io.i32(m.kept_);
}

Jvt::CStringA MeetingItem::GetExtendedInfo() const {
  Json::Value root(Json::objectValue);
  for (const auto& [k, v] : ext_) root[k] = v;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Jvt::CStringA(Json::writeString(b, root));
}

void MeetingItem::SetExtendedInfo(const Jvt::CStringA& key, const Jvt::CStringA& value) {
  ext_[std::string(key.GetString(), key.GetLength())] = std::string(value.GetString(), value.GetLength());
  // Switches GetExtendedInfoText back to JSON built from the entries, since a text set earlier may
  // no longer match them.
  ext_text_set_ = false;
}

// Keeps the text verbatim but replaces the entries only if it parses as a JSON object of strings.
// {"a":"b"} leaves the single entry a; {"a":1} leaves the earlier entries in place while
// GetExtendedInfoText returns the new text. An empty text clears the entries, and that getter then
// returns an empty text, not {}.
void MeetingItem::SetExtendedInfoText(const Jvt::CStringA& text) {
  ext_text_set_ = true;
  ext_text_.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
  if (ext_text_.empty()) {
    ext_.clear();
    return;
  }
  Json::Value root;
  if (!tqn::json::parse(ext_text_, &root, nullptr, {.strict = true}) || !root.isObject()) return;
  std::map<std::string, std::string> entries;
  for (const std::string& name : root.getMemberNames()) {
    if (!root[name].isString()) return;  // not entries of texts: only the text is kept
    entries[name] = root[name].asString();
  }
  ext_ = std::move(entries);
}

Jvt::CStringA MeetingItem::GetExtendedInfoText() const {
  return ext_text_set_ ? Jvt::CStringA(ext_text_) : GetExtendedInfo();
}

namespace {

bool IsServiceTextPlace(int32_t place) {
  switch (place) {
    case 27: case 39: case 51: case 53: case 110: case 119: case 122: case 123: case 126:
      return true;
    default:
      return false;
  }
}

}  // namespace

Jvt::CStringW MeetingItem::ServiceText(int32_t place) const {
  auto it = service_texts_.find(place);
  return it != service_texts_.end() ? it->second : Jvt::CStringW();
}

int32_t MeetingItem::GetCallInType() const { return ServiceValue(38); }

// A place that was never set reads as 0, the same as a stored 0.
int32_t MeetingItem::ServiceValue(int32_t place) const {
  auto it = service_values_.find(place);
  return it != service_values_.end() ? it->second : 0;
}

// A place outside the accepted list is ignored silently; setting an accepted one again overwrites
// it.
void MeetingItem::SetServiceText(int32_t place, const Jvt::CStringW& text) {
  if (IsServiceTextPlace(place)) service_texts_[place] = text;
}

void MeetingItem::SetServiceValue(int32_t place, int32_t value) {
  if (place == 38 || place == 94 || place == 116) service_values_[place] = value;
}

int MeetingItem::SaveToBytes(std::string* out) const {
  if (out == nullptr) return 0;
  byte_writer w;
  w.raw(kItemMagic, 4);
  w.u16(kVersion);
  w.wide(id_);
  w.i64(number_);
  w.wide(password_);
  w.i64(option_);
  w.wide(inviter_);
  w.i64(share_only_);
  w.i64(audio_only_);
  w.i64(option2_);
  w.u32(static_cast<uint32_t>(ext_.size()));
  for (const auto& [k, v] : ext_) {
    w.narrow(k);
    w.narrow(v);
  }
  put p{w};
  Version2(p, *this);
  out->assign(w.bytes().begin(), w.bytes().end());
  return 1;
}

// Returns a new item the caller owns, or null on failure; the unique_ptr frees a half-read item.
MeetingItem* MeetingItem::Decode(const uint8_t* data, size_t size) {
  if (data == nullptr || size > kItemMaxBytes) return nullptr;
  byte_reader r(data, size);
  char magic[4];
  uint16_t version = 0;
  if (!r.raw(magic, 4) || std::memcmp(magic, kItemMagic, 4) != 0 || !r.u16(&version) ||
      version == 0 || version > kVersion) {
    return nullptr;
  }
  auto item = std::make_unique<MeetingItem>();
  r.wide(&item->id_);
  r.i64(&item->number_);
  r.wide(&item->password_);
  r.i64(&item->option_);
  r.wide(&item->inviter_);
  r.i64(&item->share_only_);
  r.i64(&item->audio_only_);
  r.i64(&item->option2_);
  uint32_t n = 0;
  if (r.count(&n, 8)) {
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      std::string k, v;
      if (r.narrow(&k) && r.narrow(&v)) item->ext_[k] = v;
    }
  }
  // Version 1 bytes end with the entries, so the Version2 fields keep the values a new item starts
  // with.
  if (version >= 2) {
    get g{r};
    Version2(g, *item);
  }
  // The plain field reads above go unchecked, so this one test decides whether the item is handed
  // out.
  return r.done() ? item.release() : nullptr;
}

}  // namespace outside::websvc
