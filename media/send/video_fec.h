// The video send channel's FEC sender: the level it protects at, from the loss the bandwidth
// reports carry (the largest loss of a 10-second window, the average when loss is heavy, a
// remote request for 5 seconds), and the parity packets of a frame's protection groups.
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstdint>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/receive/fec_code.h"

namespace Pelam {

inline constexpr uint8_t kVideoFecPayloadType = 110;

class VideoFecSender {
 public:
  VideoFecSender() { Init(); }
  // Levels cleared, payload type 110, a new parity sequence.
  void Init();
  // False for a payload type of 128 or more.
  bool SetPayloadType(uint8_t payload_type);
  uint8_t PayloadType() const { return payload_type_; }
  // The most distinct parity packets a group gets (64 at start).
  void SetMaxParity(uint8_t count) { coder_.maxParity = count; }
  uint8_t Level() const { return level_; }
  bool Heavy() const { return heavy_; }
  bool Medium() const { return medium_; }

  // Loss in thousandths.
  void OnBandwidthReport(uint32_t now_ms, uint32_t loss);
  void OnRemoteRequest(uint32_t now_ms, uint32_t loss);

  // Appends the parity packets of the frame's media packets media[first..] to `out` (which may
  // be the media list; each a pool
  // buffer with one reference) and adds their bytes to *fec_bytes. level_source is the
  // controller's per-temporal-layer FEC byte (0xFF: the frame's own level). Groups run from a
  // group-first to a group-last packet. False when nothing was added: a frame whose parity
  // buffers the pool cannot all give goes without FEC.
  bool Build(const std::vector<CSimpleBuffer*>& media, size_t first, uint8_t level_source,
             CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out, uint32_t* fec_bytes);

 private:
  void StartWindows(uint32_t now_ms, uint32_t loss);
  uint8_t LevelFromLoss() const;

  FecCoder coder_;
  uint8_t payload_type_ = kVideoFecPayloadType;
  uint8_t level_ = 0;
  bool started_ = false;
  uint32_t window_start_ = 0, largest_ = 0, runner_up_ = 0;
  uint32_t average_start_ = 0, loss_sum_ = 0, loss_count_ = 0, average_ = 0;
  bool heavy_ = false, medium_ = false;
  bool requested_ = false, restart_next_ = false, recompute_ = false;
  uint32_t request_time_ = 0;
  uint8_t requested_level_ = 0;
};

}  // namespace Pelam
