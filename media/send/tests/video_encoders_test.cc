// The video encoders over the recording codec: usages, the source-picture table, descriptors,
// the key-frame and long-term-reference bookkeeping, NAL lists per layer.
#include <gtest/gtest.h>

#include <vector>

#include "media/base/video_frame.h"
#include "media/send/testing/send_codec_double.h"
#include "media/send/video_encoders.h"
#include "media/tests/picture_test_support.h"

namespace Pelam {
namespace {

using sendtest::RecordingEncoderScope;
using sendtest::ScriptUnit;
using testing::MakeFrame;

// Gives layer i a temporal layer count of i + 1, so layer 0 has 1 and layer 1 has 2. The
// descriptor checks rely on these unequal counts: a count taken from the wrong layer would show.
// All the layer slots are filled, including those at or past the spatial layer count.
ShareParamSet VideoParams(int32_t layers) {
  ShareParamSet set;
  set.common.spatial_layer_num = layers;
  for (int i = 0; i < kEncodeMaxLayers; ++i) set.layers[i].temporal_layer_num = static_cast<int8_t>(i + 1);
  return set;
}

// Each test gets a fresh recording codec, and the encoders are locals of the test bodies, so they
// are destroyed before the codec scope. The member order matters: script refers into codec and so
// must be declared after it. The constructor uses EXPECT because gtest's ASSERT macros can't be
// used in a constructor.
struct VideoEncoderTest : ::testing::Test {
  VideoEncoderTest() { EXPECT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK); }
  // The default of 512 bytes holds a 16 x 8 picture at 4 bytes per pixel, the largest layout in
  // the format table. The byte count doesn't follow w and h, so a caller that asks for a larger
  // picture must pass its own.
  CTqnPtr<IVideoFrame> Frame(uint32_t format, uint32_t w = 16, uint32_t h = 8, uint32_t flag = 0,
                             PelamRect crop = {0, 0, 0, 0}, int32_t rotation = 0, size_t bytes = 16 * 8 * 4) {
    CTqnPtr<IVideoFrame> f;
    f.Attach(MakeFrame(allocator.get(), std::vector<uint8_t>(bytes, 0x20), {format, flag, w, h}, crop, rotation));
    return f;
  }
  RecordingEncoderScope codec;
  sendtest::EncoderScript& script = codec.script;
  CTqnPtr<IVideoFrameAllocator> allocator;
  // These four receive the results of CVideoEncoder::Encode and are reused from call to call, so a
  // check has to come before the next Encode overwrites them.
  const uint8_t* data[kEncMaxLayers] = {};
  uint32_t lengths[kEncMaxLayers] = {};
  EncodedLayerInfo descriptors[kEncMaxLayers];
  uint32_t count = 0;
};

TEST_F(VideoEncoderTest, CameraUsagesAndEvents) {
  struct Sink final : CVideoEncoder::IVideoEncoderSink {
    void OnEncoderEvent(const char* text, int32_t length) override { got.emplace_back(text, size_t(length)); }
    std::vector<std::string> got;
  } sink;
  // Usage 1 reaches the codec as 1, while 0 and 2 both arrive as 0. The two encoders are scoped to
  // one pass of the loop, so three passes give the six releases checked at the end.
  for (const uint32_t usage : {0u, 1u, 2u}) {
    CVideoEncoder a;
    CVideoEncoder2 b;
    ASSERT_TRUE(a.Open(usage, &sink));
    EXPECT_EQ(script.usage, usage == 1 ? 1 : 0);
    ASSERT_TRUE(b.Open(usage, &sink));
    EXPECT_EQ(script.usage, usage == 1 ? 1 : 0);
    hvqEventRecord record{};
    std::snprintf(record.text, sizeof(record.text), "usage %u", usage);
    // The sink builds its string from this length and not from a terminator, so it must match the
    // seven characters of "usage 0".
    record.length = 7;
    // The script holds the parameters of the latest Open, so this event goes through the second
    // encoder, b, and the sink hears one text per pass.
    script.init.eventSink->OnEvent(kEventTypeText, &record);
  }
  EXPECT_EQ(sink.got, (std::vector<std::string>{"usage 0", "usage 1", "usage 2"}));
  EXPECT_EQ(script.releases, 6);
}

TEST_F(VideoEncoderTest, SourcePicturesByFormat) {
  const int w = 16, h = 8;
  // Row size at 3 bytes per pixel, rounded up to a multiple of 4. For a width of 16 that is 4 *
  // (51 / 4) = 48, with no padding.
  const int rgb = 4 * ((3 * w + 3) / 4);
  struct Case {
    uint32_t format;
    uint32_t code;  // 0: refused
    int32_t plane[3];  // offsets, -1 none
    int32_t stride[3];
  };
  // With w = 16 and h = 8, format 1 has its planes at 0, 128 and 160, and format 2 swaps the last
  // two. Formats 6 and 8 are stored bottom row first: the plane starts at the last row, 48 * 7 =
  // 336, and the stride is -48. Formats 0 and 13 lie just outside the accepted range.
  const std::vector<Case> cases = {
      {1, 1280, {0, w * h, w * h + w * h / 4}, {w, w / 2, w / 2}},
      {2, 1280, {0, w * h + w * h / 4, w * h}, {w, w / 2, w / 2}},
      {3, 1792, {0, -1, -1}, {2 * w, 0, 0}},
      {4, 768, {0, -1, -1}, {2 * w, 0, 0}},
      {5, 4, {0, -1, -1}, {rgb, 0, 0}},
      {6, 4, {rgb * (h - 1), -1, -1}, {-rgb, 0, 0}},
      {7, 9, {0, -1, -1}, {rgb, 0, 0}},
      {8, 9, {rgb * (h - 1), -1, -1}, {-rgb, 0, 0}},
      {9, 10, {0, -1, -1}, {4 * w, 0, 0}},
      {10, 5, {0, -1, -1}, {4 * w, 0, 0}},
      {11, 2048, {0, w * h, -1}, {w, w, 0}},
      {12, 2304, {0, w * h, -1}, {w, w, 0}},
      {0, 0, {}, {}},
      {13, 0, {}, {}},
  };
  CVideoEncoder enc;
  ASSERT_TRUE(enc.Open(0, nullptr));
  enc.SetParams(VideoParams(1));
  for (const Case& c : cases) {
    auto frame = Frame(c.format);
    uint8_t* base = nullptr;
    frame->GetData(&base);
    // A refused format must fail before the codec sees a picture, so the number of recorded
    // pictures has to stay the same.
    const size_t before = script.pictures.size();
    EXPECT_EQ(enc.Encode(frame.get(), &count, data, lengths, descriptors), c.code != 0) << c.format;
    if (c.code == 0) {
      EXPECT_EQ(script.pictures.size(), before);
      continue;
    }
    const auto& p = script.pictures.back();
    EXPECT_EQ(p.format, c.code) << c.format;
    for (int i = 0; i < 3; ++i) {
      // Comparing addresses, not contents, shows that the codec gets pointers into the frame's own
      // buffer. An unused plane must be null.
      EXPECT_EQ(p.plane[i], c.plane[i] < 0 ? nullptr : base + c.plane[i]) << c.format << " plane " << i;
      EXPECT_EQ(p.stride[i], c.stride[i]) << c.format << " plane " << i;
    }
    // The frame was made with an all-zero crop, which stands for the whole picture.
    EXPECT_EQ(std::vector<int32_t>(p.region, p.region + 4), (std::vector<int32_t>{0, 0, w, h}));
  }
  // A field is taken, another flag is not; nor a frame shorter than its layout.
  EXPECT_TRUE(enc.Encode(Frame(1, w, h, 1).get(), &count, data, lengths, descriptors));
  EXPECT_FALSE(enc.Encode(Frame(1, w, h, 2).get(), &count, data, lengths, descriptors));
  // Format 9 needs 4 * 16 * 8 = 512 bytes; this frame has 511.
  EXPECT_FALSE(enc.Encode(Frame(9, w, h, 0, {}, 0, 4 * w * h - 1).get(), &count, data, lengths, descriptors));
  // The crop rectangle goes with the picture.
  ASSERT_TRUE(enc.Encode(Frame(1, w, h, 0, {2, 2, 8, 4}).get(), &count, data, lengths, descriptors));
  EXPECT_EQ(std::vector<int32_t>(script.pictures.back().region, script.pictures.back().region + 4),
            (std::vector<int32_t>{2, 2, 8, 4}));

  // Rotation reaches the codec from the second encoder only.
  CVideoEncoder2 enc2;
  ASSERT_TRUE(enc2.Open(0, nullptr));
  enc2.SetParams(VideoParams(1));
  VideoNalLayer layers[5];
  // An angle that is not a quarter turn, here 45, is encoded as unrotated and doesn't fail the
  // frame.
  for (const auto& [degrees, code] : std::vector<std::pair<int32_t, uint32_t>>{{0, 0}, {90, 1}, {180, 2}, {270, 3}, {45, 0}}) {
    ASSERT_TRUE(enc2.Encode(Frame(1, w, h, 0, {}, degrees).get(), &count, layers));
    EXPECT_EQ(script.pictures.back().rotation, code) << degrees;
  }
}

TEST_F(VideoEncoderTest, DescriptorsAndKeyFrameBookkeeping) {
  CVideoEncoder enc;
  ASSERT_TRUE(enc.Open(0, nullptr));
  auto frame = Frame(1);
  EXPECT_FALSE(enc.Encode(frame.get(), &count, data, lengths, descriptors));  // no layers accepted
  enc.SetParams(VideoParams(2));
  // Most fields get distinct values, so that a descriptor field filled from the wrong source shows
  // up below.
  ScriptUnit key;
  key.kind = 1;
  key.frame = 500;
  key.frame_kind = 1;
  key.first_flag = 1;
  key.second_flag = 1;
  key.reference = 3;
  key.qp = 33;
  key.extra = 0x5A;
  key.temporal = 0;
  ScriptUnit next;
  next.layer = 1;
  next.frame = 501;
  next.temporal = 1;
  ScriptUnit far = next;
  far.layer = 0;
  far.frame = 500 + 30000;
  ScriptUnit farther = far;
  farther.frame = 500 + 30001;
  // Each inner list is the codec's output for one Encode call. Layer 0's key frame is 500, so
  // frame 30500 is exactly 30000 past it and frame 30501 is one over the limit. An empty list
  // follows each of them, because a key-frame request raised by an output is sent with a later
  // Encode.
  script.outputs = {{key, next}, {far}, {}, {farther}, {}};
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  ASSERT_EQ(count, 2u);
  const EncodedLayerInfo& d = descriptors[0];
  // For a key frame the reference frame is its own number, 500.
  EXPECT_EQ(std::make_tuple(d.spatial_layer, d.temporal_layer, d.ref_flag_b, d.key_frame, d.ltr_marked, d.frame_number,
                            d.ltr_number, d.reference_frame, d.temporal_count, d.qp, d.codec_byte),
            std::make_tuple(uint8_t{0}, uint8_t{0}, uint8_t{1}, uint8_t{1}, uint8_t{1}, uint16_t{500}, uint16_t{3},
                            uint16_t{500}, uint8_t{1}, uint8_t{33}, uint8_t{0x5A}));
  EXPECT_EQ(0, std::memcmp(d.codec_info, script.option6, 12));
  EXPECT_EQ(std::make_tuple(descriptors[1].key_frame, descriptors[1].reference_frame, descriptors[1].temporal_count),
            std::make_tuple(uint8_t{0}, uint16_t{0}, uint8_t{2}));  // layer 1 had no key frame yet
  EXPECT_EQ(lengths[0], 3u);
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));  // 30000 past: nothing
  // Frame 30500 is not a key frame, so the reference stays at the last key frame.
  EXPECT_EQ(descriptors[0].reference_frame, 500);
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  EXPECT_TRUE(script.ParamsOf(4).empty());
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));  // 30001 past
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  // The recorded parameters accumulate over the test, so a size of 1 means one key-frame request
  // in all five calls, and its first value names layer 0.
  ASSERT_EQ(script.ParamsOf(4).size(), 1u);
  EXPECT_EQ(script.ParamsOf(4)[0].a, 0);

  // An output status other than 0 and 1 fails the frame.
  ScriptUnit odd = key;
  // CVideoEncoder2 differs here: it accepts status 2 and refuses 1, as NalListsPerLayer shows.
  odd.kind = 2;
  script.outputs = {{odd}};
  EXPECT_FALSE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
}

