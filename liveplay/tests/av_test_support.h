// The liveplay tests' ffmpeg runs, demuxing and records over packets.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>

#include "liveplay/decoders.h"
#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace liveplay_test {

using ns_liveplay::stream_desc_t;

inline std::string dir() {
  static const std::string d = tqn::test::peer_dir("decoders");
  return d;
}

inline bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{FFMPEG_PATH, "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return tqn::test::run_program(argv) == 0;
}

// The packets of a file as its demuxer gives them, and the first stream's extradata.
struct demuxed {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> extradata;
};
inline demuxed demux(const std::string& path) {
  demuxed d;
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) != 0) return d;
  avformat_find_stream_info(f, nullptr);
  const AVCodecParameters* par = f->streams[0]->codecpar;
  d.extradata.assign(par->extradata, par->extradata + par->extradata_size);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(f, p) == 0) {
    if (p->stream_index == 0) d.packets.emplace_back(p->data, p->data + p->size);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&f);
  return d;
}

// A data_t over an AVPacket holding bytes (valid while both live).
struct record {
  AVPacket* packet = av_packet_alloc();
  stream_desc_t desc;
  data_t d;
  explicit record(const std::vector<uint8_t>& bytes, int kind, int32_t video_codec = 0) {
    packet->data = const_cast<uint8_t*>(bytes.data());
    packet->size = static_cast<int>(bytes.size());
    desc.video_codec_id = video_codec;
    d.kind = kind;
    d.info = &desc;
    d.info_size = 24;
    d.data = packet;
    d.size = 80;
  }
  ~record() {
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
  }
};

// A consumer that only counts what reaches it.
class counting_consumer final : public Pelam::CTqnUnknown, public Pelam::IVideoInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  Pelam::HRESULT QueryInterface(Pelam::REFIID iid, void** ppv) override {
    if (iid == Pelam::IVideoInput::kIID) return Pelam::GetInterface(static_cast<Pelam::IVideoInput*>(this), ppv);
    return Pelam::CTqnUnknown::QueryInterface(iid, ppv);
  }
  Pelam::HRESULT Receive(Pelam::IVideoFrame*, uint32_t, const Pelam::VideoFrameExtraInfo*) override {
    ++frames;
    return 0;
  }
  std::atomic<int> frames{0};
};

}  // namespace liveplay_test
