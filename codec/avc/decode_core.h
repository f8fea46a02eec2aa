// The H.264 decode core: decodes one access unit (the NAL units of one picture) into a picture
// of its pool, with reference marking, deblocking and border padding.
//
// Slices of a picture are decoded in order of their first macroblock, whatever order they
// arrive in. A slice never reads macroblocks of another slice (neighbours count as "same
// slice" by address, since slices are raster runs), so slices can run on several workers.
// Each worker computes the boundary strengths of its macroblocks as it decodes them; the edges
// that face an earlier slice are computed after every slice is done, then the picture is
// filtered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/deblock.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/avc/reflist.h"

namespace ns_util {
class hvqCAllocator;
class hvqCThreadMgr;
}

namespace ns_avc {

// One NAL unit of an access unit: unescaped bytes starting with the NAL header byte, trailing
// zero bytes removed.
struct hvqNalSlot {
  const uint8_t* data = nullptr;
  int length = 0;
};

// What the decoder object tells the core (a minimal block until the decoder object exists).
struct hvqDecodeBlock {
  int threads = 1;  // workers for the slices of a picture (1 = the caller's thread)
  int max_mb_count = 139264;  // larger sequences are refused
};

// Refusal kinds of the macroblock decoder and the decode core.
enum DecodeKind : uint32_t {
  kKindQpDelta = 202,     // 0xFF36: mb_qp_delta outside -26..25
  kKindCbp = 201,         // 0xFF37: coded_block_pattern above 47
  kKindRefIdx = 200,      // 0xFF38: ref_idx not below the active reference count
  kKindIntraMode = 199,   // 0xFF39: an intra mode that needs a neighbour that is not there
  kKindSubMbType = 198,   // 0xFF3A: sub_mb_type above 3
  kKindMbType = 197,      // 0xFF3B: mb_type out of range, or a text macroblock outside a
                          // screen-content decoder
  kKindMbAddress = 196,   // 0xFF3C: a macroblock outside the picture or its slice's range
  kKindSliceData = 195,   // 0xFF3D: slice data overran its NAL unit
  kKindChromaMode = 205,  // 0xFF33: intra_chroma_pred_mode above 3
  kKindRefUnusable = 178,      // 0xFF4E: a reference index names no usable picture
};

constexpr int kMaxSlicesPerPicture = 256;

class hvqCDecodeCore {
 public:
  explicit hvqCDecodeCore(const hvqDecodeBlock& block = {});
  ~hvqCDecodeCore();
  hvqCDecodeCore(const hvqCDecodeCore&) = delete;
  hvqCDecodeCore& operator=(const hvqCDecodeCore&) = delete;

  // Decodes the NAL units of one access unit. A picture is produced when at least one slice
  // header was accepted (output() then returns it until the next call), even when slice data
  // was damaged (the result then reports the first failure).
  hvq::Result Decode(const hvqNalSlot* slots, int count);

  // The picture of the last Decode (null when it produced none), and its visible window.
  const hvqCYuvPicture* output() const { return output_; }
  int visible_x() const { return vis_[0]; }
  int visible_y() const { return vis_[1]; }
  int visible_width() const { return vis_[2]; }
  int visible_height() const { return vis_[3]; }
  // Test hook: the number of workers slices are spread over.
  void set_threads(int n);

  struct SliceRec;
  struct Worker;

 private:
  hvq::Result Configure(const hvqCSpsNal& sps);
  hvq::Result DecodeSlice(SliceRec& s, Worker& w);
  hvq::Result Macroblock(SliceRec& s, Worker& w, int mb, int* qp);
  hvq::Result SkipMacroblock(SliceRec& s, Worker& w, int mb, int qp);
  void EnterMacroblock(SliceRec& s, Worker& w, int mb);
  void InterPrediction(SliceRec& s, Worker& w, int mb);
  void IntraLuma(SliceRec& s, Worker& w, int mb, int qp);
  void Chroma(SliceRec& s, Worker& w, int mb, int qp, bool intra);
  void InterResidual(SliceRec& s, Worker& w, int mb, int qp);
  void FillCoefficients(Worker& w, bool i16, bool t8);
  void EdgeStrength(int mb, int np, int dir, uint8_t* out) const;
  void CalcMbStrength(const SliceRec& s, int mb);
  void CalcEdgeStrengthRow(const SliceRec& s);
  void Deblock();
  void RunSlices(int count);
  void RunLane(int lane);
  class LaneRoutine;

  hvqDecodeBlock block_;
  hvqCNalManager manager_;
  std::unique_ptr<ns_util::hvqCAllocator> allocator_;
  std::unique_ptr<hvqCDpbMgr> dpb_;
  std::unique_ptr<hvqCDecReflist> reflist_;
  hvqMbInfoPlanes planes_;
  uint8_t* t8x8_ = nullptr;              // per macroblock: 8x8 transform
  int16_t* mb_slice_ = nullptr;          // per macroblock: index of its slice record
  const void** ref_pic_ = nullptr;       // per macroblock and 8x8 quadrant: reference picture
  uint16_t* coded_ = nullptr;            // per macroblock: 4x4 blocks with coefficients
  SliceRec* slices_ = nullptr;           // kMaxSlicesPerPicture records
  Worker* workers_ = nullptr;
  int worker_count_ = 0;
  hvqCDecBitstream* streams_ = nullptr;  // one per slice of the access unit
  int order_[kMaxSlicesPerPicture] = {};
  int mb_width_ = 0, mb_height_ = 0, mb_count_ = 0;
  int cfg_refs_ = -1;
  bool need_next_ = false;
  int max_frame_num_ = 0;
  hvqCYuvPicture* pic_ = nullptr;
  hvqCYuvPicture* output_ = nullptr;
  int vis_[4] = {};
  int lanes_ = 1;
  int slice_count_ = 0;
  // Raw bytes of the parameter sets last accepted per id (SPS 0..31, PPS 32..287): an identical
  // set sent again (as encoders do before every IDR picture) is not parsed and replaced again.
  bool SameParameterSet(const hvqNalSlot& slot, int type, int* key) const;
  std::vector<uint8_t> param_bytes_[32 + 256];
  std::unique_ptr<ns_util::hvqCThreadMgr> pool_;
  std::unique_ptr<LaneRoutine> lane_routine_;
  // Strengths, settings and filtering (deferred: the whole picture after its slices).
  std::unique_ptr<hvqCDeblock> deblock_;
};

}  // namespace ns_avc
