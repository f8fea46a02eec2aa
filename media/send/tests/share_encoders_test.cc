// The share encoders over the recording codec (usages, parameter sets, the whole-picture rule,
// picture descriptions, requests and reference bookkeeping, unit records, events) and the
// cursor-message writer against the receive side's decoders and the Python Huffman decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/receive/cursor_shape.h"
#include "media/receive/huffman.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/share_encoders.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace {

using sendtest::ParamCall;
using sendtest::RecordingEncoderScope;
using sendtest::ScriptUnit;

// The loop fills kEncodeMaxLayers entries whatever `layers` says, so a set asking for too many
// layers, such as Params(6), can be built without writing past the array. The rates differ by
// layer, 5 * (i + 1) + 2, which gives 7 for layer 0 and 12 for layer 1, so a rate taken from the
// wrong layer shows up in a comparison.
ShareParamSet Params(int32_t layers, int8_t temporal = 3) {
  ShareParamSet set;
  set.common.source_frame_rate = 30;
  set.common.max_frame_rate = 10;
  set.common.spatial_layer_num = layers;
  for (int i = 0; i < kEncodeMaxLayers; ++i) {
    set.layers[i].temporal_layer_num = temporal;
    set.layers[i].frame_rate = 5.0f * static_cast<float>(i + 1) + 2.0f;
  }
  return set;
}

// Format 2 is a picture of four bytes per pixel, as its stride in PictureDescriptionsByFormat
// shows. The last number tells frame from field: 0 and 1 are taken, 2 is refused.
constexpr SharePicture kRgb{2, 64, 32, 0};
// Covers the whole 64 by 32 picture, so the region handed to the codec and the "whole picture"
// rectangle carry the same four numbers.
const PelamRect kCapture{0, 0, 64, 32};

// `codec` has to stay declared before `script`, because the reference is bound to a member of it
// during construction. gtest builds a new fixture for each test, so recorded calls and queued
// outputs do not carry over from one test to the next. `pixels` holds 64 * 32 * 4 = 8192 bytes,
// enough for the largest picture layout used here.
struct EncoderTest : ::testing::Test {
  RecordingEncoderScope codec;
  sendtest::EncoderScript& script = codec.script;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 32 * 4, 0x10);
  // Encode fills these with one pointer and one length per returned unit, and `units` says how
  // many entries count. Entries past that number may still hold values of an earlier call.
  const uint8_t* data[kEncMaxLayers] = {};
  uint32_t lengths[kEncMaxLayers] = {};
  uint32_t units = 0;
};

// ---- Usages, parameter sets, events ----

struct Events final : CASEncoder::IASEncoderSink, CASVideoEncoder::IASVideoEncoderSink, CDSEncoder::IDSEncoderSink,
                      CASEncoder2::IASEncoder2Sink {
  // One override serves all four sink interfaces, so the same object can be given to whichever
  // encoder is under test. The string is built from the given length and not from a terminator,
  // which lets the tests see exactly how much text was passed on.
  void OnEncoderEvent(const char* text, int32_t length) override { got.emplace_back(text, static_cast<size_t>(length)); }
  std::vector<std::string> got;
};

// The usage an encoder opens the codec with is a base for its class plus the flag given to Init.
// For example CASVideoEncoder has base 2 and gives 2 and 3, while the three others have base 4 and
// give 4 and 5.
TEST_F(EncoderTest, UsagesByClassAndUsageFlag) {
  Events sink;
  struct Case {
    const char* name;
    uint32_t flag;
    int usage;
    std::function<bool()> init;
    // The encoder registers itself with the codec as the event callback. The sink passed to Init
    // is reached through the encoder and is not handed to the codec directly.
    hvqIEventCallBack* self;
  };
  CASEncoder as;
  CASVideoEncoder asv;
  CDSEncoder ds;
  CASEncoder2 as2;
  const std::vector<Case> cases = {
      {"AS", 0, 4, [&] { return as.Init(0, &sink); }, &as},
      {"AS", 1, 5, [&] { return as.Init(1, &sink); }, &as},
      {"AS-video", 0, 2, [&] { return asv.Init(0, &sink); }, &asv},
      {"AS-video", 1, 3, [&] { return asv.Init(1, &sink); }, &asv},
      {"DS", 0, 4, [&] { return ds.Init(0, &sink); }, &ds},
      {"DS", 1, 5, [&] { return ds.Init(1, &sink); }, &ds},
      {"AS2", 0, 4, [&] { return as2.Init(0, &sink); }, &as2},
      {"AS2", 1, 5, [&] { return as2.Init(1, &sink); }, &as2},
  };
  for (const Case& c : cases) {
    // Reset before each Init so that a usage left over from the previous case cannot satisfy the
    // comparison.
    script.usage = -1;
    ASSERT_TRUE(c.init()) << c.name;
    EXPECT_EQ(script.usage, c.usage) << c.name << " flag " << c.flag;
    EXPECT_EQ(script.init.eventSink, c.self) << c.name;
  }
  // Each object was initialised twice but gets a single Uninit below. The counts can only match if
  // a second Init also closes and releases the codec opened by the first; otherwise four of the
  // eight would stay open.
  const int made = script.inits;
  as.Uninit();
  asv.Uninit();
  ds.Uninit();
  as2.Uninit();
  EXPECT_EQ(script.uninits, made);
  EXPECT_EQ(script.releases, made);
}

