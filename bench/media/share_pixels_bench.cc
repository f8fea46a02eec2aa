// The share-to-video converter and the pixel routines, each beside its anchor in the same run:
//   a 3840x2160 "bgra32" share frame with a 64x64 cursor to an output frame, and a cursor move
//     (recomposition from the stored picture), beside a memcpy of the output picture's bytes
//     and libyuv's ARGBToRGB24 of the share frame;
//   Convert32To24, Convert32To24Swap, SwapRB32, Convert24To32, RotateCopy32 (90) and
//     ScaleBilinear32 (1920x1080 to 1280x720) beside their libyuv twins, with libyuv's SIMD and
//     with libyuv limited to its C code (MaskCpuFlags(1)).
// After the table, the ratios (our time / anchor time; below 1 is faster) are printed.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale_argb.h>

#include <cstring>
#include <vector>

#include "bench/bench_ratio.h"
#include "media/engine/pixel_routines.h"
#include "media/nodes/as_converter.h"

namespace {

using namespace Pelam;

constexpr int kW = 3840, kH = 2160;
// 3840 * 3 = 11520 bytes a row, so no padding is added and the whole output picture is 24,883,200
// bytes. The memcpy anchor copies that many, and the libyuv anchor writes that many.
constexpr int kS = kW * 3;  // 24-bit rows (already a multiple of 4)

// Built once, on the first call, and then shared, so the converter and the libyuv anchor read the
// same 33,177,600 bytes. The 13-step pattern repeats every 256 bytes and shifts by one every 4096:
// byte 0 is 0, byte 4096 is 1.
std::vector<uint8_t>& SharePicture() {
  static std::vector<uint8_t> p = [] {
    std::vector<uint8_t> v(size_t(kW) * kH * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 13 + (i >> 12));
    return v;
  }();
  return p;
}

// End of the chain: Receive drops the frame and reports success, so the sink adds almost nothing
// to the measured time.
class CSink final : public CTqnUnknown, public IVideoInput {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    // The cast picks the IVideoInput base of this object. With two bases their addresses can
    // differ, so the caller must be handed this one.
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT Receive(IVideoFrame*, uint32_t, const VideoFrameExtraInfo*) override { return PELAM_OK; }
};

// One converter wired to a sink, with a 64x64 cursor ready to deliver. The image member holds raw
// pointers into the cursor and mask vectors, so those must not be resized after construction, and
// a copied Pipeline would still point into the first one's buffers.
struct Pipeline {
  Pipeline() {
    CreateVideoFrameAllocator(64, alloc.Receive());
    CreateASData2VideoFrameConverter(nullptr, alloc.get(), conv.Receive());
    sink = new CSink();
    // The reference taken here belongs to the raw sink pointer and is given back by the Release in
    // the destructor.
    sink->AddRef();
    ConnectVideo(conv.get(), sink->GetUnknown());
    QueryInterfaceAs(conv.get(), in.Receive());
    cursor.resize(64 * 64 * 4);
    for (size_t i = 0; i < cursor.size(); ++i) cursor[i] = uint8_t(i * 7);
    // One bit a pixel: 64 * 64 / 8 = 512 bytes, all zero.
    mask.assign(64 * 64 / 8, 0);
    image = CursorImage{8, 8, 64, 64, 256, 0, 32, mask.data(), uint32_t(mask.size()), cursor.data(),
                        uint32_t(cursor.size())};
  }
  // The converter is disconnected before the sink's own reference is dropped. The remaining
  // members are then destroyed in reverse order of declaration, so conv goes before alloc.
  ~Pipeline() {
    DisconnectAllVideo(conv.get());
    in.Release();
    sink->Release();
  }
  void Frame(uint32_t id) {
    const VideoFormat f{2, 0, kW, kH};
    const PelamRect r{0, 0, kW, kH};
    const PelamPoint space{kW, kH};
    in->Deliver(id, SharePicture().data(), uint32_t(SharePicture().size()), &f, &r, nullptr, 0, &space, 0);
  }
  // Only x varies between calls; the cursor number, picture and size stay the same, so repeated
  // calls are moves and not new shapes.
  void Cursor(int x) {
    const PelamSize drawn{64, 64};
    const PelamPoint at{x, 500};
    in->DeliverCursor(1, &image, &drawn, &at, 0);
  }
  CTqnPtr<IVideoFrameAllocator> alloc;
  CTqnPtr<ITqnUnknown> conv;
  CTqnPtr<IASInput> in;
  CSink* sink = nullptr;
  std::vector<uint8_t> cursor, mask;
  CursorImage image{};
};

void BM_ShareFrame(benchmark::State& state) {
  Pipeline p;
  // Delivered before the timed loop, so the cursor is already known when the first frame arrives.
  p.Cursor(100);
  uint32_t id = 1;
  for (auto _ : state) p.Frame(++id);
}
BENCHMARK(BM_ShareFrame)->Name("share/frame_with_cursor")->Unit(benchmark::kMillisecond);

void BM_CursorMove(benchmark::State& state) {
  Pipeline p;
  // A move is recomposed from the stored picture, so one frame must be delivered before the loop
  // starts.
  p.Frame(1);
  int x = 0;
  // x runs 101, 102 up to 355, then wraps to 100. Each move differs from the one before, and the
  // 64-pixel cursor stays well inside the 3840-pixel width.
  for (auto _ : state) p.Cursor(100 + (++x & 255));
}
BENCHMARK(BM_CursorMove)->Name("share/cursor_move")->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) { bench::memcpy_anchor(state, size_t(kS) * kH); }
BENCHMARK(BM_Memcpy)->Name("anchor/memcpy_picture")->Unit(benchmark::kMillisecond);

