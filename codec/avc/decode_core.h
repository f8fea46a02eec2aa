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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/deblock.h"
#include "codec/avc/mb_decoder.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/avc/reflist.h"
#include "codec/avc/sei.h"
#include "codec/util/thread_pool.h"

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

constexpr int kMaxSlicesPerPicture = 256;

// Frame information of the last picture (request 0x80000B of Param).
struct hvqFrameInfo {
  uint32_t coded_size = 0;  // height << 16 | width, in samples
  uint32_t hint[2] = {};    // the hint words of the codec's own SEI
  int32_t pic_class = 0;    // 2 IDR, 3 intra non-IDR, 0 other
  const uint8_t* mb_type = nullptr;
  const uint8_t* qp = nullptr;
};

// Picture information (request 0x80000A): memory estimate in KiB ((max_num_ref_frames + 3) x
// macroblocks x 768 / 2048), reserved, the picture's average QP, and three values of the
// collector mode (0 here).
struct hvqPictureInfo {
  int32_t memory_kib = 0;
  int32_t reserved = 0;
  int32_t average_qp = 0;
  int32_t gaps_allowed = 0;
  int32_t collector_value = 0;
  int32_t last_idr_pic_id = 0;
};

// Param requests of the decode core.
enum DecodeCoreRequest : uint32_t {
  kParamSideInfo = 0x800001,      // value: side information (byte 3: layer value 0..4)
  kParamWaitIdr = 0x800002,       // value 1: refuse non-IDR slices until an IDR picture; then Abort
  kParamReporter = 0x800004,      // value: the reporter (kept, not owned)
  kParamLastNal = 0x800009,       // out: int[2], last NAL unit type and its nal_ref_idc
  kParamPictureInfo = 0x80000A,   // out: hvqPictureInfo
  kParamFrameInfo = 0x80000B,     // out: hvqFrameInfo
  kParamLastRef = 0x80000C,       // out: const hvqCYuvPicture*, the last reference picture
  kParamAspect = 0x80000E,        // out: int[5], SAR width and height, display aspect, full range
  kParamQpPlane = 0x800012,       // out: const uint8_t*, the per-macroblock QP plane
};

// Kind of a non-IDR slice while the core waits for an IDR picture.
constexpr uint32_t kKindWaitIdr = 128;

// The decode core's interface (slots in order), also the routine the worker pool runs.
class hvqIDecoderCore : public ns_util::hvqIThreadRoutine {
 public:
  ~hvqIDecoderCore() override = default;
  // Removes emulation-prevention bytes (trim: drop trailing zero bytes).
  virtual hvq::Result UnescapeNal(const uint8_t* src, uint8_t* dst, int* out_length, int length, int trim) = 0;
  // Keeps a pointer to the decoder's decode block (threads, size limit).
  virtual void SetDecodeSettings(const hvqDecodeBlock* block) = 0;
  // Decodes the NAL units of one access unit; *out gets the picture (null when none).
  virtual hvq::Result Decode(const hvqNalSlot* slots, int count, const hvqCYuvPicture** out) = 0;
  // Gives back the picture handed out by Decode.
  virtual hvq::Result ReleasePicture() = 0;
  virtual hvq::Result Param(uint32_t request, intptr_t value, void* out) = 0;
  // Drops the picture in progress and all slice state.
  virtual void Abort() = 0;
  virtual hvq::Result CreateResources() = 0;
  virtual void ReleaseResources() = 0;
};

class hvqCDecodeCore : public hvqIDecoderCore {
 public:
  explicit hvqCDecodeCore(const hvqDecodeBlock& block = {});
  ~hvqCDecodeCore() override;
  hvqCDecodeCore(const hvqCDecodeCore&) = delete;
  hvqCDecodeCore& operator=(const hvqCDecodeCore&) = delete;

