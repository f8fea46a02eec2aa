// The audio playout engine: plays audio packets on the PC's output through the audio device
// module's render thread, with its own adaptive packet buffer (mode 0) or a NetEQ jitter buffer
// (mode 1), a playout clock for lip sync and the level of what is played.
#pragma once

#include <cstdint>

namespace webrtc {

// A codec registration: five functions over a context, and the codec's format.
struct tivorn_codec_t {
  // Samples produced into out (capacity in samples), or below 1 when nothing was decoded.
  int (*decode)(void* ctx, const uint8_t* payload, int16_t length, int16_t* out, int capacity);
  // The NetEQ form: samples produced; speech type written.
  int (*decode_with_type)(void* ctx, const uint8_t* payload, int16_t length, int16_t* out,
                          int16_t* speech_type);
  int (*conceal)(void* ctx, int16_t* out, int16_t frames);
  int (*reset)(void* ctx);
  int (*get_info)(void* ctx, int* rate, int* channels);
  void* context;
  int sample_rate;
  int channels;
  int payload_type;
};

// The engine's callback interface. The records the engine keeps are the payload bytes it was
// given; a record is handed back as a pointer to those bytes, which need not be aligned for
// the record's type (copy them out before use).
class IDataSink {
 public:
  // Moves queued packets into the engine; negative when nothing more is available.
  virtual int on_lack_of_data() = 0;
  // A record the engine accepted and then gave up (late, flushed, undecodable for lack of a
  // codec, or still held at the end): free what it owns.
  virtual int on_discard_data(const void* record) = 0;
  virtual int reserved(void* arg) = 0;
  // A chunk has been played out.
  virtual int on_rendering_data(int sample_rate, int channels, int bits, const void* pcm,
                                int length) = 0;

 protected:
  ~IDataSink() = default;
};

class ISimpleTivornPlayback {
 public:
  virtual int Init(IDataSink* sink, bool silent) = 0;
  virtual int Terminate() = 0;
  virtual int ReceivedRTPPacket(int sequence, int timestamp, int payload_type, const void* payload,
                                int length, int extra) = 0;
  virtual int InsertPacket(int sequence, int64_t timestamp, int payload_type, const void* payload,
                           unsigned length, int extra) = 0;
  virtual int GetPlayoutTimestamp(int* time) = 0;
  virtual int GetPlayoutTimestamp64(uint64_t* time) = 0;
  virtual int GetOutputLevel(int* level) = 0;
  virtual int RegisterCodec(const tivorn_codec_t* codec) = 0;
  virtual int DeRegisterCodec(const tivorn_codec_t* codec) = 0;
  virtual int SetPlayoutDevice(int index) = 0;
  virtual int StartPlayout() = 0;
  virtual int StopPlayout() = 0;
  virtual int SetReceiveCodec(int payload_type, int sample_rate, int channels) = 0;
  virtual int Reset() = 0;
  virtual int SetVolume(int volume) = 0;
  virtual int GetVolume(int* volume) = 0;
  virtual int ConvertToPcm16(const void* src, int src_bytes, int16_t* dst, int dst_samples,
                             unsigned format, int channels) = 0;
  virtual int SetStartSequence(int sequence) = 0;
  virtual int ToMilliseconds(int64_t base_ms, int rtp_timestamp, int payload_type,
                             int64_t* result) = 0;
  virtual int SetDelayRange(int min_ms, int max_ms) = 0;
  virtual int SetMode(int mode) = 0;
  virtual void Destroy(int flag) = 0;
  virtual int GetReceiveCodec(int payload_type, int* rate, unsigned* channels) = 0;
  // *active = 1 when the last chunk played came from a decoded packet (not from silence or
  // concealment), else 0. Always 0.
  virtual int IsAudioActive(uint32_t* active) = 0;

 protected:
  ~ISimpleTivornPlayback() = default;
};

// Stores a new engine at *out (null when it cannot be made); a null out does nothing; 0.
int CreateTivornPlayback(ISimpleTivornPlayback** out);
// Destroys an engine made by CreateTivornPlayback; null does nothing; 0.
int DestroyTivornPlayback(ISimpleTivornPlayback* engine);

using create_tivorn_fn = int (*)(ISimpleTivornPlayback**);
using destroy_tivorn_fn = int (*)(ISimpleTivornPlayback*);

}  // namespace webrtc
