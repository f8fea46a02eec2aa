// The hand-off of a 1080p I420 frame to the room application (the picture header, the copy into
// the shared section and the picture-ready block to an in-process sink) beside a memcpy of the
// same 3,110,400 bytes in the same process. Aim: a ratio of at most 1.2.
#include <cstdint>
#include <cstring>

#include "bench/bench_ratio.h"
#include "Common/dwx_settings.h"
#include "media/base/video_frame.h"
#include "skylent/app/sk_sharing_data_handler.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 3 / 2;

struct quiet_sink final : sk_sharing_data_sink {
  uint64_t blocks = 0;
  int32_t send_data(const uint8_t*, uint32_t) override {
    ++blocks;
    return 0;
  }
  int32_t on_message(int32_t, int32_t, const uint8_t*, uint32_t) override { return 0; }
};

void BM_HandOff1080p(benchmark::State& state) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  Pelam::IVideoFrameAllocator* alloc = nullptr;
  Pelam::IVideoFrame* frame = nullptr;
  if (Pelam::CreateVideoFrameAllocator(16, &alloc) != 0 || alloc->Alloc(kBytes, &frame) != 0) {
    state.SkipWithError("no frame");
    return;
  }
  uint8_t* p = nullptr;
  frame->GetBuffer(&p);
  for (size_t i = 0; i < kBytes; ++i) p[i] = static_cast<uint8_t>(i * 13);
  frame->SetLength(static_cast<uint32_t>(kBytes));
  const Pelam::VideoFormat fmt{1, 0, kWidth, kHeight};
  frame->SetFormat(&fmt);
  quiet_sink sink;
  sk_sharing_data_handler handler(&sink);
  handler.enable_push_as_data(true);
  handler.on_video_render_frame(frame);  // section made, region announced
  for (auto _ : state) {
    handler.on_video_render_frame(frame);
  }
  handler.on_video_render_stoped();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  frame->Release();
  alloc->Release();
}

void BM_Memcpy1080p(benchmark::State& state) {
  bench::memcpy_anchor(state, kBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

BENCHMARK(BM_HandOff1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv, {{"1080p hand-off / memcpy (aim <= 1.2)", "BM_HandOff1080p", "BM_Memcpy1080p"}},
                                     "hand-off");
}
