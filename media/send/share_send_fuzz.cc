// What a capture graph, an owner and the receivers can hand the AS send channel, in any order:
// pictures (formats, sizes, capture and changed rectangles, data lengths, tag values), cursor
// records, recovery messages, network status, FEC, encryption and the parameter setters, over an
// encoder double that reads the whole picture it is described, as the real encoder does, and
// answers with the units the input describes. The input is a sequence of records {operation
// byte, arguments}; missing bytes read as 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "media/engine/engine_services.h"
#include "media/nodes/video_session.h"
#include "media/receive/ds_recv_channel.h"
#include "media/receive/quality_stats.h"
#include "media/send/as_send_channel.h"
#include "media/send/send_fuzz_support.h"
#include "media/share/as_session.h"
#include "platform/clock/clock.h"

namespace {

using namespace Pelam;
using namespace Pelam::sendfuzz;

// The encoder double's units (g_outputs) are filled by the fuzz thread right before the Deliver
// that reads them, on the same thread.

class Observer final : public IASSendChannelObserver_RealTime {
 public:
  HRESULT OnChannelData(uint32_t, const uint8_t* data, uint32_t length) override {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += data[i];
    g_sink = sum;
    return PELAM_OK;
  }
  HRESULT OnChannelEvent(const char*, int32_t) override { return PELAM_OK; }
};

void Picture(FuzzBytes& in, IASSendChannel* send, uint32_t* frame) {
  std::vector<FuzzUnit> units(in.U8() % 3);
  for (FuzzUnit& u : units) {
    const uint8_t layer_kind = in.U8();
    u.layer = layer_kind % 6;
    u.record_kind = layer_kind >= 250 ? 2 : 0;  // now and then a record of another kind
    const uint8_t flags = in.U8();
    u.temporal = flags % 4;
    u.idr = (flags >> 2) % 3;
    u.reset = (flags >> 4) & 1;
    u.base_layer = (flags >> 5) & 1;
    u.frame = in.U16();
    u.reference = in.U16();
    u.bytes.assign(in.U16() % 70000, 0x41);
    for (size_t i = 0; i < u.bytes.size() && i < 16; ++i) u.bytes[i] = in.U8();
  }
  static const uint32_t kFormats[] = {1, 2, 3, 4, 5, 7, 0, 9};
  VideoFormat f{kFormats[in.U8() % 8], in.U8() % 3u, 0, 0};
  // Mostly small sides, now and then a huge one that only a 64-bit size check refuses.
  f.width = (in.U8() & 0x80) != 0 ? in.U32() : in.U8() % 130u;
  f.height = (in.U8() & 0x80) != 0 ? in.U32() : in.U8() % 130u;
  PelamRect rect{static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8()), static_cast<int16_t>(in.U16()),
                 static_cast<int16_t>(in.U16())};
  if ((in.U8() & 3) == 0) rect = {0, 0, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height)};
  // The data: what the picture needs give or take a little, at most 256 KB.
  const uint64_t area = uint64_t{f.width} * f.height;
  uint64_t want = (f.format == 1 || f.format == 7) ? area * 3 / 2 : area * 4;
  want = want + (in.U8() % 5) - 2;
  const size_t length = static_cast<size_t>(want > 262144 ? in.U16() : want);
  std::vector<uint8_t> pixels(length, 0x80);
  std::vector<PelamRect> changed(in.U8() % 4);
  for (PelamRect& r : changed) {
    r = {static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8()), in.U8(), in.U8()};
  }
  PelamPoint tags{};
  in.Fill(&tags, sizeof tags);
  const bool null_changed = (in.U8() & 7) == 0;
  g_outputs.push_back(std::move(units));
  send->Deliver(++*frame, pixels.empty() ? nullptr : pixels.data(), static_cast<uint32_t>(pixels.size()), &f, &rect,
                changed.empty() || null_changed ? nullptr : changed.data(), static_cast<uint32_t>(changed.size()),
                (in.U8() & 1) != 0 ? &tags : nullptr, in.U32());
  g_outputs.clear();
}

