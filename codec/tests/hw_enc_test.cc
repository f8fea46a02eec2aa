// The hardware encode cores over the simulated media platform module (libx264 behind a
// scriptable encoder transform): output rewriting, bitrate and slice rules, the encoder choice,
// the public encoder's hardware path end to end with ffmpeg reading the access units, and the
// faults that send a layer back to software, all on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/frontend/enc_config.h"
#include "codec/frontend/encoder_wrapper.h"
#include "codec/frontend/hw_enc.h"
#include "codec/hw/hw_enc_manager.h"
#include "codec/hw/mft_context.h"
#include "codec/hw/win_hw_enc_core.h"
#include "codec/tests/enc_session_fixture.h"
#include "platform/clock/clock.h"
#include "platform/mf/sim/mf_sim.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace codec_test {
namespace {

using ns_avc::hvqCWinHwEncoderCore;
using ns_avc::hvqMftContext;

class TextSink : public hvqIEventCallBack {
 public:
  int32_t OnEvent(int type, void* data) override {
    if (type == kEventTypeText && data != nullptr) {
      std::lock_guard<std::mutex> g(mu_);
      texts_.emplace_back(static_cast<const hvqEventRecord*>(data)->text);
    }
    return 0;
  }
  int Count(const std::string& needle) {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (const auto& t : texts_) n += t.find(needle) != std::string::npos;
    return n;
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> g(mu_);
    return texts_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> texts_;
};

// A core initialised for usage 0 over a layer configuration, for the per-frame rules.
struct CoreUnderTest {
  TextSink sink;
  hvqCWinHwEncoderCore core;
  ns_avc::hvqEncLayerConfig layer{};
  std::unique_ptr<hvqMftContext> context = std::make_unique<hvqMftContext>();

