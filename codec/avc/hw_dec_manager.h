// The hardware-decoder manager the decoder and its entry point talk to.
//
// The hardware decoding paths are built by their own layer; until it installs a manager, the
// process-wide one is the "unavailable" manager below: its probe ends at once in state 2 (not
// available), registrations are refused with the not-initialised kind and no core is ever
// handed out, so every decoder takes the software path.
#pragma once

#include "codec/api/result.h"

namespace ns_avc {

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
};

// The process-wide manager: the installed one, else the unavailable manager.
hvqCHwDecManager& HwDecManager();
// Installs a manager for the rest of the process (null goes back to the unavailable one). The
// manager is not owned.
void InstallHwDecManager(hvqCHwDecManager* manager);

}  // namespace ns_avc