TEST_F(VideoEncoderTest, RequestsPerLayer) {
  CVideoEncoder enc;
  ASSERT_TRUE(enc.Open(0, nullptr));
  enc.SetParams(VideoParams(2));
  auto frame = Frame(1);
  // Layer 1's long-term reference: frame 80, LTR number 70.
  ScriptUnit ltr;
  // A recovery request is judged against this reference, so the unit must be encoded before the
  // requests are made.
  ltr.layer = 1;
  ltr.frame = 80;
  ltr.reference = 70;
  ltr.first_flag = 1;
  script.outputs = {{ltr}};
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));

  enc.OnRecoveryRequest(2, 90, 70, true);  // no such layer
  enc.OnRecoveryRequest(1, 75, 72, true);  // older than the reference, which the receiver holds
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  // Parameter 2 carries a recovery request and parameter 4 a key-frame request.
  EXPECT_TRUE(script.ParamsOf(2).empty());
  EXPECT_TRUE(script.ParamsOf(4).empty());

  enc.OnRecoveryRequest(1, 90, 70, true);
  // A newer request for the same layer replaces the pending one, so only number 73 is sent.
  enc.OnRecoveryRequest(1, 91, 73, true);
  script.param_results = {0x80000001u};  // refused: offered again with the next frame
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  auto recovery = script.ParamsOf(2);
  // Three Encode calls leave two records: the refused attempt and its repeat. Once the codec
  // accepts the request it is cleared, and the third call sends nothing.
  ASSERT_EQ(recovery.size(), 2u);
  EXPECT_EQ(std::make_tuple(recovery[1].a, recovery[1].b, recovery[1].ref), std::make_tuple(1, 0, uint16_t{73}));

  // The script never marks a long-term reference on layer 0, so the recovery request turns into a
  // key-frame request for that layer.
  enc.OnRecoveryRequest(0, uint16_t(31000 + 5), 5, true);  // no usable reference: a key frame
  enc.RequestKeyFrame(1);
  enc.RequestKeyFrame(7);  // no such layer
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  auto keys = script.ParamsOf(4);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(std::make_tuple(keys[0].a, keys[0].b, keys[1].a), std::make_tuple(0, 0, 1));

  // A request of a layer that a smaller record dropped is cleared, not sent.
  enc.RequestKeyFrameAll();
  enc.SetParams(VideoParams(1));
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  // Layer 1 has to be brought back for this check: with one layer, a request still pending for it
  // would stay hidden. The total goes from 2 to 3, for layer 0 alone.
  enc.SetParams(VideoParams(2));
  ASSERT_TRUE(enc.Encode(frame.get(), &count, data, lengths, descriptors));
  keys = script.ParamsOf(4);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].a, 0);
}

