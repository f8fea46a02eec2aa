// The media player as its callers see it: the interface liveplay_it and the records passed by
// pointer to it (the caller owns them and keeps them alive for the call). The player itself and
// its factory come with the player library.
#pragma once

#include <cstddef>
#include <cstdint>

class liveplay_data_it;

// Play kinds of data_t::kind.
namespace liveplay_kind {
constexpr int32_t alac = 1;
constexpr int32_t aac_eld = 2;
constexpr int32_t aac = 3;
constexpr int32_t pcm = 4;
constexpr int32_t mirror_h264 = 256;
constexpr int32_t h264 = 257;
constexpr int32_t picture = 4096;
constexpr int32_t url = 4097;
}  // namespace liveplay_kind

// Result codes of the player family (0 is success).
namespace liveplay_rc {
constexpr int open_failed = -4;
constexpr int create_failed = -5;
constexpr int no_memory = -14;
constexpr int no_buffer = -15;
constexpr int invalid_count = -26;
constexpr int unsupported_format = -27;
constexpr int missing_argument = -28;
constexpr int not_cached = -29;
constexpr int not_supported = -31;
constexpr int attach_failed = -399;
constexpr int decoder_failed = -431;  // -431 - n: failure n of a decoder or the playout engine
constexpr int context_failed = -461;
constexpr int no_decoder = -462;
constexpr int ffmpeg_error = -463;  // -n - 463: FFmpeg error n
constexpr int conversion_failed = -464;
}  // namespace liveplay_rc

// Render targets for the video. count 1..16; action 1 attach, 0 detach (set by the player).
struct liveplay_render_list_t {
  int32_t count = 0;
  int32_t action = 0;
  void* target[16] = {};
};

// The argument of init; callers clear it before filling.
struct liveplay_init_t {
  int32_t mode = 0;  // 0 audio and video, 1 audio only, 2 video only
  int32_t alac = 0;  // 1 for Apple Lossless (not read by the player)
  int32_t channels = 0;
  int32_t sample_rate = 0;
  liveplay_data_it* pcm_tap = nullptr;  // consumer of played-out audio, or null
  liveplay_render_list_t targets;
  // The eleven Apple Lossless parameters in "fmtp" order: frame length, compatible version,
  // bit depth, rice history multiplier, rice initial history, rice limit, channel count,
  // maximum run, maximum frame bytes, average bit rate, sample rate.
  int32_t audio_params[11] = {};
  int32_t reserved[21] = {};
};

// What info points to for audio packets and video frames. timestamp: the presentation time in
// milliseconds (mirrored video: from the mirroring header's NTP time; audio: from the RTP clock).
struct liveplay_packet_info_t {
  int32_t reserved[3] = {};
  int32_t sequence = 0;  // RTP sequence number of an audio packet, 0 for video
  int64_t timestamp = 0;
};

// What info points to for pictures. flags: bit 0 cache the picture, bit 1 show it (1 cache,
// 2 show a cached picture, 3 cache and show).
struct liveplay_picture_info_t {
  const char* asset_key = nullptr;  // NUL-terminated, or null
  int32_t reserved0 = 0;
  int32_t flags = 0;
  int32_t reserved[3] = {};
};

// One unit of media for play.
struct data_t {
  int32_t kind = 0;
  int32_t flags = 0;  // 8, or 16 for raw PCM; never read by the player
  int32_t rotation = 0;
  int32_t info_size = 0;  // 24
  void* info = nullptr;
  int32_t reserved0 = 0;
  const void* data = nullptr;
  int32_t size = 0;
  int32_t reserved[6] = {};
  double start = 0;  // URLs: the start position in seconds
};

constexpr int32_t liveplay_info_size = 24;

// What a decoder hands out. format 4: interleaved signed 16-bit PCM at data (size bytes; on
// entry size is the capacity of the buffer at data); format 258: planar 4:2:0 in the planes Y,
// U and V with their strides.
struct liveplay_frame_t {
  int32_t format = 0;
  int32_t bits = 0;
  int32_t reserved[4] = {};
  uint8_t* data = nullptr;
  int32_t size = 0;
  uint8_t* plane[3] = {};
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride[3] = {};
};

// pts and duration of a decoder's last output, in the stream's time base.
struct liveplay_timing_t {
  int64_t pts = 0;
  int64_t duration = 0;
};

// Frame formats of liveplay_frame_t::format.
namespace liveplay_format {
constexpr int32_t pcm_s16 = 4;
constexpr int32_t yuv420 = 258;
}  // namespace liveplay_format

// A picture's asset key becomes a file name in the player's photo cache: only [A-Za-z0-9._-],
// 1 to 128 characters, and neither "." nor "..".
inline bool liveplay_asset_key_ok(const char* key, size_t length) {
  if (!key || length == 0 || length > 128) return false;
  if ((length == 1 && key[0] == '.') || (length == 2 && key[0] == '.' && key[1] == '.')) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = key[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

class liveplay_it {
 public:
  virtual ~liveplay_it() = default;
  virtual int init(liveplay_init_t* record) = 0;
  virtual int play(data_t* item) = 0;
  // 1 seek to the fraction in *value, 2 pause, 3 resume, 4 stop.
  virtual int control(int code, double* value) = 0;
  virtual int get(int selector, double* out) = 0;
  // 5 volume (int*), 6 attach / 7 detach targets (liveplay_render_list_t*), 8 cache folder
  // (UTF-8 text), 9 audio start sequence (liveplay_packet_info_t*), 11 audio device (int*).
  virtual int set(int option, void* value) = 0;
  virtual int stop() = 0;
};

namespace ns_liveplay {
// A new player in *out: 0, or -14 when it cannot be allocated (*out untouched).
int create_liveplay(liveplay_it** out);
// Destroys the player; 0.
int destroy_liveplay(liveplay_it* player);
}  // namespace ns_liveplay
