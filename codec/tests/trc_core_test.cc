// The transcoding core through the public decoder (Init mode 1): the screen-content encoder's
// streams decoded and written again on a canvas, picture by picture with an output request
// after each access unit. ffmpeg decodes the output exactly to the reconstruction sink; ffprobe
// and ffmpeg's trace_headers give the stream facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/decoder_wrapper.h"
#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/enc_core_clip.h"
#include "codec/tests/encoder_fixture.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/ffmpeg_trace.h"
#include "codec/transcode/trc_core.h"
#include "codec/transcode/trc_reflist.h"
#include "codec/util/cpu.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using namespace ns_avc;
using codec_test::ClipCore;
using codec_test::CountingPool;
using codec_test::PublicDecoder;
using codec_test::RecordingSink;

constexpr int kW = 160, kH = 128;

// The content detector's maps: every other macroblock text.
struct HintMaps {
  explicit HintMaps(int w = kW, int h = kH) {
    const int n = (w / 16) * (h / 16);
    for (int i = 0; i < n; ++i) {
      cls.push_back(i % 2 == 0 ? 2 : 0);
      level.push_back(20);
      count.push_back(3);
    }
    maps.map[0] = cls.data();
    maps.map[1] = level.data();
    maps.map[2] = count.data();
    maps.mb_columns = w / 16;
    maps.mb_rows = h / 16;
  }
  std::vector<uint8_t> cls, level, count;
  hvqEncMdHintMaps maps{};
};

// A screen-content stream of the encoder: an IDR picture, then P pictures (types as given),
// with text macroblocks where the hint says so. marks: the lists' mark per picture (negative:
// a non-reference picture); slices: input slices per picture (0: one).
std::vector<uint8_t> ScreenStream(const std::vector<int>& types, bool cabac, bool text = true,
                                  const std::vector<int>& marks = {}, int slices = 0) {
  static const std::vector<uint8_t> clip = codec_test::MakeClip(codec_test::Clip::kTestSrc2, kW, kH, 8);
  HintMaps hint;
  hvqEncLayerConfig cfg{};
  EXPECT_TRUE(codec_test::DeriveLayer(4, kW, kH, 26, 0, &cfg));
  cfg.sequence_start = 1;
  cfg.cavlc = cabac ? 0 : 1;
  cfg.md_non_standard = text ? 1 : 0;
  cfg.frame_value_c = 0;
  cfg.md_level = cfg.me_level = 5;
  cfg.md_hint = &hint.maps;
  if (slices > 1) {
    cfg.slices.slice_mode = 1;
    cfg.slices.slice_num = slices;
  }
  ClipCore run(cfg, &clip, kW, kH, 1);
  EXPECT_TRUE(run.Init());
  for (size_t f = 0; f < types.size(); ++f) {
    run.config().key_due_mark = f < marks.size() ? marks[f] : 0;
    EXPECT_EQ(run.Frame(types[f]), 0u) << "frame " << f;
  }
  return run.stream();
}

// A transcoding decoder with its reconstruction sink and the output it collected.
class Transcoder {
 public:
  explicit Transcoder(int usage = 4) : d_(usage, &pool_, &sink_) {
    init_result = d_.Init(1);
    if (init_result != 0) return;
    EXPECT_EQ(d_.Set(codec_test::Settings(2, 0, 0)), 0);
    core = dynamic_cast<hvqCScTranscodeCore*>(d_.wrapper()->core());
  }
  int32_t init_result = -1;
  hvqCScTranscodeCore* core = nullptr;