TEST_F(VideoEncoderTest, NalListsPerLayer) {
  CVideoEncoder2 enc;
  ASSERT_TRUE(enc.Open(0, nullptr));
  enc.SetParams(VideoParams(2));
  // No Encode call is needed here, unlike in CVideoEncoder, where the requests wait for the next
  // frame. Only the two configured layers are asked, so SetParams must come first.
  enc.RequestKeyFrameAll();  // at once, every layer
  const auto keys = script.ParamsOf(4);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(std::make_tuple(keys[0].a, keys[1].a, keys[1].b), std::make_tuple(0, 1, 0));

  ScriptUnit a, b;
  a.frame_kind = 1;
  a.qp = 28;
  a.bytes = sendtest::Bytes(9, 1);
  a.nal_count = 3;
  b.kind = 2;
  b.layer = 1;
  b.bytes = sendtest::Bytes(4, 2);
  b.nal_count = 4;
  // Larger pictures grow the arrays; smaller ones reuse them.
  script.outputs = {{a}, {a, b}, {b}};
  VideoNalLayer layers[5];
  auto frame = Frame(11);
  // The three pictures carry 3, then 3 + 4 = 7, then 4 NALs, so the arrays grow once after the
  // first picture and are then partly reused.
  for (const uint32_t expect : {1u, 2u, 1u}) {
    ASSERT_TRUE(enc.Encode(frame.get(), &count, layers));
    ASSERT_EQ(count, expect);
  }
  // Results are packed in output order and not indexed by layer: the last picture has only b, so
  // layer 1 sits in slot 0.
  EXPECT_EQ(std::make_tuple(layers[0].nal_count, layers[0].layer, layers[0].key_frame),
            std::make_tuple(4u, uint8_t{1}, uint8_t{0}));
  // Four bytes split over four NALs give one byte each. The list lies in arrays the encoder
  // reuses, so read it before the next Encode.
  EXPECT_EQ(std::vector<uint32_t>(layers[0].nal_lengths, layers[0].nal_lengths + 4), (std::vector<uint32_t>{1, 1, 1, 1}));
  script.outputs = {{a, b}};
  ASSERT_TRUE(enc.Encode(frame.get(), &count, layers));
  EXPECT_EQ(std::make_tuple(layers[0].nal_count, layers[0].key_frame, layers[0].qp, layers[1].nal_count),
            std::make_tuple(3u, uint8_t{1}, uint8_t{28}, 4u));
  // Both layers share one pointer array: the second layer's entries start right after the first
  // layer's three.
  EXPECT_EQ(layers[1].nal_data, layers[0].nal_data + 3);
  // The NAL pointers lead into the codec's output buffer, so the payload is not copied. With
  // one-byte NALs, the third starts at offset 2.
  EXPECT_EQ(layers[1].nal_data[2], script.layers[1].buffer + 2);

  ScriptUnit status1 = a, none = a;
  status1.kind = 1;
  none.nal_count = 0;
  // Both units fail the whole frame: one for its status, the other because it has no NALs.
  for (const ScriptUnit& bad : {status1, none}) {
    script.outputs = {{bad}};
    EXPECT_FALSE(enc.Encode(frame.get(), &count, layers));
  }
}

}  // namespace
}  // namespace Pelam