// Goes through the callback the encoder registered at Init, as the codec would. The callback
// answers 0 for an event it drops as well as for one it forwards, so the return value does not
// tell the two apart and the sink's contents have to.
TEST_F(EncoderTest, TextEventsReachTheSinkOthersDoNot) {
  Events sink;
  CDSEncoder ds;
  ASSERT_TRUE(ds.Init(0, &sink));
  hvqEventRecord record{};
  std::snprintf(record.text, sizeof(record.text), "encoder: hardware lost");
  // Exactly the number of characters in the text above, so the first string must arrive without
  // the terminator or anything behind it.
  record.length = 22;
  EXPECT_EQ(script.init.eventSink->OnEvent(kEventTypeText, &record), 0);
  EXPECT_EQ(script.init.eventSink->OnEvent(2, &record), 0);
  record.length = 1000;  // a length past the text is cut at the record
  script.init.eventSink->OnEvent(kEventTypeText, &record);
  // Three events went in and two came out: the one of type 2 was dropped. The last string has 64
  // characters although the record claimed 1000.
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[0], "encoder: hardware lost");
  EXPECT_EQ(sink.got[1].size(), 64u);
}

// Parameter 1 carries a whole parameter set and parameter 6 the frame rates. LayerCount() tells
// whether a set is in force: it is 0 before the first accepted set and again after the codec
// refuses one.
TEST_F(EncoderTest, ParameterSetsAndFrameRates) {
  CASVideoEncoder enc;
  ASSERT_TRUE(enc.Init(0, nullptr));
  enc.SetParams(Params(6));  // ignored: the codec never sees it
  EXPECT_TRUE(script.ParamsOf(1).empty());
  EXPECT_EQ(enc.LayerCount(), 0);
  enc.SetParams(Params(2));
  ASSERT_EQ(script.ParamsOf(1).size(), 1u);
  EXPECT_EQ(enc.LayerCount(), 2);
  // The records are not looked at here, so a temporary vector is enough; it lives until the end of
  // the full expression and therefore through the call.
  ASSERT_TRUE(enc.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths,
                         std::vector<ShareUnitRecordVideo>(5).data()));
  // A refused set stops encoding until one is taken.
  script.param_results = {0x80000001u};
  enc.SetParams(Params(3));
  EXPECT_EQ(enc.LayerCount(), 0);
  // Encode has to fail before it reaches the codec. The picture count is compared as well as the
  // result, since a picture sent without a valid set would be recorded even if the call returned
  // false.
  const size_t pictures = script.pictures.size();
  EXPECT_FALSE(enc.Encode(2, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths,
                          std::vector<ShareUnitRecordVideo>(5).data()));
  EXPECT_EQ(script.pictures.size(), pictures);
  enc.SetParams(Params(1));
  EXPECT_EQ(enc.LayerCount(), 1);

  ShareParamSet rates = Params(2);
  // Layer 1 asks for 45 and gets 30, the source rate of the set.
  rates.layers[1].frame_rate = 45;  // above the set's rate: the set's rate
  EXPECT_TRUE(enc.SetFrameRates(rates));
  const auto six = script.ParamsOf(6);
  ASSERT_EQ(six.size(), 1u);
  // The order is source rate, maximum rate, then one rate per layer: 30, 10, 7 for layer 0 and the
  // limited 30 for layer 1. The encoder has one layer configured at this point, yet the second
  // layer's rate from the passed set is still expected.
  EXPECT_EQ(std::vector<float>(six[0].rates.begin(), six[0].rates.begin() + 4), (std::vector<float>{30, 10, 7, 30}));
}

// ---- Rectangles and pictures ----

TEST_F(EncoderTest, WholePicturesAfterInitAndAfterAGap) {
  // Changed rectangles are usable only against the picture directly before them. The encoder
  // therefore passes them on when the frame number is one above the last, and otherwise describes
  // the whole picture, because changes in between may have been missed.
  CDSEncoder enc;
  ASSERT_TRUE(enc.Init(0, nullptr));
  enc.SetParams(Params(1));
  std::vector<ShareUnitRecordDs> records(5);
  // The numbers reach the codec unchanged and in the same order, so {1, 2, 3, 4} arrives as left
  // 1, top 2, width 3, height 4.
  const PelamRect dirty[2] = {{1, 2, 3, 4}, {10, 11, 12, 13}};
  struct Step {
    uint32_t frame;
    uint32_t count;
    std::vector<hvqRegionRect> expect;
  };
  const hvqRegionRect whole{0, 0, 64, 32};
  // The steps depend on each other, since one encoder runs through all of them and compares each
  // number with the one before. Frame 5 follows 3 and so gets the whole picture despite its
  // rectangle; frame 6 follows 5 and its rectangle is used again.
  const std::vector<Step> steps = {
      {1, 2, {whole}},                                 // first after Init
      {2, 2, {{1, 2, 3, 4}, {10, 11, 12, 13}}},       // in order
      {2, 0, {}},                                      // nothing new: the same number
      {3, 0, {whole}},                                 // no rectangles but a new number
      {5, 1, {whole}},                                 // a gap
      {6, 1, {{1, 2, 3, 4}}},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(enc.Encode(s.frame, pixels.data(), kRgb, kCapture, dirty, s.count, &units, data, lengths,
                           records.data()));
    const auto& got = script.pictures.back().rects;
    ASSERT_EQ(got.size(), s.expect.size()) << "frame " << s.frame;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::tie(got[i].left, got[i].top, got[i].width, got[i].height),
                std::tie(s.expect[i].left, s.expect[i].top, s.expect[i].width, s.expect[i].height));
    }
  }
  EXPECT_TRUE(script.ParamsOf(5).empty());  // only the content encoder says "no change"

  // Both calls pass frame number 1 without rectangles. The first comes right after Init and so
  // describes the whole picture; the second repeats the number, has nothing new to encode, and
  // tells the codec so through parameter 5.
  CASEncoder2 as2;
  ASSERT_TRUE(as2.Init(0, nullptr));
  as2.SetParams(Params(1));
  ShareNalFrame frames[5];
  ASSERT_TRUE(as2.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, frames));
  EXPECT_TRUE(script.ParamsOf(5).empty());  // the first picture is whole
  ASSERT_TRUE(as2.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, frames));
  EXPECT_EQ(script.ParamsOf(5).size(), 1u);
}