  CoreUnderTest() {
    hvqEncInitParam init{};
    init.eventSink = &sink;
    EXPECT_EQ(core.Init(0, &init), 0u);
    layer.src_width = layer.coded_width = layer.width = 1280;
    layer.src_height = layer.coded_height = layer.height = 720;
    layer.frame_rate = 30;
    layer.temporal_layers = 1;
    layer.profile_idc = 100;
    core.layer_config = &layer;
    core.SetMftContext(context.get());
  }
  ~CoreUnderTest() { core.SetMftContext(nullptr); }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The escaped own SEI the core writes for its layer configuration.
std::vector<uint8_t> OwnSei(hvqCWinHwEncoderCore& core) {
  const uint8_t* p = nullptr;
  int n = 0;
  EXPECT_EQ(core.BuildOwnSei(&p, &n), 0u);
  return std::vector<uint8_t>(p, p + n);
}

// Rewrites src into a buffer of exactly `capacity` bytes on the heap (ASan sees any overrun).
struct Rewritten {
  hvq::Result result = 0;
  std::vector<uint8_t> bytes;
};
Rewritten Rewrite(hvqCWinHwEncoderCore& core, const std::vector<uint8_t>& src, int capacity) {
  std::unique_ptr<uint8_t[]> dst(new uint8_t[static_cast<size_t>(capacity)]);
  // The source too sits in a block of its own size.
  std::unique_ptr<uint8_t[]> in(new uint8_t[src.size() == 0 ? 1 : src.size()]);
  if (!src.empty()) std::memcpy(in.get(), src.data(), src.size());
  hvqEncLayerOutput out{};
  out.buffer = dst.get();
  out.capacity = capacity;
  Rewritten r;
  r.result = core.RewriteOutput(in.get(), static_cast<int>(src.size()), &out);
  r.bytes.assign(dst.get(), dst.get() + (hvq::Succeeded(r.result) ? out.size : 0));
  return r;
}

TEST(HwEncRewrite, DelimiterDroppedSeiFirstFourByteStartCodes) {
  CoreUnderTest t;
  const std::vector<uint8_t> sei = OwnSei(t.core);
  ASSERT_GE(sei.size(), 24u);
  EXPECT_EQ(std::memcmp(sei.data(), "\0\0\0\1\x06", 5), 0);
  const std::vector<uint8_t> src =
      Bytes({0, 0, 1, 9, 0xF0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80, 0, 0, 1,
             0x65, 0x88, 0x84, 0x21, 0xA0});
  std::vector<uint8_t> want = sei;
  for (int b : {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80, 0, 0, 0, 1, 0x65, 0x88,
                0x84, 0x21, 0xA0}) {
    want.push_back(static_cast<uint8_t>(b));
  }
  const Rewritten r = Rewrite(t.core, src, static_cast<int>(want.size()));
  ASSERT_EQ(r.result, 0u);
  EXPECT_EQ(r.bytes, want);
  EXPECT_EQ(t.core.frame_kind, 2);
  // One byte less than the rewritten size: refused before anything is written past it.
  const Rewritten small = Rewrite(t.core, src, static_cast<int>(want.size()) - 1);
  EXPECT_EQ(hvq::KindOf(small.result), 0xff80u);
  EXPECT_EQ(t.sink.Count("BitStrErr"), 1);
}

TEST(HwEncRewrite, EdgeCases) {
  struct Row {
    const char* name;
    std::vector<uint8_t> src;
    std::vector<uint8_t> want;  // without the own SEI (no IDR in these)
    int temporal_id;
  };
  const Row rows[] = {
      {"fewer than five bytes", Bytes({0, 0, 1, 0x41}), {}, 0},
      {"no start code", Bytes({0x41, 0x9A, 0x22, 0x10, 0x55, 0x66}), {}, 0},
      {"trailing zeros dropped", Bytes({0, 0, 1, 0x41, 0x9A, 0x22, 0, 0, 0}), Bytes({0, 0, 0, 1, 0x41, 0x9A, 0x22}), 0},
      {"prefix unit last", Bytes({0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x0E, 0x02}), Bytes({0, 0, 0, 1, 0x41, 0x9A}), 2},
      {"prefix unit without its byte", Bytes({0, 0, 1, 0x41, 0x9A, 0x22, 0, 0, 1, 0x0E}),
       Bytes({0, 0, 0, 1, 0x41, 0x9A, 0x22}), 0},
      {"start code as the last bytes", Bytes({0, 0, 1, 0x41, 0x9A, 0x22, 0, 0, 1}), Bytes({0, 0, 0, 1, 0x41, 0x9A, 0x22}),
       0},
      {"long zero run before a start code", Bytes({0, 0, 1, 0x41, 0x9A, 0, 0, 0, 0, 0, 1, 0x41, 0x9B}),
       Bytes({0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x41, 0x9B}), 0},
      {"leading bytes before the first start code", Bytes({0x12, 0x34, 0, 0, 1, 0x41, 0x9A}),
       Bytes({0, 0, 0, 1, 0x41, 0x9A}), 0},
      {"prefix unit before a slice", Bytes({0, 0, 1, 0x0E, 0x01, 0x22, 0, 0, 1, 0x41, 0x9A}),
       Bytes({0, 0, 0, 1, 0x41, 0x9A}), 1},
  };
  for (const Row& row : rows) {
    CoreUnderTest t;
    const Rewritten r = Rewrite(t.core, row.src, 64);
    ASSERT_EQ(r.result, 0u) << row.name;
    EXPECT_EQ(r.bytes, row.want) << row.name;
    EXPECT_EQ(t.core.temporal_id, row.temporal_id) << row.name;
    EXPECT_EQ(t.core.frame_kind, 0) << row.name;
    // Exactly the rewritten size fits.
    if (!row.want.empty()) {
      const Rewritten exact = Rewrite(t.core, row.src, static_cast<int>(row.want.size()));
      EXPECT_EQ(exact.result, 0u) << row.name;
      const Rewritten tight = Rewrite(t.core, row.src, static_cast<int>(row.want.size()) - 1);
      EXPECT_EQ(hvq::KindOf(tight.result), 0xff80u) << row.name;
    }
  }
}

TEST(HwEncRewrite, LayerBoundaryFollowsThePrefixUnits) {
  struct Row {
    int layers;
    int previous_tid, tid;
    int boundary;
  };
  const Row rows[] = {{1, 0, 0, 1}, {2, 0, 1, 1}, {2, 1, 0, 0}, {3, 1, 2, 1}, {3, 0, 2, 0}, {3, 2, 1, 0}};
  for (const Row& row : rows) {
    CoreUnderTest t;
    t.context->layer_count = row.layers;
    auto frame = [](int tid) {
      return Bytes({0, 0, 1, 0x0E, tid, 0x22, 0, 0, 1, 0x41, 0x9A, 0x22});
    };
    ASSERT_EQ(Rewrite(t.core, frame(row.previous_tid), 64).result, 0u);
    ASSERT_EQ(Rewrite(t.core, frame(row.tid), 64).result, 0u);
    EXPECT_EQ(t.core.prev_temporal_id, row.previous_tid);
    EXPECT_EQ(t.core.AtLayerBoundary(), row.boundary) << row.layers << " layers, " << row.tid;
  }
}

TEST(HwEncFrameContext, BitrateScaledToThirtyFramesWithADeadBand) {
  CoreUnderTest t;
  t.layer.frame_rate = 15;
  struct Step {
    int32_t rate;
    int32_t mean;
    bool changed;
  };
  const Step steps[] = {{1000000, 2000000, true}, {1075000, 2000000, false}, {1150000, 2300000, true},
                        {0, 2300000, false}};
  for (const Step& s : steps) {
    t.layer.bitrate = s.rate;
    t.context->change_flags = 0;
    t.core.RecomputeBitrate();
    EXPECT_EQ(t.context->mean_bitrate, s.mean) << s.rate;
    EXPECT_EQ((t.context->change_flags & ns_avc::kMftBitrate) != 0, s.changed) << s.rate;
  }
  t.layer.frame_rate = 0;
  t.layer.bitrate = 5000000;
  t.core.RecomputeBitrate();
  EXPECT_EQ(t.context->mean_bitrate, 2300000);
}

// The simulated platform module for one test, withdrawn again at its end.
struct SimulatedPlatform {
  SimulatedPlatform() {
    mfsim::install();
    EXPECT_EQ(ns_avc::LoadMediaFoundation(), 0u);
  }
  ~SimulatedPlatform() {
    ns_avc::UnloadMediaFoundation();
    mfsim::uninstall();
  }
};

TEST(HwEncFrameContext, SliceCountBySizeAndTheLargestSize) {
  SimulatedPlatform platform;
  struct Row {
    int w, h;
    int slices;
    uint32_t kind;
  };
  const Row rows[] = {{1280, 720, 2, 0}, {1920, 1080, 4, 0}, {640, 360, 1, 0}, {2560, 1440, 0, 0xffbdu}};
  for (const Row& row : rows) {
    CoreUnderTest t;
    t.core.configured = 1;  // the transform's rate control is not part of this
    t.layer.width = t.layer.coded_width = row.w;
    t.layer.height = t.layer.coded_height = row.h;
    const hvq::Result r = t.core.SetFrameContext(&t.layer, 1, 0);
    EXPECT_EQ(hvq::KindOf(r), row.kind) << row.w;
    if (row.kind == 0) {
      EXPECT_EQ(t.context->slice_count, row.slices) << row.w;
      EXPECT_EQ(t.layer.slices.slice_num, row.slices) << row.w;
      EXPECT_EQ(t.context->change_flags & (ns_avc::kMftSize | ns_avc::kMftSliceSize),
                ns_avc::kMftSize | ns_avc::kMftSliceSize);
      // The same size again changes nothing.
      EXPECT_EQ(t.core.SetFrameContext(&t.layer, 1, 2), 0u);
      EXPECT_EQ(t.context->change_flags, ns_avc::kMftKeyFrame);
    } else {
      EXPECT_EQ(t.sink.Count("[hwE]="), 1);
    }
    if (t.context->input_buffer != nullptr) plat::mf::safe_release(&t.context->input_buffer);
  }
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// Moves the fake clock by 100 ms whenever a thread sleeps on it (the pool's pause around
// encoder activation, option 7's wait), paced no faster than real time so the probes' own time
// limits keep their meaning while they run.
class SleepPump {
 public:
  explicit SleepPump(plat::clock::fake_clock& clock) : clock_(clock), thread_([this] { Run(); }) {}
  ~SleepPump() {
    stop_ = true;
    std::atomic<bool> woken{false};
    std::thread waker([&] {
      plat::clock::sleep_ms(1);
      woken = true;
    });
    thread_.join();
    while (!woken) {
      clock_.advance_ms(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waker.join();
  }

 private:
  void Run() {
    for (;;) {
      clock_.wait_for_waiters(1);
      if (stop_) return;
      clock_.advance_ms(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  plat::clock::fake_clock& clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The simulated platform module with the chosen transforms on the test's fake clock; the pool
// starts with the first encoder made inside it and stops when the last one is gone.
struct HwWorld {
  plat::clock::fake_clock clock;
  explicit HwWorld(std::vector<std::string> names) {
    mfsim::install();
    std::lock_guard<std::mutex> g(mfsim::lock());
    mfsim::script& s = mfsim::settings();
    s.transforms.clear();
    for (const std::string& n : names) {
      mfsim::transform_desc d;
      d.friendly_name = n;
      s.transforms.push_back(d);
    }
    s.clock = &clock;
    ns_avc::ResetHwEncStartForTest();
  }
  ~HwWorld() {
    EXPECT_EQ(ns_avc::hvqCHwEncPool::Instance().IsStarted(), 0) << "an encoder outlived its test";
    mfsim::uninstall();
    ns_avc::ResetHwEncStartForTest();
  }
  template <class F>
  void Script(F f) {
    std::lock_guard<std::mutex> g(mfsim::lock());
    f(mfsim::settings());
  }
  mfsim::record Record() {
    std::lock_guard<std::mutex> g(mfsim::lock());
    return mfsim::last();
  }
};

ns_avc::hvqCHwEncPool& Pool() { return ns_avc::hvqCHwEncPool::Instance(); }

// Both pool cores have ended their probes (passed or not).
bool ProbesEnded() {
  for (int k = 0; k < 2; ++k) {
    const ns_avc::hvqHwEncPoolEntry e = Pool().EntryForTesting(k);
    if (e.core == nullptr) return false;
    if (!e.core->probed && e.core->usable) return false;
  }
  return true;
}

// One public encoder with one layer, fed with testsrc2 pictures.
struct HwEncoder {
  HwWorld& world;
  TextSink sink;
  PublicEncoder e;
  int w, h;
  std::vector<uint8_t> clip;
  SourcePicture src;
  hvqEncLayerOutput layers[5] = {};
  hvqEncOutput out{};
  int n = 0;
  std::vector<uint8_t> hw_stream;  // the hardware access units, in order
  int hw_frames = 0;

  HwEncoder(HwWorld& wd, uint32_t usage, int width, int height, int codec_mode = 1,
            const std::function<void(EncParams&)>& tweak = nullptr)
      : world(wd), w(width), h(height), clip(MakeClip(Clip::kTestSrc2, width, height, 8)) {
    EXPECT_TRUE(e.Open(usage, w, h, &sink));
    e.p.l[0].codec_mode = static_cast<uint16_t>(codec_mode);
    if (tweak) tweak(e.p);
    EXPECT_TRUE(e.Apply());
  }
  ns_avc::hvqCEncodeConfig* config() { return static_cast<ns_avc::hvqCEncoderWrapper*>(e.enc)->config(); }
  // Starts the probes and waits until both have ended, the clock moved for the pool's pauses;
  // option 7 then finds the probe done. (While a probe runs, nothing else sleeps on the clock,
  // so its own time limits see only the pauses; option 7's own wait has a test of its own.)
  hvq::Result ProbeAndWait(int32_t* state) {
    {
      SleepPump pump(world.clock);
      EXPECT_EQ(Pool().StartProbes(), 0u);
      EXPECT_TRUE(tqn::test::wait_until(ProbesEnded, 300));
    }
    return e.enc->SetOption(7, state, nullptr);
  }
  hvq::Result Picture() {
    src.From(clip.data() + static_cast<size_t>(n % 8) * w * h * 3 / 2, w, h, I420);
    ++n;
    std::memset(layers, 0, sizeof layers);
    out = hvqEncOutput{};
    out.layers = layers;
    out.entries = 5;
    const hvq::Result r = e.enc->Encode(src.get(), &out);
    world.clock.advance_ms(34);
    // The public encoder answers with its own records.
    if (out.layers != nullptr) std::memcpy(layers, out.layers, sizeof layers);
    if (hvq::Succeeded(r) && Hardware()) {
      hw_stream.insert(hw_stream.end(), layers[0].buffer, layers[0].buffer + layers[0].size);
      ++hw_frames;
    }
    return r;
  }
  bool Produced() const { return out.layers_with_output > 0 && layers[0].size > 0; }
  bool Hardware() const { return Produced() && layers[0].kind == 1; }
  bool Idr() const { return Produced() && layers[0].info != nullptr && layers[0].info->idr != 0; }
};

// The NAL unit types of an access unit; every start code must have four bytes.
std::vector<int> UnitTypes(const hvqEncLayerOutput& l, bool* four_byte_codes) {
  std::vector<int> types;
  *four_byte_codes = l.size >= 5 && std::memcmp(l.buffer, "\0\0\0\1", 4) == 0;
  for (int i = 2; i + 1 < l.size; ++i) {
    if (l.buffer[i] == 1 && l.buffer[i - 1] == 0 && l.buffer[i - 2] == 0) {
      if (i < 3 || l.buffer[i - 3] != 0) *four_byte_codes = false;
      types.push_back(l.buffer[i + 1] & 0x1F);
    }
  }
  return types;
}

// ffmpeg decodes the stream: the number of pictures it gives.
int FfmpegPictures(const std::vector<uint8_t>& stream, int w, int h) {
  const std::string in = tqn::test::tmp_path("hw.264"), out = tqn::test::tmp_path("hw.yuv");
  EXPECT_TRUE(tqn::test::write_file(in, stream));
  EXPECT_EQ(tqn::test::sh(std::string(FFMPEG) + " -v error -y -f h264 -i " + in + " -f rawvideo -pix_fmt yuv420p " +
                          out),
            0);
  return static_cast<int>(tqn::test::read_bytes(out).size() / (static_cast<size_t>(w) * h * 3 / 2));
}

TEST(HwEncPath, LayerGoesThroughTheTransformAndBackToSoftwareWithAnIdr) {
  HwWorld world({"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"});  // one working core
  HwEncoder enc(world, 0, 1280, 720);
  int32_t state[3] = {-1, -1, -1};
  ASSERT_EQ(enc.ProbeAndWait(state), 0u);
  EXPECT_EQ(Pool().IsProbeDone(), 1);
  EXPECT_EQ(Pool().WorkingCoreCount(), 1);
  EXPECT_EQ(state[0], 1);
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(enc.Picture(), 0u) << k;
    ASSERT_TRUE(enc.Hardware()) << k << " " << testing::PrintToString(enc.sink.texts());
    EXPECT_EQ(enc.config()->sched_[0].hw_flag, 1);
    bool four = false;
    const std::vector<int> types = UnitTypes(enc.layers[0], &four);
    EXPECT_TRUE(four) << k;
    EXPECT_EQ(std::count(types.begin(), types.end(), 9), 0) << k;
    EXPECT_EQ(std::count(types.begin(), types.end(), 5) > 0, enc.Idr()) << k;
    if (enc.Idr()) {
      ASSERT_FALSE(types.empty());
      EXPECT_EQ(types[0], 6) << "the own SEI first";
      const std::string au(reinterpret_cast<const char*>(enc.layers[0].buffer), enc.layers[0].size);
      EXPECT_NE(au.find("ORVA"), std::string::npos);
    }
    EXPECT_EQ(enc.layers[0].info->frame_id, enc.layers[0].info->frame_id) << k;
  }
  EXPECT_EQ(world.Record().frames_out, 2 + 6);  // the probing core's two frames, then ours
  EXPECT_EQ(FfmpegPictures(enc.hw_stream, 1280, 720), 6);
  ASSERT_EQ(enc.e.enc->SetOption(6, state, nullptr), 0u);
  EXPECT_EQ(state[0], 1);
  EXPECT_EQ(state[1], 1);  // one temporal layer: every frame closes the pattern
  EXPECT_EQ(state[2], 2);  // NVIDIA
  EXPECT_EQ(enc.sink.Count("[S]=1,2"), 1);
  // Hardware off: the next picture is coded in software, starting with an IDR.
  enc.e.p.l[0].codec_mode = 0;
  ASSERT_TRUE(enc.e.Apply());
  ASSERT_EQ(enc.Picture(), 0u);
  ASSERT_TRUE(enc.Produced());
  EXPECT_FALSE(enc.Hardware());
  EXPECT_TRUE(enc.Idr());
  EXPECT_EQ(enc.config()->sched_[0].hw_flag, 0);
}

TEST(HwEncPath, LayerOfAtMost76800SamplesIsNeverFlagged) {
  HwWorld world({"NVIDIA H.264 Encoder MFT"});
  HwEncoder enc(world, 0, 320, 240);
  int32_t state[3] = {};
  ASSERT_EQ(enc.ProbeAndWait(state), 0u);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(enc.Picture(), 0u);
    EXPECT_FALSE(enc.Hardware());
    EXPECT_EQ(enc.config()->sched_[0].hw_flag, 0);
  }
  EXPECT_EQ(world.Record().frames_out, 4);  // the probes only
}

TEST(HwEncChoice, VendorByFriendlyNameAndMask) {
  struct Row {
    std::vector<std::string> names;
    int working;
    std::vector<std::string> activated;  // sorted
    int mask;
  };
  const Row rows[] = {
      {{"NVIDIA H.264 Encoder MFT"}, 2, {"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"}, 0},
      {{"Intel(R) Quick Sync Video H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"},
       2,
       {"Intel(R) Quick Sync Video H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"},
       3},
      {{"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"}, 1, {"NVIDIA H.264 Encoder MFT"}, 2},
  };
  for (const Row& row : rows) {
    HwWorld world(row.names);
    HwEncoder enc(world, 0, 640, 360);
    int32_t state[3] = {};
    ASSERT_EQ(enc.ProbeAndWait(state), 0u);
    EXPECT_EQ(Pool().WorkingCoreCount(), row.working) << row.names.size();
    EXPECT_EQ(Pool().GetVendorMask(), row.mask) << row.names.size();
    std::vector<std::string> activated = world.Record().activated;
    std::sort(activated.begin(), activated.end());
    EXPECT_EQ(activated, row.activated);
    int usable = 0;
    for (int k = 0; k < 2; ++k) usable += Pool().EntryForTesting(k).core->usable;
    EXPECT_EQ(usable, row.working);
  }
}

TEST(HwEncChoice, SlowReconfigurationKeepsTheCoreAStalledEventLoopDoesNot) {
  {
    HwWorld world({"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"});
    // The probing core's first frame arms a 2-s reconfiguration for the size change of its second.
    world.Script([&](mfsim::script& s) {
      s.tamper = [](std::vector<uint8_t>&) {
        std::lock_guard<std::mutex> g(mfsim::lock());
        if (mfsim::last().frames_out < 2) mfsim::settings().reconfigure_stall_us = 2000000;
      };
    });
    HwEncoder enc(world, 0, 640, 360);
    int32_t state[3] = {};
    ASSERT_EQ(enc.ProbeAndWait(state), 0u);
    EXPECT_EQ(Pool().WorkingCoreCount(), 1);
    world.Script([](mfsim::script& s) { s.tamper = nullptr; });
    ASSERT_EQ(enc.Picture(), 0u);
    EXPECT_TRUE(enc.Hardware());
  }
  {
    // Two encoders of one vendor: only the first core probes (the clock is the whole process's,
    // so a stall would reach any other probe running at the time).
    HwWorld world({"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"});
    world.Script([](mfsim::script& s) { s.event_stall_us = 5000000; });
    HwEncoder enc(world, 0, 640, 360);
    int32_t state[3] = {-1, -1, -1};
    ASSERT_EQ(enc.ProbeAndWait(state), 0u);
    EXPECT_EQ(Pool().WorkingCoreCount(), 0);
    EXPECT_EQ(Pool().EntryForTesting(0).core->usable + Pool().EntryForTesting(1).core->usable, 0);
    EXPECT_EQ(Pool().IsHardwareAvailable(), 0);
    EXPECT_EQ(state[0], 1);  // no hardware frame yet
    ASSERT_EQ(enc.Picture(), 0u);
    EXPECT_FALSE(enc.Hardware());
  }
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// One public encoder of usage 0 at 1280x720 on the one working core of a world with two encoders
// of one vendor, probed and encoding in hardware.
struct OneCoreRun {
  HwWorld world{{"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"}};
  HwEncoder enc;
  explicit OneCoreRun(const std::function<void(EncParams&)>& tweak = nullptr)
      : enc(world, 0, 1280, 720, 1, tweak) {
    int32_t state[3] = {};
    EXPECT_EQ(enc.ProbeAndWait(state), 0u);
    EXPECT_EQ(Pool().WorkingCoreCount(), 1);
  }
  int32_t HardwareAvailableWord() {
    int32_t state[3] = {-1, -1, -1};
    EXPECT_EQ(enc.e.enc->SetOption(6, state, nullptr), 0u);
    return state[0];
  }
};

TEST(HwEncFaults, CrashRetiresTheCoreAndTheLayerGoesOnInSoftware) {
  OneCoreRun run;
  ASSERT_EQ(run.enc.Picture(), 0u);
  ASSERT_TRUE(run.enc.Hardware());
  run.world.Script([](mfsim::script& s) { s.throw_in = mfsim::call::process_input; });
  // The public encoder answers 0xffcd's class, -48.
  EXPECT_EQ(static_cast<int32_t>(run.enc.Picture()), -48);
  EXPECT_EQ(run.enc.sink.Count("[hwE]=" + std::to_string(static_cast<int>(0xff26ffcdu)) + ",crash"), 1);
  EXPECT_EQ(Pool().WorkingCoreCount(), 0);
  EXPECT_EQ(Pool().IsHardwareAvailable(), 0);
  EXPECT_EQ(run.HardwareAvailableWord(), 0);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(run.enc.Picture(), 0u);
    ASSERT_TRUE(run.enc.Produced());
    EXPECT_FALSE(run.enc.Hardware());
    EXPECT_EQ(run.enc.Idr(), k == 0);
  }
}

TEST(HwEncFaults, EventLoopStalledPastFiveSecondsRetiresTheCore) {
  OneCoreRun run;
  ASSERT_EQ(run.enc.Picture(), 0u);
  ASSERT_TRUE(run.enc.Hardware());
  run.world.Script([](mfsim::script& s) { s.event_stall_us = 5000000; });
  EXPECT_EQ(static_cast<int32_t>(run.enc.Picture()), -48);
  EXPECT_EQ(run.enc.sink.Count("[hwE]=" + std::to_string(static_cast<int>(0xfae9ffcdu)) + ",overtime"), 1);
  EXPECT_EQ(Pool().IsHardwareAvailable(), 0);
  ASSERT_EQ(run.enc.Picture(), 0u);
  EXPECT_FALSE(run.enc.Hardware());
  EXPECT_TRUE(run.enc.Idr());
}

TEST(HwEncFaults, OverloadFromTheThirtiethTimedFrame) {
  OneCoreRun run;
  run.world.Script([](mfsim::script& s) { s.slow_frame_us = 1000000; });
  for (int k = 1; k <= 29; ++k) {
    ASSERT_EQ(run.enc.Picture(), 0u) << k;
    ASSERT_TRUE(run.enc.Hardware()) << k;
  }
  EXPECT_EQ(run.enc.sink.Count("overload"), 0);
  EXPECT_EQ(static_cast<int32_t>(run.enc.Picture()), -48);
  EXPECT_EQ(run.enc.sink.Count(",30,"), 1);
  EXPECT_EQ(run.enc.sink.Count("overload"), 1);
  EXPECT_EQ(Pool().WorkingCoreCount(), 0);
}

TEST(HwEncFaults, KeyFrameWaitAfterAHandOver) {
  struct Row {
    int non_idr;
    int dropped;
    bool fails;
  };
  for (const Row row : {Row{3, 3, false}, Row{5, 4, true}}) {
    OneCoreRun run;
    ASSERT_EQ(run.enc.Picture(), 0u);
    ASSERT_TRUE(run.enc.Hardware());
    // Off and on again: the core takes the context over once more, and this time the transform
    // carries its stream on with P frames.
    run.enc.e.p.l[0].codec_mode = 0;
    ASSERT_TRUE(run.enc.e.Apply());
    ASSERT_EQ(run.enc.Picture(), 0u);
    EXPECT_FALSE(run.enc.Hardware());
    run.world.Script([&](mfsim::script& s) { s.non_idr_after_restart = row.non_idr; });
    run.enc.e.p.l[0].codec_mode = 1;
    ASSERT_TRUE(run.enc.e.Apply());
    for (int k = 0; k < row.dropped; ++k) {
      ASSERT_EQ(run.enc.Picture(), 0u) << k;
      EXPECT_FALSE(run.enc.Produced()) << k;
      EXPECT_EQ(run.enc.config()->sched_[0].hw_flag, 1) << k;
    }
    const hvq::Result r = run.enc.Picture();
    if (row.fails) {
      EXPECT_EQ(static_cast<int32_t>(r), -48);
      EXPECT_FALSE(run.enc.Produced());
    } else {
      ASSERT_EQ(r, 0u);
      EXPECT_TRUE(run.enc.Hardware());
      EXPECT_TRUE(run.enc.Idr());
    }
  }
}

TEST(HwEncArbitration, MovieEncoderTakesTheOnlyCore) {
  HwWorld world({"NVIDIA H.264 Encoder MFT", "NVIDIA H.264 Encoder MFT"});
  HwEncoder camera(world, 0, 1280, 720);
  HwEncoder movie(world, 2, 1280, 720);
  int32_t state[3] = {};
  ASSERT_EQ(camera.ProbeAndWait(state), 0u);
  ASSERT_EQ(Pool().WorkingCoreCount(), 1);
  EXPECT_EQ(Pool().GetUsageFlags(), 3);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(camera.Picture(), 0u);
    ASSERT_EQ(movie.Picture(), 0u);
    EXPECT_FALSE(camera.Hardware()) << k;
    EXPECT_TRUE(movie.Hardware()) << k;
  }
}

TEST(HwEncArbitration, TwoWorkingCoresServeBoth) {
  HwWorld world({"NVIDIA H.264 Encoder MFT"});
  HwEncoder camera(world, 0, 1280, 720);
  HwEncoder movie(world, 2, 1280, 720);
  int32_t state[3] = {};
  ASSERT_EQ(camera.ProbeAndWait(state), 0u);
  ASSERT_EQ(Pool().WorkingCoreCount(), 2);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(camera.Picture(), 0u);
    ASSERT_EQ(movie.Picture(), 0u);
    EXPECT_TRUE(camera.Hardware()) << k;
    EXPECT_TRUE(movie.Hardware()) << k;
  }
  EXPECT_EQ(FfmpegPictures(camera.hw_stream, 1280, 720), 3);
  EXPECT_EQ(FfmpegPictures(movie.hw_stream, 1280, 720), 3);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

TEST(HwEncPath, PicturesBeforeTheProbesEndAreSoftwareThenTheCoreIsTaken) {
  HwWorld world({"NVIDIA H.264 Encoder MFT"});  // both cores will work
  HwEncoder enc(world, 0, 1280, 720);
  {
    SleepPump pump(world.clock);
    // The first picture starts the probes and takes a core that is still probing.
    ASSERT_EQ(enc.Picture(), 0u);
    EXPECT_FALSE(enc.Hardware());
    EXPECT_EQ(Pool().ProbesStarted(), 1);
    ASSERT_TRUE(tqn::test::wait_until(ProbesEnded, 300));
  }
  EXPECT_EQ(Pool().WorkingCoreCount(), 2);
  ASSERT_EQ(enc.Picture(), 0u);
  EXPECT_TRUE(enc.Hardware()) << testing::PrintToString(enc.sink.texts());
  EXPECT_TRUE(enc.Idr());
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// Pool cores whose probe ends when the test says so.
hvqCWinHwEncoderCore* MakeProbeOnCueCore(hvq::Result* result) {
  *result = 0;
  return new hvqCWinHwEncoderCore();
}

TEST(HwEncPath, OptionSevenWaitsForTheProbeOnTheFakeClock) {
  HwWorld world({"NVIDIA H.264 Encoder MFT"});
  Pool().SetPoolCoreFactoryForTesting(&MakeProbeOnCueCore);
  {
    HwEncoder enc(world, 0, 1280, 720);
    ASSERT_EQ(Pool().IsStarted(), 1);
    std::atomic<bool> returned{false};
    int32_t state[3] = {-1, -1, -1};
    hvq::Result r = 1;
    std::thread waiter([&] {
      r = enc.e.enc->SetOption(7, state, nullptr);
      returned = true;
    });
    // Five of its 100-ms steps pass without a probe done.
    for (int k = 0; k < 5; ++k) {
      world.clock.wait_for_waiters(1);
      EXPECT_FALSE(returned);
      world.clock.advance_ms(100);
    }
    EXPECT_EQ(Pool().ProbesStarted(), 1);
    Pool().CoreProbed();
    while (!returned) {
      world.clock.advance_ms(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(state[0], 1);
    EXPECT_EQ(state[1], 0);
    EXPECT_EQ(state[2], 0);
    // Option 6 reports the same words.
    int32_t again[3] = {-1, -1, -1};
    EXPECT_EQ(enc.e.enc->SetOption(6, again, nullptr), 0u);
    EXPECT_EQ(std::vector<int32_t>(again, again + 3), std::vector<int32_t>(state, state + 3));
  }
  Pool().SetPoolCoreFactoryForTesting(nullptr);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

TEST(HwEncFaults, RefusedInputAndAStreamChangeAreRiddenOut) {
  OneCoreRun run;
  ASSERT_EQ(run.enc.Picture(), 0u);
  ASSERT_TRUE(run.enc.Hardware());
  run.world.Script([](mfsim::script& s) {
    s.not_accepting = 1;
    s.stream_changes = 1;
  });
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(run.enc.Picture(), 0u) << k;
    EXPECT_TRUE(run.enc.Hardware()) << k;
  }
  const mfsim::record rec = run.world.Record();
  EXPECT_GE(rec.not_accepting_answers, 1);
  EXPECT_EQ(rec.stream_change_answers, 1);
  EXPECT_EQ(run.enc.sink.Count("[hwE]="), 0);
  EXPECT_EQ(FfmpegPictures(run.enc.hw_stream, 1280, 720), 4);
}

TEST(HwEncFaults, ReconfigurationPastTwoSecondsWhileEncodingRetiresTheCore) {
  OneCoreRun run;
  ASSERT_EQ(run.enc.Picture(), 0u);
  ASSERT_TRUE(run.enc.Hardware());
  // A new size restarts the transform's stream; its output type takes 2 s.
  run.world.Script([](mfsim::script& s) { s.reconfigure_stall_us = 2000000; });
  run.enc.e.p.l[0].target_width = 960;
  run.enc.e.p.l[0].target_height = 544;
  ASSERT_TRUE(run.enc.e.Apply());
  run.enc.w = 960;
  run.enc.h = 544;
  run.enc.clip = MakeClip(Clip::kTestSrc2, 960, 544, 8);
  EXPECT_EQ(static_cast<int32_t>(run.enc.Picture()), -48);
  EXPECT_EQ(run.enc.sink.Count("[hwE]=" + std::to_string(static_cast<int>(0xfb2fffcbu)) + ",SetOutputType overtime"),
            1);
  EXPECT_EQ(Pool().IsHardwareAvailable(), 0);
  ASSERT_EQ(run.enc.Picture(), 0u);
  EXPECT_FALSE(run.enc.Hardware());
  EXPECT_TRUE(run.enc.Idr());
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

TEST(HwEncPath, LayerLargerThanTheTransformTakesStaysInSoftware) {
  HwWorld world({"NVIDIA H.264 Encoder MFT"});
  HwEncoder enc(world, 0, 2560, 1440);
  int32_t state[3] = {};
  ASSERT_EQ(enc.ProbeAndWait(state), 0u);
  ASSERT_EQ(Pool().WorkingCoreCount(), 2);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(enc.Picture(), 0u) << k;
    EXPECT_TRUE(enc.Produced()) << k;
    EXPECT_FALSE(enc.Hardware()) << k;
  }
  EXPECT_EQ(enc.sink.Count("[hwE]="), 0);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

TEST(HwEncPath, RateControlledLayerScalesItsBitrateForTheTransform) {
  OneCoreRun run([](EncParams& p) {
    p.c.source_frame_rate = p.c.max_frame_rate = 15;
    p.l[0].frame_rate = 15;
    p.l[0].bitrate = 1000000;
    p.l[0].fixqp = -1;  // rate control
  });
  hvqEncSpatialParam& l = run.enc.e.p.l[0];
  auto mean = [&]() {
    const mfsim::record r = run.world.Record();
    auto it = r.codec_values.find("MeanBitRate");
    return it == r.codec_values.end() ? int64_t{-1} : static_cast<int64_t>(it->second.value);
  };
  ASSERT_EQ(run.enc.Picture(), 0u);
  ASSERT_TRUE(run.enc.Hardware());
  EXPECT_EQ(run.world.Record().codec_values.at("RateControlMode").value, 0u);
  EXPECT_EQ(mean(), 2000000);
  EXPECT_EQ(run.enc.sink.Count("[S]=1,2"), 1);
  struct Step {
    int32_t rate;
    int64_t mean;
  };
  for (const Step s : {Step{1075000, 2000000}, Step{1150000, 2300000}}) {
    l.bitrate = s.rate;
    ASSERT_TRUE(run.enc.e.Apply());
    ASSERT_EQ(run.enc.Picture(), 0u);
    ASSERT_TRUE(run.enc.Picture() == 0u && run.enc.Hardware());
    EXPECT_EQ(mean(), s.mean) << s.rate;
  }
  EXPECT_EQ(FfmpegPictures(run.enc.hw_stream, 1280, 720), run.enc.hw_frames);
}

}  // namespace
}  // namespace codec_test
