// The camera-video decoder (frames lent from the engine allocator, software pictures and
// hardware surfaces), the parse-only decoders, the three-layer tracker and the application-share
// decoder, over a scripted codec installed with hvq::InstallDecoderFactory.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "codec/avc/decoder_wrapper.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/hw/win_hw_decode_core.h"
#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"
#include "media/base/accel_frame.h"
#include "media/base/video_frame.h"
#include "media/base/video_process.h"
#include "media/engine/content.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/share_decoders.h"
#include "media/receive/video_decoder.h"

namespace ns_avc {
hvqIDecoder* CreateDecoderWrapper(int usage_mode);
}

namespace Pelam {
namespace share_decoders_test_cases {
namespace {

namespace gpu = plat::gpu;
using Bytes = std::vector<uint8_t>;

using rxtest::g_script;
using rxtest::Out;
using rxtest::ScriptedCodec;

FrameDecodeInfo Frame(uint16_t number, uint16_t ref, uint8_t key, const Bytes* data, uint8_t layer = 0) {
  FrameDecodeInfo f;
  f.data = data != nullptr ? data->data() : nullptr;
  f.length = data != nullptr ? uint32_t(data->size()) : 0;
  f.keyFrame = key;
  f.referenceFrame = 1;
  f.frameNumber = number;
  f.refFrameNumber = ref;
  f.layer = layer;
  return f;
}

Bytes Word(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Config(uint32_t w0, uint32_t w2, uint32_t w3, uint32_t w5) {
  Bytes b;
  for (uint32_t w : {w0, 0u, w2, w3, 0u, w5}) {
    const Bytes x = Word(w);
    b.insert(b.end(), x.begin(), x.end());
  }
  return b;
}

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
  }
  void TearDown() override { GetContent(0)->Uninit(); }
  ScriptedCodec codec;
  CTqnPtr<IVideoFrameAllocator> allocator;
};

// ---- CVideoDecoder ----

class VideoDecoderTest : public Fixture, public CVideoDecoder::IVideoDecoderSink {
 protected:
  void TearDown() override {
    decoder.Uninit();
    Fixture::TearDown();
  }
  void OnDecoderText(const char* text, uint32_t length) override { texts.emplace_back(text, length); }
  void OnDecoderPath(int32_t path) override { paths.push_back(path); }

