// What a producer, an owner and the receivers can hand the share-video and desktop-share send
// channels, in any order: pictures (formats, sizes, rectangles, lengths, tag records), cursor
// records, recovery messages and requests, network status, level tables, receiver lists, layer
// switches, FEC and encryption settings, over an encoder double that answers each picture with
// the units the input describes. The input is a sequence of records {operation byte,
// arguments}; missing bytes read as 0. Pictures encode on the caller's thread, so every input
// replays alone; both channels are released before the input ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/ds_send_channel.h"
#include "media/send/send_fuzz_support.h"
#include "media/send/send_test_support.h"
#include "media/send/share_video_send_channel.h"
#include "media/share/as_session.h"
#include "platform/clock/clock.h"

namespace {

using namespace Pelam;
using namespace Pelam::sendfuzz;

// The encoder double's units (g_outputs) are written and read on the fuzz thread only: the
// channels encode on their caller's thread.

class LayeredFuzzTransport final : public IRtpTransport {
 public:
  // Reports success and drops the packet, so with this transport the channels see no send failure.
  HRESULT SendRtp(uint32_t, const uint8_t*, uint32_t) override { return PELAM_OK; }
  HRESULT SendRtcp(uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) override { return PELAM_OK; }
};

// Handed to both channels as a plain integer address, which carries no ownership, so it must
// outlive them.
class LayeredFuzzObserver final : public IASSendChannelObserver_RealTime {
 public:
  HRESULT OnChannelData(uint32_t, const uint8_t*, uint32_t) override { return PELAM_OK; }
  HRESULT OnChannelEvent(const char*, int32_t) override { return PELAM_OK; }
};

// Length, format and dimensions are drawn independently, so a buffer may be far shorter or longer
// than the picture it claims to hold. Width and height reach 299 and may be 0; length reaches
// 360000.
void Picture(FuzzBytes& in, IASInput* input) {
  VideoFormat f{};
  f.format = in.U8() % 9;
  f.width = in.U16() % 300;
  f.height = in.U16() % 300;
  f.colorSpace = in.U8() % 3;
  // A braced list evaluates left to right, so the four reads take the input bytes in field order.
  PelamRect visible{int16_t(in.U16()), int16_t(in.U16()), int16_t(in.U16()), int16_t(in.U16())};
  const uint32_t length = in.U32() % (4 * 300 * 300 + 1);
  // Length 0 still allocates one byte, which keeps the pointer non-null. A null picture comes from
  // the mask below alone.
  std::vector<uint8_t> pixels(length == 0 ? 1 : length, 0x5A);
  // At most 3, the capacity of changed.
  const uint32_t count = in.U8() % 4;
  PelamRect changed[3];
  for (uint32_t i = 0; i < count; ++i) {
    changed[i] = {int16_t(in.U16()), int16_t(in.U16()), int16_t(in.U16()), int16_t(in.U16())};
  }
  PelamPoint tags{};
  in.Fill(&tags, sizeof tags);
  // Bits 0 to 4 replace pixels, format, visible rectangle, changed rectangles and tags with null.
  // The counts are passed unchanged: a mask of 8 with count 2 delivers a null list that claims two
  // rectangles.
  const uint8_t nulls = in.U8();
  input->Deliver(in.U16(), (nulls & 1) != 0 ? nullptr : pixels.data(), length, (nulls & 2) != 0 ? nullptr : &f,
                 (nulls & 4) != 0 ? nullptr : &visible, count != 0 && (nulls & 8) == 0 ? changed : nullptr, count,
                 (nulls & 16) != 0 ? nullptr : &tags, in.U32());
}

// Width, height, hot spot, stride and drawn size can all be negative, and neither buffer length is
// derived from them, so the record may contradict itself in either direction.
void Cursor(FuzzBytes& in, IASInput* input) {
  CursorImage image{};
  image.hotX = int8_t(in.U8());
  image.hotY = int8_t(in.U8());
  image.width = int8_t(in.U8());
  image.height = int8_t(in.U8());
  image.stride = int16_t(in.U16());
  image.bitsPerPixel = in.U8() % 2 != 0 ? 32 : 1;
  std::vector<uint8_t> mask(in.U16() % 8192), color(in.U16() % 40000, 0x21);
  // Input bytes fill at most the first 64 bytes of the mask and the rest stays 0, so a large mask
  // costs little input.
  in.Fill(mask.data(), mask.size() < 64 ? mask.size() : 64);
  image.mask = mask.data();
  image.maskLength = uint32_t(mask.size());
  image.color = color.data();
  image.colorLength = uint32_t(color.size());
  const PelamSize drawn{int16_t(in.U16()), int16_t(in.U16())};
  const PelamPoint at{int16_t(in.U16()), int16_t(in.U16())};
  input->DeliverCursor(in.U32(), &image, &drawn, &at, in.U32());
}

// Appends one answer of 0 to 3 units to g_outputs. Layer goes up to 5 while the level tables built
// below have at most 3 layers, so a unit can name a layer the channel was not set up for.
void Units(FuzzBytes& in) {
  std::vector<FuzzUnit> units(in.U8() % 4);
  for (FuzzUnit& u : units) {
    u.layer = in.U8() % 6;
    u.temporal = in.U8() % 5;
    u.idr = in.U8() % 3;
    u.base_layer = in.U8() % 2;
    u.reset = in.U8() % 2;
    u.frame = in.U16();
    u.reference = in.U16();
    u.bytes.assign(in.U16() % 9000, 0);
    // The payload depends on position and frame: frame 2 gives 2, 33, 64 and so on, modulo 256.
    // Units whose frame numbers differ in the low byte therefore differ in content.
    for (size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = uint8_t(i * 31 + u.frame);
  }
  g_outputs.push_back(std::move(units));
}

}  // namespace

// Installs the fake clock and the encoder double before a channel exists, then replays records
// until the input or the step limit ends. Transport, observer and cipher are declared ahead of the
// smart pointers, so on an early return they are destroyed after the channels and session that may
// refer to them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::clock::fake_clock clock_time(5000000);
  hvq::InstallEncoderFactory(&MakeFuzzEncoder);
  g_outputs.clear();
  LayeredFuzzTransport transport;
  LayeredFuzzObserver observer;
  sendtest::InvertCipher cipher;
  CTqnPtr<IClock> clock;
  CreateClock(clock.Receive());
  CTqnPtr<IASSession> session;
  if (CreateASSession(&transport, clock.get(), session.Receive()) != PELAM_OK) return 0;
  auto* obj = dynamic_cast<IASSessionObj*>(session.get());
  FuzzBytes in{data, size};
  // One usage value, 0 or 1, serves both channels; the flag that follows it in each creation call
  // is drawn separately.
  const uint8_t usage = in.U8() % 2;
  CTqnPtr<IASVideoSendChannel> video;
  CTqnPtr<IDSSendChannel> ds;
  session->CreateVideoSendChannel(1, 7, usage, in.U8() % 2, reinterpret_cast<uintptr_t>(&observer), video.Receive());
  CreateDSSendChannel(2, usage, in.U8() % 2, reinterpret_cast<uintptr_t>(&observer), obj, ds.Receive());
  if (video.get() == nullptr || ds.get() == nullptr) {
    hvq::InstallEncoderFactory(&ns_avc::CreateEncoderWrapper);
    return 0;
  }
  // The step limit bounds the time one input can take. A record cut off by the end of the input
  // still runs, with zeros for its missing bytes.
  for (int steps = 0; in.n != 0 && steps < 200; ++steps) {
    const uint8_t op = in.U8();
    // Bit 7 picks the desktop-share channel for pictures and cursors, bit 6 swaps a pointer for
    // null in some records, and the low four bits pick the operation. So 0x81 is a cursor for
    // desktop share and 0x42 is a recovery message with a null pointer.
    IASInput* input = (op & 0x80) != 0 ? static_cast<IASInput*>(ds.get()) : static_cast<IASInput*>(video.get());
    switch (op & 0x0F) {
      case 0:
        Picture(in, input);
        break;
      case 1:
        Cursor(in, input);
        break;
      case 2: {
        uint8_t message[16] = {};
        // Length is 0 to 16, within the array, and is passed unchanged even when the pointer is
        // null.
        const uint32_t length = in.U8() % 17;
        in.Fill(message, length);
        video->ReceiveRecoveryMessage((op & 0x40) != 0 ? nullptr : message, length);
        break;
      }
      case 3: {
        // The values are read once into locals so that both channels receive the same request.
        const uint8_t layer = in.U8();
        const uint16_t lost = in.U16(), reference = in.U16();
        const uint8_t use = in.U8();
        video->RequestRecovery(layer, lost, reference, use);
        ds->RequestRecovery(layer, lost, reference, use);
        break;
      }
      case 4: {
        const uint32_t bps = in.U32() % 8000000;
        const uint16_t loss = in.U16();
        video->SetNetworkStatus(bps, loss);
        ds->SetNetworkStatus(bps, loss);
        break;
      }
      case 5: {
        // Each row stays plausible: 1 to 3 layers, sizes from 16x16 to 655x375, 1 to 30 fps,
        // bitrates from 50000 to 2049999. Layers and rows are drawn independently, so a higher one
        // may be smaller than the one below it.
        EncodeLevel levels[2]{};
        const uint32_t count = 1 + in.U8() % 2;
        for (uint32_t i = 0; i < count; ++i) {
          EncodeLevel& lv = levels[i];
          lv.layers = 1 + in.U8() % 3;
          for (uint32_t l = 0; l < lv.layers; ++l) {
            lv.width[l] = 16 + in.U16() % 640;
            lv.height[l] = 16 + in.U16() % 360;
            lv.max_fps[l] = float(1 + in.U8() % 30);
            lv.bitrate[l] = lv.bitrate2[l] = lv.bitrate3[l] = 50000 + in.U32() % 2000000;
            lv.temporal[l] = 1 + in.U8() % 3;
          }
        }
        EncodeSessionSettings settings;
        settings.usage_kind = in.U8() % 5;
        settings.content = in.U8() % 2;
        settings.requested_width = in.U16() % 1300;
        settings.requested_height = in.U16() % 800;
        settings.share_layering = in.U8() % 2;
        settings.hd_allowed = in.U8() % 2;
        video->SetLevels(levels, count, (op & 0x40) != 0 ? nullptr : &settings);
        // The index can be 2 although the table has at most rows 0 and 1.
        video->SetMaxLevel(in.U8() % 3);
        break;
      }
      case 6: {
        // Room for the largest count, 9. Receiver sizes are signed and may be negative.
        VideoReceiverInfo receivers[9];
        const uint32_t count = in.U8() % 10;
        for (uint32_t i = 0; i < count; ++i) {
          receivers[i] = {int16_t(in.U16()), int16_t(in.U16()), float(in.U8()), in.U8()};
        }
        video->SetReceivers(receivers, count);
        uint8_t list[6];
        const uint32_t overrides = in.U8() % 7;
        in.Fill(list, overrides);
        video->SetLayerOverride(list, overrides);
        break;
      }
      case 7: {
        uint8_t bytes[8];
        const uint32_t length = in.U8() % 9;
        in.Fill(bytes, length);
        video->SetLayerSwitches(length, bytes);
        break;
      }
      case 8: {
        const uint32_t mode = in.U8() % 3, pt = in.U8();
        video->SetFec(mode, pt);
        ds->SetFec(mode, pt);
        video->SetFecOption(in.U8());
        break;
      }
      case 9:
        video->RequestKeyFrame();
        ds->RequestKeyFrame();
        video->RequestReceiverKeyFrame(int16_t(in.U16()), int16_t(in.U16()));
        break;
      case 10: {
        // Filled from raw bytes, so the state field also takes values other than the 1 and 2 that
        // CRecordParamGen singles out.
        CpuReport report;
        in.Fill(&report, sizeof report);
        video->SetCpuReport(&report);
        ds->SetCpuReport(&report);
        break;
      }
      case 11:
        Units(in);
        break;
      case 12: {
        const uint32_t mode = in.U8() % 4;
        // The one cipher object is altered in place, so the new behaviour also reaches a channel
        // that still holds it from an earlier record, even when this record passes null.
        cipher.fail_measure = in.U8() % 4 == 0;
        cipher.grow = in.U8() % 3;
        video->SetEncryption(mode, (op & 0x40) != 0 ? nullptr : &cipher);
        ds->SetEncryption(mode, (op & 0x40) != 0 ? nullptr : &cipher);
        break;
      }
      case 13:
        // One step of up to 2999 ms can outlast the 2000 ms hold times of CShareVideoController;
        // outlasting its 3000 ms overshoot window takes two.
        clock_time.advance_ms(in.U16() % 3000);
        break;
      case 14: {
        // The whole byte goes to the option setter, and bits 0 to 4 also drive the four controller
        // flags and recording: 0x10 turns recording on with the flags off.
        const uint8_t b = in.U8();
        video->SetOptionByte(b);
        video->SetControllerFlagA(b & 1);
        video->SetControllerFlagB(b & 2);
        video->SetControllerFlagC(b & 4);
        video->SetControllerFlagD(b & 8);
        video->SetRecording(b & 16);
        video->SetRateMode(in.U8() % 3, in.U8() % 5);
        video->SetControllerValue(int8_t(in.U8()));
        video->SetResolutionFloor(int8_t(in.U8()));
        video->SetTickValue(in.U8());
        break;
      }
      default: {
        video->ReportDelivery(in.U8() % 2, in.U32(), in.U32(), in.U32(), in.U16());
        video->SetSecondBandwidth(in.U32(), in.U16());
        video->SetRoundTripTime(in.U16());
        video->SetHdBitrateLimit(in.U32());
        video->SetClockBase(in.U32(), in.U32());
        ds->SetClockBase(in.U32(), in.U32());
        // The getters run on whatever state earlier records left behind, and GetEncodeParams is
        // asked with null for each of its outputs.
        ASSendStats stats;
        EncodeStatus status;
        uint64_t a = 0, b = 0;
        video->GetStatistics(&stats);
        video->GetStatus(&status);
        video->GetByteCounters(&a, &b);
        video->GetEncodeParams(nullptr, nullptr, nullptr, nullptr, nullptr);
        break;
      }
    }
  }
  // Channels go before their session, while transport, observer, cipher and clock are still alive.
  // The factory is put back last, when no channel here can ask for an encoder any more.
  video.Release();
  ds.Release();
  session.Release();
  g_outputs.clear();
  hvq::InstallEncoderFactory(&ns_avc::CreateEncoderWrapper);
  return 0;
}
