// Random level tables, settings, reports and QP records through the encode controller, and random
// capabilities, candidates and sources through the H.241 stream parameters, on a fake clock: no crash, no division by zero, no index out of range, and every record of an accepted
// table has 1 to 5 layers of positive size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/send/encode_controller.h"
#include "media/send/h241_params.h"
#include "media/send/send_fuzz_support.h"
#include "platform/clock/clock.h"

namespace {

using namespace Pelam;
using sendfuzz::FuzzBytes;

// Aborts so that the fuzzer reports a broken record. The layer count is checked first, which keeps
// the loop inside the five-entry arrays. The pointers must lead into this same record, so one
// still pointing into another record fails.
void CheckRecord(const EncodeParamRecord& rec) {
  const int n = rec.common.spatial_layer_num;
  if (n < 1 || n > 5 || rec.common.layers != rec.layers) std::abort();
  for (int i = 0; i < n; ++i) {
    if (rec.layers[i].target_width <= 0 || rec.layers[i].target_height <= 0) std::abort();
    if (rec.layers[i].temporal_rates != rec.rates[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Time stands still between operations and moves only through the last case of the controller
  // switch.
  plat::clock::fake_clock clock(1000000);
  FuzzBytes in{data, size};
  CEncodeController ctl;
  ctl.Reset(in.U8() & 1);
  const uint32_t count = 1 + in.U8() % 14;
  std::vector<EncodeLevel> table(count);
  for (EncodeLevel& lv : table) {
    // Clears the fields that the loop below does not fill, so no level carries leftover stack
    // contents.
    std::memset(&lv, 0, sizeof(lv));
    lv.layers = in.U8() % 7;  // 0 and 6 are refused
    for (int l = 0; l < 5; ++l) {
      // Zero widths, heights, frame rates and bitrates are possible here on purpose of the ranges,
      // so SetLevels meets degenerate levels as well as usable ones.
      lv.width[l] = in.U16() % 2100;
      lv.height[l] = in.U16() % 1200;
      lv.max_fps[l] = static_cast<float>(in.U8() % 61);
      lv.bitrate[l] = in.U32() % 20000000;
    }
  }
  EncodeSessionSettings settings;
  settings.usage_kind = in.U8() % 5;
  settings.secondary_stream = in.U8() & 1;
  settings.content = in.U8() & 1;
  settings.dual_path = in.U8() & 1;
  settings.requested_width = in.U16();
  settings.requested_height = in.U16();
  settings.share_layering = in.U8() & 1;
  settings.hd_allowed = in.U8() & 1;
  // A refused table does not end the run. The result only decides whether the controller's records
  // are checked later.
  const bool accepted = ctl.SetLevels(table.data(), count, &settings);
  EncodeParamRecord rec;
  VideoStreamParams video;
  ContentStreamParams content;
  video.Reset(0);
  content.Reset(4);
  while (in.n > 0) {
    const uint8_t op = in.U8();
    // Values from 200 drive the stream parameters and lower ones the controller. The low bit picks
    // the set and the rest the call: 205 is odd, so video, and 5 / 2 % 6 = 2 selects
    // SetCapabilityFlags.
    if (op >= 200) {
      H241StreamParams* set = (op & 1) ? static_cast<H241StreamParams*>(&video) : &content;
      switch ((op - 200) / 2 % 6) {
        case 0: set->SetCapability(in.U32(), in.U8() % 14); break;
        case 1: {
          H241Size sizes[3];
          // Gives 0 to 3 sizes, so the array is never overrun and an empty list is tried too.
          const uint32_t n = in.U8() % 4;
          for (uint32_t i = 0; i < n; ++i) sizes[i] = {in.U16() % 4000u, in.U16() % 2400u};
          set->SetCandidateSizes(n, sizes);
          break;
        }
        case 2: set->SetCapabilityFlags(in.U8() & 7); break;
        case 3: set->SetMaxBitrate(in.U32() % 50000000); break;
        // This case and the default one feed both sets, whatever the low bit chose.
        case 4:
          video.SetSourceFormat(in.U16() % 4000, in.U16() % 2400, static_cast<float>(in.U8()), static_cast<float>(in.U8()));
          content.SetSourceFormat(in.U16() % 4000, in.U16() % 2400, static_cast<float>(in.U8()));
          break;
        default:
          content.OnDeliveredShare(in.U8(), in.U8());
          video.AddDeliveryReport(in.U16(), in.U16(), 0, 500, true);
          break;
      }
      // Both sets generate after each such operation, including the one just left alone. A refusal
      // is acceptable, but a record that is produced must hold up.
      if (video.Generate(&rec)) CheckRecord(rec);
      if (content.Generate(&rec)) CheckRecord(rec);
      continue;
    }
    switch (op % 20) {
      // Reaches two past the last index: with 3 levels the values run from 0 to 4.
      case 0: ctl.SetMaxLevel(in.U8() % (count + 2)); break;
      case 1: ctl.SetSourceFormat(in.U16() % 4000, in.U16() % 2400, static_cast<float>(in.U8())); break;
      case 2: ctl.SetBandwidth(in.U32() % 50000000, in.U16(), in.U8() & 1); break;
      case 3: ctl.OnCongestion(); break;
      case 4: ctl.AddDeliveryReport(in.U16(), in.U16(), in.U16(), in.U16(), in.U8() & 1); break;
      case 5: {
        EncodedLayerInfo infos[4];
        const uint32_t n = in.U8() % 5;
        for (uint32_t i = 0; i < n; ++i) {
          // Layers 5 and 6 lie beyond the five a record can hold, so the controller must cope with
          // them.
          infos[i].spatial_layer = in.U8() % 7;
          infos[i].key_frame = in.U8() & 1;
          infos[i].qp = in.U8() % 60;
        }
        ctl.OnLayerQp(infos, n);
        break;
      }
      case 6: ctl.OnEncodeTime(in.U8()); break;
      case 7: {
        CpuReport r;
        r.state = in.U8() % 4;
        // Zero cores is included, a value that would break an unguarded division.
        r.cores = in.U8() % 17;
        r.system_load = in.U8();
        r.process_load = in.U8();
        r.usage_kind = in.U8() % 5;
        ctl.OnCpuReport(r);
        break;
      }
      case 8: ctl.SetRoundTripTime(in.U16()); break;
      case 9: ctl.SetFecLevel(in.U8() % 12); break;
      case 10: ctl.SetFecActive(in.U8() & 1); break;
      case 11: ctl.SetHdBitrateLimit(in.U32() % 10000000); break;
      case 12: ctl.SetRateMode(in.U8() % 3, in.U8() % 6); break;
      case 13: ctl.SetFixedLevel(static_cast<int8_t>(in.U8())); break;
      // The remainder keeps the sign of the byte, so the floor ranges from -6 to 6: a byte read as
      // -10 gives -3.
      case 14: ctl.SetResolutionFloor(static_cast<int8_t>(in.U8()) % 7); break;
      case 15: ctl.SetEncoderReport(in.U8() & 1, in.U8() & 1, in.U8() & 1); break;
      case 16: ctl.Tick(); break;
      case 17: {
        EncodeStatus st;
        ctl.GetStatus(&st);
        int32_t level = 0;
        ctl.GetCurrentParams(&rec, &level);
        break;
      }
      case 18: ctl.SetCpuResolutionFeature(in.U8() & 1); break;
      // Reached when op % 20 is 19, and moves the clock by up to 65535 ms in one step.
      default: clock.advance_ms(in.U16()); break;
    }
    // GetEncodeParams stands first so that it runs for refused tables too, where it must merely
    // survive. Only records from an accepted table have to pass the check.
    if (ctl.GetEncodeParams(&rec) && accepted) CheckRecord(rec);
  }
  return 0;
}
