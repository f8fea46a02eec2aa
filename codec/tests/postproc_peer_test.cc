// The decoder's post-processor with the real video processing library on a coarse stream:
// ffmpeg's testsrc2 encoded by x264 at a fixed quantiser of 40 without its in-loop deblocking,
// decoded by our decode core (checked against ffmpeg's decode). With post-deblocking at strength
// 40 the steps across 8-sample block boundaries fall and the fidelity against the source stays
// (a plain blur would lose it); deringing with level-30 records keeps the fidelity too; both
// chained meet both bars. Every flag word's kernels give the portable kernels' pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/dec_postprocess.h"
#include "codec/avc/decode_config.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/decoder_harness.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/cpu.h"
#include "codec/util/vpp_loader.h"
#include "codec/util/yuv_picture.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

constexpr int kW = 640, kH = 360, kFrames = 4;
constexpr size_t kLuma = size_t{kW} * kH, kFrame = kLuma * 3 / 2;

struct Clip {
  std::vector<uint8_t> source, ffmpeg_decoded, stream;
};

Clip MakeClip() {
  Clip c;
  const std::string src = tqn::test::tmp_path("testsrc2.yuv");
  const std::string stream = tqn::test::tmp_path("coarse.264");
  const std::string dec = tqn::test::tmp_path("coarse.yuv");
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  if (tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
                              "-frames:v", std::to_string(kFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo", src}) != 0 ||
      // No B-frames: the decode core hands its pictures out in decode order.
      tqn::test::run_program({X264, "--quiet", "--threads", "1", "--bframes", "0", "--qp", "40", "--no-deblock",
                              "--input-res", size,
                              "-o", stream, src}) != 0 ||
      tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                              dec}) != 0) {
    return c;
  }
  c.source = tqn::test::read_bytes(src);
  c.ffmpeg_decoded = tqn::test::read_bytes(dec);
  c.stream = tqn::test::read_bytes(stream);
  return c;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b) {
  double se = 0;
  for (size_t i = 0; i < kLuma; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * kLuma / se);
}

// Mean absolute luma step across the vertical and horizontal 8-sample block boundaries.
double BoundaryStep(const uint8_t* y) {
  double sum = 0;
  int64_t count = 0;
  for (int r = 0; r < kH; ++r) {
    for (int x = 8; x < kW; x += 8) {
      sum += std::abs(y[r * kW + x] - y[r * kW + x - 1]);
      ++count;
    }
  }
  for (int r = 8; r < kH; r += 8) {
    for (int x = 0; x < kW; ++x) {
      sum += std::abs(y[r * kW + x] - y[(r - 1) * kW + x]);
      ++count;
    }
  }
  return sum / count;
}

// A decoded frame in a picture record of the decoder's 16-rounded size with the visible crop.
struct Input {
  explicit Input(const uint8_t* frame) {
    EXPECT_EQ(ns_util::ReallocPictureRecord(&rec, kW, (kH + 15) & ~15, I420), 0u);
    for (int r = 0; r < kH; ++r) std::memcpy(rec.plane[0] + r * rec.stride[0], frame + r * kW, kW);
    for (int p = 1; p < 3; ++p) {
      const uint8_t* c = frame + kLuma + (p - 1) * kLuma / 4;
      for (int r = 0; r < kH / 2; ++r) std::memcpy(rec.plane[p] + r * rec.stride[p], c + r * kW / 2, kW / 2);
    }
    rec.regionWidth = kW;
    rec.regionHeight = kH;
  }
  ~Input() { ns_util::FreePictureRecord(&rec); }
  hvqPictureRecord rec{};
};

std::vector<uint8_t> OutputLuma(const hvqPictureRecord& out) {
  std::vector<uint8_t> y(kLuma);
  for (int r = 0; r < kH; ++r) std::memcpy(&y[r * kW], out.plane[0] + r * out.stride[0], kW);
  return y;
}

// The whole visible picture (Y, U, V) of a post-processor's output.
std::vector<uint8_t> OutputPicture(const hvqPictureRecord& out) {
  std::vector<uint8_t> all = OutputLuma(out);
  for (int p = 1; p < 3; ++p) {
    for (int r = 0; r < kH / 2; ++r) {
      const uint8_t* row = out.plane[p] + r * out.stride[p];
      all.insert(all.end(), row, row + kW / 2);
    }
  }
  return all;
}