  CVideoDecoder decoder;
  std::vector<std::pair<std::string, uint32_t>> texts;
  std::vector<int32_t> paths;
  const Bytes unit{0x65, 0x88, 0x80, 0x40};
};

TEST_F(VideoDecoderTest, AllocatorAlignment) {
  const struct {
    uint32_t alignment;
    bool ok;
  } cases[] = {{8, false}, {24, false}, {16, true}, {32, true}};
  for (const auto& c : cases) {
    CTqnPtr<IVideoFrameAllocator> a;
    ASSERT_EQ(CreateVideoFrameAllocator(c.alignment, a.Receive()), PELAM_OK);
    CVideoDecoder d;
    EXPECT_EQ(d.Init(a.get(), 0, this), c.ok) << c.alignment;
  }
  EXPECT_FALSE(decoder.Init(nullptr, 0, this));
}

TEST_F(VideoDecoderTest, UsageConfigurationAndItsChanges) {
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  EXPECT_EQ(codec.script.usage, 0);
  EXPECT_EQ(codec.script.initMode, 0);
  EXPECT_EQ(codec.script.init.pool, static_cast<hvqIBufferCallBack*>(&decoder));
  EXPECT_EQ(codec.script.init.eventSink, static_cast<hvqIEventCallBack*>(&decoder));
  ASSERT_EQ(codec.script.configs.size(), 1u);
  EXPECT_EQ(codec.script.configs[0], Config(2, 1, 2, 0));

  // A refused kind changes nothing: the next decode sets no configuration.
  EXPECT_FALSE(decoder.SetOutputKind(3));
  CVideoDecoder::Result r;
  ASSERT_TRUE(decoder.Decode(Frame(1, 1, 1, &unit), &r));
  r.frame->Release();
  EXPECT_EQ(codec.script.configs.size(), 1u);
  // Kinds 1 and 2 are words 16 and 32; one switch off clears word 2; each is set before the next
  // decode, once.
  const struct {
    uint32_t kind;
    bool switchA;
    Bytes config;
  } steps[] = {{2, true, Config(2, 1, 2, 32)}, {1, true, Config(2, 1, 2, 16)}, {1, false, Config(2, 0, 2, 16)}};
  uint16_t n = 2;
  for (const auto& s : steps) {
    EXPECT_TRUE(decoder.SetOutputKind(s.kind));
    decoder.SetSwitchA(s.switchA);
    const size_t before = codec.script.configs.size();
    ASSERT_TRUE(decoder.Decode(Frame(n, n, 1, &unit), &r));
    r.frame->Release();
    ++n;
    ASSERT_EQ(codec.script.configs.size(), before + 1);
    EXPECT_EQ(codec.script.configs.back(), s.config);
  }
  decoder.SetSwitchB(false);  // A and B stay "not both on": no change
  ASSERT_TRUE(decoder.Decode(Frame(n, n, 1, &unit), &r));
  r.frame->Release();
  EXPECT_EQ(codec.script.configs.size(), 4u);

  decoder.SetHardwareDecode(true);
  decoder.SetOutputSize(1280, 720);
  EXPECT_EQ(codec.script.param8, std::vector<int32_t>{1});
  ASSERT_EQ(codec.script.param19.size(), 1u);
  EXPECT_EQ(codec.script.param19[0], std::make_pair(1280, 720));
  codec.script.param10[0] = 77;
  int32_t word = 0;
  EXPECT_TRUE(decoder.GetConfigWord(&word));
  EXPECT_EQ(word, 77);

  // Mode 1: usage 1 and word 3 = 0.
  decoder.Uninit();
  ASSERT_TRUE(decoder.Init(allocator.get(), 1, this));
  EXPECT_EQ(codec.script.usage, 1);
  EXPECT_EQ(codec.script.configs.back(), Config(2, 0, 0, 16));
}

TEST_F(VideoDecoderTest, SoftwarePictureIsTheLentFrame) {
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  CVideoDecoder::Result r;
  ASSERT_TRUE(decoder.Decode(Frame(0x1234, 0x1234, 1, &unit), &r));
  EXPECT_EQ(codec.script.lastKind, ns_avc::kInputSizedByteStream);
  EXPECT_EQ(codec.script.lastLength, 4);
  EXPECT_EQ(codec.script.lastBufferSize, 4);
  EXPECT_EQ(codec.script.lastFormat, 1280u);
  const Bytes side{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(codec.script.lastSide, side);
  ASSERT_NE(r.frame, nullptr);
  EXPECT_EQ(r.accelFrame, nullptr);
  ASSERT_NE(r.frameInfo, nullptr);
  EXPECT_EQ(r.frameInfo[0], 31);
  // The frame is the codec's bordered picture, packed; its rectangle the decoded part.
  ns_util::PictureGeometry g;
  ns_util::ComputeGeometry(32, 16, &g);
  VideoFormat f{};
  PelamRect rect{};
  uint32_t length = 0;
  uint8_t* data = nullptr;
  r.frame->GetFormat(&f);
  r.frame->GetRect(&rect);
  r.frame->GetLength(&length);
  r.frame->GetData(&data);
  EXPECT_EQ(f, (VideoFormat{VIDEO_FORMAT_I420, 0, uint32_t(g.luma_stride), uint32_t(g.padded_height)}));
  EXPECT_EQ(rect, (PelamRect{32, 32, 32, 16}));
  EXPECT_EQ(length, uint32_t(g.buffer_size));
  // Reading the frame as a packed picture finds the decoded samples.
  const uint32_t S = f.width, H = f.height;
  EXPECT_EQ(data[32 * S + 32], 0x40);
  EXPECT_EQ(data[(32 + 15) * S + 32 + 31], 0x40);
  EXPECT_EQ(data[S * H + 16 * (S / 2) + 16], 0x80);
  EXPECT_EQ(data[S * H * 5 / 4 + (16 + 7) * (S / 2) + 16 + 15], 0x90);
  // The codec kept nothing: the frame is the caller's alone.
  EXPECT_EQ(decoder.LentBuffers(), 0u);
  r.frame->Release();
}

TEST_F(VideoDecoderTest, LentBuffersFollowTheCodecsCounts) {
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  uintptr_t a = 0, b = 0;
  ASSERT_EQ(decoder.GetBuffer(&a, 4096, 32), 0);
  ASSERT_EQ(decoder.GetBuffer(&b, 4096, 32), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(decoder.AddRef(a), 0);
  EXPECT_EQ(decoder.Release(a), 0);
  EXPECT_EQ(decoder.LentBuffers(), 2u);
  EXPECT_EQ(decoder.Release(a), 0);
  EXPECT_EQ(decoder.Release(0x1234), 0);  // unknown pointers are ignored
  EXPECT_EQ(decoder.LentBuffers(), 1u);
  uintptr_t none = 7;
  EXPECT_EQ(decoder.GetBuffer(&none, 0, 32), -16);
  EXPECT_EQ(none, 0u);
  // Uninit gives back what the codec still holds.
  decoder.Uninit();
  EXPECT_EQ(decoder.LentBuffers(), 0u);
}

TEST_F(VideoDecoderTest, KeyFrameWaitPathReportAndRefusedPictures) {
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  CVideoDecoder::Result r;
  // The path is reported on the first success even when it is 0, then only on change.
  codec.script.path = 1;
  ASSERT_TRUE(decoder.Decode(Frame(1, 1, 1, &unit), &r));
  r.frame->Release();
  ASSERT_TRUE(decoder.Decode(Frame(2, 1, 0, &unit), &r));
  r.frame->Release();
  codec.script.path = 3;
  ASSERT_TRUE(decoder.Decode(Frame(3, 2, 0, &unit), &r));
  r.frame->Release();
  codec.script.path = 0;  // outside 1..3: stored, not reported
  ASSERT_TRUE(decoder.Decode(Frame(4, 3, 0, &unit), &r));
  r.frame->Release();
  EXPECT_EQ(paths, (std::vector<int32_t>{0, 2}));

  // -511 refuses without a wait; -512 starts one; a P frame is then refused without a codec call.
  codec.script.results = {-511};
  EXPECT_FALSE(decoder.Decode(Frame(5, 4, 0, &unit), &r));
  EXPECT_FALSE(r.needKeyFrame);
  codec.script.results = {-512};
  EXPECT_FALSE(decoder.Decode(Frame(6, 5, 0, &unit), &r));
  EXPECT_TRUE(r.needKeyFrame);
  const int calls = codec.script.decodes;
  EXPECT_FALSE(decoder.Decode(Frame(7, 6, 0, &unit), &r));
  EXPECT_TRUE(r.needKeyFrame);
  EXPECT_EQ(codec.script.decodes, calls);
  ASSERT_TRUE(decoder.Decode(Frame(8, 8, 1, &unit), &r));
  EXPECT_FALSE(r.needKeyFrame);
  r.frame->Release();

  // No picture, a picture outside the lent frames, planes overrunning the frame: no frame and
  // nothing left lent.
  for (Out o : {Out::kNone, Out::kOutside, Out::kOverrun}) {
    codec.script.out = o;
    EXPECT_FALSE(decoder.Decode(Frame(9, 8, 0, &unit), &r));
    EXPECT_EQ(r.frame, nullptr);
    EXPECT_EQ(decoder.LentBuffers(), o == Out::kOutside ? 1u : 0u);
    decoder.Uninit();
    ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  }
  // The event text carries the last decode's frame number.
  codec.script.out = Out::kNone;
  decoder.Decode(Frame(7, 7, 1, &unit), &r);
  hvqEventRecord record{};
  std::strcpy(record.text, "abc");
  decoder.OnEvent(kEventTypeText, &record);
  decoder.OnEvent(2, &record);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], std::make_pair(std::string("abc_7"), 6u));
  uint8_t layer = 9;
  uint16_t number = 0;
  EXPECT_TRUE(decoder.GetLastDecode(&layer, &number));
  EXPECT_EQ(layer, 0);
  EXPECT_EQ(number, 7);
}

TEST_F(VideoDecoderTest, ReferenceTracking) {
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  EXPECT_TRUE(decoder.CheckAndRecord(Frame(10, 10, 1, &unit)));
  EXPECT_FALSE(decoder.CheckAndRecord(Frame(12, 11, 0, &unit)));  // 11 never arrived
  EXPECT_FALSE(decoder.CheckAndRecord(Frame(13, 12, 0, &unit)));  // 12 is there, not decoded
  EXPECT_FALSE(decoder.CanAccept(Frame(12, 10, 0, &unit)));       // a repeat
  EXPECT_TRUE(decoder.CanAccept(Frame(10, 10, 1, &unit)));        // self-contained
  uint16_t good = 0;
  EXPECT_TRUE(decoder.GetLastGood(&good));
  EXPECT_EQ(good, 10);
  EXPECT_TRUE(decoder.CheckAndRecord(Frame(20, 20, 1, &unit)));
  EXPECT_TRUE(decoder.CanAccept(Frame(12, 10, 0, &unit)));  // the key frame cleared the history
}

using rxtest::Surfaces;

TEST_F(VideoDecoderTest, HardwareSurfacesBecomeAcceleratedFrames) {
  Surfaces gpuObjects;
  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  codec.script.out = Out::kSurface;
  codec.script.width = 64;
  codec.script.height = 32;
  const struct {
    int kind;
    int32_t format;     // of the description
    int32_t configure;  // the codec's answer to Configure 12
    bool ok;
    uint32_t frameFormat;
  } cases[] = {
      {32, 2048, 0, true, VIDEO_FORMAT_NV12}, {16, 2048, 0, true, VIDEO_FORMAT_BGRA32},
      {32, 0, 0, false, 0},                   {8, 2048, 0, false, 0},
      {16, 2048, -1, false, 0},
  };
  uint16_t n = 1;
  for (const auto& c : cases) {
    codec.script.surface = gpuObjects.Desc(c.kind == 8 ? 16 : c.kind);
    codec.script.surface.device_type = c.kind;
    codec.script.surface.format = c.format;
    codec.script.configureResult = c.configure;
    const int configured = codec.script.configure12;
    CVideoDecoder::Result r;
    EXPECT_EQ(decoder.Decode(Frame(n, n, 1, &unit), &r), c.ok) << c.kind << " " << c.format;
    ++n;
    EXPECT_EQ(r.frame, nullptr);
    EXPECT_EQ(decoder.LentBuffers(), 0u);  // the accounting buffer went back either way
    if (!c.ok) {
      EXPECT_EQ(r.accelFrame, nullptr);
      continue;
    }
    EXPECT_EQ(codec.script.configure12, configured + 1);
    ASSERT_NE(r.accelFrame, nullptr);
    VideoFormat f{};
    PelamRect rect{};
    r.accelFrame->GetFormat(&f);
    r.accelFrame->GetRect(&rect);
    EXPECT_EQ(f, (VideoFormat{c.frameFormat, 0, 64, 32}));
    EXPECT_EQ(rect, (PelamRect{0, 0, 60, 30}));
    uint32_t handle = 0;
    r.accelFrame->GetSurface(&handle);
    EXPECT_NE(handle, 0u);
    r.accelFrame->Release();
  }
}

TEST_F(VideoDecoderTest, D3d11SliceIsCopiedIntoTheFrame) {
  Surfaces gpuObjects;
  // Slice 2 of the array holds a known picture.
  std::vector<uint8_t> pixels(64 * 32 * 3 / 2);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + 5);
  gpu::texture2d_desc d;
  d.width = 64;
  d.height = 32;
  d.format = gpu::dxgi_format_nv12;
  gpu::subresource_data init{pixels.data(), 64};
  gpu::d3d11_texture2d* src = nullptr;
  ASSERT_EQ(gpuObjects.device11->create_texture2d(d, &init, &src), gpu::s_ok);
  gpuObjects.context11->copy_subresource_region(gpuObjects.array, 2, 0, 0, 0, src, 0, nullptr);
  src->release();