  int32_t Size(int w, int h, int x, int y, int refs, int aw = 0, int ah = 0) {
    hvqTranscodeSize s{0, w, h, x, y, aw, ah, static_cast<uint8_t>(refs)};
    return d_.get()->SetParam(11, &s);
  }
  // The sink over a canvas of w x h (0: none).
  void Sink(int w, int h) {
    sink_w_ = w;
    sink_h_ = h;
    sink_buf_.assign(static_cast<size_t>(w) * h * 3 / 2, 0);
    sink_rec_ = codec_test::I420RecordOver(sink_buf_.data(), w, h);
    sink_rec_.format = 1280;
    EXPECT_EQ(d_.get()->Configure(0x800010, nullptr, &sink_rec_), 0);
  }
  int32_t Decode(const codec_test::AccessUnit& au) {
    const int32_t r = d_.DecodeBytes(codec_test::ToAnnexB(au.nals));
    last_decoded = d_.TakeFrame();
    return r;
  }
  // An output request; on success the bytes join the stream and the sink's picture the
  // reconstructions.
  hvq::Result Emit(int force = 0) {
    hvqTranscodeEmit e{&out, force};
    const hvq::Result r = d_.get()->SetParam(14, &e);
    if (hvq::Succeeded(r)) Keep();
    return r;
  }
  hvq::Result IdrCanvas() {
    const hvq::Result r = d_.get()->SetParam(12, &out);
    if (hvq::Succeeded(r)) Keep();
    return r;
  }
  int32_t Regions(hvqTrcRegionRequest* req) { return d_.get()->SetParam(13, req); }
  int32_t Reset() {
    int v = 1;
    return d_.get()->SetParam(9, &v);
  }
  // The NAL types of the last output (start codes of four bytes).
  std::vector<int> LastNalTypes() const {
    std::vector<int> types;
    for (int i = 0; i + 4 < out.length; ++i) {
      if (out.data[i] == 0 && out.data[i + 1] == 0 && out.data[i + 2] == 0 && out.data[i + 3] == 1) {
        types.push_back(out.data[i + 4] & 31);
      }
    }
    return types;
  }
  std::vector<int> LastNalRefIdcs() const {
    std::vector<int> idcs;
    for (int i = 0; i + 4 < out.length; ++i) {
      if (out.data[i] == 0 && out.data[i + 1] == 0 && out.data[i + 2] == 0 && out.data[i + 3] == 1) {
        idcs.push_back((out.data[i + 4] >> 5) & 3);
      }
    }
    return idcs;
  }
  std::string WriteStream(const std::string& name) const {
    const std::string path = tqn::test::tmp_path(name + ".264");
    tqn::test::write_file(path, stream);
    return path;
  }

  hvqTranscodeOutput out{};
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> recons;
  std::vector<int> kinds;
  std::vector<uint8_t> last_decoded;

 private:
  void Keep() {
    stream.insert(stream.end(), out.data, out.data + out.length);
    if (out.frame_info != nullptr) kinds.push_back(static_cast<int>(out.frame_info[2]));
    if (sink_w_ > 0) recons.push_back(sink_buf_);
  }
  CountingPool pool_;
  RecordingSink sink_;
  PublicDecoder d_;
  std::vector<uint8_t> sink_buf_;
  hvqPictureRecord sink_rec_{};
  int sink_w_ = 0, sink_h_ = 0;
};

// Luma PSNR of the canvas area (x0, y0, w x h) of a canvas picture against a picture of w x h.
double LumaPsnr(const std::vector<uint8_t>& canvas, int cw, int x0, int y0, const std::vector<uint8_t>& input, int w,
                int h) {
  double sse = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double d = static_cast<double>(canvas[static_cast<size_t>(y0 + y) * cw + x0 + x]) -
                       static_cast<double>(input[static_cast<size_t>(y) * w + x]);
      sse += d * d;
    }
  }
  if (sse == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * w * h / sse);
}

// ffmpeg decodes the transcoder's whole output exactly to the reconstruction sink's pictures.
void ExpectFfmpegGivesTheSink(const Transcoder& t, const std::string& name, int w, int h) {
  const std::string path = t.WriteStream(name);
  std::vector<uint8_t> frames;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames)) << name;
  std::vector<uint8_t> want;
  for (const auto& r : t.recons) want.insert(want.end(), r.begin(), r.end());
  ASSERT_EQ(frames.size(), want.size()) << name;
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  for (size_t i = 0; i < want.size(); ++i) {
    if (frames[i] != want[i]) FAIL() << name << ": frame " << i / frame << " differs at byte " << i % frame;
  }
}

int64_t FieldOf(const std::vector<codec_test::Section>& sections, const std::string& title, const std::string& name,
                int occurrence = 0) {
  for (const auto& s : sections) {
    if (s.title.find(title) == std::string::npos) continue;
    for (const auto& f : s.fields) {
      if (f.name == name && occurrence-- == 0) return f.value;
    }
  }
  return -1;
}

int CountSections(const std::vector<codec_test::Section>& sections, const std::string& title) {
  int n = 0;
  for (const auto& s : sections) n += s.title.find(title) != std::string::npos;
  return n;
}

