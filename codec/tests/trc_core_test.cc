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
#include "codec/avc/sc_decode_core.h"
#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/enc_core_clip.h"
#include "codec/tests/encoder_fixture.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/ffmpeg_trace.h"
#include "codec/tests/sc_clip.h"
#include "codec/tests/stream_edit.h"
#include "codec/transcode/trc_core.h"
#include "codec/transcode/trc_reflist.h"
#include "codec/transcode/trc_slice_data.h"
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

// The shape of an input stream beyond the plain one.
struct Shape {
  bool cabac = true;
  bool text = true;            // text macroblocks (the text bin in the sequence)
  std::vector<int> marks;      // the lists' mark per picture (negative: a non-reference picture)
  int slices = 0;              // input slices per picture (0: one)
  int refs = 0;                // num_ref_frames (0: as derived)
  int layers = 1;              // temporal layers, ids in the pattern 0 2 1 2 (three) or 0 1 (two)
  int ltr = -1;                // long-term indexes (0: no long-term references; -1: as derived)
  int scroll = 0;              // rows the text page scrolls a picture (0: the moving test pattern)
};

// A screen-content stream of the encoder: an IDR picture, then P pictures (types as given),
// with text macroblocks where the hint says so.
std::vector<uint8_t> ScreenStream(const std::vector<int>& types, const Shape& shape) {
  static const std::vector<uint8_t> pattern = codec_test::MakeClip(codec_test::Clip::kTestSrc2, kW, kH, 8);
  const std::vector<uint8_t> page =
      shape.scroll > 0 ? codec_test::TextClip(8, shape.scroll, kW, kH) : std::vector<uint8_t>();
  codec_test::ScHintMaps hint(kW, kH);
  hvqEncLayerConfig cfg = codec_test::ScreenLayer(26, kW, kH);
  cfg.cavlc = shape.cabac ? 0 : 1;
  cfg.md_non_standard = shape.text ? 1 : 0;
  cfg.frame_value_c = 0;
  cfg.md_level = cfg.me_level = 5;
  cfg.md_hint = &hint.maps;
  if (shape.slices > 1) {
    cfg.slices.slice_mode = 1;
    cfg.slices.slice_num = shape.slices;
  }
  if (shape.refs > 0) cfg.num_ref_frames = shape.refs;
  cfg.temporal_layers = static_cast<uint8_t>(shape.layers);
  if (shape.ltr == 0) {
    cfg.ltr_enabled = 0;
    cfg.ltr_count_minus1 = -1;
  } else if (shape.ltr > 0) {
    cfg.ltr_enabled = 1;
    cfg.ltr_count_minus1 = shape.ltr - 1;
    cfg.ltr_interval = 4;
  }
  ClipCore run(cfg, shape.scroll > 0 ? &page : &pattern, kW, kH, 1);
  EXPECT_TRUE(run.Init());
  const int pattern3[] = {0, 2, 1, 2}, pattern2[] = {0, 1};
  for (size_t f = 0; f < types.size(); ++f) {
    run.config().key_due_mark = f < shape.marks.size() ? shape.marks[f] : 0;
    const int tid = types[f] == 2     ? 0
                    : shape.layers == 3 ? pattern3[f % 4]
                    : shape.layers == 2 ? pattern2[f % 2]
                                        : 0;
    EXPECT_EQ(run.Frame(types[f], tid), 0u) << "frame " << f;
  }
  return run.stream();
}