// Each case gives the format code, plane pointers and strides the codec should see. Format 1 has
// three planes at offsets 0, 64 * 32 = 2048 and 2048 + 512 = 2560. Formats 3 and 5 are stored
// bottom row first: the pointer goes to the last row, 4 * 64 * 31 = 7936 bytes in, and the stride
// is -256 so that the codec walks upwards.
TEST_F(EncoderTest, PictureDescriptionsByFormat) {
  const int w = 64, h = 32;
  const uint8_t* p = pixels.data();
  struct Case {
    uint32_t format;
    // Chooses the encoder. Format 7, with two planes, is taken by CASEncoder and refused by
    // CASEncoder2, which is why it appears twice in the table.
    bool for_as2;
    uint32_t code;  // 0: refused
    const uint8_t* plane[3];
    int32_t stride[3];
  };
  const std::vector<Case> cases = {
      {1, true, 1280, {p, p + w * h, p + w * h + w * h / 4}, {w, w / 2, w / 2}},
      {2, true, 5, {p, nullptr, nullptr}, {4 * w, 0, 0}},
      {3, true, 5, {p + 4 * w * (h - 1), nullptr, nullptr}, {-4 * w, 0, 0}},
      {4, true, 10, {p, nullptr, nullptr}, {4 * w, 0, 0}},
      {5, true, 10, {p + 4 * w * (h - 1), nullptr, nullptr}, {-4 * w, 0, 0}},
      {7, false, 2048, {p, p + w * h, nullptr}, {w, w, 0}},
      {7, true, 0, {}, {}},
      {0, false, 0, {}, {}},
      {6, false, 0, {}, {}},
      {8, true, 0, {}, {}},
  };
  for (const Case& c : cases) {
    // New encoders for every case, so frame number 1 is always the first after Init and no case
    // depends on the one before. The one that is not chosen stays uninitialised.
    CASEncoder as;
    CASEncoder2 as2;
    ASSERT_TRUE(c.for_as2 ? as2.Init(0, nullptr) : as.Init(0, nullptr));
    if (c.for_as2) {
      as2.SetParams(Params(1));
    } else {
      as.SetParams(Params(1));
    }
    // The script keeps the pictures of all cases. The count taken here shows whether this case
    // added one, which a refused format must not do.
    const size_t before = script.pictures.size();
    const SharePicture picture{c.format, w, h, 0};
    std::vector<ShareUnitRecord> records(5);
    ShareNalFrame frames[5];
    const bool ok = c.for_as2 ? as2.Encode(1, p, picture, kCapture, nullptr, 0, &units, frames)
                              : as.Encode(1, p, picture, kCapture, nullptr, 0, &units, data, lengths, records.data());
    EXPECT_EQ(ok, c.code != 0) << "format " << c.format;
    if (c.code == 0) {
      EXPECT_EQ(script.pictures.size(), before) << "format " << c.format;
      continue;
    }
    ASSERT_EQ(script.pictures.size(), before + 1);
    const auto& got = script.pictures.back();
    EXPECT_EQ(got.format, c.code);
    EXPECT_EQ(got.width, w);
    EXPECT_EQ(got.height, h);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got.plane[i], c.plane[i]) << "format " << c.format << " plane " << i;
      EXPECT_EQ(got.stride[i], c.stride[i]) << "format " << c.format << " plane " << i;
    }
    EXPECT_EQ(std::vector<int32_t>(got.region, got.region + 4), (std::vector<int32_t>{0, 0, 64, 32}));
  }
  // A picture that is neither frame nor field is refused.
  CASEncoder as;
  ASSERT_TRUE(as.Init(0, nullptr));
  as.SetParams(Params(1));
  std::vector<ShareUnitRecord> records(5);
  EXPECT_TRUE(as.Encode(1, p, {2, w, h, 1}, kCapture, nullptr, 0, &units, data, lengths, records.data()));
  EXPECT_FALSE(as.Encode(2, p, {2, w, h, 2}, kCapture, nullptr, 0, &units, data, lengths, records.data()));
}