// ---------------------------------------------------------------------------------------------

TEST(TrcCore, ModeOneOnlyForScreenUsages) {
  for (int usage = 0; usage <= 5; ++usage) {
    SCOPED_TRACE(usage);
    Transcoder t(usage);
    if (usage < 4) {
      EXPECT_NE(t.init_result, 0);
      EXPECT_EQ(t.core, nullptr);
    } else {
      EXPECT_EQ(t.init_result, 0);
      EXPECT_NE(t.core, nullptr);
    }
  }
}

TEST(TrcCore, SizeRequestsAreCheckedAndEqualValuesChangeNothing) {
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(1920, 1080, 0, 0, 4), 0);
  EXPECT_EQ(t.core->geometry().level_idc, 40);
  EXPECT_EQ(t.core->geometry().height_mbs, 68);
  const hvqCYuvPicture* before = t.core->output_list()->current_picture();
  ASSERT_NE(before, nullptr);
  // Refused: odd width, more than 36,864 macroblocks, 2 or 12 references, a position outside.
  EXPECT_NE(t.Size(1921, 1080, 0, 0, 4), 0);
  EXPECT_NE(t.Size(4112, 2304, 0, 0, 3), 0);
  EXPECT_NE(t.Size(1920, 1080, 0, 0, 2), 0);
  EXPECT_NE(t.Size(1920, 1080, 0, 0, 12), 0);
  EXPECT_NE(t.Size(1920, 1080, 1920, 0, 4), 0);
  EXPECT_NE(t.Size(1920, 1080, 0, 1080, 4), 0);
  EXPECT_EQ(t.core->geometry().width, 1920);
  EXPECT_EQ(t.core->geometry().ref_frames, 4);
  EXPECT_EQ(t.core->output_list()->current_picture(), before);
  // The same values again: nothing is rebuilt.
  EXPECT_EQ(t.Size(1920, 1080, 0, 0, 4), 0);
  EXPECT_EQ(t.core->output_list()->current_picture(), before);
  // A refused placement leaves the canvas in force.
  EXPECT_NE(t.Size(1280, 720, 1280, 0, 4), 0);
  EXPECT_EQ(t.core->geometry().width, 1920);
}

// 0x800007 on a sized canvas: SPS, PPS and a black IDR picture, cropped to 1080 rows at level 4.
TEST(TrcCore, BlackIdrCanvasWithParameterSets) {
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  hvqTranscodeOutput o{};
  EXPECT_EQ(hvq::KindOf(t.core->EncodeIdrCanvas(&o)), 0xFFF5u);  // no canvas yet
  ASSERT_EQ(t.Size(1920, 1080, 0, 0, 4), 0);
  t.Sink(1920, 1080);
  ASSERT_EQ(t.IdrCanvas(), 0u);
  EXPECT_EQ(t.LastNalTypes(), (std::vector<int>{7, 8, 5}));
  ASSERT_EQ(t.kinds.size(), 1u);
  EXPECT_EQ(t.kinds[0], 2);
  // Black: luma 0, chroma 128.
  ASSERT_EQ(t.recons.size(), 1u);
  const auto& pic = t.recons[0];
  for (size_t i = 0; i < pic.size(); ++i) {
    ASSERT_EQ(pic[i], i < 1920u * 1080u ? 0 : 128) << i;
  }
  const std::string path = t.WriteStream("trc_black_idr");
  const auto trace = codec_test::Trace(FFMPEG, path);
  EXPECT_EQ(FieldOf(trace, "Sequence Parameter Set", "profile_idc"), 100);
  EXPECT_EQ(FieldOf(trace, "Sequence Parameter Set", "level_idc"), 40);
  EXPECT_EQ(FieldOf(trace, "Sequence Parameter Set", "frame_crop_bottom_offset"), 4);
  EXPECT_EQ(FieldOf(trace, "Picture Parameter Set", "entropy_coding_mode_flag"), 1);
  EXPECT_EQ(FieldOf(trace, "Picture Parameter Set", "weighted_pred_flag"), 1);
  std::vector<uint8_t> frames;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames));
  EXPECT_EQ(frames, t.recons[0]);
  // Need-IDR stays: without a decoded picture there is nothing to output.
  EXPECT_EQ(hvq::KindOf(t.Emit()), 0xFFF5u);
}

