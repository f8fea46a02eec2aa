// Screen usages through the real session and preprocessing with a recording core in place of
// the screen-content core: ImageMagick text pages give the layer a mode-decision hint whose
// class map marks the text, and a scrolled page gives its rectangle the scroll's vector.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "codec/encoder/encoder_core.h"
#include "codec/tests/enc_session_fixture.h"
#include "codec/util/buffer_pool.h"
#include "vpp/content_detect.h"
#include "vpp/tests/vpp_peers.h"

namespace codec_test {
namespace {

// Records what the layer hands the core each frame, then codes it with the camera core.
class RecordingCore : public ForwardingCore {
 public:
  struct Seen {
    void* md_hint = nullptr;
    std::vector<hvqRegionRect> rects;
    std::vector<std::pair<int, int>> vectors;
    std::vector<uint8_t> class_map;
    int cols = 0, rows = 0;
  };
  static inline std::vector<Seen> seen;

  hvq::Result SetLayerConfig(ns_avc::hvqEncLayerConfig* c) override {
    cfg_ = c;
    return real_->SetLayerConfig(c);
  }
  hvq::Result EncodeFrame(ns_avc::hvqCYuvPicture* pic, ns_avc::hvqCEncBitstream** bs,
                          ns_avc::hvqEncCoreResult* r) override {
    Seen s;
    s.md_hint = cfg_->md_hint;
    if (cfg_->regions != nullptr) {
      for (int k = 0; k < cfg_->regions->count; ++k) {
        s.rects.push_back(cfg_->regions->rects[k]);
        s.vectors.emplace_back(cfg_->regions->vectors[k][0], cfg_->regions->vectors[k][1]);
      }
    }
    if (s.md_hint != nullptr) {
      const auto* maps = static_cast<const ns_avc::hvqContentMaps*>(s.md_hint);
      s.cols = maps->mbColumns;
      s.rows = maps->mbRows;
      s.class_map.assign(maps->classMap, maps->classMap + s.cols * s.rows);
    }
    seen.push_back(s);
    return real_->EncodeFrame(pic, bs, r);
  }

 private:
  ns_avc::hvqEncLayerConfig* cfg_ = nullptr;
};

TEST(ScreenSession, TextPageHintAndScrollVector) {
  struct stat st;
  ASSERT_EQ(stat(vpp_test::kTextFont, &st), 0) << "fonts-dejavu-core is missing: run 'make deps'";
  RecordingCore::seen.clear();
  ns_avc::InstallEncoderCoreFactory([](int screen, hvq::Result* r) -> ns_avc::hvqIEncoderCore* {
    EXPECT_EQ(screen, 1);
    if (r != nullptr) *r = 0;
    return new RecordingCore();
  });
  plat::clock::fake_clock clock;
  // A page 96 rows taller than the screen: first rows 48..767, then 0..719 (moved down by 48).
  constexpr int W = 1280, H = 720, PH = 816;
  auto page = vpp_test::RgbToI420(vpp_test::TextPageBytes(W, PH, true), W, PH);
  ASSERT_NE(page, nullptr);
  const auto window = [&](int top) {
    std::vector<uint8_t> f;
    for (int p = 0; p < 3; ++p) {
      const int s = p ? 1 : 0;
      const int w = W >> s;
      for (int y = 0; y < (H >> s); ++y) {
        const uint8_t* row = page->buf[p].data() + static_cast<size_t>((top >> s) + y) * page->rec.stride[p];
        f.insert(f.end(), row, row + w);
      }
    }
    return f;
  };
  PublicEncoder encoder;
  ASSERT_TRUE(encoder.Start(4, W, H));
  hvqIEncoder* enc = encoder.enc;
  SourcePicture src;
  for (int top : {48, 0}) {
    const std::vector<uint8_t> f = window(top);
    src.From(f.data(), W, H, I420);
    src.rects = {{0, 0, W, H}};
    hvqEncOutput out{};
    ASSERT_EQ(enc->Encode(src.get(), &out), 0) << top;
    clock.advance_ms(34);
  }
  ns_avc::InstallEncoderCoreFactory(nullptr);
  ASSERT_EQ(RecordingCore::seen.size(), 2u);
  const RecordingCore::Seen& first = RecordingCore::seen[0];
  ASSERT_NE(first.md_hint, nullptr);
  ASSERT_EQ(first.cols, W / 16);
  ASSERT_EQ(first.rows, H / 16);
  // Text rows are marked; the margin right of the lines is not.
  int text = 0;
  for (uint8_t c : first.class_map) text += (c == 1 || c == 2) ? 1 : 0;
  EXPECT_GT(text, first.cols * first.rows / 10);
  const RecordingCore::Seen& second = RecordingCore::seen[1];
  ASSERT_EQ(second.rects.size(), 1u);
  EXPECT_EQ(second.vectors[0], std::make_pair(0, -48));
}

}  // namespace
}  // namespace codec_test
