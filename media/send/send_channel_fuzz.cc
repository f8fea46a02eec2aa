// What an owner and the receivers can say to the video send channel, in any order: recovery
// messages, CPU reports, bandwidth and FEC reports, level tables, receiver and override lists,
// switches and frames, over an encoder double that answers each picture with the units the
// input describes. The input is a sequence of records {operation byte, arguments}; missing bytes
// read as 0. Frames are waited for, so every input replays alone and the channel is released
// (its thread joined) before the input ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/send/send_fuzz_support.h"
#include "media/send/video_send_channels.h"
#include "platform/clock/clock.h"
#include "platform/thread/thread.h"

namespace {

using namespace Pelam;
using namespace Pelam::sendfuzz;

// The encoder double's units (g_outputs) are read by the encode thread only while the fuzz thread
// waits for the frame they describe.

EncodeLevel FuzzLevel(FuzzBytes& in) {
  static const uint32_t kSizes[5][2] = {{160, 90}, {320, 180}, {640, 360}, {1280, 720}, {1920, 1080}};
  EncodeLevel lv{};
  lv.layers = 1 + in.U8() % 3;
  for (uint32_t i = 0; i < lv.layers; ++i) {
    // Layer i starts at size i and moves up by at most two, so sizes need not rise with the layer:
    // layer 0 can be 640x360 while layer 1 is 320x180.
    const uint32_t s = std::min<uint32_t>(4, i + in.U8() % 3);
    lv.width[i] = kSizes[s][0];
    lv.height[i] = kSizes[s][1];
    lv.max_fps[i] = in.U8() % 2 ? 15.0f : 30.0f;
    // Runs from 50000 to 2671400, the same in all three bitrate fields.
    lv.bitrate[i] = lv.bitrate2[i] = lv.bitrate3[i] = 50000 + in.U16() * 40u;
    lv.temporal[i] = lv.max_fps[i] < 18.0f ? 2 : 3;
  }
  return lv;
}

void Run(FuzzBytes& in, plat::clock::fake_clock& fc) {
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoSession> session;
  CTqnPtr<IVideoFrameAllocator> allocator;
  if (CreateClock(clock.Receive()) != PELAM_OK || CreateVideoSession(clock.get(), nullptr, session.Receive()) != PELAM_OK ||
      CreateVideoFrameAllocator(8, allocator.Receive()) != PELAM_OK) {
    return;
  }
  CTqnPtr<IVideoSendChannel> send;
  if (session->CreateSendChannel(0x5EED, 1, 0, 0, send.Receive()) != PELAM_OK) return;
  auto* channel = static_cast<CVideoSendChannel*>(send.get());
  // Declared after send, so at scope exit it would be destroyed first, although SetEncryption may
  // have handed its address to the channel. The explicit release at the end of Run ends the
  // channel's thread while the cipher still exists.
  CopyCipher cipher;
  CTqnPtr<IVideoFrame> frame;
  if (allocator->Alloc(160 * 96 * 3 / 2, frame.Receive()) != PELAM_OK) return;
  const VideoFormat format{1, 0, 160, 96};
  frame->SetFormat(&format);
  frame->SetLength(160 * 96 * 3 / 2);
  uint32_t capture = 1000;

  // The cap bounds the run time of long inputs, since an operation 0 may have to wait for the
  // encode thread.
  for (int ops = 0; in.n != 0 && ops < 200; ++ops) {
    switch (in.U8() % 20) {
      case 0: {
        std::vector<FuzzUnit> units(in.U8() % 6);
        for (FuzzUnit& u : units) {
          const uint8_t flags = in.U8();
          // The modulo takes the whole byte, so the layer is tied to the other fields. For flags
          // 0x2B (43) the unit has layer 1, temporal layer 1 and idr set, with base_layer and
          // reset clear.
          u.layer = flags % 6;  // 5 is one past the codec's layers
          u.temporal = (flags >> 3) % 4;
          u.idr = (flags >> 5) & 1;
          u.base_layer = (flags >> 6) & 1;
          u.reset = flags >> 7;
          u.frame = in.U16();
          u.reference = in.U16();
          u.bytes.assign(in.U16() % 9000, 0);
          // Only the first 16 bytes come from the input and the rest stay 0, so a unit of up to
          // 8999 bytes costs few input bytes.
          for (size_t i = 0; i < u.bytes.size() && i < 16; ++i) u.bytes[i] = in.U8();
        }
        // Read before Receive: taken afterwards, the count might already include this frame and
        // the wait below would run to its limit.
        const uint32_t before = channel->FramesProcessedForTesting();
        g_outputs.push_back(std::move(units));
        const VideoFrameExtraInfo info{static_cast<float>(in.U8()), in.U8()};
        capture += in.U8();
        send->Receive(frame.get(), capture, &info);
        // The limit of 10000 sleeps keeps a picture that never raises the count from hanging the
        // run.
        for (int i = 0; i < 10000 && channel->FramesProcessedForTesting() == before; ++i) plat::thread::sleep_ms(1);
        g_outputs.clear();
        break;
      }
      case 1: {
        std::vector<EncodeLevel> table(1 + in.U8() % 4);
        for (EncodeLevel& lv : table) lv = FuzzLevel(in);
        EncodeSessionSettings settings;
        settings.usage_kind = in.U8() % 5;
        settings.requested_width = 640;
        settings.requested_height = 360;
        send->SetLevels(table.data(), static_cast<uint32_t>(table.size()), &settings);
        // Any byte value is passed, while the table has 1 to 4 entries, so the maximum is often
        // beyond its end.
        send->SetMaxLevel(in.U8());
        break;
      }
      case 2:
        send->SetBandwidth(in.U32() % 8000000, in.U16());
        break;
      case 3: {
        uint8_t message[8];
        // Lengths from 0 to 8 give empty and truncated messages too; bytes past length stay
        // uninitialised.
        const uint32_t length = in.U8() % 9;
        in.Fill(message, length);
        send->OnRecoveryMessage(message, length);
        break;
      }
      case 4: {
        CpuReport report;
        in.Fill(&report, sizeof report);
        send->SetCpuReport(&report);
        break;
      }
      case 5: {
        VideoReceiverInfo receivers[10];
        // Goes up to 10 to include counts that LayerPriorityMap::SetReceivers refuses: 0 and
        // anything above 8. The array has room for the largest.
        const uint32_t count = in.U8() % 11;
        for (uint32_t i = 0; i < count; ++i) {
          receivers[i] = {static_cast<int32_t>(in.U16() % 2000), static_cast<int32_t>(in.U16() % 1200),
                          static_cast<float>(in.U8() % 61), 0};
        }
        send->SetReceivers(receivers, count);
        break;
      }
      case 6: {
        uint8_t list[7];
        // Counts 6 and 7 exceed kMaxOverrides. Entries are raw bytes, so they can also name the
        // receiver itself or one past the list, both of which Rebuild skips.
        const uint32_t count = in.U8() % 8;
        in.Fill(list, count);
        send->SetLayerOverride(list, count);
        break;
      }
      case 7:
        send->SetFec(in.U8() & 1, in.U8());
        send->SetFecOption(in.U8());
        break;
      case 8:
        send->RequestFecLevel(in.U16());
        break;
      case 9:
        // Inputs from 0x8000 up turn into negative sizes through the cast.
        send->RequestReceiverKeyFrame(static_cast<int16_t>(in.U16()), static_cast<int16_t>(in.U16()));
        break;
      case 10:
        send->ForceKeyFrame();
        break;
      case 11:
        send->SetRecording(in.U8() & 1);
        break;
      case 12:
        // These fields also change for a cipher installed by an earlier operation, so growth and
        // failure can vary between frames without another install.
        cipher.grow = in.U8() % 4;
        cipher.fail = (in.U8() & 7) == 0;
        send->SetEncryption(in.U8() % 4, in.U8() & 1 ? &cipher : nullptr);
        break;
      case 13:
        send->OnTransportReport(in.U8() & 1, in.U32(), in.U32(), in.U32(), in.U32());
        break;
      case 14:
        send->SetNtpReference(in.U32(), in.U32());
        break;
      case 15: {
        // The second byte is consumed even for 3 and 7, which ignore it and read their own
        // arguments after it.
        const uint8_t which = in.U8() % 8, on = in.U8() & 1;
        if (which == 0) send->SetComplexitySwitchA(on);
        if (which == 1) send->SetComplexitySwitchB(on);
        if (which == 2) send->SetHdFeature(on);
        if (which == 3) send->SetResolutionFloor(static_cast<int8_t>(in.U8()));
        if (which == 4) send->SetControllerOption(on);
        if (which == 5) send->SetCpuMarkStyle(on);
        if (which == 6) send->SetCpuResolutionFeature(on);
        if (which == 7) send->SetRateMode(in.U8() % 4, in.U8());
        break;
      }
      case 16:
        send->SetSecondBandwidth(in.U32() % 8000000, in.U16());
        send->SetHdBitrateLimit(in.U32());
        send->SetRoundTripTime(in.U16());
        break;
      case 17:
        // The one operation here that moves the fake clock, by 0 to 65535 ms, which spans both
        // sides of the 1500 ms gap after which SendBudget empties.
        fc.advance_ms(in.U16());
        break;
      // Operations 18 and 19 land here. The results are discarded; the point is to call the
      // getters in whatever state the earlier operations left.
      default: {
        uint64_t sent = 0, dropped = 0;
        send->GetStatistics(&sent, &dropped);
        VideoSendFrameStats stats;
        send->GetFrameStatistics(&stats);
        EncodeStatus status;
        send->GetControllerStatus(&status);
        CodecSummary summary;
        send->GetCodecInfo(&summary);
        int32_t level;
        uint32_t w, h, bps;
        float fps;
        send->GetCurrentEncoding(&level, &w, &h, &fps, &bps);
        break;
      }
    }
  }
  // The last frame goes through before the channel goes: its thread ends with the release.
  send.Release();
}

}  // namespace

// Plays one input from a fixed clock start, so time doesn't depend on earlier inputs. The fuzz
// encoder factory must be installed before Run creates the channel, and the regular one goes back
// only after Run has released it. Since Run handles its setup failures by returning, the cleanup
// below also happens on those paths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::clock::fake_clock fc{7000000};
  hvq::InstallEncoderFactory(&MakeFuzzEncoder);
  FuzzBytes in{data, size};
  Run(in, fc);
  g_outputs.clear();
  hvq::InstallEncoderFactory(&ns_avc::CreateEncoderWrapper);
  return 0;
}