  ASSERT_TRUE(decoder.Init(allocator.get(), 0, this));
  codec.script.out = Out::kSurface;
  codec.script.width = 64;
  codec.script.height = 32;
  codec.script.surface = gpuObjects.Desc(32);
  CVideoDecoder::Result r;
  ASSERT_TRUE(decoder.Decode(Frame(1, 1, 1, &unit), &r));
  ASSERT_NE(r.accelFrame, nullptr);
  auto* impl = dynamic_cast<CVideoAccelFrame_D3d11*>(r.accelFrame);
  ASSERT_NE(impl, nullptr);
  gpu::texture2d_desc sd;
  impl->Texture()->get_desc(&sd);
  sd.usage = gpu::d3d11_usage_staging;
  sd.cpu_access_flags = gpu::d3d11_cpu_access_read;
  sd.misc_flags = 0;
  gpu::d3d11_texture2d* staging = nullptr;
  ASSERT_EQ(gpuObjects.device11->create_texture2d(sd, nullptr, &staging), gpu::s_ok);
  gpuObjects.context11->copy_resource(staging, impl->Texture());
  gpu::mapped_subresource m;
  ASSERT_EQ(gpuObjects.context11->map(staging, 0, gpu::d3d11_map_read, 0, &m), gpu::s_ok);
  const auto* got = static_cast<const uint8_t*>(m.data);
  EXPECT_EQ(0, std::memcmp(got, pixels.data(), 64));
  EXPECT_EQ(0, std::memcmp(got + m.row_pitch * 31, pixels.data() + 64 * 31, 64));
  gpuObjects.context11->unmap(staging, 0);
  staging->release();
  r.accelFrame->Release();
}

// ---- VideoBitstreamParser ----

class ParserTest : public Fixture {};

TEST_F(ParserTest, CreationAndParse) {
  VideoBitstreamParser parser;
  ASSERT_TRUE(parser.Create());
  EXPECT_EQ(codec.script.usage, 0);
  EXPECT_EQ(codec.script.initMode, 2);
  EXPECT_EQ(codec.script.init.pool, nullptr);
  EXPECT_EQ(codec.script.init.eventSink, nullptr);
  ASSERT_EQ(codec.script.configs.size(), 1u);
  EXPECT_EQ(codec.script.configs[0], Config(2, 0, 2, 0));

  const Bytes unit{0x65, 0x11};
  int32_t w = 0, h = 0;
  bool error = true;
  codec.script.width = 352;
  codec.script.height = 288;
  ASSERT_TRUE(parser.Parse(Frame(1, 1, 1, &unit), &w, &h, &error));
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  EXPECT_FALSE(error);
  EXPECT_EQ(codec.script.validating, 1);  // the validating decode
  EXPECT_EQ(codec.script.decodes, 0);
  // A missing reference: refused and recorded, no codec call.
  EXPECT_FALSE(parser.Parse(Frame(3, 2, 0, &unit), &w, &h, &error));
  EXPECT_FALSE(error);
  EXPECT_EQ(codec.script.validating, 1);
  EXPECT_FALSE(parser.CanAccept(Frame(3, 1, 0, &unit)));
  // -512: the error flag, then non-key frames are refused with it until a key frame.
  codec.script.results = {-512};
  EXPECT_FALSE(parser.Parse(Frame(4, 1, 0, &unit), &w, &h, &error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(parser.Parse(Frame(5, 1, 0, &unit), &w, &h, &error));  // its reference is good
  EXPECT_TRUE(error);
  EXPECT_EQ(codec.script.validating, 2);
  EXPECT_TRUE(parser.Parse(Frame(6, 6, 1, &unit), &w, &h, &error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(parser.Tracker().HasLastGood());
  EXPECT_EQ(parser.Tracker().LastGood(), 6);

  codec.script.configs.clear();
  ASSERT_TRUE(parser.CreateForShare());
  EXPECT_EQ(codec.script.usage, 2);
  EXPECT_EQ(codec.script.initMode, 2);
  EXPECT_TRUE(codec.script.configs.empty());
}

// ---- the three-layer tracker ----

ASFrameInfo AS(uint8_t layer, uint8_t kind, uint16_t f, uint16_t r, uint16_t n, uint8_t g = 1, bool data = true) {
  static const uint8_t bytes[2] = {0x65, 0x01};
  ASFrameInfo a;
  a.data = data ? bytes : nullptr;
  a.length = data ? 2 : 0;
  a.layer = layer;
  a.kind = kind;
  a.referenceFlag = g;
  a.frameNumber = f;
  a.refFrameNumber = r;
  a.keyRefNumber = n;
  return a;
}

using V = ASLayerTracker::Verdict;

TEST(ASLayerTrackerTable, Rules) {
  ASLayerTracker t;
  struct Step {
    ASFrameInfo f;
    bool good;  // the decode's outcome when decoded
    V verdict;
    bool request;
    uint16_t requestFrame;
    uint8_t requestRef;
  };
  const Step steps[] = {
      // An ordinary frame before any key: refused with a request for itself.
      {AS(0, 0, 1, 0, 0), true, V::kRefused, true, 1, 1},
      // A key frame of layer 0 without its reference while no key was seen: forced, no request.
      {AS(0, 1, 2, 1, 0), true, V::kForced, false, 0, 0},
      // A self-contained key frame of all layers: decoded; it becomes the key frame.
      {AS(0, 2, 10, 10, 0), true, V::kDecode, false, 0, 0},
      {AS(0, 0, 11, 10, 10), true, V::kDecode, false, 0, 0},
      {AS(0, 0, 11, 10, 10), true, V::kSkip, false, 0, 0},   // a repeat
      {AS(3, 0, 12, 11, 10), true, V::kNotTracked, false, 0, 0},
      {AS(1, 0, 12, 12, 10), true, V::kDecode, false, 0, 0},  // layer 0 usable for G = 1
      {AS(1, 0, 13, 12, 11), true, V::kRefused, true, 13, 1},  // N is not the key frame
      {AS(0, 0, 14, 11, 10, 1, false), true, V::kRefused, true, 14, 1},  // no data
      // Layer 0's flags were cleared by the failed frame: layer 1 is not decodable.
      {AS(1, 0, 15, 12, 10), true, V::kRefused, true, 15, 1},
      // A key frame of layer 1 over an unusable layer 0: forced, asking for its reference 12 with
      // the reference flag of 12's entry.
      {AS(1, 1, 16, 12, 10), true, V::kForced, true, 12, 1},
      // A key frame of layer 0 whose reference is missing: forced, asks for its reference.
      {AS(0, 1, 17, 16, 10, 1), false, V::kForced, true, 16, 1},
      // A key frame of all layers empties every list: 12 is no repeat any more.
      {AS(0, 2, 20, 20, 0), true, V::kDecode, false, 0, 0},
      {AS(1, 0, 12, 12, 20), true, V::kDecode, false, 0, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    const ASLayerTracker::Decision d = t.Check(s.f);
    EXPECT_EQ(d.verdict, s.verdict) << i;
    EXPECT_EQ(d.request, s.request) << i;
    if (s.request) {
      EXPECT_EQ(d.recovery.frameNumber, s.requestFrame) << i;
      EXPECT_EQ(d.recovery.referenceFlag, s.requestRef) << i;
      EXPECT_EQ(d.recovery.layer, s.f.layer) << i;
    }
    t.Record(s.f, d, (d.verdict == V::kDecode || d.verdict == V::kForced) && s.good);
    ++i;
  }
  EXPECT_TRUE(t.KeySeen());
  EXPECT_EQ(t.KeyFrameNumber(), 20);
  EXPECT_EQ(t.Size(1), 1u);
  EXPECT_EQ(t.Size(0), 1u);
}

TEST(ASLayerTrackerTable, FlagsAndKeyState) {
  ASLayerTracker t;
  auto run = [&](const ASFrameInfo& f, bool good) {
    const ASLayerTracker::Decision d = t.Check(f);
    t.Record(f, d, (d.verdict == V::kDecode || d.verdict == V::kForced) && good);
    return d;
  };
  run(AS(0, 2, 1, 1, 0), true);
  run(AS(0, 0, 2, 1, 1, 0), true);  // a good non-reference frame: only the other-frame flag
  EXPECT_TRUE(t.Usable(0, true));
  EXPECT_TRUE(t.Usable(0, false));
  run(AS(1, 0, 3, 3, 1), true);
  EXPECT_TRUE(t.Usable(1, true));
  // A failed non-reference frame of layer 0 clears only the other-frame flags of layers 0-2.
  run(AS(0, 0, 4, 1, 1, 0), false);
  EXPECT_TRUE(t.Usable(0, true));
  EXPECT_FALSE(t.Usable(0, false));
  EXPECT_FALSE(t.Usable(1, false));
  EXPECT_TRUE(t.Usable(1, true));
  // A forced key frame of layer 1 clears both flags of layers 1 and 2; with the key seen it asks
  // for its reference with the key state.
  const ASLayerTracker::Decision d = run(AS(1, 1, 5, 99, 1), true);
  EXPECT_EQ(d.verdict, V::kForced);
  ASSERT_TRUE(d.request);
  EXPECT_EQ(d.recovery.frameNumber, 99);
  EXPECT_EQ(d.recovery.keyFrameNumber, 1);
  EXPECT_EQ(d.recovery.keySeen, 1);
  EXPECT_EQ(d.recovery.lastGood, 2);
  EXPECT_EQ(d.recovery.hasLastGood, 1);
  EXPECT_FALSE(t.Usable(1, true));
  EXPECT_FALSE(t.Usable(1, false));
  EXPECT_TRUE(t.Usable(0, true));
  // A forced key frame of layer 0 with the key seen does not become the key frame.
  run(AS(0, 1, 6, 98, 1), true);
  EXPECT_EQ(t.KeyFrameNumber(), 1);
  EXPECT_EQ(t.LastGood(), 6);
}

// ---- the application-share decoders ----

class ASDecoderTest : public Fixture, public CASDecoder::IASDecoderSink {
 protected:
  void OnRecoveryRequest(const ASRecoveryRequest& r) override { requests.push_back(r); }
  void OnDecoderPath(int32_t value) override { paths.push_back(value); }
  void OnDecoderEvent(const char* text, uint32_t length) override { events.emplace_back(text, length); }
  std::vector<ASRecoveryRequest> requests;
  std::vector<int32_t> paths;
  std::vector<std::pair<std::string, uint32_t>> events;
};

TEST_F(ASDecoderTest, UsageConfigurationPathReportsAndRequests) {
  CASDecoder decoder;
  ASSERT_TRUE(decoder.Init(1, false, this));
  EXPECT_EQ(codec.script.usage, 5);
  EXPECT_EQ(codec.script.initMode, 0);
  ASSERT_EQ(codec.script.configs.size(), 1u);
  EXPECT_EQ(codec.script.configs[0], Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  decoder.Uninit();
  ASSERT_TRUE(decoder.Init(0, false, this));
  EXPECT_EQ(codec.script.usage, 4);

  codec.script.width = 16;
  codec.script.height = 16;
  CDSDecoder::Picture p;
  bool wait = false;
  const int32_t pathValues[] = {0, 0, 2, 2, 3};
  uint16_t n = 1;
  ASSERT_TRUE(decoder.Decode(AS(0, 2, n, n, 0), &p, &wait));
  for (int32_t v : pathValues) {
    codec.script.path = v;
    ++n;
    ASSERT_TRUE(decoder.Decode(AS(0, 0, n, uint16_t(n - 1), 1), &p, &wait)) << n;
    EXPECT_EQ(p.format.format, 1u);
  }
  // The first report (1 from the key frame), then each change.
  EXPECT_EQ(paths, (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_TRUE(requests.empty());
  // -128 from the codec asks for recovery with the frame's values.
  codec.script.results = {-128};
  ++n;
  EXPECT_FALSE(decoder.Decode(AS(0, 0, n, uint16_t(n - 1), 1), &p, &wait));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].frameNumber, n);
  EXPECT_EQ(requests[0].keyFrameNumber, 1);
  // The failed frame's dependants are refused and ask too, without a codec call.
  const int calls = codec.script.decodes;
  EXPECT_FALSE(decoder.Decode(AS(0, 0, uint16_t(n + 1), n, 1), &p, &wait));
  EXPECT_EQ(codec.script.decodes, calls);
  EXPECT_EQ(requests.size(), 2u);
  // The event text goes to the sink with the last frame number.
  hvqEventRecord record{};
  std::strcpy(record.text, "abc");
  decoder.OnEvent(kEventTypeText, &record);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "abc_" + std::to_string(n));
}

// The processor the conversion algorithm sees while a case runs: its mode follows the cores,
// the clock and the two SIMD flags, so each case forces one mode whatever the machine is.
struct ChromaModeCase {
  const char* name;
  int cores;
  float ghz;
  int32_t level;
};

class ForcedProcessor {
 public:
  explicit ForcedProcessor(const ChromaModeCase& c) {
    ns_util::CpuOverride o;
    o.brand = "Test processor";
    o.physical_cores = c.cores;
    o.processors = c.cores;
    o.ghz = c.ghz;
    o.flags = 0x22;
    ns_util::SetCpuOverride(&o);
  }
  ~ForcedProcessor() { ns_util::SetCpuOverride(nullptr); }
  ForcedProcessor(const ForcedProcessor&) = delete;
  ForcedProcessor& operator=(const ForcedProcessor&) = delete;
};

TEST_F(ASDecoderTest, ConversionFollowsTheAlgorithmsMode) {
  // The conversion algorithm's own mode decides: 2 converts, 1 only with the codec's second
  // parameter-10 value, 0 never.
  const ChromaModeCase cases[] = {
      {"one slow core", 1, 1.0f, 0}, {"two cores above 2 GHz", 2, 2.2f, 1}, {"four cores above 2.3 GHz", 4, 3.0f, 2}};
  for (const ChromaModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ForcedProcessor forced(c);
    CVideoProcess probe;
    int32_t level = -1;
    ASSERT_TRUE(probe.GetChromaUpsampleParam(&level));
    ASSERT_EQ(level, c.level);
    for (int32_t second : {0, 1}) {
      CASDecoder decoder;
      ASSERT_TRUE(decoder.Init(0, true, this));
      codec.script.param10[1] = second;
      codec.script.width = 32;
      codec.script.height = 16;
      codec.script.fill = 0x50;
      CDSDecoder::Picture p;
      bool wait = false;
      ASSERT_TRUE(decoder.Decode(AS(0, 2, 1, 1, 0), &p, &wait));
      const bool converted = level == 2 || (level == 1 && second != 0);
      EXPECT_EQ(p.format.format, converted ? CASDecoder::kFormatConverted : 1u) << level << " " << second;
      if (converted) {
        ASSERT_EQ(p.length, 32u * 16 * 3);
        // Flat planes stay flat at full resolution.
        EXPECT_EQ(p.data[0], 0x50);
        EXPECT_EQ(p.data[32 * 16], 0x80);
        EXPECT_EQ(p.data[32 * 16 * 3 - 1], 0x90);
      } else {
        EXPECT_EQ(p.length, 32u * 16 * 3 / 2);
      }
    }
  }
  // Without the switch nothing is converted.
  CASDecoder plain;
  ASSERT_TRUE(plain.Init(0, false, this));
  CDSDecoder::Picture p;
  bool wait = false;
  ASSERT_TRUE(plain.Decode(AS(0, 2, 1, 1, 0), &p, &wait));
  EXPECT_EQ(p.format.format, 1u);
}

TEST_F(ASDecoderTest, ParseDecoder) {
  CASParseDecoder parser;
  ASSERT_TRUE(parser.Init(this));
  EXPECT_EQ(codec.script.usage, 4);
  EXPECT_EQ(codec.script.initMode, 2);
  EXPECT_TRUE(codec.script.configs.empty());
  codec.script.width = 1920;
  codec.script.height = 1080;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(parser.Decode(AS(0, 2, 1, 1, 0), &w, &h));
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(codec.script.validating, 1);
  EXPECT_EQ(codec.script.decodes, 0);
  codec.script.results = {-128};
  EXPECT_FALSE(parser.Decode(AS(0, 0, 2, 1, 1), &w, &h));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].frameNumber, 2);
  EXPECT_FALSE(parser.Decode(AS(0, 0, 3, 2, 1), &w, &h));  // its reference failed
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_EQ(codec.script.validating, 2);
}

}  // namespace
}  // namespace share_decoders_test_cases
}  // namespace Pelam