void BM_LibyuvShare(benchmark::State& state) {
  std::vector<uint8_t> out(size_t(kS) * kH);
  for (auto _ : state) {
    libyuv::ARGBToRGB24(SharePicture().data(), kW * 4, out.data(), kS, kW, kH);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LibyuvShare)->Name("anchor/libyuv_argb_to_rgb24")->Unit(benchmark::kMillisecond);

// ---- routines against libyuv (1920x1080) ----

constexpr int kRW = 1920, kRH = 1080;

// srcBpp and dstBpp are bytes a pixel, not bits: 4 gives a 1920x1080 buffer of 8,294,400 bytes.
// Both buffers are allocated and filled outside the timed loop, and dst has 64 spare bytes after
// the picture.
template <class Fn>
void Routine(benchmark::State& state, int srcBpp, int dstBpp, Fn fn) {
  std::vector<uint8_t> src(size_t(kRW) * kRH * srcBpp, 7), dst(size_t(kRW) * kRH * dstBpp + 64);
  for (auto _ : state) {
    fn(src.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
}

// libyuv with all its kernels (arg 0) or its C code only (arg 1).
template <class Fn>
void Libyuv(benchmark::State& state, int srcBpp, int dstBpp, Fn fn) {
  // The CPU mask is global to the process, so it is set before the timed loop and put back to -1
  // afterwards. Otherwise a C-only run would slow later libyuv calls.
  libyuv::MaskCpuFlags(state.range(0) ? 1 : -1);
  Routine(state, srcBpp, dstBpp, fn);
  libyuv::MaskCpuFlags(-1);
}

// Defines and registers both sides of one comparison. The expressions may use only a (source), b
// (destination) and constants, because the lambdas capture nothing. Commas inside call parentheses
// do not split the macro arguments.
#define PAIR(name, sb, db, ours, theirs)                                                                       \
  void BM_Ours_##name(benchmark::State& s) {                                                                     \
    Routine(s, sb, db, [](const uint8_t* a, uint8_t* b) { ours; });                                              \
  }                                                                                                              \
  BENCHMARK(BM_Ours_##name)->Name("ours/" #name)->Unit(benchmark::kMillisecond);                                 \
  void BM_Yuv_##name(benchmark::State& s) {                                                                      \
    Libyuv(s, sb, db, [](const uint8_t* a, uint8_t* b) { theirs; });                                             \
  }                                                                                                              \
  BENCHMARK(BM_Yuv_##name)->Name("libyuv/" #name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Strides are in bytes for libyuv, and the destination must fit each result: the rotated picture
// is 1080 wide and 1920 high, so its stride is 4320 and it fills the same 8,294,400 bytes, while
// the scaled one uses only the first 3,686,400.
PAIR(convert32to24, 4, 3, Convert32To24(kRH, a, kRW * 4, b, kRW * 3, kRW),
     libyuv::ARGBToRGB24(a, kRW * 4, b, kRW * 3, kRW, kRH))
PAIR(convert32to24swap, 4, 3, Convert32To24Swap(kRH, a, kRW * 4, b, kRW * 3, kRW),
     libyuv::ARGBToRAW(a, kRW * 4, b, kRW * 3, kRW, kRH))
PAIR(swaprb32, 4, 4, SwapRB32(kRH, a, kRW * 4, b, kRW * 4, kRW), libyuv::ARGBToABGR(a, kRW * 4, b, kRW * 4, kRW, kRH))
PAIR(convert24to32, 3, 4, Convert24To32(kRH, a, kRW * 3, b, kRW * 4, kRW),
     libyuv::RGB24ToARGB(a, kRW * 3, b, kRW * 4, kRW, kRH))
PAIR(rotate90, 4, 4, RotateCopy32(a, kRW, 90, kRW * 4, kRH, b, kRH * 4, kRH, kRW),
     libyuv::ARGBRotate(a, kRW * 4, b, kRH * 4, kRW, kRH, libyuv::kRotate90))
PAIR(scale_bilinear, 4, 4, ScaleBilinear32(a, kRW * 4, kRW, kRH, b, 1280 * 4, 1280, 720),
     libyuv::ARGBScale(a, kRW * 4, kRW, kRH, b, 1280 * 4, 1280, 720, libyuv::kFilterBilinear))

}  // namespace

// Each row holds a label, our benchmark and its anchor, looked up by registered name, so a renamed
// benchmark must be renamed here too. Arg(0) and Arg(1) add the /0 (all kernels) and /1 (C only)
// endings.
int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {
          {"share frame + cursor vs memcpy", "share/frame_with_cursor", "anchor/memcpy_picture"},
          {"share frame + cursor vs libyuv 32->24", "share/frame_with_cursor", "anchor/libyuv_argb_to_rgb24"},
          {"cursor move vs memcpy (aim: 2)", "share/cursor_move", "anchor/memcpy_picture"},
          {"Convert32To24 vs libyuv", "ours/convert32to24", "libyuv/convert32to24/0"},
          {"Convert32To24 vs libyuv C", "ours/convert32to24", "libyuv/convert32to24/1"},
          {"Convert32To24Swap vs libyuv", "ours/convert32to24swap", "libyuv/convert32to24swap/0"},
          {"Convert32To24Swap vs libyuv C", "ours/convert32to24swap", "libyuv/convert32to24swap/1"},
          {"SwapRB32 vs libyuv", "ours/swaprb32", "libyuv/swaprb32/0"},
          {"SwapRB32 vs libyuv C", "ours/swaprb32", "libyuv/swaprb32/1"},
          {"Convert24To32 vs libyuv", "ours/convert24to32", "libyuv/convert24to32/0"},
          {"Convert24To32 vs libyuv C", "ours/convert24to32", "libyuv/convert24to32/1"},
          {"RotateCopy32 90 vs libyuv", "ours/rotate90", "libyuv/rotate90/0"},
          {"RotateCopy32 90 vs libyuv C", "ours/rotate90", "libyuv/rotate90/1"},
          {"ScaleBilinear32 vs libyuv", "ours/scale_bilinear", "libyuv/scale_bilinear/0"},
          {"ScaleBilinear32 vs libyuv C", "ours/scale_bilinear", "libyuv/scale_bilinear/1"},
      },
      "ours");
}
