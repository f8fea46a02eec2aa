// Shared pieces of the encode-session suites: source pictures of a clip in the caller's formats,
// a driver of the public encoder that keeps every layer's access units and reconstructions and
// checks each access unit's packing (start codes, emulation prevention, NAL items, frame
// information) as it comes out.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/sei.h"
#include "codec/encoder/encoder_core.h"
#include "codec/frontend/encoder_wrapper.h"
#include "codec/tests/enc_core_clip.h"
#include "codec/tests/encoder_fixture.h"
#include "platform/clock/clock.h"

namespace codec_test {

// A caller's picture over its own buffer: I420, NV12 or BGRX32 from an I420 frame, with a crop
// window, rotation code, range code and changed rectangles.
struct SourcePicture {
  std::vector<uint8_t> data;
  hvqVideoPicture pic{};
  hvqRegionInfo info{};
  std::vector<hvqRegionRect> rects;

  void From(const uint8_t* i420, int w, int h, uint32_t format) {
    pic = hvqVideoPicture{};
    pic.width = w;
    pic.height = h;
    pic.format = format;
    pic.bitDepth = 8;
    const size_t luma = static_cast<size_t>(w) * h;
    if (format == I420) {
      data.assign(i420, i420 + luma * 3 / 2);
    } else if (format == NV12) {
      data.resize(luma * 3 / 2);
      std::memcpy(data.data(), i420, luma);
      for (size_t k = 0; k < luma / 4; ++k) {
        data[luma + 2 * k] = i420[luma + k];
        data[luma + 2 * k + 1] = i420[luma + luma / 4 + k];
      }
    } else {  // BGRX32 from limited-range BT.601
      data.resize(luma * 4);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int Y = i420[y * w + x] - 16;
          const int U = i420[luma + (y / 2) * (w / 2) + x / 2] - 128;
          const int V = i420[luma + luma / 4 + (y / 2) * (w / 2) + x / 2] - 128;
          const auto clip = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
          uint8_t* p = &data[(static_cast<size_t>(y) * w + x) * 4];
          p[2] = clip((298 * Y + 409 * V + 128) >> 8);
          p[1] = clip((298 * Y - 100 * U - 208 * V + 128) >> 8);
          p[0] = clip((298 * Y + 516 * U + 128) >> 8);
          p[3] = 0;
        }
      }
    }
    ns_util::SetRecordLayout(&pic, data.data());
    pic.paramBlock = &info;
    pic.paramBlockSize = 16;
    info.range = 1;
  }
  hvqVideoPicture* get() {
    info.rects = rects.empty() ? nullptr : rects.data();
    info.count = static_cast<int32_t>(rects.size());
    return &pic;
  }
};

// Finds NAL units of an access unit with start codes; returns (type, payload offset, size).
struct NalRef {
  int type;
  size_t offset;
  size_t size;
};

// Checks an access unit's packing against its items and returns its NAL units.
inline std::vector<NalRef> CheckPacking(const hvqEncLayerOutput& l, const std::string& label) {
  std::vector<NalRef> units;
  size_t off = 0;
  EXPECT_EQ(l.info_size, 20) << label;
  for (int k = 0; k < l.item_count; ++k) {
    const hvqEncNalItem& it = l.items[k];
    EXPECT_EQ(it.info, l.info) << label;
    EXPECT_EQ(it.info_size, 20) << label;
    EXPECT_EQ(it.size, it.size_copy) << label;
    if (off + 4 > static_cast<size_t>(l.size)) {
      ADD_FAILURE() << label << ": item " << k << " past the access unit";
      break;
    }
    EXPECT_EQ(std::memcmp(l.buffer + off, "\0\0\0\1", 4), 0) << label << " item " << k;
    EXPECT_EQ(it.data, l.buffer + off + 4) << label << " item " << k;
    // Emulation prevention: no 00 00 0x (x <= 2) inside a unit's payload.
    for (int i = 2; i < it.size; ++i) {
      if (it.data[i - 2] == 0 && it.data[i - 1] == 0 && it.data[i] <= 2) {
        ADD_FAILURE() << label << ": unprotected 00 00 0" << int(it.data[i]) << " in item " << k;
        break;
      }
    }
    units.push_back({it.data[0] & 0x1f, off + 4, static_cast<size_t>(it.size)});
    off += 4 + static_cast<size_t>(it.size);
  }
  EXPECT_EQ(off, static_cast<size_t>(l.size)) << label << ": items do not cover the access unit";
  return units;
}

// Reads the own SEI of an access unit (false when it has none).
inline bool ReadOwnSei(const hvqEncLayerOutput& l, const std::vector<NalRef>& units,
                       ns_avc::hvqCVideoAssistInfoSEIParser* sei) {
  for (const NalRef& u : units) {
    if (u.type != 6) continue;
    // The payload without its emulation-prevention bytes.
    std::vector<uint8_t> rbsp;
    const uint8_t* p = l.buffer + u.offset + 1;
    for (size_t i = 0; i + 1 < u.size; ++i) {
      if (i >= 2 && p[i] == 3 && p[i - 1] == 0 && p[i - 2] == 0) continue;
      rbsp.push_back(p[i]);
    }
    ns_avc::hvqCDecBitstream in;
    in.Init(rbsp.data(), static_cast<int>(rbsp.size()));
    if (sei->Process(&in) != 0u) return false;
    return true;
  }
  return false;
}