// ---- Units and their records ----

TEST_F(EncoderTest, UnitRecordsOfTheThreeUnitEncoders) {
  // The fields get different numbers where possible, so that a record field filled from the wrong
  // source is noticed. Frame and reference are both 7 because the unit refers to itself.
  ScriptUnit key;
  key.kind = 1;
  key.frame = 7;
  key.reference = 7;
  key.first_flag = 1;
  key.second_flag = 1;
  key.frame_kind = 2;
  key.qp = 30;
  key.extra = 9;
  key.temporal = 0;
  // An entry without bytes sits between two real ones, to show that the records are packed: `top`
  // must land in entry 1 and leave no hole.
  ScriptUnit empty;
  empty.bytes.clear();
  ScriptUnit top = key;
  top.layer = 1;
  top.frame = 8;
  top.frame_kind = 1;
  top.first_flag = 0;
  top.temporal = 2;

  CASEncoder as;
  ASSERT_TRUE(as.Init(0, nullptr));
  as.SetParams(Params(2));
  // Each element of `outputs` is the list of units the codec returns for one picture, used up in
  // order by the Encode calls.
  script.outputs.push_back({key, empty, top});
  std::vector<ShareUnitRecord> r(5);
  ASSERT_TRUE(as.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
  ASSERT_EQ(units, 2u);  // the entry without bytes is skipped
  // The caller gets a pointer into the codec's own layer buffer and not a copy of the unit.
  EXPECT_EQ(data[0], script.layers[0].buffer);
  EXPECT_EQ(lengths[1], 3u);
  EXPECT_EQ(std::tie(r[0].layer, r[0].temporal_layer, r[0].ref_flag_b, r[0].key_frame, r[0].frame_index,
                     r[0].reference_index, r[0].last_key_index, r[0].temporal_count, r[0].frame_kind),
            std::make_tuple(uint8_t{0}, uint8_t{0}, uint8_t{1}, uint8_t{1}, uint16_t{7}, uint16_t{7}, uint16_t{7},
                            uint8_t{3}, uint8_t{2}));
  // The unit of layer 1 is no key frame itself but still reports 7 as its last key index, learned
  // from the layer 0 unit ahead of it in the same picture. The order in which units are handled
  // therefore matters.
  EXPECT_EQ(std::tie(r[1].layer, r[1].temporal_layer, r[1].key_frame, r[1].frame_kind, r[1].last_key_index),
            std::make_tuple(uint8_t{1}, uint8_t{2}, uint8_t{0}, uint8_t{1}, uint16_t{7}));

  CASVideoEncoder asv;
  ASSERT_TRUE(asv.Init(0, nullptr));
  // Two temporal layers instead of the default three, so temporal_count must come from the
  // parameter set: 2 here, 3 above.
  asv.SetParams(Params(2, 2));
  ScriptUnit vkey = key;
  // The encoders differ in what counts as a key frame. CASVideoEncoder takes frame kind 1 as one
  // and reports key_kind 2, while CASEncoder above left key_frame at 0 for the same kind.
  vkey.frame_kind = 1;
  script.outputs.push_back({vkey});
  std::vector<ShareUnitRecordVideo> v(5);
  ASSERT_TRUE(asv.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, v.data()));
  ASSERT_EQ(units, 1u);
  // The field names do not follow the sources in this record: frame_kind carries the unit's qp,
  // 30, and codec_byte its `extra`, 9. reference_copy repeats the reference index.
  EXPECT_EQ(std::tie(v[0].key_frame, v[0].ref_flag_a, v[0].key_kind, v[0].reference_copy, v[0].frame_kind,
                     v[0].codec_byte, v[0].temporal_count, v[0].last_key_index),
            std::make_tuple(uint8_t{1}, uint8_t{1}, uint8_t{2}, uint16_t{7}, uint8_t{30}, uint8_t{9}, uint8_t{2},
                            uint16_t{7}));
  EXPECT_EQ(0, std::memcmp(v[0].codec_info, script.option6, 12));

  CDSEncoder ds;
  ASSERT_TRUE(ds.Init(0, nullptr));
  ds.SetParams(Params(1));
  script.outputs.push_back({vkey});  // kind 1 is no key frame for the DS encoder
  std::vector<ShareUnitRecordDs> d(5);
  ASSERT_TRUE(ds.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, d.data()));
  EXPECT_EQ(std::tie(d[0].key_frame, d[0].key_kind, d[0].ref_flag_a), std::make_tuple(uint8_t{0}, uint8_t{0}, uint8_t{1}));
  // The same encoder given frame kind 2 does report a key frame, so the zeros above came from the
  // kind and not from missing output.
  script.outputs.push_back({key});
  ASSERT_TRUE(ds.Encode(2, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, d.data()));
  EXPECT_EQ(std::tie(d[0].key_frame, d[0].key_kind), std::make_tuple(uint8_t{1}, uint8_t{2}));

  // Output entries of another status fail the picture.
  ScriptUnit odd = key;
  odd.kind = 2;
  script.outputs.push_back({odd});
  EXPECT_FALSE(ds.Encode(3, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, d.data()));
}

