// Fuzzes the transcoding core: screen-content streams (the seeds are the screen-content
// encoder's CAVLC and CABAC streams) decoded access unit by access unit with an output request
// after each, on a canvas, placement and overlay regions chosen from the input's last bytes.
// Every call must return with a result code and touch no memory it does not own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/tests/decode_driver.h"
#include "codec/transcode/trc_core.h"
#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"

namespace {

// A region picture of whole macroblocks with an alpha plane.
struct RegionPicture {
  // The initialisers depend on the order of the member declarations: w and h size y, c sizes c2,
  // and y sizes a.
  RegionPicture(int w_mbs, int h_mbs, uint8_t seed)
      : w(16 * w_mbs),
        h(16 * h_mbs),
        y(static_cast<size_t>(w) * h),
        c(static_cast<size_t>(w) * h / 4),
        c2(c.size()),
        a(y.size()) {
    // The patterns depend on the seed alone, so a failing input replays identically; sums wrap to
    // a byte.
    for (size_t i = 0; i < y.size(); ++i) {
      y[i] = static_cast<uint8_t>(seed + i);
      a[i] = static_cast<uint8_t>(seed * 7 + i / 3);
    }
    for (size_t i = 0; i < c.size(); ++i) {
      c[i] = static_cast<uint8_t>(seed ^ i);
      c2[i] = static_cast<uint8_t>(seed + 3 * i);
    }
  }
  // The record borrows this object's planes, so the object must outlive its use. Region position
  // and size count macroblocks, while width and strides count samples: w = 32 gives regionWidth 2.
  hvqPictureRecord Record(int x_mbs, int y_mbs, bool alpha) {
    hvqPictureRecord r{};
    r.plane[0] = y.data();
    r.plane[1] = c.data();
    r.plane[2] = c2.data();
    r.width = w;
    r.height = h;
    r.regionX = x_mbs;
    r.regionY = y_mbs;
    r.regionWidth = w / 16;
    r.regionHeight = h / 16;
    r.stride[0] = w;
    r.stride[1] = r.stride[2] = w / 2;
    r.format = I420;
    r.paramBlock = alpha ? a.data() : nullptr;
    return r;
  }
  int w, h;
  std::vector<uint8_t> y, c, c2, a;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 || size > 65536) return 0;
  // These eight bytes do double duty, because the stream below is the whole input and includes
  // them.
  const uint8_t* p = data + size - 8;  // the parameters: the stream's last bytes
  hvq::Result r = 0;
  std::unique_ptr<ns_avc::hvqCScTranscodeCore> core(
      ns_avc::hvqCScTranscodeCore::Create(ns_avc::kCoreTranscode, ns_util::CpuFlags(), &r));
  if (!core) return 0;
  ns_avc::hvqDecodeBlock block;
  block.max_mb_count = 64 * 64;
  block.threads = 1 + (p[0] & 1);
  core->SetDecodeSettings(&block);
  if (p[0] & 2) {
    // Both canvas sides run from 16 (byte 0) to 1036 (byte 255) in steps of 4. A set top bit makes
    // a placement value -1, otherwise it is 0 to 127; the last field is 3 to 11.
    ns_avc::hvqTranscodeSize s{0, 2 * (8 + p[1] * 2), 2 * (8 + p[2] * 2), (p[3] & 0x80) ? -1 : p[3] & 0x7F,
                               (p[4] & 0x80) ? -1 : p[4] & 0x7F, 0, 0, static_cast<uint8_t>(3 + p[5] % 9)};
    core->Param(ns_avc::kTrcSize, reinterpret_cast<intptr_t>(&s), nullptr);
  }
  // One 4:2:0 picture of 1024x1024: 1048576 luma bytes, then two chroma planes of 262144 each. It
  // is declared outside the condition so that the planes outlive the Param call.
  std::vector<uint8_t> sink(static_cast<size_t>(1024) * 1024 * 3 / 2);
  hvqPictureRecord sink_rec{};
  if (p[0] & 4) {
    sink_rec.plane[0] = sink.data();
    sink_rec.plane[1] = sink.data() + 1024 * 1024;
    sink_rec.plane[2] = sink_rec.plane[1] + 512 * 512;
    sink_rec.width = sink_rec.height = 1024;
    sink_rec.stride[0] = 1024;
    sink_rec.stride[1] = sink_rec.stride[2] = 512;
    sink_rec.format = 1280;
    core->Param(ns_avc::kTrcReconSink, 0, &sink_rec);
  }
  // Each pair of bits in p[6] gives a side of 1 to 4 macroblocks: 0xE4 makes a 1x2 and b 3x4.
  RegionPicture a(1 + (p[6] & 3), 1 + ((p[6] >> 2) & 3), p[7]);
  RegionPicture b(1 + ((p[6] >> 4) & 3), 1 + ((p[6] >> 6) & 3), static_cast<uint8_t>(p[7] + 1));
  const std::vector<uint8_t> stream(data, data + size);
  ns_avc::hvqTranscodeOutput out{};
  int n = 0;
  for (const auto& au : codec_test::SplitAccessUnits(stream)) {
    codec_test::DecodeAu(core.get(), au);
    // The first access unit takes p[1], the eighth p[0], and then the cycle repeats.
    const uint8_t k = p[(n + 1) % 8];
    if (k & 0x10) {
      hvqPictureRecord recs[2] = {a.Record(k & 3, (k >> 2) & 3, (k & 0x40) != 0), b.Record((k >> 1) & 3, k & 1, true)};
      // Bit 5 wins over bit 6, and bit 7 counts only when both are clear. With k = 0x90 the flags
      // are 0x101 and one record is sent; only flag 0x4 sends both.
      const uint32_t flags = (k & 0x20) ? 0x4 : ((k & 0x40) ? 0x2 : (0x1 | (k & 0x80 ? 0x100u : 0u)));
      ns_avc::hvqTrcRegionRequest req{recs, flags == 0x4 ? 2 : 1, flags};
      core->Param(ns_avc::kTrcRegions, reinterpret_cast<intptr_t>(&req), nullptr);
    }
    if (k & 0x08) core->Param(ns_avc::kParamWaitIdr, 0, nullptr);
    ns_avc::hvqTranscodeEmit e{&out, (k & 0x04) != 0 ? 1 : 0};
    // Both low bits set ask for the IDR canvas instead of a normal emit; either way the same out
    // record is reused for each access unit.
    if ((k & 0x03) == 0x03) {
      core->Param(ns_avc::kTrcIdrCanvas, reinterpret_cast<intptr_t>(&out), nullptr);
    } else {
      core->Param(ns_avc::kTrcEmit, reinterpret_cast<intptr_t>(&e), nullptr);
    }
    ++n;
  }
  return 0;
}
