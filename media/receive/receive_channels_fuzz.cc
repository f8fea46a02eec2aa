// Packet and cursor sequences from a remote through each receive and parse channel of the AS
// and video sessions, over a codec double that gives a small picture for every unit. The first
// byte picks the channel (AS receive, AS parse, AS-video receive, AS-video parse, video receive,
// video parse); the rest is a sequence of records {kind byte, 16-bit length, bytes}: an odd kind
// is a cursor packet, an even one an RTP packet. The packet tasks run on the caller's thread and
// each channel is released (its threads joined) before the input ends, so every input replays
// alone.
#include <cstddef>
#include <cstdint>

#include "media/engine/content.h"
#include "media/engine/engine_services.h"
#include "media/engine/module_manager.h"
#include "media/nodes/video_session.h"
#include "media/receive/as_channels.h"
#include "media/receive/receive_fuzz_codec.h"
#include "media/receive/video_channels.h"
#include "media/share/as_session.h"

namespace {

using namespace Pelam;

// Stands in for the renderer behind the video receive channel: it accepts a frame, drops it and
// reports success, so delivery past the decoder has somewhere to go.
class NullVideo final : public CTqnUnknown, public IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // The cast matters: with two bases the IVideoInput part can sit at another address than the
    // object itself. Ids not matched here are left to the base class.
    if (iid == IVideoInput::kIID) return GetInterface(static_cast<IVideoInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(IVideoFrame*, uint32_t, const VideoFrameExtraInfo*) override { return PELAM_OK; }
};

// Every observer the channels call, answering 0.
class Sink final : public IASParseChannelObserver_RealTime,
                   public IASRecvChannelObserver_RealTime,
                   public IASVideoParseChannelObserver_RealTime,
                   public IASVideoRecvChannelObserver_RealTime,
                   public IVideoParseChannelObserver_RealTime,
                   public IVideoRecvChannelObserver_RealTime,
                   public IBitstreamObserver_RealTime {
 public:
  // The two RequestRecovery overloads differ in parameters, so both are needed. One override
  // serves all bases that declare the same signature.
  HRESULT RequestRecovery(const uint8_t*, uint32_t) override { return PELAM_OK; }
  HRESULT RequestRecovery(uint8_t, uint16_t, uint16_t, uint8_t) override { return PELAM_OK; }
  HRESULT OnFrameTime(uint32_t, uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderEvent(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT OnDelayEstimate(uint32_t) override { return PELAM_OK; }
  HRESULT OnDecoderText(const char*, uint32_t) override { return PELAM_OK; }
  HRESULT OnBitstream(const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t, uint64_t,
                      const BitstreamFrameInfo*) override {
    return PELAM_OK;
  }
};

// The factories take the observer as a plain integer, which loses its type. Sink has several bases
// at different addresses, so it must first be cast to the interface the channel will call; turning
// the Sink pointer straight into an integer would send calls through the wrong vtable.
template <class Observer>
uintptr_t As(Sink* sink) {
  return reinterpret_cast<uintptr_t>(static_cast<Observer*>(sink));
}

// Feeds the records: rtp(bytes, length) and cursor(bytes, length).
template <class Rtp, class Cursor>
void Feed(const uint8_t* data, size_t size, Rtp rtp, Cursor cursor) {
  size_t at = 0;
  // A tail of one or two bytes cannot hold a record header and ends the loop. The offset never
  // passes size, so size - at cannot wrap.
  while (at + 3 <= size) {
    const uint8_t kind = data[at];
    // Big-endian length: bytes 01 02 give 258.
    const uint32_t n = uint32_t(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    // A length beyond the input is cut, not rejected: with 6 bytes left and n = 258, the callback
    // gets 6 bytes and the loop then ends. Every handed-out range stays inside the input.
    const uint32_t take = n <= size - at ? n : uint32_t(size - at);
    if (kind & 1) {
      cursor(data + at, take);
    } else {
      rtp(data + at, take);
    }
    // An empty record still moved past its three header bytes, so the loop always advances.
    at += take;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no byte to pick a channel; exactly 65536 bytes is still accepted.
  if (size < 1 || size > 1 << 16) return 0;
  // Runs once per process, at the first input of acceptable size. The codec factory and the inline
  // task switches are therefore set before the first channel is created.
  static const bool ready = [] {
    hvq::InstallDecoderFactory(&rxfuzz::MakePictureCodec);
    SetASChannelInlineTasksForTesting(true);
    SetVideoChannelInlineTasksForTesting(true);
    return GetContent(0)->Init() == PELAM_OK;
  }();
  if (!ready) return 0;
  // Any byte selects a channel: 6 wraps to 0, and 255 gives 3, the AS-video parse channel.
  const uint8_t which = data[0] % 6;
  ++data, --size;
  // Declared outside the branches so that it outlives the channels, which are given its address as
  // a bare integer.
  Sink sink;
  IClock* clock = CModuleManager::Instance().Clock();
  if (which < 4) {
    IASSession* session = nullptr;
    if (CreateASSession(nullptr, clock, &session) != PELAM_OK) return 0;
    // The target keeps a reference of its own until after the channel is released, so the screen
    // does not depend on what the channel does with its references.
    auto* screen = new rxfuzz::NullScreen;
    screen->AddRef();
    if (which == 0) {
      IASRecvChannel* c = nullptr;
      // If creation fails, only the feeding is skipped; control still reaches the releases of the
      // screen and session.
      if (session->CreateRecvChannel(4660, 0, 0, 0, As<IASRecvChannelObserver_RealTime>(&sink), &c) == PELAM_OK) {
        c->Connect(screen);
        c->SetFec(1, 110);
        c->SetBitstreamObserver(&sink);
        Feed(
            data, size, [&](const uint8_t* p, uint32_t n) { c->ReceiveRtp(p, n, 0); },
            [&](const uint8_t* p, uint32_t n) { c->ReceiveCursor(0, p, n, 0); });
        c->Release();
      }
    } else if (which == 1) {
      IASParseChannel* c = nullptr;
      if (session->CreateParseChannel(4660, 0, As<IASParseChannelObserver_RealTime>(&sink), &c) == PELAM_OK) {
        c->ConnectOutput(screen);
        c->SetBitstreamObserver(&sink);
        Feed(
            data, size, [&](const uint8_t* p, uint32_t n) { c->ReceiveRtp(p, n); },
            [&](const uint8_t* p, uint32_t n) { c->ReceiveCursor(0, p, n); });
        // The AS parse channels are detached from the screen before release, while the receive
        // channels are released still connected.
        c->ConnectOutput(nullptr);
        c->Release();
      }
    } else if (which == 2) {
      IASVideoRecvChannel* c = nullptr;
      if (session->CreateVideoRecvChannel(4660, 0, 0, As<IASVideoRecvChannelObserver_RealTime>(&sink), &c) ==
          PELAM_OK) {
        c->Connect(screen);
        c->SetAudioClock(0, 1000);  // ready at once
        c->SetBitstreamObserver(&sink);
        c->SetPeriodicKeyRequests(1);
        Feed(
            data, size, [&](const uint8_t* p, uint32_t n) { c->ReceiveRtp(p, n, 0); },
            [&](const uint8_t* p, uint32_t n) { c->ReceiveCursor(0, p, n, 0); });
        c->Release();
      }
    } else {
      IASVideoParseChannel* c = nullptr;
      if (session->CreateVideoParseChannel(4660, 0, As<IASVideoParseChannelObserver_RealTime>(&sink), &c) == PELAM_OK) {
        c->ConnectOutput(screen);
        c->SetBitstreamObserver(&sink);
        Feed(
            data, size, [&](const uint8_t* p, uint32_t n) { c->ReceiveRtp(p, n); },
            [&](const uint8_t* p, uint32_t n) { c->ReceiveCursor(0, p, n); });
        c->ConnectOutput(nullptr);
        c->Release();
      }
    }
    screen->Release();
    session->Release();
    return 0;
  }
  IVideoSession* session = nullptr;
  if (CreateVideoSession(clock, nullptr, &session) != PELAM_OK) return 0;
  if (which == 4) {
    IVideoRecvChannel* c = nullptr;
    if (session->CreateRecvChannel(4660, 0, 0, As<IVideoRecvChannelObserver_RealTime>(&sink), nullptr, &c) ==
        PELAM_OK) {
      auto* video = new NullVideo;
      video->AddRef();
      c->Connect(video);
      c->SetBitstreamObserver(&sink);
      c->EnableKeyFrameWatchdog(1);
      // There is no cursor call here, so odd records drive SkipUntil instead. Their first two
      // bytes form its big-endian first argument; a record shorter than two bytes gives 0.
      Feed(
          data, size, [&](const uint8_t* p, uint32_t n) { c->ReceiveRtp(p, n, 0); },
          [&](const uint8_t* p, uint32_t n) { c->SkipUntil(n > 1 ? uint32_t(p[0]) << 8 | p[1] : 0, 100); });
      c->Release();
      video->Release();
    }
  } else {
    IVideoParseChannel* c = nullptr;
    if (session->CreateParseChannel(4660, 0, As<IVideoParseChannelObserver_RealTime>(&sink), &c) == PELAM_OK) {
      c->SetBitstreamObserver(&sink);
      // Odd records mix control calls between the packets: a key frame request, then SetFec with
      // the low bit of the first byte, or 0 for an empty record.
      Feed(
          data, size, [&](const uint8_t* p, uint32_t n) { c->ReceiveRtp(p, n); },
          [&](const uint8_t* p, uint32_t n) { c->RequestKeyFrame(), c->SetFec(n > 0 ? p[0] & 1 : 0, 110); });
      c->Release();
    }
  }
  session->Release();
  return 0;
}