TEST_F(EncoderTest, ContentEncoderGivesNalListsPerFrame) {
  // Here a unit is returned as a list of NAL units, each with its own pointer and length into the
  // layer buffer. The 12 bytes of `a` in 3 NAL units give 4 bytes each, so the second starts at
  // offset 4; the 5 bytes of `b` in 2 start the second at 5 / 2 = 2.
  CASEncoder2 enc;
  ASSERT_TRUE(enc.Init(0, nullptr));
  enc.SetParams(Params(2));
  ScriptUnit a;
  a.bytes = sendtest::Bytes(12, 0x41);
  a.nal_count = 3;
  a.frame_kind = 2;
  a.qp = 22;
  ScriptUnit b;
  // Status 2 is accepted by this encoder, whereas CDSEncoder fails the picture on it. Status 1 is
  // the other way round, as the refusals below show.
  b.kind = 2;
  b.layer = 1;
  b.bytes = sendtest::Bytes(5, 0x42);
  b.nal_count = 2;
  script.outputs.push_back({a, b});
  ShareNalFrame f[5];
  ASSERT_TRUE(enc.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, f));
  ASSERT_EQ(units, 2u);
  EXPECT_EQ(std::tie(f[0].nal_count, f[0].frame_kind, f[0].layer, f[0].extra),
            std::make_tuple(3u, uint8_t{2}, uint8_t{0}, uint8_t{22}));
  EXPECT_EQ(std::vector<uint32_t>(f[0].nal_lengths, f[0].nal_lengths + 3), (std::vector<uint32_t>{4, 4, 4}));
  EXPECT_EQ(f[0].nal_data[1], script.layers[0].buffer + 4);
  EXPECT_EQ(std::tie(f[1].nal_count, f[1].layer), std::make_tuple(2u, uint8_t{1}));
  EXPECT_EQ(f[1].nal_data[1], script.layers[1].buffer + 2);

  struct Bad {
    const char* what;
    ScriptUnit unit;
  };
  // Each copy of the good unit `a` is changed in one field, so a refusal can be put down to that
  // field.
  ScriptUnit status1 = a, no_nal = a, kind3 = a;
  status1.kind = 1;
  no_nal.nal_count = 0;
  kind3.frame_kind = 3;
  for (const Bad& bad : std::vector<Bad>{{"status 1", status1}, {"no NAL units", no_nal}, {"kind 3", kind3}}) {
    script.outputs.push_back({bad.unit});
    EXPECT_FALSE(enc.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, f)) << bad.what;
  }
}

// ---- Requests ----

