// The hardware-decoder manager the decoder and its entry point talk to, and the other pieces of
// the hardware and parse-only paths the decoder object calls: the lite parse, the hardware
// decode core.
//
// The hardware decoding paths are built by their own layer; until it installs a manager, the
// process-wide one is the "unavailable" manager below: its probe ends at once in state 2 (not
// available), registrations are refused with the not-initialised kind and no core is ever
// handed out, so every decoder takes the software path.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

struct hvqPictureRecord;

namespace ns_util {
class hvqCErrHelp;
}

namespace ns_avc {

struct hvqDecodeBlock;
struct hvqNalSlot;

// What the lite parse makes of one access unit: picture size, whether a new sequence starts (a
// sequence parameter set or an IDR slice is present) and the codec bits the manager matches
// against its device (bit 0: H.264).
struct hvqLiteParseResult {
  int32_t width = 0;
  int32_t height = 0;
  int32_t new_sequence = 0;
  uint32_t codec = 0;
  int32_t profile_idc = 0;
  int32_t level_idc = 0;
};
constexpr uint32_t kLiteCodecH264 = 0x1;

// Quick parse of an access unit for the hardware path.
class hvqCLiteParse {
 public:
  explicit hvqCLiteParse(int32_t memory_tag = 0) : memory_tag_(memory_tag) {}
  virtual ~hvqCLiteParse() = default;
  // A count of 0 or less: kind 0xFFBD. The size comes from the access unit's SPS, else stays
  // that of the last one seen.
  virtual hvq::Result Parse(const hvqNalSlot* slots, int count, hvqLiteParseResult* out);

 private:
  int32_t memory_tag_;
  int32_t width_ = 0, height_ = 0, profile_ = 0, level_ = 0;
};

// A hardware decode core (owned by the manager). Failures carry magnitudes 48-63 (53 and 54
// keep their own public codes) and 256.
class hvqIHwDecodeCore {
 public:
  virtual ~hvqIHwDecodeCore() = default;
  // New sequence: the lite-parse description.
  virtual hvq::Result Configure(const hvqLiteParseResult& sequence) = 0;
  virtual void SetDecodeSettings(const hvqDecodeBlock* block) = 0;
  virtual void SetOutputOption(int bit0) = 0;
  virtual void SetReporter(ns_util::hvqCErrHelp* reporter) = 0;
  // One access unit: the caller's input item, its NAL slots; *picture gets the hardware
  // picture (null when none; its paramBlock may carry the 24-byte colour side block), *counter
  // the core's decode counter.
  virtual hvq::Result Decode(const void* input_item, const hvqNalSlot* slots, int count,
                             hvqPictureRecord** picture, int* counter) = 0;
  virtual hvq::Result FinishFrame() = 0;
  // 0x800009: out int[2], last NAL type and nal_ref_idc; other requests answer 0.
  virtual hvq::Result Param(uint32_t request, intptr_t value, void* out) = 0;
};

class hvqCHwDecManager {
 public:
  enum ProbeState { kProbeNone = 0, kProbeAvailable = 1, kProbeUnavailable = 2 };

  virtual ~hvqCHwDecManager() = default;
  // Probes hardware decoding support once per process; later calls return 0 at once.
  virtual hvq::Result Start() = 0;
  // Adds a decoder to the manager's table (the caller ignores the result).
  virtual hvq::Result Register(void* decoder) = 0;
  virtual hvq::Result Unregister(void* decoder) = 0;
  virtual bool IsAvailable() = 0;
  virtual int ProbeState() = 0;
  // A hardware core reserved for the decoder (none: the software path decodes). Kind 0xFFF8
  // when hardware decoding is unavailable or the device does not match, 0xFFFF for a
  // description without codec, magnitude 256 when no core slot is free.
  virtual hvq::Result AcquireCore(void* decoder, const hvqLiteParseResult& stream,
                                  int output_options, const int selection[2],
                                  hvqIHwDecodeCore** core);
  virtual hvq::Result ReleaseCore(void* decoder);
  // flag 0: the decoder's slot is in use (stamped with the time); 1: idle.
  virtual hvq::Result MarkActive(void* decoder, int flag);
  // The hardware-decoding state of a usage class (screen content or not): GetParam type 18.
  virtual int HwState(bool screen_content);
  // The device check's result and state reported by "[hwD-ws]".
  virtual void WorkState(int* check, int* state);

  // "[hwD-is]=%d" and "[hwD-ws]=%d,%d", each once per process (under the manager's lock).
  void ReportProbeState(ns_util::hvqCErrHelp* reporter);
  void ReportWorkState(ns_util::hvqCErrHelp* reporter);
  // Test hook: lets the two once-per-process reports go out again.
  static void ResetReportsForTest();
};

// The process-wide manager: the installed one, else the unavailable manager.
hvqCHwDecManager& HwDecManager();
// Installs a manager for the rest of the process (null goes back to the unavailable one). The
// manager is not owned.
void InstallHwDecManager(hvqCHwDecManager* manager);

}  // namespace ns_avc
