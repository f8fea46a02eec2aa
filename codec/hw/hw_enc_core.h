// The base of the hardware H.264 encode cores: the frame context, the crash guard around the
// encoding call, the key-frame wait after a core takes over a pool core's encoder, the check of
// every produced access unit by the codec's own parse-only decoder, the own SEI in front of the
// first IDR slice, and the bookkeeping that retires a failing core.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/api/result.h"

namespace ns_util {
class hvqCErrHelp;
}

namespace ns_avc {

struct hvqEncLayerConfig;
struct hvqMftContext;
class hvqCNalHdrWriter;
class hvqCVideoAssistInfoSEIWriter;
class hvqCEncBitstream;

// Result codes the hardware path reports with their own sites.
constexpr hvq::Result kHwCrashCode = 0xff26ffcdu;          // "[hwE]=%d,crash"
constexpr hvq::Result kHwReconfigOvertimeCode = 0xfb2fffcbu;  // "...SetOutputType overtime"
constexpr hvq::Result kHwEventLoopOvertimeCode = 0xfae9ffcdu; // "...overtime"

// Kind magnitudes of the hardware encode path.
enum HwEncKind : uint32_t {
  kHwPlatformCall = 51,    // 0xffcd: a Media Foundation call failed
  kHwPlatformMissing = 50, // 0xffce: a platform object is missing
  kHwTimeout = 53,         // 0xffcb
  kHwOutputSize = 128,     // 0xff80
};

// Slot order: destructor, SetFrameContext, Free, AfterVerify, RequestProbe, StartWorker, Init,
// GetUsage, SetUsage, GetMftContext, SetMftContext, GetSliceCount, GetVendor, AtLayerBoundary,
// two empty slots, EncodePicture; then the encode session's entry points (SetFrameInfo,
// EncodeFrame, LastFrameType, IdrPicId), kept virtual so a session can be driven by a scripted
// core.
class hvqCHwEncoderCore {
 public:
  hvqCHwEncoderCore();
  virtual ~hvqCHwEncoderCore();
  hvqCHwEncoderCore(const hvqCHwEncoderCore&) = delete;
  hvqCHwEncoderCore& operator=(const hvqCHwEncoderCore&) = delete;

  virtual hvq::Result SetFrameContext(hvqEncLayerConfig* config, int measure, int frame_kind);
  virtual hvq::Result Free();
  virtual hvq::Result AfterVerify(hvqEncLayerOutput* output);
  virtual hvq::Result RequestProbe();
  virtual hvq::Result StartWorker();
  // params: the encoder's initialisation record (hvqEncInitParam), may be null.
  virtual hvq::Result Init(int usage, void* params);
  virtual int GetUsage();
  virtual void SetUsage(int usage);
  virtual hvqMftContext* GetMftContext();
  virtual void SetMftContext(hvqMftContext* context);  // null detaches
  virtual int GetSliceCount();
  virtual int GetVendor();
  virtual int AtLayerBoundary();
  virtual void Reserved15() {}
  virtual void Reserved16() {}
  // Encodes the picture into output->buffer (capacity output->capacity), sets output->size.
  virtual hvq::Result EncodePicture(hvqPictureRecord* picture, hvqEncLayerOutput* output);

  // The session's frame: the layer index (the frame flag), the frame id and the session's own
  // layer output record (its access-unit buffer, capacity and frame information).
  virtual void SetFrameInfo(int layer, uint16_t frame_id, const hvqEncLayerOutput& record);
  // The session's entry point: EncodePicture under the crash guard, the key-frame wait and the
  // verification; the record goes to out->layers[0] with layers_with_output 1.
  virtual hvq::Result EncodeFrame(hvqPictureRecord* picture, hvqEncOutput* out);
  // The kind of the last produced frame (2 IDR) and the last idr_pic_id the decoder read.
  virtual int LastFrameType() { return frame_kind; }
  virtual int IdrPicId() { return last_frame_value; }

  // usable = 0, one working core less in the pool; none left: hardware unavailable.
  void MarkFailed();
  // Writes the own SEI (escaped, with its start code) in front of the first `written` bytes of
  // dst (capacity bytes) and returns the new length in *out_size; 0xff80 when it does not fit.
  hvq::Result InsertOwnSei(uint8_t* dst, int written, int capacity, int* out_size);
  // The escaped own SEI for the current layer configuration (length in *size), for sizing.
  hvq::Result BuildOwnSei(const uint8_t** bytes, int* size);

  // Fields, in order.
  int32_t measure = 1;
  hvqEncLayerConfig* layer_config = nullptr;
  ns_util::hvqCErrHelp* reporter = nullptr;
  hvqIDecoder* decoder = nullptr;
  uint16_t frame_index = 0;
  uint8_t frame_kind = 0;
  uint8_t frame_flag = 0;
  uint8_t temporal_id = 0;
  uint8_t prev_temporal_id = 0;
  int32_t last_frame_value = 0;
  hvqEncLayerOutput output{};
  int32_t hand_over = 0;
  std::atomic<int32_t> probed{0};
  int32_t initialised = 0;
  std::atomic<int32_t> usable{1};
  int32_t key_wait = 0;
  int32_t dropped = 0;
  hvqCNalHdrWriter* nal_writer = nullptr;
  hvqCVideoAssistInfoSEIWriter* sei_writer = nullptr;
  uint8_t* sei_buffer = nullptr;     // 100 bytes
  uint8_t* sei_escaped = nullptr;    // 132 bytes
  hvqCEncBitstream* bit_writer = nullptr;

  static constexpr int kSeiBufferSize = 100;
  static constexpr int kSeiEscapedSize = 132;

 protected:
  hvq::Result Verify(hvqEncLayerOutput* record);
  void ReportCode(const char* format, hvq::Result r);
};

}  // namespace ns_avc
