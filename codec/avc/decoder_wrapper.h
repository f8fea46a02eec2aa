// ns_avc::hvqCDecoderWrapper - the object behind hvqIDecoder: owns the decoder's settings,
// splits each access unit into NAL units, chooses between the hardware decoder and the software
// decode core, turns the core's picture into the caller's output picture through
// post-processing on the video processor, feeds the failure dump and applies the failure policy
// (key-frame requests and waiting for the next IDR picture).
//
// The records below cross the media engine's interface. They are defined by their fields with
// native pointers (the media engine builds the same records in the same process).
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decode_config.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/hw/lite_parse.h"

namespace ns_util {
class hvqCAllocator;
class hvqCErrHelp;
class hvqCVppLoader;
}

namespace ns_avc {

class hvqCDecPostprocess;

// One NAL unit of a NAL-list input item.
struct hvqNalEntry {
  const uint8_t* data;
  int32_t length;
  int32_t unused0;
  const void* sideInfo;  // only the first entry's is used
  int32_t unused1;
};

// Input item kinds.
enum hvqInputKind : int32_t { kInputByteStream = 0, kInputSizedByteStream = 1, kInputNalList = 2 };

struct hvqDecInputItem {
  int32_t kind;
  int32_t unused0;
  const uint8_t* data;  // kinds 0 and 1: one access unit in byte-stream form
  int32_t length;
  int32_t bufferSize;  // kind 1: must equal length
  const void* sideInfo;  // side information handed to the core (byte 3: layer value)
  int32_t sideInfoSize;  // the media engine passes 20
  int32_t unused1;
  hvqNalEntry* nals;  // kind 2
  int32_t capacity;   // kind 2: at least 1
  int32_t count;      // kind 2: 0..capacity
};

// Decode's input: one item and a third int that must be 1.
struct hvqDecInput {
  hvqDecInputItem* items;
  int32_t count;
  int32_t flag;
};

// The output's 24-byte side block: sample aspect, display aspect, then the colour range byte.
struct hvqDecSideBlock {
  int32_t sarWidth;
  int32_t sarHeight;
  int32_t darWidth;
  int32_t darHeight;
  uint8_t range;
  uint8_t reserved[7];
};
static_assert(sizeof(hvqDecSideBlock) == 24, "the side block is 24 bytes");

// Kinds of the decoder object.
enum DecoderKind : uint32_t {
  kKindInitMode = 104,     // 0xFF98
  kKindInputInvalid = 106, // 0xFF96
  kKindHwFallback = 0x4C0, // 192 with the no-dump marker: the hardware path fell back
};

// The failure dump: fed on every path; nothing switches it on, so it records nothing.
class hvqCDecDump {
 public:
  virtual ~hvqCDecDump() = default;
  // The last NAL unit's type and nal_ref_idc after a decode (an IDR picture would re-arm the
  // report while on).
  void Feed(int nal_type, int nal_ref_idc, int* report_due);
  // A failed access unit (hardware or software).
  hvq::Result OnFailure(const hvqNalSlot* slots, int count);
  // NAL-list input clears the switch.
  void ClearSwitch() { on_ = false; }
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

// The NAL splitter: the next NAL unit of byte-stream data (unescaped into dst, start code and
// its zeros removed; trailing zeros dropped with trim). *consumed counts the input bytes taken,
// the terminating start code's 0x01 included. 0xFFBD when no bytes remain, 0xFFBF for null
// pointers.
hvq::Result SplitNextNal(const uint8_t* data, int length, uint8_t* dst, int* out_length, int* consumed, int trim);

class hvqCDecoderWrapper : public hvqIDecoder {
 public:
  explicit hvqCDecoderWrapper(int usage_mode);
  ~hvqCDecoderWrapper() override;
  hvqCDecoderWrapper(const hvqCDecoderWrapper&) = delete;
  hvqCDecoderWrapper& operator=(const hvqCDecoderWrapper&) = delete;

  hvq::Result Init(void* params, int mode) override;
  hvq::Result Uninit() override;
  hvq::Result DecodeFrame(void* input, void* output) override;
  hvq::Result Decode(void* input, void* output) override;
  hvq::Result SetParam(int type, void* value) override;
  hvq::Result GetParam(int type, void* value) override;
  hvq::Result Configure(int type, void* value, void* extra) override;

  // Test views.
  hvqCDecodeConfig* config() const { return config_.get(); }
  hvqIDecoderCore* core() const { return core_.get(); }
  hvqCDecPostprocess* postprocess() const { return post_.get(); }
  ns_util::hvqCAllocator* allocator() const { return allocator_.get(); }
  ns_util::hvqCVppLoader* vpp_loader() const { return loader_.get(); }
  hvqIHwDecodeCore* hw_core() const { return hw_core_; }
  bool hw_active() const { return hw_active_; }
  int report_due() const { return report_due_; }
  int nal_count() const { return slot_count_; }
  const hvqNalSlot* nal_slots() const { return slots_.get(); }

 private:
  hvq::Result Split(const hvqDecInputItem& item, int trim);
  bool AddSlot(const uint8_t* data, int length);
  bool GrowWork(int64_t size);
  hvq::Result HardwarePath(const hvqDecInputItem& item, hvqPictureRecord* output, bool* handled);
  hvq::Result SoftwarePath(hvqPictureRecord* output);
  hvq::Result FailurePath(hvq::Result r);
  void ReleaseHwCore();

  int32_t memory_tag_ = 0;
  std::unique_ptr<hvqCDecodeConfig> config_;
  std::unique_ptr<ns_util::hvqCAllocator> allocator_;
  std::unique_ptr<hvqIDecoderCore> core_;
  std::unique_ptr<ns_util::hvqCVppLoader> loader_;
  std::unique_ptr<hvqCDecPostprocess> post_;
  std::unique_ptr<hvqNalSlot[]> slots_;
  int slot_capacity_ = 0;
  int slot_count_ = 0;
  std::unique_ptr<uint8_t[]> work_;
  int64_t work_size_ = 0;
  int32_t picture_info_[6] = {};
  int usage_mode_ = 0;
  int report_due_ = -1;
  bool initialised_ = false;
  bool collector_ = false;
  std::unique_ptr<ns_util::hvqCErrHelp> reporter_;
  std::unique_ptr<hvqCDecDump> dump_;
  hvqPostprocBlock hw_block_{};
  std::unique_ptr<hvqCLiteParse> lite_;
  bool hw_active_ = false;
  hvqIHwDecodeCore* hw_core_ = nullptr;  // the manager's
  int hw_select_[2] = {};
  hvqDeringParam dering_{};
};

// The decoder factory the entry point uses (installed from the start; tests may replace it).
hvqIDecoder* CreateDecoderWrapper(int usage_mode);

}  // namespace ns_avc