TEST(TrcCore, OutputBeforeAnyPictureFails) {
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  EXPECT_EQ(hvq::KindOf(t.Emit()), 0xFFF5u);
  EXPECT_EQ(t.out.length, 0);
  // A null record falls through to the decode core, which ignores the id.
  EXPECT_EQ(t.core->Param(kTrcEmit, 0, nullptr), 0u);
}

// Streams of the screen-content encoder (text macroblocks in CAVLC and CABAC) transcoded picture
// by picture onto a larger canvas with the input centred: every output decodes in ffmpeg exactly
// to the reconstruction sink; the area holding the input stays close to the decoded input.
TEST(TrcCore, TranscodedStreamsDecodeExactlyInFfmpeg) {
  for (const bool cabac : {false, true}) {
    SCOPED_TRACE(cabac ? "CABAC" : "CAVLC");
    const std::vector<uint8_t> input = ScreenStream({2, 0, 0, 0, 0, 0}, cabac);
    Transcoder t;
    ASSERT_NE(t.core, nullptr);
    constexpr int cw = 208, ch = 160;
    ASSERT_EQ(t.Size(cw, ch, -1, -1, 4), 0);
    t.Sink(cw, ch);
    int n = 0;
    for (const auto& au : codec_test::SplitAccessUnits(input)) {
      ASSERT_EQ(t.Decode(au), 0) << "picture " << n;
      ASSERT_EQ(t.Emit(), 0u) << "picture " << n;
      if (n == 0) {
        const auto types = t.LastNalTypes();
        ASSERT_GE(types.size(), 3u);
        EXPECT_EQ(types[0], 7);
        EXPECT_EQ(types[1], 8);
        EXPECT_EQ(types[2], 5);
      }
      // The input stands centred in macroblocks: (13 - 10) / 2 = 1 column, (10 - 8) / 2 = 1 row.
      ASSERT_EQ(t.last_decoded.size(), static_cast<size_t>(kW) * kH * 3 / 2);
      EXPECT_GE(LumaPsnr(t.recons.back(), cw, 16, 16, t.last_decoded, kW, kH), 35.0) << "picture " << n;
      ++n;
    }
    EXPECT_EQ(t.core->geometry().left, 1);
    EXPECT_EQ(t.core->geometry().right, 2);  // the odd difference's column on the right
    const std::string path = t.WriteStream(cabac ? "trc_cabac" : "trc_cavlc");
    std::vector<uint8_t> frames;
    ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames));
    std::vector<uint8_t> want;
    for (const auto& r : t.recons) want.insert(want.end(), r.begin(), r.end());
    ASSERT_EQ(frames.size(), want.size());
    const size_t frame = static_cast<size_t>(cw) * ch * 3 / 2;
    for (size_t i = 0; i < want.size(); ++i) {
      if (frames[i] != want[i]) FAIL() << "frame " << i / frame << " differs at byte " << i % frame;
    }
    const auto trace = codec_test::Trace(FFMPEG, path);
    EXPECT_EQ(CountSections(trace, "Picture Parameter Set"), 1);
    EXPECT_EQ(FieldOf(trace, "Sequence Parameter Set", "profile_idc"), 100);
    EXPECT_EQ(FieldOf(trace, "Sequence Parameter Set", "level_idc"), t.core->geometry().level_idc);
    EXPECT_EQ(FieldOf(trace, "Picture Parameter Set", "entropy_coding_mode_flag"), 1);
    EXPECT_EQ(FieldOf(trace, "Picture Parameter Set", "weighted_pred_flag"), 1);
    const std::string probe = tqn::test::sh_out(std::string(FFPROBE) +
                                                " -v error -select_streams v:0 -show_entries stream=profile,width,height "
                                                "-of default=noprint_wrappers=1 " + path);
    EXPECT_NE(probe.find("profile=High"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=208"), std::string::npos) << probe;
  }
}

