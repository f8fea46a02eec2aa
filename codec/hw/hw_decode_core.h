// The base of every hardware decode core the pool lends out, the viewer through which a
// parse-only software core tells its hardware core what to send to the device, and that
// software core.
//
// A hardware core keeps the stream description of its sequence, the picture record it hands
// back to the decoder (with a six-word extension block: aspect ratios, range, a platform word),
// a read-back buffer for pictures copied out of device memory, and a failure counter: the
// second failed device operation makes the core unusable, and the pool stops lending it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/decode_core.h"
#include "codec/hw/hw_stream_info.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {
class hvqCErrHelp;
}

namespace ns_avc {

class hvqCDecBitstream;
class hvqCNalHdrParser;

// Requests of SetParam.
constexpr uint32_t kHwParamResync = 0x800002;    // value: int, 1 asks for a resync; then Reset
constexpr uint32_t kHwParamProgress = 0x800009;  // value: int[2], the two progress values

class hvqCHwDecodeCore {
 public:
  explicit hvqCHwDecodeCore(int index);
  virtual ~hvqCHwDecodeCore();
  hvqCHwDecodeCore(const hvqCHwDecodeCore&) = delete;
  hvqCHwDecodeCore& operator=(const hvqCHwDecodeCore&) = delete;

  // A new sequence: the read-back buffer is made again only for another picture size.
  virtual hvq::Result Configure(const hvqHwStreamInfo* info);
  virtual hvq::Result SetDecodeParams(const hvqDecodeBlock* settings);
  // One access unit (data: the caller's input item; units: its NAL units); *picture gets the
  // output record, *platform_error the device's own error number.
  virtual hvq::Result Decode(const void* data, const hvqNalSlot* units, int count, hvqPictureRecord** picture,
                             int* platform_error);
  virtual hvq::Result EndAccessUnit();
  virtual hvq::Result SetParam(uint32_t id, void* value);
  virtual hvq::Result Reset();
  virtual int IsUsable();
  virtual void SetUsable(int flag);
  virtual int GetReadBack();
  virtual void SetReadBack(int flag);
  virtual void Reserved12() {}
  virtual void Reserved13() {}
  virtual void SetClassMask(int mask);
  virtual int GetClassMask();
  virtual void SetEventReporter(ns_util::hvqCErrHelp* reporter);
  virtual hvq::Result DecodeFrame(const void* data, const hvqNalSlot* units, int count, hvqPictureRecord** picture,
                                  int* platform_error) = 0;
  // Adds n failures; the core stays usable below two. Returns the count.
  virtual int AddFailures(int n);
  virtual hvq::Result Init();
  virtual hvq::Result Uninit();
  // ceil(width / 64) x ceil(height / 64) x 12288 bytes for the configured size.
  virtual hvq::Result AllocOutput();
  virtual hvq::Result FreeOutput();
  // Waits until the device has finished the last picture (a core without a device: at once).
  virtual hvq::Result WaitIdle() { return 0; }

  // Read access for the pool, the decoder and tests.
  int index() const { return index_; }
  int progress_a() const { return progress_a_; }
  int progress_b() const { return progress_b_; }
  int resync() const { return resync_; }
  int failures() const { return failures_; }
  const hvqHwStreamInfo& stream_info() const { return info_; }
  const hvqPictureRecord& output_picture() const { return output_; }
  const int32_t* extension() const { return extension_; }
  const uint8_t* output_buffer() const { return output_buffer_; }
  int64_t output_size() const { return output_size_; }
  hvqIDecoderCore* software_core() const { return sw_core_; }
  const hvqDecodeBlock* decode_params() const { return decode_params_; }
  ns_util::hvqCErrHelp* event_reporter() const { return reporter_; }

 protected:
  int resync_ = 0;
  int progress_a_ = -1;
  int progress_b_ = 0;
  ns_util::hvqCErrHelp* reporter_ = nullptr;
  int index_ = 0;
  int class_mask_ = 255;
  int sw_core_arg_ = 0;
  const hvqDecodeBlock* decode_params_ = nullptr;
  std::vector<std::pair<std::unique_ptr<hvqCNalHdrParser>, std::unique_ptr<hvqCDecBitstream>>> parsers_;
  hvqIDecoderCore* sw_core_ = nullptr;
  hvqPictureRecord output_{};
  int32_t extension_[6] = {};
  uint8_t* output_buffer_ = nullptr;
  int64_t output_size_ = 0;
  int failures_ = 0;
  int usable_ = 1;
  int read_back_ = 0;
  hvqHwStreamInfo info_{};
};

// What a parse-only software core tells its owner, per picture: 0 access unit collected and 1
// picture parameters known (both once the picture was started), 2 a slice header and its
// reference lists are ready (index: the slice's number), 3 the picture is finished and marked.
// A failed result aborts the software core's picture with it.
enum hvqInfoEvent { kInfoCollected = 0, kInfoPicture = 1, kInfoSlice = 2, kInfoDone = 3 };

class hvqIInfoViewer {
 public:
  virtual hvq::Result Notify(int event, int zero, int index) = 0;

 protected:
  ~hvqIInfoViewer() = default;  // never deleted through the interface
};

}  // namespace ns_avc
