// Long-term background reference: finds 64x64 tiles that stayed background for several
// base-layer frames and has their macroblocks coded once at a markedly lower QP (offsets -8 or
// -6 with a capture flag), so the long-term reference holds a good copy of the background.
// It keeps its own luma image of what was captured so far.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/avc/mb_info.h"
#include "codec/encoder/pic_stats.h"

namespace ns_avc {

class hvqCDistortion;
struct hvqEncMbDataRecord;

class hvqCLtrBackground {
 public:
  static constexpr int kTile = 64;
  static constexpr int kMbsPerTile = 4;

  struct Tile {
    int32_t state;        // 0 none, 1 chosen and well surrounded, 2 chosen
    int32_t captured;
    int32_t is_static;
    uint8_t static_mbs;
    uint8_t large_sad;
    uint8_t motion;
    int32_t consecutive;
    int32_t neighbour_sum;
  };
  struct Candidate {
    int64_t score;
    int32_t tile;
  };

  static hvq::Result Create(hvqCLtrBackground** out, uint32_t memory_context, uint32_t cpu_flags,
                            uint32_t frame_num_period);
  virtual ~hvqCLtrBackground();
  hvqCLtrBackground(const hvqCLtrBackground&) = delete;
  hvqCLtrBackground& operator=(const hvqCLtrBackground&) = delete;

  hvq::Result Init(int width, int height, int32_t setting);
  // Once per frame in the analysis step. ref0: the first picture of reference list 0 (its
  // frame_num) and its macroblock data record (its vectors; null: no vectors).
  hvq::Result Update(int32_t setting, const hvqAnalysisPicture* source, int32_t weighted,
                     const hvqCPicStats* stats, const hvqAnalysisPicture* ref0,
                     const hvqEncMbDataRecord* ref0_mb_data, int32_t temporal_layers,
                     int32_t is_reference, int32_t static_share, const uint8_t* static_map);
  // After the frame is coded: captures the chosen tiles (or the whole picture) into the
  // background image and clears the capture flags.
  hvq::Result CopyTiles(const hvqAnalysisPicture* picture);

  const int8_t* qp_offsets() const { return qp_offsets_; }
  const int32_t* capture_flags() const { return capture_; }
  const uint8_t* background() const { return background_; }
  const Tile* tiles() const { return tiles_; }
  int32_t tile_count() const { return tile_count_; }
  int32_t tiles_across() const { return tiles_x_; }
  int32_t tiles_down() const { return tiles_y_; }
  int32_t capacity() const { return capacity_; }
  int32_t captured_count() const { return captured_count_; }
  int32_t updated() const { return updated_; }
  int32_t full_copy() const { return full_copy_; }
  int32_t reset_pending() const { return reset_pending_; }
  int32_t static_sad_level() const { return static_level_; }

 private:
  hvqCLtrBackground(uint32_t memory_context, uint32_t cpu_flags, uint32_t period);
  void FreeAll();
  void ResetKnowledge();
  void Analyse();
  void Smooth();
  void Choose();
  bool Differs(int tile) const;
  int NeighbourSum4(int tile, int32_t Tile::*field) const;
  int NeighbourSum8(int tile, int32_t Tile::*field) const;
  int TileW(int tx) const { return tx < tiles_x_ - 1 ? kTile : width_ - tx * kTile; }
  int TileH(int ty) const { return ty < tiles_y_ - 1 ? kTile : height_ - ty * kTile; }

  uint32_t memory_context_ = 0;
  uint32_t cpu_flags_ = 0;
  uint32_t period_ = 65536;
  std::unique_ptr<hvqCDistortion> distortion_;
  int32_t height_ = 0, width_ = 0;
  int32_t tiles_x_ = 0, tiles_y_ = 0, tile_count_ = 0;
  int32_t width_mbs_ = 0, height_mbs_ = 0, mb_count_ = 0;
  const uint8_t* src_ = nullptr;
  int32_t src_stride_ = 0;
  int32_t layers_ = 1;
  const hvqStatSad8x8* sad_ = nullptr;
  const uint8_t* static_map_ = nullptr;
  const hvqMv* vectors_ = nullptr;
  int32_t captured_count_ = 0;
  int32_t static_level_ = 0;
  int32_t updated_ = 0;
  int8_t* qp_offsets_ = nullptr;
  int32_t* capture_ = nullptr;
  int32_t full_copy_ = 0;
  int32_t enabled_ = 0;
  int32_t reset_pending_ = 0;
  int32_t mbs_per_tile_ = kMbsPerTile;
  int32_t capacity_ = 0;
  Tile* tiles_ = nullptr;
  uint8_t* background_ = nullptr;
  Candidate* candidates_ = nullptr;
};

}  // namespace ns_avc