// Output requests without new input: a P picture re-composited from the previous output; after
// Reset the forced request gives an IDR of the previous output; a non-reference input picture
// gives an output picture with nal_ref_idc 1.
TEST(TrcCore, RequestsWithoutInputAndAfterReset) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(kW, kH, 0, 0, 4), 0);
  t.Sink(kW, kH);
  ASSERT_EQ(t.Decode(aus[0]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  EXPECT_EQ(t.kinds.back(), 2);
  ASSERT_EQ(t.Emit(), 0u);  // nothing new: a canvas P picture
  EXPECT_EQ(t.kinds.back(), 0);
  EXPECT_EQ(t.recons.back(), t.recons[t.recons.size() - 2]);
  ASSERT_EQ(t.Decode(aus[1]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  ASSERT_EQ(t.Reset(), 0);
  ASSERT_EQ(t.Emit(1), 0u);
  EXPECT_EQ(t.kinds.back(), 2);
  const auto types = t.LastNalTypes();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types[0], 7);
  EXPECT_LE(std::count(types.begin(), types.end(), 5), 8);
  EXPECT_GE(std::count(types.begin(), types.end(), 5), 1);
  const std::string path = t.WriteStream("trc_requests");
  std::vector<uint8_t> frames;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames));
  std::vector<uint8_t> want;
  for (const auto& r : t.recons) want.insert(want.end(), r.begin(), r.end());
  EXPECT_EQ(frames, want);
}

// An input IDR picture larger than the canvas grows it and restarts the output with an IDR.
TEST(TrcCore, LargerInputGrowsTheCanvas) {
  const std::vector<uint8_t> input = ScreenStream({2, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(64, 64, 0, 0, 4), 0);
  ASSERT_EQ(t.Decode(aus[0]), 0);
  EXPECT_EQ(t.core->geometry().width, kW);
  EXPECT_EQ(t.core->geometry().height, kH);
  ASSERT_EQ(t.Emit(), 0u);
  EXPECT_EQ(t.kinds.back(), 2);
}

// Non-reference input pictures after an IDR picture: every output picture is a reference
// (nal_ref_idc 1), and the output stays decodable exactly (each one is stored as the spare
// long-term picture, the IDR's twin stays first in the list).
TEST(TrcCore, NonReferenceInputGivesReferenceOutput) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0, 0, 0}, true, true, {0, -1, -1, -1, 0});
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  t.Sink(kW, kH);
  for (size_t i = 0; i < aus.size(); ++i) {
    ASSERT_EQ(t.Decode(aus[i]), 0) << i;
    const int input_idc = (aus[i].nals.back()[0] >> 5) & 3;
    ASSERT_EQ(t.Emit(), 0u) << i;
    const auto idcs = t.LastNalRefIdcs();
    ASSERT_FALSE(idcs.empty());
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(input_idc, 0) << i;
      EXPECT_EQ(idcs.back(), 1) << i;
    }
    if (i == 0) {
      EXPECT_EQ(idcs.back(), 3);
    }
  }
  ExpectFfmpegGivesTheSink(t, "trc_nonref", kW, kH);
}

// Input pictures of ten slices: the output keeps at most eight ranges (the last slices join the
// eighth) and decodes exactly.
TEST(TrcCore, ManyInputSlicesJoinTheEighthRange) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0}, true, true, {}, 10);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(kW + 32, kH + 32, -1, -1, 4), 0);
  t.Sink(kW + 32, kH + 32);
  for (size_t i = 0; i < aus.size(); ++i) {
    ASSERT_EQ(t.Decode(aus[i]), 0) << i;
    ASSERT_EQ(t.Emit(), 0u) << i;
    EXPECT_LE(t.core->input_slices().count, 8);
    EXPECT_LE(t.core->output_slice_count(), 8);
  }
  ExpectFfmpegGivesTheSink(t, "trc_slices", kW + 32, kH + 32);
}