std::vector<uint8_t> ScreenStream(const std::vector<int>& types, bool cabac, bool text = true,
                                  const std::vector<int>& marks = {}, int slices = 0) {
  Shape shape;
  shape.cabac = cabac;
  shape.text = text;
  shape.marks = marks;
  shape.slices = slices;
  return ScreenStream(types, shape);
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

// Values of every field of that name in the trace (all sections).
std::vector<int64_t> FieldValues(const std::vector<codec_test::Section>& sections, const std::string& name) {
  std::vector<int64_t> values;
  for (const auto& s : sections) {
    for (const auto& f : s.fields) {
      if (f.name == name) values.push_back(f.value);
    }
  }
  return values;
}

bool Holds(const std::vector<int64_t>& values, int64_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Every access unit of the input decoded and transcoded with an output request after it, onto
// a canvas one macroblock larger on every side than the input (the input centred): each
// request succeeds, the input's area stays at 35 dB or more against the decoded input, and
// ffmpeg decodes the whole output exactly to the reconstruction sink.
void TranscodeWhole(const std::vector<uint8_t>& input, const std::string& name, Transcoder* t) {
  constexpr int cw = kW + 32, ch = kH + 32;
  ASSERT_EQ(t->Size(cw, ch, -1, -1, 4), 0);
  t->Sink(cw, ch);
  int n = 0;
  for (const auto& au : codec_test::SplitAccessUnits(input)) {
    ASSERT_EQ(t->Decode(au), 0) << name << " picture " << n;
    ASSERT_EQ(t->Emit(), 0u) << name << " picture " << n;
    ASSERT_EQ(t->last_decoded.size(), static_cast<size_t>(kW) * kH * 3 / 2);
    EXPECT_GE(LumaPsnr(t->recons.back(), cw, 16, 16, t->last_decoded, kW, kH), 35.0) << name << " picture " << n;
    ++n;
  }
  ExpectFfmpegGivesTheSink(*t, name, cw, ch);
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
  // The IDR picture's twin is long-term picture 0; the three output pictures of non-reference
  // input put it first in their lists and are each stored at the spare long-term index (the
  // highest), which the next one replaces.
  const auto trace = codec_test::Trace(FFMPEG, t.WriteStream("trc_nonref"));
  std::vector<const codec_test::Section*> headers;
  for (const auto& sec : trace) {
    if (sec.title.find("Slice Header") != std::string::npos) headers.push_back(&sec);
  }
  ASSERT_EQ(headers.size(), aus.size());
  auto field = [](const codec_test::Section& sec, const std::string& name, int occurrence = 0) -> int64_t {
    for (const auto& f : sec.fields) {
      if (f.name == name && occurrence-- == 0) return f.value;
    }
    return -1;
  };
  EXPECT_EQ(field(*headers[0], "long_term_reference_flag"), 1);
  for (size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const auto& h = *headers[i];
    EXPECT_EQ(field(h, "ref_pic_list_modification_flag_l0"), 1);
    EXPECT_EQ(field(h, "modification_of_pic_nums_idc"), 2);
    EXPECT_EQ(field(h, "long_term_pic_num"), 0);
    const int64_t spare = field(h, "max_long_term_frame_idx_plus1") - 1;
    EXPECT_GT(spare, 0);
    EXPECT_EQ(field(h, "memory_management_control_operation", 1), 6);
    EXPECT_EQ(field(h, "long_term_frame_idx"), spare);
  }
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

// Input streams with several short-term references, long-term references and two or three
// temporal layers (the screen-content encoder's own reference structures; ltr: long-term
// indexes, -1 as usage 4 derives them), in both entropy modes and over a scrolled text page:
// every picture is transcoded and the output decodes exactly. The input's long-term markings
// reach the output as the output's own long-term markings.
TEST(TrcCore, ReferenceStructuresTranscodeExactly) {
  struct Row {
    const char* name;
    bool cabac;
    int refs, layers, ltr, scroll;
  } rows[] = {
      {"short3_scroll", true, 3, 1, 0, 16}, {"derived_ltr", true, 0, 1, -1, 16}, {"ltr2_cavlc", false, 3, 1, 2, 0},
      {"layers2_ltr", true, 6, 2, 4, 0},    {"layers3_cavlc", false, 3, 3, 0, 0}, {"layers3_ltr", true, 7, 3, 4, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shape shape;
    shape.cabac = row.cabac;
    shape.refs = row.refs;
    shape.layers = row.layers;
    shape.ltr = row.ltr;
    shape.scroll = row.scroll;
    std::vector<int> kinds(8, 0);
    kinds[0] = 2;
    const std::vector<uint8_t> input = ScreenStream(kinds, shape);
    // The input holds long-term references where the row asks for them (codec III's lists).
    struct Lists : hvqCScDecodeCore {
      using hvqCDecodeCore::reflist;
    } in_dec;
    int most_long_term = 0, most_short_term = 0;
    for (const auto& au : codec_test::SplitAccessUnits(input)) {
      ASSERT_EQ(codec_test::DecodeAu(&in_dec, au), 0u);
      ASSERT_NE(in_dec.reflist(), nullptr);
      most_long_term = std::max(most_long_term, in_dec.reflist()->long_term_count());
      most_short_term = std::max(most_short_term, in_dec.reflist()->short_term_count());
    }
    if (row.ltr != 0) {
      EXPECT_GE(most_long_term, 1);
    } else {
      EXPECT_EQ(most_long_term, 0);
      EXPECT_GE(most_short_term, 2);
    }
    Transcoder t;
    ASSERT_NE(t.core, nullptr);
    TranscodeWhole(input, std::string("trc_") + row.name, &t);
    if (HasFatalFailure()) return;
    if (row.ltr != 0) {
      const auto out_trace = codec_test::Trace(FFMPEG, t.WriteStream(std::string("trc_") + row.name));
      const auto out_ops = FieldValues(out_trace, "memory_management_control_operation");
      EXPECT_TRUE(Holds(out_ops, 6) || Holds(out_ops, 3));
    }
  }
}

// Region requests: six opaque records, a pair and an alpha overlay fill the nine records; a
// tenth is refused and changes nothing; a second replace request before the output picture
// fails and leaves no regions.
TEST(TrcCore, RegionRequestsAreCheckedThroughTheCore) {
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(kW, kH, 0, 0, 4), 0);
  std::vector<uint8_t> y(16 * 16, 200), u(8 * 8, 90), v(8 * 8, 160), alpha(16 * 16, 128);
  std::vector<hvqPictureRecord> pics(10);
  for (int i = 0; i < 10; ++i) {
    hvqPictureRecord& p = pics[static_cast<size_t>(i)];
    p.plane[0] = y.data();
    p.plane[1] = u.data();
    p.plane[2] = v.data();
    p.width = p.height = 16;
    p.regionX = i % 5;
    p.regionY = i / 5;
    p.regionWidth = p.regionHeight = 1;
    p.stride[0] = 16;
    p.stride[1] = p.stride[2] = 8;
    p.format = I420;
    p.paramBlock = i >= 6 ? alpha.data() : nullptr;
  }
  hvqTrcRegionRequest six{pics.data(), 6, kRegionReplace};
  ASSERT_EQ(t.Regions(&six), 0);
  hvqTrcRegionRequest pair{pics.data() + 6, 2, kRegionAddPair};
  ASSERT_EQ(t.Regions(&pair), 0);
  hvqTrcRegionRequest ninth{pics.data() + 8, 1, kRegionAddAlpha};
  ASSERT_EQ(t.Regions(&ninth), 0);
  EXPECT_EQ(t.core->regions().count(), 9);
  hvqTrcRegionRequest tenth{pics.data() + 9, 1, kRegionAddAlpha};
  EXPECT_EQ(hvq::KindOf(t.core->Param(kTrcRegions, reinterpret_cast<intptr_t>(&tenth), nullptr)), 0xFFBAu);
  EXPECT_NE(t.Regions(&tenth), 0);
  EXPECT_EQ(t.core->regions().count(), 9);
  hvqTrcRegionRequest again{pics.data(), 1, kRegionReplace};
  EXPECT_NE(t.Regions(&again), 0);
  EXPECT_EQ(t.core->regions().count(), 0);
}

// A canvas P picture after Reset (no force) refers to the newest output picture: it shows
// that picture, not an older one, and decodes exactly.
TEST(TrcCore, CanvasPictureAfterResetShowsTheNewestOutput) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(kW, kH, 0, 0, 4), 0);
  t.Sink(kW, kH);
  for (const auto& au : aus) {
    ASSERT_EQ(t.Decode(au), 0);
    ASSERT_EQ(t.Emit(), 0u);
  }
  ASSERT_EQ(t.Reset(), 0);
  ASSERT_EQ(t.Emit(), 0u);
  EXPECT_EQ(t.kinds.back(), 0);
  ASSERT_EQ(t.recons.size(), aus.size() + 1);
  const auto& newest = t.recons[aus.size() - 1];
  const auto& older = t.recons[aus.size() - 2];
  ASSERT_NE(newest, older);
  EXPECT_GE(LumaPsnr(t.recons.back(), kW, 0, 0, newest, kW, kH), 40.0);
  EXPECT_GT(LumaPsnr(t.recons.back(), kW, 0, 0, newest, kW, kH), LumaPsnr(t.recons.back(), kW, 0, 0, older, kW, kH));
  ExpectFfmpegGivesTheSink(t, "trc_reset_p", kW, kH);
}

// Alpha overlays over the input on a canvas with margins, beside an opaque region: alpha 255
// gives (255 x region + below + 128) >> 8, alpha 0 leaves the input, an overlay that extends
// past the input is not drawn (the input and the black margin stay) while the picture's other
// regions are.
TEST(TrcCore, AlphaOverlaysBlendAndOneExtendingPastTheInputIsNotDrawn) {
  const std::vector<uint8_t> input = ScreenStream({2, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  constexpr int cw = kW + 32, ch = kH + 32;  // the input at macroblock (1, 1)
  ASSERT_EQ(t.Size(cw, ch, -1, -1, 4), 0);
  t.Sink(cw, ch);
  ASSERT_EQ(t.Decode(aus[0]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  // Planes of 32 x 32 (two macroblocks square) of luma 200.
  std::vector<uint8_t> y(32 * 32, 200), u(16 * 16, 90), v(16 * 16, 160);
  std::vector<uint8_t> opaque_alpha(32 * 32, 255), clear_alpha(32 * 32, 0);
  auto record = [&](int x, int yy, uint8_t* alpha) {
    hvqPictureRecord p{};
    p.plane[0] = y.data();
    p.plane[1] = u.data();
    p.plane[2] = v.data();
    p.width = p.height = 32;
    p.regionX = x;
    p.regionY = yy;
    p.regionWidth = p.regionHeight = 2;
    p.stride[0] = 32;
    p.stride[1] = p.stride[2] = 16;
    p.format = I420;
    p.paramBlock = alpha;
    return p;
  };
  // The opaque region on the canvas (macroblock 0, 8: the bottom-left corner); the overlays in
  // input macroblocks: (1, 1) alpha 255, (5, 1) alpha 0, (9, 6) past the input's right edge.
  hvqPictureRecord opaque = record(0, 8, nullptr), full = record(1, 1, opaque_alpha.data()),
                   none = record(5, 1, clear_alpha.data()), past = record(9, 6, opaque_alpha.data());
  hvqTrcRegionRequest req{&opaque, 1, kRegionReplace};
  ASSERT_EQ(t.Regions(&req), 0);
  for (hvqPictureRecord* p : {&full, &none, &past}) {
    hvqTrcRegionRequest add{p, 1, kRegionAddAlpha};
    ASSERT_EQ(t.Regions(&add), 0);
  }
  ASSERT_EQ(t.Decode(aus[1]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  const std::vector<uint8_t>& out = t.recons.back();
  const std::vector<uint8_t>& in = t.last_decoded;
  // Luma PSNR of a 32 x 32 canvas area at pixel (cx, cy) against want(x, y).
  auto area_psnr = [&](int cx, int cy, auto want) {
    double sse = 0;
    for (int r = 0; r < 32; ++r) {
      for (int c = 0; c < 32; ++c) {
        const double d = static_cast<double>(out[static_cast<size_t>(cy + r) * cw + cx + c]) - want(c, r);
        sse += d * d;
      }
    }
    return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * 1024 / sse);
  };
  auto input_at = [&](int ix, int iy) { return static_cast<double>(in[static_cast<size_t>(iy) * kW + ix]); };
  // Alpha 255 over input (16, 16) .. (47, 47), on the canvas at (32, 32).
  EXPECT_GE(area_psnr(32, 32, [&](int c, int r) { return double((255 * 200 + input_at(16 + c, 16 + r) + 128) / 256); }),
            35.0);
  // Alpha 0: the input.
  EXPECT_GE(area_psnr(96, 32, [&](int c, int r) { return input_at(80 + c, 16 + r); }), 35.0);
  // Past the input: the input's last macroblock column, then the black right margin.
  EXPECT_GE(area_psnr(160, 112, [&](int c, int r) { return c < 16 ? input_at(144 + c, 96 + r) : 0.0; }), 35.0);
  for (int r = 0; r < 32; ++r) {
    for (int c = 16; c < 32; ++c) ASSERT_EQ(out[static_cast<size_t>(112 + r) * cw + 160 + c], 0) << r << "," << c;
  }
  // The opaque region is drawn.
  EXPECT_GE(area_psnr(0, 128, [](int, int) { return 200.0; }), 35.0);
  ExpectFfmpegGivesTheSink(t, "trc_alpha", cw, ch);
}

// Opaque regions on a canvas with margins: one 40 pixels wide completes columns 8-15 of its
// third macroblock column from the input below it, or with black where the margin is below; one
// that would reach past the canvas's right edge moves to end at the edge.
TEST(TrcCore, OpaqueRegionsCompletedAndMovedInsideTheCanvas) {
  const std::vector<uint8_t> input = ScreenStream({2, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  constexpr int cw = kW + 32, ch = kH + 32;  // the input at macroblock (1, 1); 12 x 10 macroblocks
  ASSERT_EQ(t.Size(cw, ch, -1, -1, 4), 0);
  t.Sink(cw, ch);
  ASSERT_EQ(t.Decode(aus[0]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  // Planes allocated to whole macroblocks (48 x 16), one set per region (composition completes
  // a partial macroblock column in the region's own planes); the pictures say 40 or 48 wide.
  std::vector<std::vector<uint8_t>> planes;
  auto record = [&](int width, int x, int yy) {
    planes.emplace_back(48 * 16, 200);
    planes.emplace_back(24 * 8, 90);
    planes.emplace_back(24 * 8, 160);
    hvqPictureRecord p{};
    p.plane[0] = planes[planes.size() - 3].data();
    p.plane[1] = planes[planes.size() - 2].data();
    p.plane[2] = planes[planes.size() - 1].data();
    p.width = width;
    p.height = 16;
    p.regionX = x;
    p.regionY = yy;
    p.regionWidth = 3;
    p.regionHeight = 1;
    p.stride[0] = 48;
    p.stride[1] = p.stride[2] = 24;
    p.format = I420;
    return p;
  };
  planes.reserve(9);
  std::vector<hvqPictureRecord> pics = {record(40, 1, 1), record(40, 0, 9), record(48, 11, 5)};
  hvqTrcRegionRequest req{pics.data(), 3, kRegionReplace};
  ASSERT_EQ(t.Regions(&req), 0);
  ASSERT_EQ(t.Decode(aus[1]), 0);
  ASSERT_EQ(t.Emit(), 0u);
  EXPECT_EQ(t.core->regions().placed_x(2), 9);
  const std::vector<uint8_t>& out = t.recons.back();
  const std::vector<uint8_t>& in = t.last_decoded;
  auto psnr = [&](int cx, int cy, int w, auto want) {
    double sse = 0;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < w; ++c) {
        const double d = static_cast<double>(out[static_cast<size_t>(cy + r) * cw + cx + c]) - want(c, r);
        sse += d * d;
      }
    }
    return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * w * 16 / sse);
  };
  // Over the input: 40 columns of the region, then input columns 40-47 of its first row.
  EXPECT_GE(psnr(16, 16, 40, [](int, int) { return 200.0; }), 35.0);
  EXPECT_GE(psnr(56, 16, 8, [&](int c, int r) { return double(in[static_cast<size_t>(r) * kW + 40 + c]); }), 35.0);
  // Over the bottom margin: the last 8 columns black.
  EXPECT_GE(psnr(0, 144, 40, [](int, int) { return 200.0; }), 35.0);
  EXPECT_GE(psnr(40, 144, 8, [](int, int) { return 0.0; }), 35.0);
  // Moved to end at the right edge: macroblock columns 9-11 of row 5.
  EXPECT_GE(psnr(144, 80, 48, [](int, int) { return 200.0; }), 35.0);
  ExpectFfmpegGivesTheSink(t, "trc_opaque", cw, ch);
}

// Per macroblock, read back by codec III's decoder from the input and from the output: an
// input text macroblock becomes Intra 4x4, at QP 18 where it codes a residual; in the output IDR picture the background
// macroblock at the top-left (a margin) is coded at QP 34 as Intra 16x16 and reconstructs to
// luma 0 and chroma 128, and so does its right neighbour, without residual.
TEST(TrcCore, TextAndBackgroundMacroblocksAsReadBack) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  constexpr int cw = kW + 32, ch = kH + 32;  // the input at macroblock (1, 1)
  ASSERT_EQ(t.Size(cw, ch, -1, -1, 4), 0);
  t.Sink(cw, ch);
  // The decoder's per-macroblock planes of the last picture.
  struct ReadBack : hvqCScDecodeCore {
    using hvqCDecodeCore::mb_planes;
  } in_dec, out_dec;
  constexpr int in_cols = kW / 16, out_cols = cw / 16;
  int text_mbs = 0, coded_text_mbs = 0;
  for (size_t i = 0; i < aus.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(codec_test::DecodeAu(&in_dec, aus[i]), 0u);
    const std::vector<uint8_t> in_types(in_dec.mb_planes()->mb_type, in_dec.mb_planes()->mb_type + in_cols * (kH / 16));
    ASSERT_EQ(t.Decode(aus[i]), 0);
    const size_t from = t.stream.size();
    ASSERT_EQ(t.Emit(), 0u);
    const std::vector<uint8_t> emitted(t.stream.begin() + static_cast<std::ptrdiff_t>(from), t.stream.end());
    for (const auto& au : codec_test::SplitAccessUnits(emitted)) ASSERT_EQ(codec_test::DecodeAu(&out_dec, au), 0u);
    const hvqMbInfoPlanes& out = *out_dec.mb_planes();
    for (int row = 0; row < kH / 16; ++row) {
      for (int col = 0; col < in_cols; ++col) {
        if (in_types[static_cast<size_t>(row * in_cols + col)] != MB_TEXT) continue;
        ++text_mbs;
        const int o = (row + 1) * out_cols + col + 1;
        EXPECT_EQ(out.mb_type[o], MB_I_4x4) << row << "," << col;
        // A macroblock without residual carries no QP change: it keeps the slice's running QP.
        bool residual = false;
        for (int b = 0; b < 24; ++b) residual = residual || out.nz_count[o][b] != 0;
        if (!residual) continue;
        ++coded_text_mbs;
        EXPECT_EQ(out.qp[o], 18) << row << "," << col;
      }
    }
    if (i == 0) {
      for (int o : {0, 1}) {
        EXPECT_EQ(out.mb_type[o], MB_I_16x16) << o;
        EXPECT_EQ(out.qp[o], 34) << o;
      }
      for (int b = 0; b < 24; ++b) EXPECT_EQ(out.nz_count[1][b], 0) << b;
      const auto& pic = t.recons.back();
      for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 32; ++c) ASSERT_EQ(pic[static_cast<size_t>(r) * cw + c], 0) << r << "," << c;
      }
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
          ASSERT_EQ(pic[static_cast<size_t>(cw) * ch + static_cast<size_t>(r) * (cw / 2) + c], 128) << r << "," << c;
        }
      }
    }
  }
  EXPECT_GT(text_mbs, 0);
  EXPECT_GT(coded_text_mbs, 0);
}

// Input P_Skip macroblocks of the moving pattern on a canvas with a left margin (the margin
// changes the neighbours the skip prediction reads): every one the output keeps as a skip or a
// P 16x16 carries the input's vector, and some whose prediction changed are written as P 16x16.
TEST(TrcCore, InputSkipsKeepTheirVectors) {
  Shape shape;
  shape.text = false;
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0, 0}, shape);
  const auto aus = codec_test::SplitAccessUnits(input);
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  constexpr int cw = kW + 32, ch = kH;  // one macroblock column of margin either side
  ASSERT_EQ(t.Size(cw, ch, -1, 0, 4), 0);
  t.Sink(cw, ch);
  struct ReadBack : hvqCScDecodeCore {
    using hvqCDecodeCore::mb_planes;
  } in_dec, out_dec;
  constexpr int in_cols = kW / 16, out_cols = cw / 16;
  int moving_skips = 0, kept = 0, written_16x16 = 0;
  for (size_t i = 0; i < aus.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(codec_test::DecodeAu(&in_dec, aus[i]), 0u);
    const hvqMbInfoPlanes& in = *in_dec.mb_planes();
    const int n = in_cols * (kH / 16);
    const std::vector<uint8_t> in_types(in.mb_type, in.mb_type + n);
    std::vector<hvqMv> in_mvs;
    for (int k = 0; k < n; ++k) in_mvs.push_back(in.mv[k][0]);
    ASSERT_EQ(t.Decode(aus[i]), 0);
    const size_t from = t.stream.size();
    ASSERT_EQ(t.Emit(), 0u);
    const std::vector<uint8_t> emitted(t.stream.begin() + static_cast<std::ptrdiff_t>(from), t.stream.end());
    for (const auto& au : codec_test::SplitAccessUnits(emitted)) ASSERT_EQ(codec_test::DecodeAu(&out_dec, au), 0u);
    if (i == 0) continue;
    const hvqMbInfoPlanes& out = *out_dec.mb_planes();
    for (int k = 0; k < n; ++k) {
      if (in_types[static_cast<size_t>(k)] != MB_P_SKIP) continue;
      const hvqMv mv = in_mvs[static_cast<size_t>(k)];
      if (mv.x == 0 && mv.y == 0) continue;
      ++moving_skips;
      const int o = (k / in_cols) * out_cols + k % in_cols + 1;
      if (out.mb_type[o] != MB_P_SKIP && out.mb_type[o] != MB_P_16x16) continue;  // decided anew
      ++kept;
      written_16x16 += out.mb_type[o] == MB_P_16x16;
      EXPECT_EQ(out.mv[o][0].x, mv.x) << k;
      EXPECT_EQ(out.mv[o][0].y, mv.y) << k;
    }
  }
  EXPECT_GT(moving_skips, 0);
  EXPECT_GT(kept, 0);
  EXPECT_GT(written_16x16, 0);
  ExpectFfmpegGivesTheSink(t, "trc_skips", cw, ch);
}

}  // namespace

