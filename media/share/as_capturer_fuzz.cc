// The capture engine's callbacks fed with arbitrary bytes: frame descriptions with their dirty
// rectangles (captured-data operation 5) and cursor messages (operation 4), to a capturer with a
// consumer that reads every delivered rectangle and cursor plane. The first byte chooses the
// operation. A message's size word never claims more than the bytes given (the engine's messages
// are whole).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/share/as_capturer.h"

namespace {

// Touches what a consumer would read: the rectangles and both cursor planes.
class ReadingInput final : public Pelam::CTqnUnknown, public Pelam::IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
    if (iid == Pelam::IASInput::kIID) return Pelam::GetInterface(static_cast<Pelam::IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  Pelam::HRESULT DeliverCursor(uint32_t, const Pelam::CursorImage* image, const Pelam::PelamSize*,
                               const Pelam::PelamPoint*, uint32_t) override {
    for (uint32_t i = 0; i < image->maskLength; ++i) sum += image->mask[i];
    for (uint32_t i = 0; i < image->colorLength; ++i) sum += image->color[i];
    return 0;
  }
  Pelam::HRESULT Deliver(uint32_t, const uint8_t*, uint32_t, const Pelam::VideoFormat*, const Pelam::PelamRect* region,
                         const Pelam::PelamRect* rects, uint32_t count, const Pelam::PelamPoint*, uint32_t) override {
    for (uint32_t i = 0; i < count; ++i) {
      if (rects[i].x < 0 || rects[i].y < 0 || rects[i].x + rects[i].width > region->width ||
          rects[i].y + rects[i].height > region->height)
        __builtin_trap();
      sum += uint32_t(rects[i].width);
    }
    return 0;
  }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // One capturer without an engine: only its sinks are driven.
  static auto* capturer = [] {
    auto* c = new Pelam::CASCapturer();
    c->AddRef();
    auto* input = new ReadingInput();
    c->Connect(input);
    return c;
  }();
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] % 2 == 0) {
    int32_t words[13] = {};
    if (!bytes.empty()) std::memcpy(words, bytes.data(), std::min(sizeof words, bytes.size()));
    const size_t used = std::min(sizeof words, bytes.size());
    std::vector<int32_t> rects((bytes.size() - used) / 4);
    if (!rects.empty()) std::memcpy(rects.data(), bytes.data() + used, rects.size() * 4);
    dwx_frame_desc d{};
    d.bits = words[0];
    d.format = 513 + (words[1] & 7);
    d.width = words[2], d.height = words[3];
    d.region_x = words[4], d.region_y = words[5], d.region_width = words[6], d.region_height = words[7];
    d.extra[0] = words[8], d.extra[1] = words[9];
    d.rects = rects.empty() && (words[10] & 1) ? nullptr : rects.data();
    d.count = std::min<int32_t>(words[11] & 0x7FFFFFFF, int32_t(rects.size() / 4));
    if (words[12] & 1) d.count = words[11];  // a count the rectangles do not back, with null rects only
    if (d.rects != nullptr && d.count > int32_t(rects.size() / 4)) d.count = int32_t(rects.size() / 4);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    capturer->on_screen_data(pixel, 4, &d, 0);
  } else {
    if (bytes.size() < 4) bytes.resize(4, 0);
    uint32_t claimed;
    std::memcpy(&claimed, bytes.data(), 4);
    claimed = std::min<uint32_t>(claimed, uint32_t(bytes.size()));
    std::memcpy(bytes.data(), &claimed, 4);
    capturer->on_cursor(bytes.data(), data[0] >> 4, 0);
  }
  return 0;
}