// An opaque region over the input for one output picture; the next canvas P picture (no new
// input) restores the input under it. Both decode exactly.
TEST(TrcCore, RegionDrawnThenRemoved) {
  const std::vector<uint8_t> input = ScreenStream({2, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  t.Sink(kW, kH);
  ASSERT_EQ(t.Decode(aus[0]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  const std::vector<uint8_t> before = t.recons.back();
  // A grey 48 x 32 region at macroblock (2, 1).
  std::vector<uint8_t> y(48 * 32, 200), u(24 * 16, 90), v(24 * 16, 160);
  hvqPictureRecord pic{};
  pic.plane[0] = y.data();
  pic.plane[1] = u.data();
  pic.plane[2] = v.data();
  pic.width = 48;
  pic.height = 32;
  pic.regionX = 2;
  pic.regionY = 1;
  pic.regionWidth = 3;
  pic.regionHeight = 2;
  pic.stride[0] = 48;
  pic.stride[1] = pic.stride[2] = 24;
  pic.format = I420;
  hvqTrcRegionRequest req{&pic, 1, kRegionReplace};
  ASSERT_EQ(t.Regions(&req), 0);
  ASSERT_EQ(t.Decode(aus[1]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  const std::vector<uint8_t>& drawn = t.recons.back();
  double sse = 0;
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 48; ++c) {
      const double d = static_cast<double>(drawn[static_cast<size_t>(16 + r) * kW + 32 + c]) - 200.0;
      sse += d * d;
    }
  }
  EXPECT_LT(sse / (48 * 32), 4.0);

  ASSERT_EQ(t.Emit(), 0u);  // no new input, no region: the input comes back
  EXPECT_EQ(t.kinds.back(), 0);
  EXPECT_GE(LumaPsnr(t.recons.back(), kW, 0, 0, t.last_decoded, kW, kH), 35.0);
  ExpectFfmpegGivesTheSink(t, "trc_region", kW, kH);
}

// The core alone on four workers: slice jobs of two canvas pictures and transcoded pictures of
// four input slices run at once; the output decodes exactly.
TEST(TrcCore, FourWorkers) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0, 0}, true, true, {}, 4);
  hvq::Result r = 1;
  std::unique_ptr<hvqCScTranscodeCore> core(hvqCScTranscodeCore::Create(17, ns_util::CpuFlags(), &r));
  ASSERT_NE(core, nullptr);
  hvqDecodeBlock block;
  block.threads = 4;
  core->SetDecodeSettings(&block);
  constexpr int cw = kW + 64, ch = kH + 32;
  hvqTranscodeSize size{0, cw, ch, -1, -1, 0, 0, 4};
  ASSERT_EQ(core->Param(kTrcSize, reinterpret_cast<intptr_t>(&size), nullptr), 0u);
  std::vector<uint8_t> sink(static_cast<size_t>(cw) * ch * 3 / 2);
  hvqPictureRecord rec = codec_test::I420RecordOver(sink.data(), cw, ch);
  rec.format = 1280;
  ASSERT_EQ(core->Param(kTrcReconSink, 0, &rec), 0u);
  std::vector<uint8_t> stream, want;
  hvqTranscodeOutput out{};
  auto emit = [&](int force) {
    hvqTranscodeEmit e{&out, force};
    const hvq::Result er = core->Param(kTrcEmit, reinterpret_cast<intptr_t>(&e), nullptr);
    ASSERT_EQ(er, 0u);
    stream.insert(stream.end(), out.data, out.data + out.length);
    want.insert(want.end(), sink.begin(), sink.end());
  };
  for (const auto& au : codec_test::SplitAccessUnits(input)) {
    ASSERT_EQ(codec_test::DecodeAu(core.get(), au), 0u);
    emit(0);
    EXPECT_EQ(core->output_slice_count(), core->input_slices().count);
    EXPECT_GE(core->output_slice_count(), 3);
  }
  emit(0);  // a canvas P picture
  ASSERT_EQ(core->Param(kParamWaitIdr, 0, nullptr), 0u);
  emit(1);  // an IDR of the previous output in even rows
  EXPECT_EQ(core->output_slice_count(), 4);
  const std::string path = tqn::test::tmp_path("trc_four.264");
  tqn::test::write_file(path, stream);
  std::vector<uint8_t> frames;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames));
  EXPECT_TRUE(frames == want);
}

// A black canvas IDR between transcoded pictures: the next transcoded picture (of an input P
// picture) is an IDR picture again, and the whole output decodes exactly.
TEST(TrcCore, TranscodedPictureAfterBlackCanvasIsIdr) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0}, false);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(kW, kH, 0, 0, 3), 0);
  t.Sink(kW, kH);
  ASSERT_EQ(t.Decode(aus[0]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  ASSERT_EQ(t.Decode(aus[1]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  EXPECT_EQ(t.kinds.back(), 0);
  ASSERT_EQ(t.IdrCanvas(), 0u);
  EXPECT_EQ(t.kinds.back(), 2);
  ASSERT_EQ(t.Decode(aus[2]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  EXPECT_EQ(t.kinds.back(), 2);
  const auto types = t.LastNalTypes();
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[0], 7);
  EXPECT_EQ(types.back(), 5);
  ExpectFfmpegGivesTheSink(t, "trc_after_black", kW, kH);
}

}  // namespace
