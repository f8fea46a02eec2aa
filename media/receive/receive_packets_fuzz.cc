// Packet sequences through the receive machinery: records of (route byte, u16 length, bytes) go
// to the FEC process (whose rebuilt packets then reach both assemblers), the element-3
// assembler, the application-share media list or its cursor list; everything is drained after
// each record and at the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/receive/as_frame_list.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/packet_fec.h"

namespace {

using namespace Pelam;

volatile uint32_t g_rx_sink;

void RxTouch(const CSimpleBuffer* b) {
  if (b == nullptr) return;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < b->Length(); ++i) sum += b->Data()[i];
  g_rx_sink = g_rx_sink + sum;
}

struct RxRig {
  CSimpleBufferPoolMostSharing pool{16};
  ClientRtpPacketProcess fec;
  ExtFrameAssembler ext;
  CASFrameList media;
  CASFrameList cursor;

  void Drain() {
    std::vector<ExtFrameDescriptor> frames;
    ext.Drain(&pool, &frames);
    for (auto& f : frames) RxTouch(f.data), f.data ? f.data->Release() : 0u;
    std::vector<ASUnit> units;
    media.ExtractMediaUnits(&pool, &units);
    for (auto& u : units) RxTouch(u.data), u.data ? u.data->Release() : 0u;
    std::vector<ASCursorUnit> cursors;
    cursor.ExtractCursorUnits(&pool, &cursors);
    for (auto& c : cursors) RxTouch(c.data), c.data ? c.data->Release() : 0u;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RxRig rig;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t route = data[at];
    size_t n = size_t(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    CSimpleBuffer* b = rig.pool.Alloc(uint32_t(n > 0 ? n : 1));
    if (b == nullptr) break;
    for (size_t i = 0; i < n; ++i) b->Data()[i] = data[at + i];
    b->SetLength(uint32_t(n));
    at += n;
    switch (route % 4) {
      case 0: {
        std::vector<CSimpleBuffer*> out;
        PacketFecInput(&rig.fec, b, &rig.pool, &out);
        for (CSimpleBuffer* r : out) {
          if (r == nullptr) continue;
          RxTouch(r);
          rig.ext.Input(r);
          rig.media.AddMediaPacket(r);
        }
        ReleaseBufferList(out);
        break;
      }
      case 1: rig.ext.Input(b); break;
      case 2: rig.media.AddMediaPacket(b); break;
      default: rig.cursor.AddCursorPacket(b); break;
    }
    b->Release();
    if (route & 0x80) rig.Drain();
  }
  rig.Drain();
  return 0;
}
