// The share-to-video converter and the share grabber fed with arbitrary share data: frame
// descriptors, rectangles, lengths, changed-rectangle counts, cursor records, positions and
// drawn sizes up to the 32-bit extremes, each frame and cursor buffer exactly as long as the
// producer says. Delivered frames are checked against the frame validator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/nodes/as_converter.h"
#include "media/nodes/data_grabbers.h"

namespace {

using namespace Pelam;

// Reads fields from the input; past its end every field is 0.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t u32() {
    uint32_t v = 0;
    const size_t k = n < 4 ? n : 4;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  int32_t i32() { return int32_t(u32()); }
  uint8_t u8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // A small value most of the time, the raw word when the selector byte says so.
  uint32_t size() {
    const uint8_t how = u8();
    const uint32_t v = u32();
    return (how & 3) == 0 ? v : v % 64;
  }
};

class CChecker final : public CTqnUnknown, public IVideoInput {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(IVideoFrame* frame, uint32_t, const VideoFrameExtraInfo*) override {
    // Read every byte the frame claims, so a short frame shows under the sanitizers.
    uint8_t* d = nullptr;
    uint32_t n = 0;
    frame->GetData(&d);
    frame->GetLength(&n);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; i += 61) sum += d[i];
    last = sum;
    return PELAM_OK;
  }
  uint32_t last = 0;
};

struct Sink final : IASDataGrabberSink {
  HRESULT OnCursorData(uint32_t, const uint8_t* px, uint32_t n, const PelamSize*, const PelamRect*, uint32_t) override {
    if (n != 0) sum += px[n - 1];
    return 0;
  }
  HRESULT OnFrameData(uint32_t, const uint8_t*, uint32_t, const VideoFormat*, const PelamRect*, const PelamRect*,
                      uint32_t, const PelamPoint*, uint32_t) override {
    return 0;
  }
  uint32_t sum = 0;
};

struct Selector final : IASRegionSelector {
  HRESULT SelectRegion(const PelamSize*, const PelamPoint*, const PelamRect*, PelamRect* region) override {
    *region = answer;
    return 0;
  }
  PelamRect answer{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  CTqnPtr<IVideoFrameAllocator> alloc;
  if (CreateVideoFrameAllocator(16, alloc.Receive()) != 0) return 0;
  Selector selector;
  const bool withSelector = in.u8() & 1;
  CTqnPtr<ITqnUnknown> conv, grabber;
  if (CreateASData2VideoFrameConverter(withSelector ? &selector : nullptr, alloc.get(), conv.Receive()) != 0) return 0;
  Sink sink;
  if (CreateASDataGrabber(&sink, grabber.Receive()) != 0) return 0;
  auto* checker = new CChecker();
  checker->AddRef();
  ConnectVideo(conv.get(), checker->GetUnknown());
  ConnectAS(grabber.get(), conv.get());
  CTqnPtr<IASInput> input;
  QueryInterfaceAs(grabber.get(), input.Receive());

  for (int step = 0; step < 8 && in.n > 0; ++step) {
    if (in.u8() & 1) {
      VideoFormat f{in.u8() % 8u, in.u8() % 3u, in.size(), in.size()};
      PelamRect r{in.i32(), in.i32(), in.i32(), in.i32()};
      const uint32_t count = in.u8() % 3;
      std::vector<PelamRect> changed(count, PelamRect{0, 0, 1, 1});
      const PelamPoint space{in.i32(), in.i32()};
      selector.answer = PelamRect{in.i32(), in.i32(), in.i32(), in.i32()};
      const uint32_t id = in.u8();
      // The pixels: the size the descriptor needs (bounded), minus what the input takes away.
      uint64_t need = uint64_t(f.width) * f.height * 4;
      if (need > (1u << 22)) need = 1u << 22;
      const uint32_t cut = in.u8();
      const uint32_t length = uint32_t(need > cut ? need - cut : need);
      std::vector<uint8_t> px(length ? length : 1, uint8_t(step * 37));
      input->Deliver(id, px.data(), length, &f, &r, count ? changed.data() : nullptr, count, &space, 0);
    } else {
      const int32_t w = int32_t(in.size()), h = int32_t(in.size());
      const int32_t stride = in.i32() % 1024;
      const uint8_t bpp = (in.u8() & 1) ? 32 : 1;
      const uint32_t maskLength = in.u32() % 65536, colorLength = in.u32() % 65536;
      std::vector<uint8_t> mask(maskLength + 1, 0x5A), color(colorLength + 1, 0xA5);
      const CursorImage c{in.i32(), in.i32(), w, h, stride, 0, bpp, mask.data(), maskLength, color.data(),
                          colorLength};
      const PelamSize drawn{in.i32(), in.i32()};
      const PelamPoint at{in.i32(), in.i32()};
      input->DeliverCursor(in.u8(), &c, &drawn, &at, 0);
    }
  }
  DisconnectAllAS(grabber.get());
  DisconnectAllVideo(conv.get());
  checker->Release();
  return 0;
}
