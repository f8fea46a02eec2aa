// The public encoder end to end with its real sessions and preprocessing: caller pictures in
// several formats, crop windows, rotations and ranges through hvqCreateEncoder, Init, SetParam
// and Encode; every access unit's packing is checked and ffmpeg must decode the streams exactly
// to the encoder's reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>

#include "codec/tests/decoder_harness.h"
#include "codec/tests/enc_session_fixture.h"
#include "codec/tests/ffmpeg_trace.h"
#include "codec/frontend/hw_enc.h"
#include "codec/util/thread_pool.h"

namespace codec_test {
namespace {

// Rows fill this struct by position, so a new field must go in the same place in each row of the
// table. The crop window is given in the caller's unturned picture: rotate1 has a 240x320 picture
// and window but a 320x240 layer.
struct Case {
  const char* name;
  uint32_t usage;
  // Zero does not reach the encoder as it stands: RunCase sends 0x3000 instead and sets level_idx
  // of the first layer to 16. Other values go through unchanged.
  int connect_mode;
  uint32_t format;
  int pic_w, pic_h;           // the caller's picture
  int crop_x, crop_y, crop_w, crop_h;
  uint32_t rotation;
  uint8_t range;              // 2: full-range input
  int layer_w, layer_h;
  // Compared as a mask, so the layer may report further bits. The check reads the SEI of frame 0,
  // which rows with connect_mode 0 do not have.
  uint32_t tool_bits;         // bits the layer's preprocessing value must hold
};

// Encodes `frames` pictures of a plasma clip through the public encoder and checks them.
void RunCase(const Case& c, int frames = 4) {
  SCOPED_TRACE(c.name);
  // Declared before the encoder so that it is destroyed after it. The loop moves it 34 ms per
  // picture, because an encoder may leave out a picture that comes too early for its frame rate,
  // and each picture here must give output.
  plat::clock::fake_clock clock;
  // The clip at the picture's size (rotated pictures are taken from a clip of the turned size).
  const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, c.pic_w, c.pic_h, frames);
  // Stops a short clip before the loop takes pointers into it. Four 320x240 pictures need 320 *
  // 240 * 3 / 2 * 4 = 460800 bytes.
  ASSERT_EQ(clip.size(), static_cast<size_t>(c.pic_w) * c.pic_h * 3 / 2 * frames);
  PublicEncoder encoder;
  ASSERT_TRUE(encoder.Open(c.usage, c.layer_w, c.layer_h));
  EncParams& p = encoder.p;
  // These edits belong between Open, which fills the parameters with valid values, and Apply,
  // which hands them to SetParam.
  p.c.connect_mode = static_cast<uint16_t>(c.connect_mode == 0 ? 0x3000 : c.connect_mode);
  if (c.connect_mode == 0) p.l[0].level_idx = 16;
  ASSERT_TRUE(encoder.Apply());
  hvqIEncoder* enc = encoder.enc;
  LayerRun run;
  // Rounds the reconstruction up to multiples of 16: the 1366x768 layer gets a 1376x768 record, of
  // which Keep copies only the visible 1366 columns.
  run.Prepare(c.layer_w, c.layer_h);
  void* rec = &run.record;
  // The option takes the address of a pointer to the record. It must be set before the first
  // Encode, since Keep reads each frame's reconstruction from this record's buffer.
  ASSERT_EQ(enc->SetOption(0x800003, nullptr, &rec), 0u);
  SourcePicture src;
  const size_t frame_bytes = static_cast<size_t>(c.pic_w) * c.pic_h * 3 / 2;
  for (int f = 0; f < frames; ++f) {
    src.From(clip.data() + frame_bytes * f, c.pic_w, c.pic_h, c.format);
    // From() starts the picture record afresh and puts the range back to 1, so window, rotation
    // and range have to be written after it for each frame.
    src.pic.regionX = c.crop_x;
    src.pic.regionY = c.crop_y;
    src.pic.regionWidth = c.crop_w;
    src.pic.regionHeight = c.crop_h;
    src.info.rotation = c.rotation;
    src.info.range = c.range;
    // Movie usages code what changed: the whole window.
    src.rects.clear();
    // get() takes the vector's address and count when Encode is called, so the rectangles must be
    // in place by then. Usages 0 and 1 pass a null list with count 0.
    if (c.usage >= 2) src.rects.push_back({0, 0, c.crop_w, c.crop_h});
    hvqEncOutput out{};
    ASSERT_EQ(enc->Encode(src.get(), &out), 0) << "frame " << f;
    ASSERT_EQ(out.layers_with_output, 1) << "frame " << f;
    const hvqEncLayerOutput& l = out.layers[0];
    ASSERT_GT(l.size, 0);
    const std::string label = std::string(c.name) + " frame " + std::to_string(f);
    const std::vector<NalRef> units = CheckPacking(l, label);
    EXPECT_EQ(l.info->frame_id, f) << label;
    EXPECT_EQ(l.info->idr, f == 0 ? 1 : 0) << label;
    ns_avc::hvqCVideoAssistInfoSEIParser sei;
    if (f == 0 && c.connect_mode == 0) {
      // Device streams carry no own SEI.
      EXPECT_FALSE(ReadOwnSei(l, units, &sei)) << label;
    } else if (f == 0) {
      ASSERT_TRUE(ReadOwnSei(l, units, &sei)) << label;
      // The caller's window as given, then the coded size and both tool words.
      EXPECT_EQ(sei.value[0], c.crop_w) << label;
      EXPECT_EQ(sei.value[1], c.crop_h) << label;
      // Coded and visible size differ when a side is no multiple of 16: the 1366x768 row expects
      // 1366 in value[0] but 1376 here.
      EXPECT_EQ(sei.value[2], run.coded_w) << label;
      EXPECT_EQ(sei.value[3], run.coded_h) << label;
      EXPECT_EQ(sei.hint[1] & c.tool_bits, c.tool_bits) << label << " tools " << sei.hint[1];
    }
    // Copied before the next Encode because one record serves the whole run and the next picture's
    // reconstruction replaces this one.
    run.Keep(l);
    clock.advance_ms(34);
  }
  // The case name also becomes the temporary file's name, so it must be unique in the table and
  // usable in a path.
  run.ExpectDecodesExactly(c.name);
}

// The rows vary one thing at a time around a 320x240 picture: usage and mode, source format,
// window, rotation, range and size. For rotations 1 and 3 the picture's sides are swapped, so that
// the turned picture fits the 320x240 layer without a change of size.
TEST(EncodeSession, EndToEndTable) {
  const Case cases[] = {
      {"usage0_mode2_i420", 0, 2, I420, 320, 240, 0, 0, 320, 240, 0, 1, 320, 240, 0x2},
      {"usage0_mode0_i420", 0, 0, I420, 320, 240, 0, 0, 320, 240, 0, 1, 320, 240, 0x2},
      {"usage1_mode2_nv12", 1, 2, NV12, 320, 240, 0, 0, 320, 240, 0, 1, 320, 240, 0x2},
      {"usage1_mode0_bgrx", 1, 0, BGRX32, 320, 240, 0, 0, 320, 240, 0, 1, 320, 240, 0x2},
      {"usage2_mode2_i420", 2, 2, I420, 320, 240, 0, 0, 320, 240, 0, 1, 320, 240, 0x2},
      {"usage3_mode2_nv12", 3, 2, NV12, 320, 240, 0, 0, 320, 240, 0, 1, 320, 240, 0x2},
      {"crop_window", 0, 2, I420, 384, 288, 32, 16, 320, 240, 0, 1, 320, 240, 0x2},
      {"rotate1", 0, 2, I420, 240, 320, 0, 0, 240, 320, 1, 1, 320, 240, 0x6},
      {"rotate2", 0, 2, I420, 320, 240, 0, 0, 320, 240, 2, 1, 320, 240, 0x6},
      {"rotate3", 1, 2, NV12, 240, 320, 0, 0, 240, 320, 3, 1, 320, 240, 0x6},
      {"full_range", 0, 2, I420, 320, 240, 0, 0, 320, 240, 0, 2, 320, 240, 0x2},
      {"1080p_into_720p", 0, 2, I420, 1920, 1080, 0, 0, 1920, 1080, 0, 1, 1280, 720, 0x2},
      {"1366x768_itself", 0, 2, I420, 1366, 768, 0, 0, 1366, 768, 0, 1, 1366, 768, 0x2},
  };
  // A failed ASSERT inside RunCase leaves only that call, so the remaining rows still run. Rows
  // with pictures 1280 or wider code two frames instead of four to keep the test short.
  for (const Case& c : cases) RunCase(c, c.pic_w >= 1280 ? 2 : 4);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// A connect-mode-3 encoder over the public interface with per-layer runs.
struct Simulcast {
  // First member, so it outlives the encoder held by owner.
  plat::clock::fake_clock clock;
  hvqIEncoder* enc = nullptr;
  std::unique_ptr<hvqIEncoder> owner;
  EncParams p;
  LayerRun runs[5];
  hvqVideoPicture records[5]{};
  // SetOption wants the address of a pointer to the records. Since this points into the object
  // itself, a Simulcast must not be copied or moved.
  hvqVideoPicture* records_ptr = records;
  int src_w = 0, src_h = 0;
  std::vector<uint8_t> clip;
  SourcePicture src;
  int next_frame = 0;
  // Read by Configure for each layer, so a test that wants another rate sets it before Start.
  float fps = 30;

  bool Start(uint32_t usage, std::initializer_list<std::pair<int, int>> layers, int w, int h,
             int clip_frames) {
    src_w = w, src_h = h;
    clip = MakeClip(Clip::kPlasma, w, h, clip_frames);
    if (hvqCreateEncoder(&enc, static_cast<int>(usage)) != 0) return false;
    owner.reset(enc);
    hvqEncInitParam init{};
    if (enc->Init(&init, 0) != 0u) return false;
    return Configure(usage, layers);
  }
  // Also called in mid-run to change the layers of a living encoder. Prepare resizes a slot's
  // reconstruction but leaves its collected stream and frame count, so a slot can be
  // decode-checked across two configurations only if its size stayed the same.
  bool Configure(uint32_t usage, std::initializer_list<std::pair<int, int>> layers) {
    ValidParams(&p, usage, 320, 240);
    p.c.connect_mode = 3;
    p.c.spatial_layer_num = static_cast<int32_t>(layers.size());
    int i = 0;
    for (const auto& [lw, lh] : layers) {
      p.Layer(i, lw, lh, fps);
      runs[i].Prepare(lw, lh);
      // Taken after Prepare, which can move the buffer the record points into. For the same reason
      // the option below is set again on each configuration.
      records[i] = runs[i].record;
      ++i;
    }
    if (enc->SetParam(1, p.get()) != 0u) return false;
    return enc->SetOption(0x800003, nullptr, &records_ptr) == 0u;
  }
  // Gives null if the encoder holds another kind of session. The tests use the result unchecked,
  // so call it only on an encoder configured for mode 3.
  ns_avc::hvqCEncodeMultiSpatialSession* session() const {
    return dynamic_cast<ns_avc::hvqCEncodeMultiSpatialSession*>(
        static_cast<ns_avc::hvqCEncoderWrapper*>(enc)->session());
  }
  // One picture; returns Encode's result, keeps every layer's output.
  int32_t Picture(hvqEncOutput* out) {
    const size_t bytes = static_cast<size_t>(src_w) * src_h * 3 / 2;
    const int frames = static_cast<int>(clip.size() / bytes);
    // Pictures repeat when the clip runs out: with a clip of three, the fourth call sends picture
    // 0 again.
    src.From(clip.data() + bytes * (next_frame++ % frames), src_w, src_h, I420);
    *out = hvqEncOutput{};
    const int32_t r = enc->Encode(src.get(), out);
    clock.advance_ms(34);
    for (int i = 0; i < 5; ++i) {
      // Goes by each layer's size and not by Encode's result, so a layer that was finished before
      // another one failed is still checked and kept. Layers left out by pacing have size 0 and
      // add nothing.
      if (out->layers != nullptr && out->layers[i].size > 0) {
        CheckPacking(out->layers[i], "layer " + std::to_string(i));
        runs[i].Keep(out->layers[i]);
      }
    }
    return r;
  }
};

TEST(MultiSpatialSession, ThreeLayersOnTheCallersThreadWithConsecutiveFrameIds) {
  Simulcast s;
  ASSERT_TRUE(s.Start(0, {{320, 240}, {640, 480}, {1280, 720}}, 1280, 720, 3));
  const uint64_t self = static_cast<uint64_t>(pthread_self());
  for (int f = 0; f < 3; ++f) {
    hvqEncOutput out{};
    ASSERT_EQ(s.Picture(&out), 0) << f;
    ASSERT_EQ(out.layers_with_output, 3) << f;
    // Ids run on across the layers of one picture: if the smallest layer gets n, the other two get
    // n + 1 and n + 2.
    const int n = out.layers[0].info->frame_id;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(out.layers[i].info->frame_id, n + i) << f;
      EXPECT_EQ(out.layers[i].info->idr, f == 0 ? 1 : 0) << f << " layer " << i;
      EXPECT_EQ(s.session()->job_thread(i), self) << "layer " << i << " left the caller's thread";
      if (f == 0) {
        // The common work's tools (conversion) and the layer's own (the small views scaled).
        ns_avc::hvqCVideoAssistInfoSEIParser sei;
        ASSERT_TRUE(ReadOwnSei(out.layers[i], CheckPacking(out.layers[i], "sei"), &sei)) << i;
        EXPECT_EQ(sei.hint[0] & 0x2u, 0x2u) << i;
        // The source is 1280x720, so layers 0 and 1 need scaling while layer 2 already has the
        // source's size and must report no tool of its own.
        EXPECT_EQ(sei.hint[1] != 0u, i < 2) << i << " " << sei.hint[1];
        EXPECT_EQ(sei.value[2], i == 0 ? 320 : i == 1 ? 640 : 1280) << i;
      }
    }
  }
  EXPECT_EQ(s.session()->pool_holder().pool()->GetThreadNum(), 1);
  // Decoded before the reconfiguration below, which gives slot 2 another size while its stream
  // still holds 1280x720 frames.
  for (int i = 0; i < 3; ++i) s.runs[i].ExpectDecodesExactly("simulcast_layer" + std::to_string(i));

  // A reconfiguration to a 1920x1080 largest layer keeps the one-thread pool.
  ASSERT_TRUE(s.Configure(0, {{320, 240}, {640, 480}, {1920, 1080}}));
  hvqEncOutput out{};
  ASSERT_EQ(s.Picture(&out), 0);
  EXPECT_EQ(out.layers_with_output, 3);
  EXPECT_EQ(s.session()->pool_holder().pool()->GetThreadNum(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.session()->job_thread(i), self) << i;
}

TEST(MultiSpatialSession, LargeLayerOnFourCoresQueuesTheSmallerLayers) {
  // In place before Start so that the encoder is set up and run under the four-core setting.
  CoreOverride cores(4, "");
  Simulcast s;
  ASSERT_TRUE(s.Start(0, {{320, 240}, {640, 480}, {1920, 1080}}, 1920, 1080, 2));
  // The counter is not tied to this encoder, so only its growth over the one picture is compared.
  // Two smaller layers mean at least two jobs handed over.
  const int64_t handed = ns_util::ThreadJobsHandedOver();
  hvqEncOutput out{};
  ASSERT_EQ(s.Picture(&out), 0);
  ASSERT_EQ(out.layers_with_output, 3);
  EXPECT_EQ(s.session()->pool_holder().pool()->GetThreadNum(), 3);
  const uint64_t self = static_cast<uint64_t>(pthread_self());
  EXPECT_EQ(s.session()->job_thread(2), self);
  EXPECT_NE(s.session()->job_thread(0), self);
  EXPECT_NE(s.session()->job_thread(1), self);
  EXPECT_GE(ns_util::ThreadJobsHandedOver() - handed, 2);
  // Later pictures keep the pool, also with small layers only.
  ASSERT_TRUE(s.Configure(0, {{320, 240}, {640, 480}}));
  ASSERT_EQ(s.Picture(&out), 0);
  EXPECT_EQ(s.session()->pool_holder().pool()->GetThreadNum(), 3);
  // Slots 0 and 1 kept their sizes through Configure, so each stream holds two pictures and must
  // decode as a whole.
  for (int i = 0; i < 2; ++i) s.runs[i].ExpectDecodesExactly("pooled_layer" + std::to_string(i));
}

TEST(MultiSpatialSession, RemovedLayerAndResizedSlot) {
  Simulcast s;
  ASSERT_TRUE(s.Start(0, {{320, 240}, {640, 480}, {1280, 720}}, 1280, 720, 3));
  hvqEncOutput out{};
  ASSERT_EQ(s.Picture(&out), 0);
  ASSERT_EQ(s.Picture(&out), 0);
  // Kept to show by address that the same core serves the layer after the change, not a new one of
  // equal size.
  ns_avc::hvqIEncoderCore* small_core = s.session()->layer_session(0)->core();
  ASSERT_TRUE(s.Configure(0, {{320, 240}, {1280, 720}}));
  ASSERT_EQ(s.Picture(&out), 0);
  ASSERT_EQ(out.layers_with_output, 2);
  // 320x240 keeps its core and goes on with P pictures; the 640x480 session has no core left;
  // the 1280x720 layer (now layer 1) starts again with an IDR.
  EXPECT_EQ(s.session()->layer_session(0)->core(), small_core);
  EXPECT_EQ(out.layers[0].info->idr, 0);
  EXPECT_EQ(out.layers[1].info->idr, 1);
  EXPECT_EQ(out.layers[1].size > 0, true);
  int without_core = 0;
  // Each comparison adds 0 or 1. Of the five layer sessions two are in use now, so at least 5 - 2
  // = 3 must have no core.
  for (int k = 0; k < 5; ++k) without_core += s.session()->layer_session(k)->core() == nullptr;
  EXPECT_GE(without_core, 3);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// The real core with injected EncodeFrame failures: the next `fail_count` frames of cores whose
// layer is `fail_width` wide fail.
class FlakyCore : public ForwardingCore {
 public:
  // Static because the encoder makes its cores through the factory and the test has no pointer to
  // them. A fail_width of 0 matches cores of any width.
  static inline int fail_count = 0;
  static inline int fail_width = 0;
  hvq::Result Init(ns_avc::hvqEncLayerConfig* c) override {
    width_ = c->width;
    return real_->Init(c);
  }
  hvq::Result EncodeFrame(ns_avc::hvqCYuvPicture* p, ns_avc::hvqCEncBitstream** bs,
                          ns_avc::hvqEncCoreResult* r) override {
    if (fail_count > 0 && (fail_width == 0 || fail_width == width_)) {
      // One count is used up per failed frame and the real core is not called, so it knows nothing
      // of the failure. With fail_width 640 and a count of 1, a 320-wide layer codes normally and
      // the 640-wide one fails once.
      --fail_count;
      return hvq::MakeResult(0x7f00, hvq::kGeneric);
    }
    return real_->EncodeFrame(p, bs, r);
  }

 private:
  int width_ = 0;
};

// Must be declared before the encoder it serves: the constructor installs the factory and clears
// the counters left by an earlier test, and the destructor takes the factory out after the encoder
// is gone.
struct FlakyCores {
  FlakyCores() {
    FlakyCore::fail_count = 0;
    FlakyCore::fail_width = 0;
    ns_avc::InstallEncoderCoreFactory([](int, hvq::Result* r) -> ns_avc::hvqIEncoderCore* {
      if (r != nullptr) *r = 0;
      return new FlakyCore();
    });
  }
  ~FlakyCores() { ns_avc::InstallEncoderCoreFactory(nullptr); }
};

TEST(EncodeSession, FailureReportsOncePerStreakAndForcesAnIdr) {
  FlakyCores cores;
  plat::clock::fake_clock clock;
  RecordingSink sink;
  PublicEncoder encoder;
  ASSERT_TRUE(encoder.Start(0, 320, 240, &sink));
  hvqIEncoder* enc = encoder.enc;
  const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, 320, 240, 2);
  SourcePicture src;
  auto* wrapper = static_cast<ns_avc::hvqCEncoderWrapper*>(enc);
  // frame -> (fails, reports so far, idr of a coded frame)
  struct Step {
    bool fail;
    int reports;
    int idr;
  };
  // Frames 2 and 3 fail in a row and give one report between them. Frame 4 succeeds as an IDR and
  // ends the streak, so the failure of frame 6 is reported again and frame 7 is the next IDR. The
  // -1 entries are not compared.
  const Step steps[] = {{false, 0, 1}, {false, 0, 0}, {true, 1, -1}, {true, 1, -1},
                        {false, 1, 1}, {false, 1, 0}, {true, 2, -1}, {false, 2, 1}};
  int k = 0;
  for (const Step& s : steps) {
    src.From(clip.data() + (k % 2) * 320 * 240 * 3 / 2, 320, 240, I420);
    FlakyCore::fail_count = s.fail ? 1 : 0;
    // A failed picture must leave this counter where it was.
    const uint16_t counter = wrapper->config()->frame_counter_;
    hvqEncOutput out{};
    const int32_t r = enc->Encode(src.get(), &out);
    if (s.fail) {
      EXPECT_LT(r, 0) << k;
      EXPECT_EQ(out.layers_with_output, 0) << k;
      EXPECT_EQ(wrapper->config()->frame_counter_, counter) << k;
    } else {
      ASSERT_EQ(r, 0) << k;
      ASSERT_EQ(out.layers_with_output, 1) << k;
      EXPECT_EQ(out.layers[0].info->idr, s.idr) << k;
    }
    EXPECT_EQ(sink.Count("[E]="), s.reports) << k;
    clock.advance_ms(34);
    ++k;
  }
  ASSERT_FALSE(sink.texts.empty());
  // ",320x240" is 8 characters long, so finding it at size - 8 means that the report ends with the
  // layer's size.
  EXPECT_EQ(sink.texts[0].find(",320x240"), sink.texts[0].size() - 8) << sink.texts[0];
}

TEST(EncodeSession, PacedSkipLeavesOutputEmptyAndCounterStill) {
  plat::clock::fake_clock clock;
  PublicEncoder encoder;
  ASSERT_TRUE(encoder.Open(0, 320, 240));
  // At 10 frames per second pictures are due 100 ms apart, so the second one, 34 ms after the
  // first, comes too early. Encode still returns 0: a skip is no error.
  encoder.p.l[0].frame_rate = 10;
  ASSERT_TRUE(encoder.Apply());
  hvqIEncoder* enc = encoder.enc;
  const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, 320, 240, 2);
  SourcePicture src;
  src.From(clip.data(), 320, 240, I420);
  // Used for both calls on purpose: the skipped picture has to clear the layer count and size left
  // by the first.
  hvqEncOutput out{};
  ASSERT_EQ(enc->Encode(src.get(), &out), 0);
  ASSERT_EQ(out.layers_with_output, 1);
  auto* wrapper = static_cast<ns_avc::hvqCEncoderWrapper*>(enc);
  const uint16_t counter = wrapper->config()->frame_counter_;
  clock.advance_ms(34);
  ASSERT_EQ(enc->Encode(src.get(), &out), 0);
  EXPECT_EQ(out.layers_with_output, 0);
  EXPECT_EQ(out.layers[0].size, 0);
  EXPECT_EQ(wrapper->config()->frame_counter_, counter);
}

TEST(MultiSpatialSession, NoLayerDueAndAFailingLayer) {
  FlakyCores cores;
  Simulcast s;
  s.fps = 10;
  ASSERT_TRUE(s.Start(0, {{320, 240}, {640, 480}, {1280, 720}}, 1280, 720, 2));
  hvqEncOutput out{};
  ASSERT_EQ(s.Picture(&out), 0);
  ASSERT_EQ(out.layers_with_output, 3);
  // Pictures 34 ms apart: some picture finds no layer at 10 frames per second due.
  bool none_due = false;
  for (int k = 0; k < 5 && !none_due; ++k) {
    ASSERT_EQ(s.Picture(&out), 0);
    none_due = out.layers_with_output == 0;
    if (none_due) {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(out.layers[i].size, 0) << i;
    }
  }
  EXPECT_TRUE(none_due);
  // Makes the layers due again, so that the failure below is met in coding and not hidden by
  // pacing.
  s.clock.advance_ms(100);
  // The middle layer fails: the smaller one already ran and delivers, the largest does not run.
  FlakyCore::fail_width = 640;
  FlakyCore::fail_count = 1;
  EXPECT_LT(s.Picture(&out), 0);
  EXPECT_GT(out.layers[0].size, 0);
  EXPECT_EQ(out.layers[1].size, 0);
  EXPECT_EQ(out.layers[2].size, 0);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// A scripted hardware core: each frame answers as told.
class ScriptedHwCore : public ns_avc::hvqCWinHwEncoderCore {
 public:
  enum class Next { kIdr, kP, kThrow, kFail };
  Next next = Next::kIdr;
  // The largest 16-bit value, so that the session's next id has to wrap.
  int idr_pic_id = 65535;
  int frames = 0;
  int context = 1;
  ScriptedHwCore() { probed = 1; }
  int GetUsage() override { return 0; }
  void SetUsage(int) override {}
  ns_avc::hvqMftContext* GetMftContext() override {
    // Merely a non-null address; there is no real context behind it, so it must not be read as
    // one.
    return reinterpret_cast<ns_avc::hvqMftContext*>(&context);
  }
  void SetMftContext(ns_avc::hvqMftContext*) override {}
  int GetVendor() override { return 0; }
  int AtLayerBoundary() override { return 0; }
  int GetSliceCount() override { return 1; }
  hvq::Result SetFrameContext(ns_avc::hvqEncLayerConfig*, int, int) override {
    // Thrown before EncodeFrame, so frames stays as it was. The session has to catch it and turn
    // it into a failed result.
    if (next == Next::kThrow) throw std::runtime_error("device lost");
    return 0;
  }
  hvq::Result EncodeFrame(hvqPictureRecord* picture, hvqEncOutput*) override {
    EXPECT_NE(picture->plane[0], nullptr);
    ++frames;
    return next == Next::kFail ? hvq::MakeResult(0x7e00, hvq::kGeneric) : 0;
  }
  int LastFrameType() override { return next == Next::kIdr ? 2 : 0; }
  int IdrPicId() override { return idr_pic_id; }
};

// One session over a derived configuration, the layer's hardware flag set by the test.
struct HwSession {
  plat::clock::fake_clock clock;
  RecordingSink sink;
  std::unique_ptr<ns_avc::hvqCEncodeConfig> cfg;
  std::unique_ptr<ns_avc::hvqCEncPreprocess> pre;
  // Declared after cfg and pre, which it is given as plain pointers, so that it is destroyed
  // before them.
  std::unique_ptr<ns_avc::hvqCEncodeSession> session;
  ScriptedHwCore hw;
  EncParams p;
  std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, 320, 240, 2);
  SourcePicture src;
  std::vector<uint8_t> stream;
  int frame = 0;

  HwSession() {
    hvq::Result r = 1;
    cfg.reset(ns_avc::hvqCEncodeConfig::Create(nullptr, 0, &r));
    ValidParams(&p, 0, 320, 240);
    EXPECT_EQ(cfg->SetParam(1, p.get()), 0u);
    pre.reset(ns_avc::hvqCEncPreprocess::Create(nullptr, nullptr, &r));
    session.reset(ns_avc::MakeEncodeSession(0, nullptr, &sink, pre.get(), cfg.get()));
    EXPECT_EQ(session->Init(1, 0, 0), 0u);
  }
  // One picture with the layer on (1) or off (0) the hardware path.
  hvq::Result Frame(int hw_flag, hvqEncOutput* out) {
    // Lives only for this call. What the tests need is copied to stream and last_idr, and
    // out->layers is set to null before returning, so callers may read the counts in out but not
    // its layers.
    hvqEncLayerOutput layers[5] = {};
    src.From(clip.data() + (frame++ % 2) * 320 * 240 * 3 / 2, 320, 240, I420);
    EXPECT_EQ(cfg->TakePicture(src.get()), 0u);
    EXPECT_EQ(cfg->Reconfigure(), 0u);
    cfg->hw_core_ = &hw;
    // Written after Reconfigure for each picture, so the argument decides the path whatever the
    // configuration step or an earlier failure left there.
    cfg->sched_[0].hw_flag = hw_flag;
    *out = hvqEncOutput{};
    out->layers = layers;
    out->entries = 5;
    const hvq::Result r = session->Encode(src.get(), out);
    // Only a coded picture is closed in the configuration; after a failure this step is left out.
    if (hvq::Succeeded(r)) cfg->EndEncode();
    // Only software frames are collected, so the stream file starts with the first software IDR.
    // Hardware and failed frames set last_idr to -1.
    if (out->layers_with_output > 0 && hw_flag == 0) {
      stream.insert(stream.end(), layers[0].buffer, layers[0].buffer + layers[0].size);
      last_idr = layers[0].info->idr;
    } else {
      last_idr = -1;
    }
    out->layers = nullptr;
    clock.advance_ms(34);
    return r;
  }
  int last_idr = -1;
};

TEST(EncodeSession, HardwareIdrThenSoftwareCarriesIdrPicId) {
  HwSession s;
  hvqEncOutput out{};
  s.hw.next = ScriptedHwCore::Next::kIdr;
  ASSERT_EQ(s.Frame(1, &out), 0u);
  EXPECT_EQ(s.hw.frames, 1);
  EXPECT_EQ(s.session->carried_idr_pic_id(), 2);  // 65535 + 1 wraps to 0, at least 2
  ASSERT_EQ(s.Frame(0, &out), 0u);
  EXPECT_EQ(s.last_idr, 1);
  ASSERT_EQ(s.Frame(0, &out), 0u);
  EXPECT_EQ(s.last_idr, 0);
  const std::string path = tqn::test::tmp_path("hw_back.264");
  tqn::test::write_file(path, s.stream);
  int64_t idr_pic_id = -1;
  for (const Section& sec : Trace(FFMPEG, path)) {
    for (const Field& f : sec.fields) {
      // Keeps the first value found in the trace, which belongs to the IDR that followed the
      // hardware frame.
      if (f.name == "idr_pic_id" && idr_pic_id < 0) idr_pic_id = f.value;
    }
  }
  EXPECT_EQ(idr_pic_id, 2);
}

TEST(EncodeSession, HardwareCrashAndFailureGoBackToSoftware) {
  struct Row {
    ScriptedHwCore::Next next;
    const char* report;
    // The value 0xffff marks a row whose failure kind is not compared.
    uint32_t kind;
  };
  const Row rows[] = {{ScriptedHwCore::Next::kThrow, ",crash", 0xffcdu},
                      {ScriptedHwCore::Next::kFail, ",2,320,240", 0xffffu}};  // the first frame is an IDR
  for (const Row& r : rows) {
    HwSession s;
    hvqEncOutput out{};
    s.hw.next = r.next;
    const hvq::Result res = s.Frame(1, &out);
    ASSERT_TRUE(hvq::Failed(res));
    if (r.kind != 0xffffu) {
      EXPECT_EQ(hvq::KindOf(res), r.kind);
    }
    ASSERT_EQ(s.sink.Count("[hwE]="), 1) << r.report;
    const std::string& text = s.sink.texts.back();
    // Compares the end of the text with the row's report, whatever stands before it.
    EXPECT_EQ(text.compare(text.size() - std::strlen(r.report), std::string::npos, r.report), 0) << text;
    // Frame set the flag to 1, so a 0 here shows that the session itself took the layer off the
    // hardware path.
    EXPECT_EQ(s.cfg->sched_[0].hw_flag, 0);
    // The layer goes on in software, starting with an IDR.
    ASSERT_EQ(s.Frame(0, &out), 0u);
    EXPECT_EQ(s.last_idr, 1) << r.report;
  }
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// A core whose frames are larger than the access-unit buffer (coded width x height x 2).
class OversizeCore : public ForwardingCore {
 public:
  hvq::Result Init(ns_avc::hvqEncLayerConfig* c) override {
    // For 320x240 this is 153600 + 64 = 153664 bytes. The 64 spare bytes keep the writer inside
    // its own buffer.
    unit_.assign(static_cast<size_t>(c->coded_width) * c->coded_height * 2 + 64, 0x11);
    bs_.reset(ns_avc::hvqCEncBitstream::Create(unit_.data(), static_cast<int>(unit_.size()), nullptr));
    // The real core is still set up because the calls not overridden here, such as those for
    // source pictures, go to it.
    return real_->Init(c);
  }
  hvq::Result EncodeFrame(ns_avc::hvqCYuvPicture*, ns_avc::hvqCEncBitstream** bs,
                          ns_avc::hvqEncCoreResult* r) override {
    // One NAL unit of the buffer's bytes (0x11: nothing to escape).
    bs_->Reset(unit_.data(), static_cast<int>(unit_.size()));
    // Stops 64 bytes before the end: 153600 bytes for 320x240, which fill the access-unit buffer
    // alone, so the start code in front no longer fits.
    for (size_t k = 0; k + 64 < unit_.size(); ++k) bs_->WriteBits(8, 0x11);
    bs_->Flush();
    (void)bs_->PushBitPos();
    // The core keeps ownership; the caller gets a plain pointer that the next EncodeFrame resets.
    bs[0] = bs_.get();
    r->bitstream_count = 1;
    r->nal_count = 1;
    return 0;
  }

 private:
  std::vector<uint8_t> unit_;
  std::unique_ptr<ns_avc::hvqCEncBitstream> bs_;
};

TEST(EncodeSession, FrameLargerThanTheBufferGivesAnEmptyOutput) {
  ns_avc::InstallEncoderCoreFactory([](int, hvq::Result* r) -> ns_avc::hvqIEncoderCore* {
    if (r != nullptr) *r = 0;
    return new OversizeCore();
  });
  plat::clock::fake_clock clock;
  RecordingSink sink;
  PublicEncoder encoder;
  ASSERT_TRUE(encoder.Start(0, 320, 240, &sink));
  hvqIEncoder* enc = encoder.enc;
  // The content does not matter, since OversizeCore ignores the picture it is given.
  std::vector<uint8_t> frame(320 * 240 * 3 / 2, 128);
  SourcePicture src;
  src.From(frame.data(), 320, 240, I420);
  hvqEncOutput out{};
  const int32_t r = enc->Encode(src.get(), &out);
  // Taken out as soon as the core has been made and used, ahead of the checks, so later tests get
  // the normal cores.
  ns_avc::InstallEncoderCoreFactory(nullptr);
  EXPECT_EQ(r, hvqMapErrorCode(0xff80u));
  EXPECT_EQ(out.layers_with_output, 0);
  EXPECT_EQ(out.layers[0].size, 0);
  EXPECT_EQ(sink.Count("[E]="), 1);
}

}  // namespace
}  // namespace codec_test