void DecodeOurs(const Clip& clip, std::vector<std::vector<uint8_t>>* decoded) {
  ns_avc::hvqDecodeBlock block;
  ns_avc::hvqCDecodeCore core(block);
  for (const auto& au : codec_test::SplitAccessUnits(clip.stream)) {
    ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u);
    std::vector<uint8_t> f = codec_test::OutputFrame(core);
    if (!f.empty()) decoded->push_back(std::move(f));
  }
}

// The decoder's post-processor with its loader, allocator and a counting pool, made under the
// flag word in force.
struct Postprocessor {
  Postprocessor() {
    hvq::Result status = 0;
    loader.reset(ns_util::hvqCVppLoader::Create(&status, nullptr));
    allocator.reset(ns_util::hvqCAllocator::Create(&pool));
    if (loader) post.reset(ns_avc::hvqCDecPostprocess::Create(loader.get(), allocator.get(), &status));
  }
  std::unique_ptr<ns_util::hvqCVppLoader> loader;
  codec_test::CountingPool pool;
  std::unique_ptr<ns_util::hvqCAllocator> allocator;
  std::unique_ptr<ns_avc::hvqCDecPostprocess> post;
};

TEST(PostprocessorPeer, DeblockAndDeringThroughTheDecodersPostProcessor) {
  const Clip clip = MakeClip();
  ASSERT_EQ(clip.source.size(), kFrame * kFrames);
  ASSERT_EQ(clip.ffmpeg_decoded.size(), kFrame * kFrames);
  // Our decode core gives ffmpeg's pictures.
  std::vector<std::vector<uint8_t>> decoded;
  ASSERT_NO_FATAL_FAILURE(DecodeOurs(clip, &decoded));
  ASSERT_EQ(decoded.size(), size_t{kFrames});
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(std::memcmp(decoded[i].data(), clip.ffmpeg_decoded.data() + kFrame * i, kFrame), 0) << i;
  }

  Postprocessor pp;
  ASSERT_NE(pp.loader, nullptr);
  ASSERT_NE(pp.post, nullptr);
  ns_avc::hvqCDecPostprocess* post = pp.post.get();
  codec_test::CountingPool& pool = pp.pool;
  const int mbs = ((kW + 15) / 16) * ((kH + 15) / 16);
  std::vector<uint8_t> kinds(mbs, 0), levels(mbs, 30);
  ns_avc::hvqDeringParam dering{0, 30, kinds.data(), levels.data()};
  post->SetDeringParam(&dering);

  struct Chain {
    const char* name;
    bool deblock, dering;
  } chains[] = {{"deblock", true, false}, {"dering", false, true}, {"deblock+dering", true, true}};
  for (const Chain& c : chains) {
    ns_avc::hvqPostprocBlock block{};
    block.final_selector = 2;
    block.post_deblock.enabled = block.post_deblock.active = c.deblock ? 1 : 0;
    block.post_deblock.value = 40;
    block.deringing.enabled = block.deringing.active = c.dering ? 1 : 0;
    post->SetBlock(&block);
    for (int i = 0; i < kFrames; ++i) {
      Input in(decoded[i].data());
      hvqPictureRecord out{};
      out.format = I420;
      ASSERT_EQ(post->Run(&in.rec, &out), 0u) << c.name << " " << i;
      ASSERT_EQ(post->planned(), (c.deblock ? 1 : 0) + (c.dering ? 1 : 0) + 1);
      const std::vector<uint8_t> y = OutputLuma(out);
      const uint8_t* src = clip.source.data() + kFrame * i;
      const double psnr_dec = LumaPsnr(src, decoded[i].data()), psnr_out = LumaPsnr(src, y.data());
      const double step_dec = BoundaryStep(decoded[i].data()), step_out = BoundaryStep(y.data());
      std::printf("%s frame %d: PSNR %.3f -> %.3f, boundary step %.3f -> %.3f\n", c.name, i, psnr_dec, psnr_out,
                  step_dec, step_out);
      EXPECT_GE(psnr_out, psnr_dec - 0.1) << c.name << " " << i;
      if (c.deblock) {
        EXPECT_LT(step_out, step_dec) << c.name << " " << i;
      }
      EXPECT_NE(std::memcmp(y.data(), decoded[i].data(), kLuma), 0) << c.name << " " << i;
      pool.Release(reinterpret_cast<uintptr_t>(out.plane[0]));
    }
  }
  EXPECT_EQ(pool.outstanding(), 0u);
}

