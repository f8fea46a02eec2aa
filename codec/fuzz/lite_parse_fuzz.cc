// Fuzzes the light parser over NAL unit lists: each unit is a length byte and that many bytes;
// the list is parsed twice (the stored description carries over), and each description a
// parse gives is handed to a hardware core's Configure, which sizes its read-back buffer from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/hw/hw_decode_core.h"
#include "codec/hw/lite_parse.h"

namespace {
class NullCore : public ns_avc::hvqCHwDecodeCore {
 public:
  NullCore() : hvqCHwDecodeCore(0) {}
  hvq::Result DecodeFrame(const void*, const ns_avc::hvqNalSlot*, int, hvqPictureRecord**, int*) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  std::vector<std::vector<uint8_t>> units;
  size_t at = 0;
  while (at < size && units.size() < 64) {
    const size_t len = data[at++];
    const size_t take = len < size - at ? len : size - at;
    units.emplace_back(data + at, data + at + take);
    at += take;
  }
  std::vector<ns_avc::hvqNalSlot> slots;
  for (const auto& u : units) slots.push_back({u.empty() ? nullptr : u.data(), static_cast<int>(u.size())});
  std::unique_ptr<ns_avc::hvqCLiteParse> lite(ns_avc::hvqCLiteParse::Create(0));
  if (!lite) return 0;
  NullCore core;
  for (int pass = 0; pass < 2; ++pass) {
    ns_avc::hvqHwStreamInfo info;
    if (lite->Parse(slots.data(), static_cast<int>(slots.size()), &info) == 0 && info.width > 0) {
      core.Configure(&info);
    }
  }
  return 0;
}