TEST_F(EncoderTest, KeyFrameOnlyMoreThan30000FramesPastTheLast) {
  // Tries both sides of the limit. The later unit is frame 30100 or 30101 after a key frame at
  // 100, and at a distance of exactly 30000 no key frame is asked for yet.
  for (const uint16_t distance : {uint16_t{30000}, uint16_t{30001}}) {
    // Recorded parameter calls pile up in the script, so they are cleared to count the requests of
    // this distance alone.
    script.params.clear();
    CASEncoder as;
    CDSEncoder ds;
    ASSERT_TRUE(as.Init(0, nullptr));
    ASSERT_TRUE(ds.Init(0, nullptr));
    as.SetParams(Params(1));
    ds.SetParams(Params(1));
    ScriptUnit key;
    key.frame = 100;
    key.frame_kind = 2;
    ScriptUnit later;
    later.frame = static_cast<uint16_t>(100 + distance);
    std::vector<ShareUnitRecord> r(5);
    std::vector<ShareUnitRecordDs> d(5);
    // The two encoders share one output queue. The first three entries serve CASEncoder and the
    // last three CDSEncoder, so the loops below must run one after the other and not alternate.
    script.outputs = {{key}, {later}, {}, {key}, {later}, {}};
    for (uint32_t f = 1; f <= 3; ++f) {
      ASSERT_TRUE(as.Encode(f, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
    }
    for (uint32_t f = 1; f <= 3; ++f) {
      ASSERT_TRUE(ds.Encode(f, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, d.data()));
    }
    // Parameter 4 asks for a key frame. Two calls means one from each encoder, so the limit is
    // checked for both.
    EXPECT_EQ(script.ParamsOf(4).size(), distance > 30000 ? 2u : 0u) << distance;
  }
}

TEST_F(EncoderTest, RefusedKeyRequestStaysPending) {
  CASEncoder as;
  ASSERT_TRUE(as.Init(0, nullptr));
  as.SetParams(Params(1));
  as.RequestKeyFrame();
  std::vector<ShareUnitRecord> r(5);
  // Queued after SetParams, so the refusal falls on the key frame request that the next Encode
  // sends. The picture itself must still be encoded.
  script.param_results = {0x80000001u};
  ASSERT_TRUE(as.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
  EXPECT_EQ(as.Request().pending, 1);
  ASSERT_TRUE(as.Encode(2, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
  EXPECT_EQ(as.Request().pending, 0);
  ASSERT_TRUE(as.Encode(3, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
  // Two attempts in all: the refused one with picture 1 and the accepted one with picture 2.
  // Picture 3 sends nothing, because the request was cleared once the codec took it.
  EXPECT_EQ(script.ParamsOf(4).size(), 2u);
  as.RequestRefresh();
  EXPECT_TRUE(as.SetLayerOption(2, 700));
  ASSERT_TRUE(as.Encode(4, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
  EXPECT_EQ(script.ParamsOf(20).size(), 1u);
  ASSERT_EQ(script.ParamsOf(3).size(), 1u);
  EXPECT_EQ(std::tie(script.ParamsOf(3)[0].a, script.ParamsOf(3)[0].ref), std::make_tuple(2, uint16_t{700}));
}

// A layer's reference entry: frame 50 marked as long-term reference, referring to 40.
TEST_F(EncoderTest, LayeredRecoveryRequests) {
  struct Request {
    uint16_t lost, reference;
    bool use_reference;
  };
  struct Case {
    const char* what;
    bool self_reference;  // the stored reference refers to itself
    std::vector<Request> requests;
    int sent_type;  // 0: nothing, 2 recovery, 4 key frame
    uint16_t sent_reference;
  };
  // The stored entry decides what a loss needs. Frame 45 is older than 50, so if the receiver
  // holds 41, newer than the entry's reference 40, nothing is sent, but with 39 it must be. Frame
  // 60 is newer than the entry and always needs an answer. 31010 - 10 = 31000 is too far for a
  // reference, so a key frame is asked for.
  const std::vector<Case> cases = {
      {"31000 apart asks for a key frame", false, {{31010, 10, true}}, 4, 0},
      {"older loss, newer reference held: ignored", false, {{45, 41, true}}, 0, 0},
      {"older loss, self-referring entry: ignored", true, {{45, 0, false}}, 0, 0},
      {"older loss, reference older than the entry's", false, {{45, 39, true}}, 2, 39},
      {"newer loss with a reference", false, {{60, 41, true}}, 2, 41},
      {"a newer reference replaces the stored one", false, {{60, 41, true}, {61, 44, true}, {62, 42, true}}, 2, 44},
      {"a pending reference request turned into a key request", false, {{60, 41, true}, {61, 0, false}}, 4, 0},
      {"a pending key request stays", false, {{60, 0, false}, {61, 41, true}}, 4, 0},
  };
  for (const Case& c : cases) {
    script.params.clear();
    CASVideoEncoder enc;
    ASSERT_TRUE(enc.Init(0, nullptr));
    enc.SetParams(Params(1));
    ScriptUnit ref;
    ref.frame = 50;
    ref.reference = c.self_reference ? 50 : 40;
    // The flag is what marks the unit as a long-term reference; the request cases compare against
    // this stored entry. The second, empty output belongs to the picture that carries the request.
    ref.first_flag = 1;
    script.outputs = {{ref}, {}};
    std::vector<ShareUnitRecordVideo> v(5);
    ASSERT_TRUE(enc.Encode(1, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, v.data()));
    for (const Request& r : c.requests) enc.OnRecoveryRequest(0, r.lost, r.reference, r.use_reference);
    // One layer is configured, so layer 1 must be ignored. If it were not, its key request would
    // show up in the counts below.
    enc.OnRecoveryRequest(1, 60, 0, false);  // a layer that is not configured
    ASSERT_TRUE(enc.Encode(2, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, v.data()));
    const auto recovery = script.ParamsOf(2), key = script.ParamsOf(4);
    EXPECT_EQ(recovery.size(), c.sent_type == 2 ? 1u : 0u) << c.what;
    EXPECT_EQ(key.size(), c.sent_type == 4 ? 1u : 0u) << c.what;
    if (c.sent_type == 2 && recovery.size() == 1) {
      EXPECT_EQ(std::tie(recovery[0].a, recovery[0].b, recovery[0].ref), std::make_tuple(0, 0, c.sent_reference))
          << c.what;
    }
  }
}

TEST_F(EncoderTest, DsKeyRequestsCountRepeats) {
  CDSEncoder enc;
  ASSERT_TRUE(enc.Init(0, nullptr));
  enc.SetParams(Params(2));
  std::vector<ShareUnitRecordDs> d(5);
  // A repeated request for the same frame numbers raises the count, and a new pair starts again at
  // 0: 70 gives 0, 1, 2 and then 80 gives 0, 1.
  const std::vector<std::pair<uint16_t, int32_t>> steps = {{70, 0}, {70, 1}, {70, 2}, {80, 0}, {80, 1}};
  uint32_t frame = 1;
  for (const auto& [index, count] : steps) {
    // The last argument says the receiver has no usable reference, so each call leads to a key
    // request for layer 1.
    enc.OnRecoveryRequest(1, static_cast<uint16_t>(index + 1), index, false);
    ScriptUnit unit;
    unit.layer = 1;
    script.outputs.push_back({unit});
    ASSERT_TRUE(enc.Encode(frame++, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, d.data()));
    const auto key = script.ParamsOf(4);
    ASSERT_FALSE(key.empty());
    // The count goes out twice, in the request to the codec and in the record of the unit that
    // answers it.
    EXPECT_EQ(std::tie(key.back().a, key.back().b), std::make_tuple(1, count)) << index;
    EXPECT_EQ(d[0].repeat_count, static_cast<uint32_t>(count));
  }
  enc.RequestKeyFrame();  // every configured layer
  ASSERT_TRUE(enc.Encode(frame, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, d.data()));
  // Five requests from the steps plus one for each of the two configured layers makes 7.
  EXPECT_EQ(script.ParamsOf(4).size(), steps.size() + 2);
}

// The AS encoder's temporal-layer form: last key frame 100 (kind 2), then frame 110 (referring to
// 105) of temporal layer 0 with the first flag and frame 112 (referring to 110) of temporal
// layer 1 with the second flag.
TEST_F(EncoderTest, AsRecoveryRequestsByTemporalLayer) {
  struct Request {
    uint8_t temporal;
    uint16_t lost;
    bool lost_has_reference;
    uint16_t reference;
    bool use_reference;
    uint16_t other;
    bool other_valid;
  };
  struct Case {
    const char* what;
    std::vector<Request> requests;
    int sent_type;
    int32_t layer;
    uint16_t reference;
  };
  // Losses are judged against key frame 100. Frame 105 was lost after it, so a new key frame is
  // needed. For a loss before it, a marked unit already sent may serve: frame 112 of layer 1
  // refers to 110, and a receiver that holds 110 needs nothing more. `layer` and `reference` are
  // compared for type 2 alone.
  const std::vector<Case> cases = {
      {"temporal layer 3 ignored", {{3, 90, false, 80, true, 0, false}}, 0, 0, 0},
      {"loss after the last key frame", {{0, 105, false, 100, true, 0, false}}, 4, 0, 0},
      {"loss of the key frame the receiver names", {{0, 100, false, 95, true, 100, true}}, 2, 0, 95},
      {"a second-flag unit of the same layer serves", {{1, 99, false, 110, true, 100, true}}, 0, 0, 0},
      {"unless the lost frame had its reference", {{1, 99, true, 90, true, 0, false}}, 2, 1, 90},
      {"a first-flag unit of a lower layer serves", {{1, 99, true, 110, true, 100, true}}, 0, 0, 0},
      {"lowest layer and newest reference kept",
       {{2, 90, true, 80, true, 0, false}, {1, 90, true, 85, true, 0, false}},
       2, 1, 85},
      {"reference request turned into a key request",
       {{2, 90, true, 80, true, 0, false}, {2, 91, true, 80, false, 0, false}},
       4, 0, 0},
  };
  for (const Case& c : cases) {
    script.params.clear();
    CASEncoder enc;
    ASSERT_TRUE(enc.Init(0, nullptr));
    enc.SetParams(Params(1));
    ScriptUnit key, a, b;
    key.frame = key.reference = 100;
    key.frame_kind = 2;
    a.frame = 110;
    a.reference = 105;
    a.first_flag = 1;
    b.frame = 112;
    b.reference = 110;
    b.temporal = 1;
    b.second_flag = 1;
    // One unit per picture in this order, since the key frame has to be known before the marked
    // units that follow it. The empty fourth output belongs to the picture that sends the merged
    // request.
    script.outputs = {{key}, {a}, {b}, {}};
    std::vector<ShareUnitRecord> r(5);
    for (uint32_t f = 1; f <= 3; ++f) {
      ASSERT_TRUE(enc.Encode(f, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
    }
    for (const Request& q : c.requests) {
      enc.OnRecoveryRequest(q.temporal, q.lost, q.lost_has_reference, q.reference, q.use_reference, q.other,
                            q.other_valid);
    }
    ASSERT_TRUE(enc.Encode(4, pixels.data(), kRgb, kCapture, nullptr, 0, &units, data, lengths, r.data()));
    const auto recovery = script.ParamsOf(2), keys = script.ParamsOf(4);
    EXPECT_EQ(recovery.size(), c.sent_type == 2 ? 1u : 0u) << c.what;
    EXPECT_EQ(keys.size(), c.sent_type == 4 ? 1u : 0u) << c.what;
    if (c.sent_type == 2 && recovery.size() == 1) {
      // This encoder passes the temporal layer in the second number and 0 in the first, whereas
      // the DS encoder puts its layer in the first.
      EXPECT_EQ(std::tie(recovery[0].a, recovery[0].b, recovery[0].ref), std::make_tuple(0, c.layer, c.reference))
          << c.what;
    }
  }
}

// ---- Cursor messages ----

struct Cursor {
  std::vector<uint8_t> mask = std::vector<uint8_t>(40), color = std::vector<uint8_t>(40);
  CursorImage image{};
  Cursor() {
    for (size_t i = 0; i < 40; ++i) {
      // The bytes take just a few different values, which a Huffman code can shorten.
      mask[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xFF : 0x0F);
      color[i] = static_cast<uint8_t>(i & 1 ? 0xF0 : 0);
    }
    image = {3, 4, 10, 10, 4, 0, 1, mask.data(), 40, color.data(), 40};
  }
};

// A message starts with a marker, 0 for plain and 1 for compressed, then a form byte and
// big-endian fields. With both 40-byte blocks the plain size is 1 + 39 + 40 + 4 + 40 = 124.
TEST(CursorMessageTest, FullShortAndCompressedForms) {
  Cursor c;
  CursorMessageWriter writer;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // Bytes 1.. of the plain message, rebuilt from the fields for the comparison.
  std::vector<uint8_t> expect = {0, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 9,
                                 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 4, 0, 1, 0, 0, 0, 40};
  expect.insert(expect.end(), c.mask.begin(), c.mask.end());
  expect.insert(expect.end(), {0, 0, 0, 40});
  expect.insert(expect.end(), c.color.begin(), c.color.end());
  expect.insert(expect.begin(), 0);  // the plain marker
  ASSERT_EQ(expect.size(), 124u);

  ASSERT_TRUE(WriteCursorMessage({20, 30}, c.image, &writer, 9, &data, &length));
  ASSERT_GT(length, 1u);
  EXPECT_EQ(data[0], 1);  // above 100 bytes: compressed
  MarkedMessage decoded;
  ASSERT_TRUE(DecodeMarkedMessage(data, length, &decoded));
  // The decoder strips the marker, so the comparison starts one byte into the expected message.
  EXPECT_EQ(std::vector<uint8_t>(decoded.data, decoded.data + decoded.length),
            std::vector<uint8_t>(expect.begin() + 1, expect.end()));
  // The Python decoder reads the same stream.
  const std::string in = tqn::test::tmp_path("cursor.huff"), out = tqn::test::tmp_path("cursor.plain");
  // The marker is not part of the Huffman stream and is left out of the file.
  ASSERT_TRUE(tqn::test::write_file(in, std::vector<uint8_t>(data + 1, data + length)));
  ASSERT_EQ(tqn::test::run_program({"/usr/bin/python3", HUFFMAN_PEER, in, out}), 0);
  EXPECT_EQ(tqn::test::read_bytes(out), std::vector<uint8_t>(expect.begin() + 1, expect.end()));
  // The receive side's shape decoder takes it back.
  CursorShapeDecoder shapes;
  PelamPoint at{};
  uint32_t id = 0;
  CursorImage got{};
  // The same decoder is used for both messages of this test, because the short form below carries
  // an id and no picture.
  ASSERT_TRUE(shapes.DecodeAs(data, length, &at, &id, &got));
  EXPECT_EQ(std::tie(at.x, at.y, id, got.width, got.height, got.bitsPerPixel),
            std::make_tuple(20, 30, 9u, 10, 10, uint8_t{1}));

  // The same id again: the 14-byte short form, plain.
  ASSERT_TRUE(WriteCursorMessage({-5, 31}, c.image, &writer, 9, &data, &length));
  ASSERT_EQ(length, 14u);
  // Marker 0, form 1, then three 32-bit numbers: -5 as FF FF FF FB, 31, and the id 9. That makes 2
  // + 3 * 4 = 14 bytes.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 14),
            (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 31, 0, 0, 0, 9}));
  ASSERT_TRUE(shapes.DecodeAs(data, length, &at, &id, &got));
  EXPECT_EQ(std::tie(at.x, at.y), std::make_tuple(-5, 31));
}

TEST(CursorMessageTest, SecondFormSizesAndSmallMessagesStayPlain) {
  Cursor c;
  struct Case {
    uint32_t n, m;
    bool second;
    uint32_t plain;  // the uncompressed size
  };
  // Without picture data the first form takes 44 bytes; the second adds two 32-bit numbers and
  // takes 52. So 8 + 4 gives 64, which stays plain, and 40 + 40 gives 132, which is compressed.
  for (const Case& k : std::vector<Case>{{0, 0, false, 44}, {8, 4, true, 64}, {40, 40, true, 132}, {1, 2, false, 47}}) {
    // A new writer for each case, since one that had already sent id 5 would answer with the short
    // form.
    CursorMessageWriter writer;
    CursorImage image = c.image;
    image.maskLength = k.n;
    image.colorLength = k.m;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(k.second ? WriteCursorMessage2({1, 2}, image, &writer, 5, {7, 8}, &data, &length)
                         : WriteCursorMessage({1, 2}, image, &writer, 5, &data, &length));
    MarkedMessage decoded;
    ASSERT_TRUE(DecodeMarkedMessage(data, length, &decoded));
    // The decoded length leaves out the marker byte, which is added back here.
    EXPECT_EQ(decoded.length + 1, k.plain) << k.n << "+" << k.m;
    EXPECT_EQ(data[0], k.plain > 100 ? 1 : 0);
    EXPECT_EQ(decoded.data[0], k.second ? 2 : 0);
    if (k.second) {
      CursorShapeDecoder shapes;
      PelamPoint at{};
      uint32_t id = 0, extra[2] = {};
      CursorImage got{};
      ASSERT_TRUE(shapes.DecodeDs(data, length, &at, &id, &got, extra));
      EXPECT_EQ(std::tie(extra[0], extra[1], got.maskLength, got.colorLength), std::make_tuple(7u, 8u, k.n, k.m));
      ASSERT_TRUE(WriteCursorMessage2({1, 2}, image, &writer, 5, {7, 8}, &data, &length));
      // The short message of the second form has form byte 3 and the same 14 bytes as the first,
      // so the two extra numbers travel in the full message alone.
      EXPECT_EQ(length, 14u);
      EXPECT_EQ(data[1], 3);
    }
  }
}

}  // namespace
}  // namespace Pelam