// The flag words the processor-specific kernels are chosen by: 0 (the portable kernels), SSE2,
// SSE2 + SSE4.1, SSE2 + SSE4.2 and the machine's word (those this machine has).
std::vector<uint32_t> FlagWords() {
  const uint32_t base = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2;
  std::vector<uint32_t> words = {0};
  for (uint32_t extra : {0u, uint32_t{ns_util::kCpuSse41}, uint32_t{ns_util::kCpuSse42}}) {
    const uint32_t w = base | extra;
    if ((ns_util::CpuFlags() & w) == w) words.push_back(w);
  }
  words.push_back(ns_util::CpuFlags());
  return words;
}

// Sets the flag word the video processing library reads while a post-processor is made and run.
class FlagWordOverride {
 public:
  explicit FlagWordOverride(uint32_t word) {
    ns_util::CpuOverride o;
    o.flags = word;
    ns_util::SetCpuOverride(&o);
  }
  ~FlagWordOverride() { ns_util::SetCpuOverride(nullptr); }
  FlagWordOverride(const FlagWordOverride&) = delete;
  FlagWordOverride& operator=(const FlagWordOverride&) = delete;
};

// Each chain's pictures of the whole clip under every flag word equal those of flag word 0 (the
// portable kernels), in every plane.
TEST(PostprocessorPeer, EveryFlagWordGivesThePortablePictures) {
  const Clip clip = MakeClip();
  ASSERT_EQ(clip.source.size(), kFrame * kFrames);
  std::vector<std::vector<uint8_t>> decoded;
  ASSERT_NO_FATAL_FAILURE(DecodeOurs(clip, &decoded));
  ASSERT_EQ(decoded.size(), size_t{kFrames});
  const int mbs = ((kW + 15) / 16) * ((kH + 15) / 16);
  std::vector<uint8_t> kinds(mbs, 0), levels(mbs, 30);
  struct Chain {
    const char* name;
    bool deblock, dering;
    int32_t strength;
  } chains[] = {{"deblock 40", true, false, 40}, {"deblock 51", true, false, 51}, {"dering", false, true, 0},
                {"deblock+dering", true, true, 40}};
  // want[chain][frame]: flag word 0's pictures.
  std::vector<std::vector<std::vector<uint8_t>>> want;
  for (uint32_t word : FlagWords()) {
    SCOPED_TRACE(::testing::Message() << "flag word 0x" << std::hex << word);
    FlagWordOverride flags(word);
    Postprocessor pp;
    ASSERT_NE(pp.loader, nullptr);
    ASSERT_NE(pp.post, nullptr);
    ns_avc::hvqCDecPostprocess* post = pp.post.get();
    codec_test::CountingPool& pool = pp.pool;
    ns_avc::hvqDeringParam dering{0, 30, kinds.data(), levels.data()};
    post->SetDeringParam(&dering);
    const bool first = want.empty();
    for (size_t c = 0; c < std::size(chains); ++c) {
      const Chain& chain = chains[c];
      if (first) want.emplace_back();
      ns_avc::hvqPostprocBlock block{};
      block.final_selector = 2;
      block.post_deblock.enabled = block.post_deblock.active = chain.deblock ? 1 : 0;
      block.post_deblock.value = chain.strength;
      block.deringing.enabled = block.deringing.active = chain.dering ? 1 : 0;
      post->SetBlock(&block);
      for (int i = 0; i < kFrames; ++i) {
        Input in(decoded[i].data());
        hvqPictureRecord out{};
        out.format = I420;
        ASSERT_EQ(post->Run(&in.rec, &out), 0u) << chain.name << " " << i;
        std::vector<uint8_t> got = OutputPicture(out);
        pool.Release(reinterpret_cast<uintptr_t>(out.plane[0]));
        if (first) {
          // The portable pictures are filtered ones, so that equality below says something.
          EXPECT_NE(std::memcmp(got.data(), decoded[i].data(), kLuma), 0) << chain.name << " " << i;
          want[c].push_back(std::move(got));
        } else {
          ASSERT_TRUE(got == want[c][i]) << chain.name << " frame " << i;
        }
      }
    }
    EXPECT_EQ(pool.outstanding(), 0u);
  }
}

}  // namespace
