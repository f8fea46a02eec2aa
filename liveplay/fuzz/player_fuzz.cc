// libFuzzer target over what a sender controls in the player: the eleven ALAC words of init,
// and records of any kind, flags and payload through play (photo keys and the cache folder
// included, the folder a private temporary one). The video decoders run synchronously through
// the sink's InputData with the engine's frame pool. Corpus: fuzz/liveplay_player.
//
// Input: 44 bytes of ALAC words, then records: kind selector (1), flags (1), length (2, LE),
// payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "liveplay/liveplay_player.h"
#include "liveplay/video_sink.h"
#include "media/base/video_frame.h"
#include "platform/paths/paths.h"

namespace {

using namespace ns_liveplay;

const int kKinds[] = {0, -1, 1, 2, 3, 4, 5, 255, 256, 257, 4096, 4097, 300};

std::string folder() {
  static const std::string f = [] {
    std::string base = plat::paths::join(plat::paths::temp_dir(), "liveplay-fuzz-XXXXXX");
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    const char* made = ::mkdtemp(name.data());
    return std::string(made ? made : "/nonexistent");
  }();
  return f;
}

Pelam::IVideoFrameAllocator* allocator() {
  static Pelam::IVideoFrameAllocator* a = [] {
    Pelam::IVideoFrameAllocator* out = nullptr;
    Pelam::CreateVideoFrameAllocator(16, &out);
    return out;
  }();
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 44) return 0;
  liveplay_t player;
  player.set(8, const_cast<char*>(folder().c_str()));
  liveplay_init_t init{};
  init.mode = 1;
  init.channels = 2;
  init.sample_rate = 44100;
  std::memcpy(init.audio_params, data, 44);
  player.init(&init);

  video_sink_t sink;
  ff_videodec_t h264, jpeg;
  h264.init(liveplay_kind::h264, nullptr);
  jpeg.init(liveplay_kind::picture, nullptr);
  sink.add_decoder(&jpeg);
  sink.add_decoder(&h264);
  stream_desc_t desc;

  size_t at = 44;
  std::vector<uint8_t> pcm(64 * 1024);
  while (at + 4 <= size) {
    const int kind = kKinds[data[at] % (sizeof kKinds / sizeof kKinds[0])];
    const int flags = data[at + 1];
    size_t length = data[at + 2] | data[at + 3] << 8;
    at += 4;
    if (length > size - at) length = size - at;
    const std::vector<uint8_t> payload(data + at, data + at + length);
    at += length;

    liveplay_packet_info_t packet_info;
    packet_info.sequence = flags;
    // A key from the payload's start, as a sender would name its photo.
    std::string key(reinterpret_cast<const char*>(payload.data()), std::min<size_t>(payload.size(), flags % 140));
    liveplay_picture_info_t picture_info;
    picture_info.asset_key = (flags & 0x80) ? nullptr : key.c_str();
    picture_info.flags = flags & 3;
    data_t d;
    d.kind = kind;
    d.flags = flags;
    d.rotation = flags & 3;
    d.info = kind == 4096 ? static_cast<void*>(&picture_info) : static_cast<void*>(&packet_info);
    d.info_size = 24;
    d.data = (flags & 0x40) ? nullptr : payload.data();
    d.size = static_cast<int32_t>(payload.size());
    player.play(&d);

    AVPacket* packet = av_packet_alloc();
    if (av_new_packet(packet, static_cast<int>(payload.size())) == 0) {
      if (!payload.empty()) std::memcpy(packet->data, payload.data(), payload.size());
      data_t rec;
      rec.kind = kind;
      rec.data = packet;
      rec.size = 80;
      if (kind >= 256) {
        // Queued as the source would: the sink frees the packet.
        desc.video_codec_id = codec_id_for_kind(kind);
        rec.info = &desc;
        sink.InputData(reinterpret_cast<const uint8_t*>(&rec), sizeof rec, 0, 0, allocator());
        Pelam::IVideoFrame* frame = nullptr;
        uint32_t t = 0;
        sink.FetchFrame(&frame, &t);
        if (frame) frame->Release();
        packet = nullptr;
      } else if (directplay_t* dp = player.direct(); dp && dp->audio_decoder()) {
        liveplay_frame_t out;
        out.data = pcm.data();
        out.size = static_cast<int32_t>(pcm.size());
        dp->audio_decoder()->decode(&rec, &out);
      }
      av_packet_free(&packet);
    } else {
      av_packet_free(&packet);
    }
  }
  sink.remove_decoder(&h264);
  sink.remove_decoder(&jpeg);
  return 0;
}
