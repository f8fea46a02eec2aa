#include "outside/websvc/meeting_item.h"

#include <json/json.h>

#include <cstring>
#include <memory>

#include "outside/websvc/byte_form.h"

namespace outside::websvc {

namespace {
constexpr char kMagic[4] = {'K', 'V', 'M', 'I'};
constexpr size_t kMaxBytes = 4u << 20;
}  // namespace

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
}

int MeetingItem::SaveToBytes(std::string* out) const {
  if (out == nullptr) return 0;
  byte_writer w;
  w.raw(kMagic, 4);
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
  out->assign(w.bytes().begin(), w.bytes().end());
  return 1;
}

MeetingItem* MeetingItem::Decode(const uint8_t* data, size_t size) {
  if (data == nullptr || size > kMaxBytes) return nullptr;
  byte_reader r(data, size);
  char magic[4];
  uint16_t version = 0;
  if (!r.raw(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.u16(&version) ||
      version != kVersion) {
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
  return r.done() ? item.release() : nullptr;
}

}  // namespace outside::websvc