// An output picture beyond the output bound (lowered for the test, as no ordinary input gets
// there) fails with 0xFF80 and length 0: nothing of it is emitted or kept as a reference, the
// pending picture goes back, and the next pictures at the normal bound decode in ffmpeg exactly
// to the reconstruction sink. One bound the slice writer overruns; one that holds the slice
// but not the collected output with its start code.
TEST(TrcCore, OutputBeyondTheBoundFailsAndKeepsNothing) {
  const std::vector<uint8_t> input = ScreenStream({2, 0, 0, 0}, true);
  const auto aus = codec_test::SplitAccessUnits(input);
  ASSERT_EQ(aus.size(), 4u);
  // The second picture's output length at the normal bound.
  Transcoder whole;
  ASSERT_NE(whole.core, nullptr);
  ASSERT_EQ(whole.Size(kW, kH, 0, 0, 4), 0);
  ASSERT_EQ(whole.Decode(aus[0]), 0);
  ASSERT_EQ(whole.Emit(), 0u);
  ASSERT_EQ(whole.Decode(aus[1]), 0);
  ASSERT_EQ(whole.Emit(), 0u);
  const int32_t length = whole.out.length;
  ASSERT_GT(length, 512);

  struct Row {
    const char* name;
    int64_t bound;
  } rows[] = {{"writer", 256}, {"collect", length - 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Transcoder t;
    ASSERT_NE(t.core, nullptr);
    ASSERT_EQ(t.Size(kW, kH, 0, 0, 4), 0);
    t.Sink(kW, kH);
    ASSERT_EQ(t.Decode(aus[0]), 0);
    ASSERT_EQ(t.Emit(), 0u);
    hvqCTrcScReflist* list = t.core->output_list();
    ASSERT_NE(list, nullptr);
    const int refs = list->short_term_count() + list->long_term_count();
    const size_t bytes = t.stream.size();
    const size_t shown = t.recons.size();

    ASSERT_EQ(t.Decode(aus[1]), 0);
    t.core->SetOutputBoundForTest(row.bound);
    EXPECT_EQ(hvq::KindOf(t.Emit()), 0xFF80u);
    EXPECT_EQ(t.out.length, 0);
    EXPECT_EQ(t.core->pending(), 0);
    EXPECT_EQ(list->short_term_count() + list->long_term_count(), refs);
    EXPECT_EQ(t.stream.size(), bytes);
    EXPECT_EQ(t.recons.size(), shown);

    t.core->SetOutputBoundForTest(0);
    for (size_t i = 2; i < aus.size(); ++i) {
      ASSERT_EQ(t.Decode(aus[i]), 0) << i;
      ASSERT_EQ(t.Emit(), 0u) << i;
      EXPECT_GT(t.out.length, 0) << i;
    }
    ExpectFfmpegGivesTheSink(t, std::string("trc_bound_") + row.name, kW, kH);
  }
}

// ---------------------------------------------------------------------------------------------
// The input's marking commands on hand-made streams: the screen-content encoder's stream (one
// reference per picture, so rewriting the marking changes which picture a list puts first, not
// whether the slices' reference indices name one) with its SPS raised to four reference frames
// and its slice headers rewritten to carry every operation. After each output request the
// output's commands (ffmpeg's trace of the output) and the pictures the output list holds are
// those the translation rules give; the input's reference 0 always has its twin first; and
// ffmpeg decodes the whole output exactly to the reconstruction sink, so a standard decoder
// holds the pictures the transcoder holds. Output of four reference frames: the translated
// long-term indexes are 0 and 1, the spare index 2.
namespace {

struct MarkingStep {
  int nal_ref_idc = -1;                  // -1: as coded
  int long_term_idr = 0;                 // the IDR picture's long_term_reference_flag
  std::vector<codec_test::Mmco> mmco;    // the input's commands (none: sliding window)
  std::vector<int> out_ops;              // the output's commands, in order
  std::vector<int> short_terms;          // pictures (by index) the output holds short-term
  std::vector<std::pair<int, int>> long_terms;  // and long-term, with their index
};

std::vector<int> OutputOps(const codec_test::Section& header) {
  std::vector<int> ops;
  for (const auto& f : header.fields) {
    if (f.name == "memory_management_control_operation" && f.value != 0) ops.push_back(static_cast<int>(f.value));
  }
  return ops;
}

int64_t HeaderField(const codec_test::Section& header, const std::string& name) {
  for (const auto& f : header.fields) {
    if (f.name == name) return f.value;
  }
  return -1;
}

}  // namespace

TEST(TrcCore, InputMarkingCommandsOnHandMadeStreams) {
  using codec_test::Mmco;
  // Picture index -> what the input does and what the output must then hold.
  std::vector<MarkingStep> steps(14);
  steps[0] = {-1, 1, {}, {}, {}, {{0, 0}}};                          // a long-term IDR
  steps[1] = {-1, 0, {}, {}, {1}, {{0, 0}}};
  steps[2] = {-1, 0, {{1, 0}}, {}, {1, 2}, {{0, 0}}};                // MMCO 1: the output keeps 1
  steps[3] = {-1, 0, {{4, 4}, {6, 2}}, {4, 6}, {1, 2}, {{0, 0}, {3, 1}}};  // index 2 -> 1
  steps[4] = {-1, 0, {{2, 0}}, {2}, {1, 2, 4}, {{3, 1}}};            // MMCO 2 follows the twin
  steps[5] = {-1, 0, {{3, 0, 3}}, {3, 1}, {2, 5}, {{3, 1}, {4, 0}}};  // index 3 -> the free 0; full
  steps[6] = {-1, 0, {{3, 0, 3}}, {3}, {2, 6}, {{4, 0}, {5, 1}}};    // both used: the oldest's (3's)
  steps[7] = {0, 0, {}, {1, 4, 6}, {6}, {{4, 0}, {5, 1}, {7, 2}}};   // non-reference: the spare index
  steps[8] = {-1, 0, {}, {}, {8}, {{4, 0}, {5, 1}, {7, 2}}};         // sliding window
  steps[9] = {-1, 0, {{4, 0}}, {4}, {8, 9}, {{4, 0}}};               // no long-term index left
  steps[10] = {0, 0, {}, {4, 6}, {8, 9}, {{10, 0}}};                 // the spare index is 0 now
  steps[11] = {-1, 0, {{4, 2}, {6, 1}}, {4, 6}, {8, 9}, {{10, 0}, {11, 1}}};  // indexes again
  steps[12] = {-1, 0, {{5}}, {5}, {12}, {}};                         // MMCO 5
  steps[13] = {-1, 0, {}, {}, {12, 13}, {}};                         // frame_num 1 after it
  for (const bool cabac : {false, true}) {
    SCOPED_TRACE(cabac ? "cabac" : "cavlc");
    Shape shape;
    shape.cabac = cabac;
    shape.refs = 1;
    shape.ltr = 0;
    std::vector<int> kinds(steps.size(), 0);
    kinds[0] = 2;
    codec_test::StreamEditor e(ScreenStream(kinds, shape));
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.picture_count(), static_cast<int>(steps.size()));
    ASSERT_GE(e.max_frame_num(), 16u);
    e.SetMaxNumRefFrames(4);
    // frame_num as the marking makes it: one more than the previous reference picture's (a
    // non-reference picture does not count; after MMCO 5 that picture's number is 0). The
    // encoder counted every picture, which would leave gaps the input's SPS does not allow.
    uint32_t prev_ref_frame_num = 0;
    for (int p = 0; p < e.picture_count(); ++p) {
      const MarkingStep& st = steps[static_cast<size_t>(p)];
      codec_test::SliceHeader h = e.Header(p);
      ASSERT_EQ(h.is_p(), p > 0);
      ASSERT_EQ(h.adaptive, false) << p;
      if (st.nal_ref_idc >= 0) h.nal_ref_idc = st.nal_ref_idc;
      h.long_term_reference = st.long_term_idr != 0;
      // The encoder's lists put the previous picture first by its short-term number; once the
      // marking changes, that picture may be long-term or gone, and naming it would make the
      // input itself invalid. The default order names a picture the input holds.
      h.modification_flag = false;
      h.modification.clear();
      h.adaptive = !st.mmco.empty();
      h.mmco = st.mmco;
      h.frame_num = p == 0 ? 0 : (prev_ref_frame_num + 1) % e.max_frame_num();
      if (h.nal_ref_idc != 0) prev_ref_frame_num = h.frame_num;
      for (const Mmco& m : st.mmco) {
        if (m.op == 5) prev_ref_frame_num = 0;
      }
      e.SetHeader(p, h);
    }
    const std::string name = std::string("trc_marking_") + (cabac ? "cabac" : "cavlc");
    const auto aus = codec_test::SplitAccessUnits(e.AnnexB());
    ASSERT_EQ(aus.size(), steps.size());
    {
      // The hand-made input itself decodes (codec III).
      hvqCScDecodeCore in_dec;
      for (size_t i = 0; i < aus.size(); ++i) {
        ASSERT_EQ(codec_test::DecodeAu(&in_dec, aus[i]), 0u) << "input picture " << i;
      }
    }
    Transcoder t;
    ASSERT_NE(t.core, nullptr);
    ASSERT_EQ(t.Size(kW, kH, 0, 0, 4), 0);
    t.Sink(kW, kH);
    int first = -1;  // the input's decode counter of picture 0
    for (size_t i = 0; i < aus.size(); ++i) {
      SCOPED_TRACE(i);
      const MarkingStep& st = steps[i];
      ASSERT_EQ(t.Decode(aus[i]), 0);
      ASSERT_EQ(t.Emit(), 0u);
      const hvqCTrcScReflist* out = t.core->output_list();
      ASSERT_NE(out, nullptr);
      if (i == 0) {
        ASSERT_EQ(out->long_term_count(), 1);
        first = out->long_term(0)->decode_number;
      }
      if (i > 0) {
        EXPECT_EQ(out->first_ref_match, 1);
      }
      // The input's reference 0 is the output's: the next picture's input list (the default
      // order: the newest short-term picture, else the long-term one of the lowest index) starts
      // with a picture the output still holds. Other input pictures need no twin: the output
      // also holds its non-reference pictures and drops what it must to make room for them.
      const hvqCDecReflist* in = out->input_list;
      ASSERT_NE(in, nullptr);
      const hvqCYuvPicture* next_ref0 = nullptr;
      for (int k = 0; k < in->short_term_count(); ++k) {
        if (next_ref0 == nullptr || in->short_term(k)->decode_number > next_ref0->decode_number) {
          next_ref0 = in->short_term(k);
        }
      }
      const bool any_short = next_ref0 != nullptr;
      for (int k = 0; !any_short && k < in->long_term_count(); ++k) {
        if (next_ref0 == nullptr || in->long_term(k)->long_term_frame_idx < next_ref0->long_term_frame_idx) {
          next_ref0 = in->long_term(k);
        }
      }
      ASSERT_NE(next_ref0, nullptr);
      EXPECT_NE(out->TwinOf(next_ref0->decode_number), nullptr);
      std::vector<int> shorts;
      std::vector<std::pair<int, int>> longs;
      for (int k = 0; k < out->short_term_count(); ++k) shorts.push_back(out->short_term(k)->decode_number - first);
      for (int k = 0; k < out->long_term_count(); ++k) {
        longs.push_back({out->long_term(k)->decode_number - first, out->long_term(k)->long_term_frame_idx});
      }
      std::sort(shorts.begin(), shorts.end());
      std::sort(longs.begin(), longs.end());
      EXPECT_EQ(shorts, st.short_terms);
      EXPECT_EQ(longs, st.long_terms);
      // Every output picture is a reference: the input's nal_ref_idc, or 1 for a non-reference one.
      const int input_idc = (aus[i].nals.back()[0] >> 5) & 3;
      const auto idcs = t.LastNalRefIdcs();
      ASSERT_FALSE(idcs.empty());
      EXPECT_EQ(idcs.back(), i == 0 ? 3 : input_idc == 0 ? 1 : input_idc) << "nal_ref_idc";
    }
    ExpectFfmpegGivesTheSink(t, name, kW, kH);
    std::vector<const codec_test::Section*> headers;
    const auto trace = codec_test::Trace(FFMPEG, t.WriteStream(name));
    for (const auto& sec : trace) {
      if (sec.title.find("Slice Header") != std::string::npos) headers.push_back(&sec);
    }
    ASSERT_EQ(headers.size(), steps.size());
    EXPECT_EQ(HeaderField(*headers[0], "long_term_reference_flag"), 1);
    for (size_t i = 1; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(OutputOps(*headers[i]), steps[i].out_ops);
      EXPECT_EQ(HeaderField(*headers[i], "adaptive_ref_pic_marking_mode_flag"), steps[i].out_ops.empty() ? 0 : 1);
    }
    // Index 3 asked for while only 0 and 1 serve translated pictures: the free 0, then the
    // oldest long-term picture's 1; MMCO 2 names the twin's number.
    EXPECT_EQ(HeaderField(*headers[3], "long_term_frame_idx"), 1);
    EXPECT_EQ(HeaderField(*headers[4], "long_term_pic_num"), 0);
    EXPECT_EQ(HeaderField(*headers[5], "long_term_frame_idx"), 0);
    EXPECT_EQ(HeaderField(*headers[6], "long_term_frame_idx"), 1);
    EXPECT_EQ(HeaderField(*headers[13], "frame_num"), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Per macroblock, as the slice workers report what they made of each canvas macroblock, on a
// canvas with a margin of one macroblock on every side (the input at macroblock (1, 1)):
// - text macroblocks become Intra 4x4 at QP 18, decided anew; intra macroblocks of the input
//   keep their kind, re-used;
// - an input skip whose block lies within 3 samples of an edge next to a margin (or within 19
//   of the right or bottom edge) is not taken as a skip but decided from P 16x16; one well
//   inside is taken as a skip;
// - after an output picture with an opaque region, inter macroblocks of the next picture on or
//   next to the region's macroblocks (their reference area reaches into it) are decided anew,
//   while inter macroblocks elsewhere are re-used.
// Every output decodes exactly in ffmpeg.
namespace {

struct Inspected {
  std::vector<std::vector<hvqTrcMbInspect>> pictures;
};

// Transcodes every access unit onto a canvas with one macroblock of margin on every side,
// keeping the workers' records of each output picture; regions (when set) are requested for
// output picture region_at.
void TranscodeInspected(const std::vector<uint8_t>& input, const std::string& name, Inspected* got,
                        int region_at = -1, const hvqPictureRecord* region = nullptr) {
  constexpr int cw = kW + 32, ch = kH + 32;
  Transcoder t;
  ASSERT_NE(t.core, nullptr);
  ASSERT_EQ(t.Size(cw, ch, 16, 16, 4), 0);
  t.Sink(cw, ch);
  std::vector<hvqTrcMbInspect> records(static_cast<size_t>(cw / 16) * (ch / 16));
  t.core->SetMbInspection(records.data(), static_cast<int>(records.size()));
  const auto aus = codec_test::SplitAccessUnits(input);
  for (size_t i = 0; i < aus.size(); ++i) {
    ASSERT_EQ(t.Decode(aus[i]), 0) << i;
    if (static_cast<int>(i) == region_at && region != nullptr) {
      hvqTrcRegionRequest req{region, 1, kRegionReplace};
      ASSERT_EQ(t.Regions(&req), 0);
    }
    std::fill(records.begin(), records.end(), hvqTrcMbInspect{});
    ASSERT_EQ(t.Emit(), 0u) << i;
    got->pictures.push_back(records);
  }
  t.core->SetMbInspection(nullptr, 0);
  ExpectFfmpegGivesTheSink(t, name, cw, ch);
}

constexpr int kInCols = kW / 16, kInRows = kH / 16;

}  // namespace

TEST(TrcCore, MacroblockDecisionsAsTheWorkersReport) {
  {
    SCOPED_TRACE("text and intra");
    Inspected got;
    TranscodeInspected(ScreenStream({2, 0, 0, 0}, true), "trc_inspect_text", &got);
    if (HasFatalFailure()) return;
    int text = 0, coded_text = 0, intra = 0;
    for (const auto& pic : got.pictures) {
      for (const hvqTrcMbInspect& r : pic) {
        if (r.input_mb < 0) continue;
        if (r.input_kind == MB_TEXT) {
          ++text;
          EXPECT_EQ(r.out_kind, MB_I_4x4) << r.input_mb;
          if (r.cbp != 0) {
            ++coded_text;
            EXPECT_EQ(r.qp, 18) << r.input_mb;
          }
          EXPECT_EQ(r.reused, 0) << r.input_mb;
        } else if (r.input_kind == MB_I_4x4 || r.input_kind == MB_I_16x16) {
          ++intra;
          EXPECT_EQ(r.out_kind, r.input_kind) << r.input_mb;
          EXPECT_EQ(r.reused, 1) << r.input_mb;
        }
      }
    }
    EXPECT_GT(text, 0);
    EXPECT_GT(coded_text, 0);
    EXPECT_GT(intra, 0);
  }
  {
    SCOPED_TRACE("skips at the edges");
    Shape shape;
    shape.text = false;
    Inspected got;
    TranscodeInspected(ScreenStream({2, 0, 0, 0}, shape), "trc_inspect_skips", &got);
    if (HasFatalFailure()) return;
    int at_edge = 0, inside = 0;
    for (const auto& pic : got.pictures) {
      for (const hvqTrcMbInspect& r : pic) {
        if (r.input_mb < 0 || r.input_kind != MB_P_SKIP) continue;
        // Where the skip's block lands in the input, in whole samples.
        const int x = (r.input_mb % kInCols) * 16 + (r.input_mv.x >> 2);
        const int y = (r.input_mb / kInCols) * 16 + (r.input_mv.y >> 2);
        const bool edge = x < 3 || y < 3 || x > kW - 19 || y > kH - 19;
        const bool clear = x >= 8 && y >= 8 && x <= kW - 24 && y <= kH - 24;
        if (edge) {
          // Not taken as a skip: the decision starts from P 16x16 with its vector, and codes a
          // residual where the margin changed the prediction (none left: a skip again).
          ++at_edge;
          EXPECT_EQ(r.loaded_kind, MB_P_16x16) << r.input_mb;
        } else if (clear) {
          ++inside;
          EXPECT_EQ(r.loaded_kind, MB_P_SKIP) << r.input_mb;
        }
      }
    }
    EXPECT_GT(at_edge, 0);
    EXPECT_GT(inside, 0);
  }
  {
    SCOPED_TRACE("a region in the reference");
    Shape shape;
    shape.text = false;
    // A flat opaque region of 2 x 2 macroblocks over input macroblocks (3, 2) to (4, 3).
    std::vector<uint8_t> y(32 * 32, 200), u(16 * 16, 90), v(16 * 16, 160);
    hvqPictureRecord region{};
    region.plane[0] = y.data();
    region.plane[1] = u.data();
    region.plane[2] = v.data();
    region.width = region.height = 32;
    region.stride[0] = 32;
    region.stride[1] = region.stride[2] = 16;
    region.regionX = 4;  // canvas macroblocks: the input starts at (1, 1)
    region.regionY = 3;
    region.regionWidth = region.regionHeight = 2;
    region.format = I420;
    Inspected got;
    TranscodeInspected(ScreenStream({2, 0, 0, 0}, shape), "trc_inspect_region", &got, 1, &region);
    if (HasFatalFailure()) return;
    ASSERT_EQ(got.pictures.size(), 4u);
    int near = 0, reused_far = 0;
    for (const hvqTrcMbInspect& r : got.pictures[2]) {
      if (r.input_mb < 0 || r.input_kind > MB_P_SKIP) continue;
      const int col = r.input_mb % kInCols, row = r.input_mb / kInCols;
      if (col >= 2 && col <= 5 && row >= 1 && row <= 4) {
        ++near;
        EXPECT_EQ(r.reused, 0) << r.input_mb;
      } else if (col == 0 || col >= 7 || row >= 6) {
        reused_far += r.reused;
      }
    }
    EXPECT_GT(near, 0);
    EXPECT_GT(reused_far, 0);
  }
}