  hvq::Result UnescapeNal(const uint8_t* src, uint8_t* dst, int* out_length, int length, int trim) override;
  void SetDecodeSettings(const hvqDecodeBlock* block) override;
  // A picture is produced when at least one slice header was accepted (output() then returns it
  // until the next call), even when slice data was damaged (the result then reports the first
  // failure).
  hvq::Result Decode(const hvqNalSlot* slots, int count, const hvqCYuvPicture** out) override;
  hvq::Result Decode(const hvqNalSlot* slots, int count) { return Decode(slots, count, nullptr); }
  hvq::Result ReleasePicture() override;
  hvq::Result Param(uint32_t request, intptr_t value, void* out) override;
  void Abort() override;
  hvq::Result CreateResources() override;
  void ReleaseResources() override;
  // Worker lane arg decodes its share of the picture's slices.
  hvq::Result Run(int lane) override;

  // The picture of the last Decode (null when it produced none), and its visible window.
  const hvqCYuvPicture* output() const { return output_; }
  int visible_x() const { return vis_[0]; }
  int visible_y() const { return vis_[1]; }
  int visible_width() const { return vis_[2]; }
  int visible_height() const { return vis_[3]; }
  // Test hook: the number of workers slices are spread over.
  void set_threads(int n);

  using SliceRec = hvqDecSliceRec;
  struct Worker;

 protected:
  // First pass over one NAL unit: header, parameter sets and SEI; slices go on to
  // ProcessSliceNal. *slices counts the slices taken.
  virtual void ProcessNal(const hvqNalSlot& slot, int* slices, hvq::Result* first_error);
  virtual void ProcessSliceNal(hvqCDecBitstream* bs, const hvqCNalHdrParser& header, int* slices,
                               hvq::Result* first_error);
  virtual hvq::Result ParseNalHeader(hvqCDecBitstream* bs, hvqCNalHdrParser* header);
  virtual hvq::Result StoreSps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header);
  virtual hvq::Result StorePps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header);
  virtual hvq::Result ParseSei(hvqCDecBitstream* bs);
  virtual hvq::Result ParseSliceHeader(hvqCDecBitstream* bs, const hvqCNalHdrParser& header, int index);
  // Runs the slices of the picture on the workers.
  virtual hvq::Result DecodeSlices(int count);
  // Orders the slices, takes on the sequence, starts the picture and prepares each slice.
  virtual hvq::Result StartPicture(int count, hvq::Result* first_error);
  // Cross-slice strengths, filtering, border extension and reference marking.
  virtual hvq::Result OutputPicture();
  virtual hvq::Result CreateSliceContext(int index);
  virtual hvq::Result AllocMbArrays(int mb_count);
  virtual hvq::Result ActivateSequence(const hvqCSpsNal& sps);
  virtual hvq::Result SetupPicture(const SliceRec& lead, hvq::Result* first_error);
  virtual hvq::Result PrepareSlice(SliceRec& s);
  // Decoded macroblocks and the average QP of the picture.
  virtual void CountMacroblocks();

 private:
  hvqDecPictureState State();
  void CalcEdgeStrengthRow(const SliceRec& s);
  void RunLane(int lane);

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
  hvqCYuvPicture* pic_ = nullptr;
  hvqCYuvPicture* output_ = nullptr;
  int vis_[4] = {};
  int lanes_ = 1;
  int slice_count_ = 0;
  // Side information and state the Param requests read.
  int layer_ = 0;
  bool wait_idr_ = false;
  void* reporter_ = nullptr;
  int last_nal_type_ = -1;
  int last_nal_ref_idc_ = 0;
  int pic_class_ = 0;
  int last_idr_pic_id_ = 0;
  int decoded_mbs_ = 0;
  int qp_sum_ = 0;
  int average_qp_ = 0;
  const hvqCSpsNal* lead_sps_ = nullptr;
  hvqCVideoAssistInfoSEIParser sei_;
  // Raw bytes of the parameter sets last accepted per id (SPS 0..31, PPS 32..287): an identical
  // set sent again (as encoders do before every IDR picture) is not parsed and replaced again.
  bool SameParameterSet(const hvqNalSlot& slot, int type, int* key) const;
  hvq::Result StoreParameterSet(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header,
                                int type);
  std::vector<uint8_t> param_bytes_[32 + 256];
  std::unique_ptr<ns_util::hvqCThreadMgr> pool_;
  // Strengths, settings and filtering (deferred: the whole picture after its slices).
  std::unique_ptr<hvqCDeblock> deblock_;
};

}  // namespace ns_avc
