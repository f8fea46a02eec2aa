// The hardware-decoder manager the decoder and its entry point talk to, and the hardware decode
// core as the decoder object sees it.
//
// The process-wide manager is the hardware-decoder pool (codec/hw/hw_dec_pool.h): the first
// decoder of a process probes the machine once; where the probe fails (no graphics libraries,
// as on Linux) registrations are refused with the not-initialised kind and no core is ever
// handed out, so every decoder takes the software path. Tests install other managers: the
// "unavailable" one below (probe state 2 at once) or scripted doubles.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/hw/hw_stream_info.h"

struct hvqPictureRecord;

namespace ns_util {
class hvqCErrHelp;
}

namespace ns_avc {

struct hvqDecodeBlock;
struct hvqNalSlot;

// The format code of a hardware picture left on the GPU (read-back off): the core describes the
// surface instead of copying it out. Its side block is the 24-byte colour block followed by the
// address of the core's surface description, so a caller that takes described pictures gives a
// side block of at least kHwDescribedBlockSize bytes.
constexpr uint32_t kHwSurfaceFormat = 0x100500;
constexpr int32_t kHwColourBlockSize = 24;
constexpr int32_t kHwDescribedBlockSize = 32;

// A hardware decode core (owned by the manager). Failures carry magnitudes 48-63 (53 and 54
// keep their own public codes) and 256.
class hvqIHwDecodeCore {
 public:
  virtual ~hvqIHwDecodeCore() = default;
  // New sequence: the light parser's description.
  virtual hvq::Result Configure(const hvqHwStreamInfo& sequence) = 0;
  virtual void SetDecodeSettings(const hvqDecodeBlock* block) = 0;
  virtual void SetOutputOption(int bit0) = 0;
  virtual void SetReporter(ns_util::hvqCErrHelp* reporter) = 0;
  // One access unit: the caller's input item, its NAL slots; *picture gets the hardware
  // picture (null when none; its paramBlock may carry the colour side block, or the described
  // block of a kHwSurfaceFormat picture), *counter
  // the core's decode counter.
  virtual hvq::Result Decode(const void* input_item, const hvqNalSlot* slots, int count,
                             hvqPictureRecord** picture, int* counter) = 0;
  virtual hvq::Result FinishFrame() = 0;
  // 0x800009: out int[2], last NAL type and nal_ref_idc; other requests answer 0.
  virtual hvq::Result Param(uint32_t request, intptr_t value, void* out) = 0;
};

class hvqIHwDecManager {
 public:
  enum ProbeState { kProbeNone = 0, kProbeAvailable = 1, kProbeUnavailable = 2 };

  virtual ~hvqIHwDecManager() = default;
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
  virtual hvq::Result AcquireCore(void* decoder, const hvqHwStreamInfo& stream,
                                  int output_options, const int selection[2],
                                  hvqIHwDecodeCore** core);
  virtual hvq::Result ReleaseCore(void* decoder);
  // flag 0: the decoder's slot is in use (stamped with the time); 1: idle.
  virtual hvq::Result MarkActive(void* decoder, int flag);
  // The hardware-decoding state of a usage class (screen content or not): GetParam type 18.
  virtual int HwState(bool screen_content);
  // The device check's result and state reported by "[hwD-ws]".
  virtual void WorkState(int* check, int* state);

  // "[hwD-is]=%d" and "[hwD-ws]=%d,%d". Here each once per process (under a lock of its own);
  // the pool reports once per pool life under its lock.
  virtual void ReportProbeState(ns_util::hvqCErrHelp* reporter);
  virtual void ReportWorkState(ns_util::hvqCErrHelp* reporter);
  // Test hook: lets the two once-per-process reports of the base go out again.
  static void ResetReportsForTest();
};

// The process-wide manager: the installed one, else the hardware-decoder pool.
hvqIHwDecManager& HwDecManager();
// Installs a manager for the rest of the process (null goes back to the pool). The manager is
// not owned.
void InstallHwDecManager(hvqIHwDecManager* manager);
// The manager that never has hardware (probe state 2 at once): what decoding looks like without
// the pool.
hvqIHwDecManager& UnavailableHwDecManager();

}  // namespace ns_avc