// One layer's kept output: the stream and the visible reconstruction of every coded frame.
struct LayerRun {
  int width = 0, height = 0;       // visible size
  int coded_w = 0, coded_h = 0;    // reconstruction record's size
  std::vector<uint8_t> recon;      // the record's buffer
  hvqPictureRecord record{};
  std::vector<uint8_t> stream;
  std::vector<uint8_t> recons;
  std::vector<hvqEncFrameInfo> infos;
  int frames = 0;

  void Prepare(int w, int h) {
    width = w;
    height = h;
    coded_w = (w + 15) & ~15;
    coded_h = (h + 15) & ~15;
    recon.assign(static_cast<size_t>(coded_w) * coded_h * 3 / 2, 0);
    record = I420RecordOver(recon.data(), coded_w, coded_h);
  }
  // Keeps one coded frame (its visible window of the reconstruction).
  void Keep(const hvqEncLayerOutput& l) {
    stream.insert(stream.end(), l.buffer, l.buffer + l.size);
    infos.push_back(*l.info);
    for (int p = 0; p < 3; ++p) {
      const int sh = p ? 1 : 0;
      for (int y = 0; y < (height >> sh); ++y) {
        const uint8_t* row = record.plane[p] + static_cast<size_t>(y) * record.stride[p];
        recons.insert(recons.end(), row, row + (width >> sh));
      }
    }
    ++frames;
  }
  // ffmpeg decodes the stream exactly to the reconstructions.
  void ExpectDecodesExactly(const std::string& label) const {
    const std::string path = tqn::test::tmp_path(label + ".264");
    tqn::test::write_file(path, stream);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(FfmpegFrames(FFMPEG, path, &expected)) << label;
    std::vector<std::vector<uint8_t>> frames_out;
    const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
    for (size_t k = 0; k + frame <= recons.size(); k += frame) {
      frames_out.emplace_back(recons.begin() + k, recons.begin() + k + frame);
    }
    EXPECT_EQ(CompareFrames(frames_out, expected, label, width, height), frames);
  }
};

// The camera core behind a test core: every call goes to the real core unless the test core
// changes it; the tools are not made.
class ForwardingCore : public ns_avc::hvqIEncoderCore {
 public:
  ForwardingCore() : real_(ns_avc::hvqCEncoderCore::Create(0, nullptr)) {}
  hvq::Result Init(ns_avc::hvqEncLayerConfig* c) override { return real_->Init(c); }
  void Uninit() override { real_->Uninit(); }
  hvq::Result SetLayerConfig(ns_avc::hvqEncLayerConfig* c) override { return real_->SetLayerConfig(c); }
  hvq::Result GetSourcePicture(ns_avc::hvqCYuvPicture** out) override { return real_->GetSourcePicture(out); }
  hvq::Result RecycleSourcePicture(int f) override { return real_->RecycleSourcePicture(f); }
  hvq::Result DropSourcePicture(int f) override { return real_->DropSourcePicture(f); }
  hvq::Result GetStoredSourcePicture(ns_avc::hvqCYuvPicture** out, int b, int i) override {
    return real_->GetStoredSourcePicture(out, b, i);
  }
  hvq::Result EncodeFrame(ns_avc::hvqCYuvPicture* pic, ns_avc::hvqCEncBitstream** bs,
                          ns_avc::hvqEncCoreResult* r) override {
    return real_->EncodeFrame(pic, bs, r);
  }
  hvq::Result SetOption(uint32_t id, void* record, int32_t* value) override {
    return real_->SetOption(id, record, value);
  }
  hvq::Result CreateTools() override { return 0; }
  void DestroyTools() override {}

 protected:
  std::unique_ptr<ns_avc::hvqCEncoderCore> real_;
};

// A public encoder made and initialised (its reports to `sink` when one is given) with one valid
// layer of the usage in `p`; the caller changes `p` as it needs before Apply().
struct PublicEncoder {
  std::unique_ptr<hvqIEncoder> owner;
  hvqIEncoder* enc = nullptr;
  EncParams p;

  ::testing::AssertionResult Open(uint32_t usage, int w, int h, hvqIEventCallBack* sink = nullptr) {
    hvqIEncoder* made = nullptr;
    if (const int r = hvqCreateEncoder(&made, static_cast<int>(usage)); r != 0) {
      return ::testing::AssertionFailure() << "hvqCreateEncoder gave " << r;
    }
    owner.reset(made);
    enc = made;
    hvqEncInitParam init{};
    init.eventSink = sink;
    if (const auto r = enc->Init(&init, 0); r != 0u) {
      return ::testing::AssertionFailure() << "Init gave " << r;
    }
    ValidParams(&p, usage, w, h);
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Apply() {
    if (const auto r = enc->SetParam(1, p.get()); r != 0u) {
      return ::testing::AssertionFailure() << "SetParam gave " << r;
    }
    return ::testing::AssertionSuccess();
  }
  // Open and Apply with the valid layer as it is.
  ::testing::AssertionResult Start(uint32_t usage, int w, int h, hvqIEventCallBack* sink = nullptr) {
    ::testing::AssertionResult opened = Open(usage, w, h, sink);
    return opened ? Apply() : opened;
  }
};

}  // namespace codec_test