void Cursor(FuzzBytes& in, IASSendChannel* send) {
  CursorImage c{};
  c.hotX = static_cast<int8_t>(in.U8());
  c.hotY = static_cast<int8_t>(in.U8());
  c.width = static_cast<int16_t>(in.U16() % 300);
  c.height = static_cast<int16_t>(in.U16() % 300);
  c.stride = static_cast<int16_t>(in.U16() % 1300);
  c.bitsPerPixel = (in.U8() & 1) != 0 ? 32 : 1;
  // Buffers as long as the record says, or a little longer.
  std::vector<uint8_t> mask(in.U16() % 40000), color(in.U32() % 400000);
  in.Fill(mask.data(), mask.size() < 64 ? mask.size() : 64);
  in.Fill(color.data(), color.size() < 64 ? color.size() : 64);
  c.mask = mask.empty() ? nullptr : mask.data();
  c.maskLength = static_cast<uint32_t>(mask.size());
  c.color = color.empty() ? nullptr : color.data();
  c.colorLength = static_cast<uint32_t>(color.size());
  const PelamPoint at{static_cast<int16_t>(in.U16()), static_cast<int16_t>(in.U16())};
  send->DeliverCursor(in.U8() % 4, &c, nullptr, (in.U8() & 7) != 0 ? &at : nullptr, in.U32());
}

void Run(FuzzBytes& in, plat::clock::fake_clock& fc) {
  CTqnPtr<IClock> clock;
  CTqnPtr<IASSession> session;
  if (CreateClock(clock.Receive()) != PELAM_OK || CreateASSession(nullptr, clock.get(), session.Receive()) != PELAM_OK) {
    return;
  }
  Observer observer;
  CTqnPtr<IASSendChannel> send;
  if (session->CreateSendChannel(4660, in.U8(), in.U8() & 1, in.U8() & 1, reinterpret_cast<uintptr_t>(&observer),
                                 send.Receive()) != PELAM_OK) {
    return;
  }
  CopyCipher cipher;
  uint32_t frame = 0;
  for (int ops = 0; in.n != 0 && ops < 200; ++ops) {
    switch (in.U8() % 12) {
      case 0:
        Picture(in, send.get(), &frame);
        break;
      case 1:
        Cursor(in, send.get());
        break;
      case 2: {
        uint8_t message[12];
        const uint32_t length = in.U8() % 13;
        in.Fill(message, length);
        send->ReceiveRecoveryMessage((in.U8() & 15) != 0 ? message : nullptr, length);
        break;
      }
      case 3:
        send->SetNetworkStatus(in.U32() % 4000000, in.U16());
        break;
      case 4:
        send->SetFec(in.U8() & 1, in.U8());
        break;
      case 5:
        cipher.grow = in.U8() % 4;
        cipher.fail = (in.U8() & 7) == 0;
        send->SetEncryption(in.U8() % 4, (in.U8() & 1) != 0 ? &cipher : nullptr);
        break;
      case 6: {
        uint8_t switches[8];
        const uint32_t length = in.U8() % 9;
        in.Fill(switches, length);
        send->SetLayerSwitches(length, (in.U8() & 15) != 0 ? switches : nullptr);
        break;
      }
      case 7: {
        const uint8_t which = in.U8() % 8, value = in.U8();
        if (which == 0) send->SetOptionA(value);
        if (which == 1) send->SetSingleLayer(value);
        if (which == 2) send->SetHighUsage(value);
        if (which == 3) send->SetOptionC(value);
        if (which == 4) send->SetOptionE(value);
        if (which == 5) send->SetParamValues(in.U32(), in.U32());
        if (which == 6) send->SetLayerOption(value, in.U16());
        if (which == 7) send->RequestKeyFrame();
        break;
      }
      case 8:
        send->SetClockBase(in.U32(), in.U32());
        break;
      case 9:
        fc.advance_ms(in.U16());
        break;
      default: {
        ASSendStats stats;
        send->GetStatistics(&stats);
        uint64_t bytes, second;
        send->GetByteCounters(&bytes, &second);
        uint32_t zero, w, h, bps, mode;
        float fps;
        send->GetEncodeParams(&zero, &w, &h, &fps, &bps);
        uint8_t pt;
        send->GetFec(&mode, &pt);
        CodecSummary summary;
        send->CollectCodecInfo(&summary);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::clock::fake_clock fc{7000000};
  hvq::InstallEncoderFactory(&MakeReadingFuzzEncoder);
  FuzzBytes in{data, size};
  Run(in, fc);
  g_outputs.clear();
  hvq::InstallEncoderFactory(&ns_avc::CreateEncoderWrapper);
  return 0;
}
