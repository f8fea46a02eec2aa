// The H.264 decode core: decodes one access unit (the NAL units of one picture) into a picture
// of its pool, with reference marking, deblocking and border padding.
//
// Slices of a picture are decoded in order of their first macroblock, whatever order they
// arrive in. A slice never reads macroblocks of another slice (neighbours count as "same
// slice" by address, since slices are raster runs), so slices can run on several workers.
// Each worker computes the boundary strengths of its macroblocks as it decodes them; the edges
// that face another slice are computed before their row is filtered. With one decoding thread
// each row is filtered as soon as the row below it is decoded; rows that several workers
// decoded are filtered after them, at the end of the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/deblock.h"
#include "codec/avc/dec_collector.h"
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
class hvqCTrcVidHelper;
class hvqIInfoViewer;
}

namespace ns_avc {

// One NAL unit of an access unit: unescaped bytes starting with the NAL header byte, trailing
// zero bytes removed.
struct hvqNalSlot {
  const uint8_t* data = nullptr;
  int length = 0;
};

// The decode block: what the decoder's settings tell the core (fields in order; the settings
// object derives them from the settings record and its thread table).
struct hvqDecodeBlock {
  // 0: each Decode call holds a whole picture; 1: a picture may be completed over several
  // calls (one NAL unit each), the call that completes it hands it out.
  int input_mode = 0;
  int trim_zeros = 0;  // the NAL splitter dropped trailing zero bytes of every unit
  // Workers for the slices of a picture (1 = the caller's thread; 0 = one per usable core).
  int threads = 1;
  // Row-thread size thresholds of the thread table (carried for the row-threaded paths).
  int thread_width = 640;
  int thread_height = 480;
  int thread_mode = 0;  // ThreadMode: printed by the settings dump only
  int reserved = 0;
  int max_mb_count = 139264;  // the core's own limit: larger sequences are refused
};

// Slice records and their bit readers a core holds before its first picture; both grow on
// demand (H.264 allows a slice per macroblock) and never shrink while the core lives.
constexpr int kInitialSliceRecords = 32;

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
  kParamParseOnly = 0x800003,     // value 1: headers, lists and marking only (no macroblocks)
  kParamReporter = 0x800004,      // value: the reporter (kept, not owned)
  kParamCollect = 0x800005,       // value: the collector's collection switch (frees its buffers)
  kParamLastNal = 0x800009,       // out: int[2], last NAL unit type and its nal_ref_idc
  kParamPictureInfo = 0x80000A,   // out: hvqPictureInfo
  kParamFrameInfo = 0x80000B,     // out: hvqFrameInfo
  kParamLastRef = 0x80000C,       // out: const hvqCYuvPicture*, the last reference picture
  kParamCollectorInfo = 0x80000D, // out: hvqCollectorInfo*, the collector's info block
  kParamAspect = 0x80000E,        // out: int[5], SAR width and height, display aspect, full range
  kParamQpPlane = 0x800012,       // out: const uint8_t*, the per-macroblock QP plane
  kParamRescaler = 0x800006,      // value: the rescaler's source side on (1) or off (0)
  kParamRescalerRecord = 0x80000F,  // out: hvqTrcSourceState*, the source records (null: off)
};

// Refusal kinds of the decode core (magnitudes of the result's low half).
enum DecodeCoreKind : uint32_t {
  kKindNoPicture = 11,        // no current picture from the reference lists; no slice yet
  kKindSliceMap = 14,         // a picture still in progress, the same first macroblock twice,
                              // a slice without macroblocks
  kKindMbArrays = 17,         // macroblock arrays
  kKindNoSliceHeader = 65,    // a slice without header, no first reference picture
  kKindWaitIdr = 128,         // a non-IDR slice while the core waits for an IDR picture
  kKindSliceEnd = 152,        // a slice missing from the slice map
  kKindLateParamSet = 188,    // a parameter set after the slices of a picture
  kKindNoSliceAtZero = 189,   // no slice starts at macroblock 0
  kKindSlicesDisagree = 190,  // slices of one picture disagree
  kKindSequenceChange = 191,  // sequence or size change outside a new sequence
  kKindFrameNumGap = 192,     // frame_num gap while gaps are not allowed
  kKindRefFromOtherSps = 193, // first reference picture decoded under another SPS
  kKindIncomplete = 194,      // macroblocks of the picture missing
  kKindNalOverread = 195,     // a NAL unit read beyond its bytes
};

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
  // Decodes the NAL units of one access unit (input mode 1: of one NAL unit); *out gets the
  // picture when one is complete (null otherwise). A failure leaves no picture in progress
  // (the core drops it itself, so a later Abort by the caller finds nothing to do).
  hvq::Result Decode(const hvqNalSlot* slots, int count, const hvqCYuvPicture** out) override;
  hvq::Result Decode(const hvqNalSlot* slots, int count) { return Decode(slots, count, nullptr); }
  hvq::Result ReleasePicture() override;
  hvq::Result Param(uint32_t request, intptr_t value, void* out) override;
  void Abort() override;
  hvq::Result CreateResources() override;
  void ReleaseResources() override;
  // Worker lane arg decodes its share of the slices being dispatched.
  hvq::Result Run(int lane) override;

  // The picture of the last Decode (null when it produced none), and its visible window.
  const hvqCYuvPicture* output() const { return output_; }
  int visible_x() const { return vis_[0]; }
  int visible_y() const { return vis_[1]; }
  int visible_width() const { return vis_[2]; }
  int visible_height() const { return vis_[3]; }
  // The owner told, per picture, what the core parsed (events of codec/hw/hw_decode_core.h:
  // 0 and 1 once the picture started, 2 per slice after its header and lists, 3 after the
  // marking); a failed answer aborts the picture with it. Null: nobody.
  void SetInfoViewer(hvqIInfoViewer* viewer) { viewer_ = viewer; }
  bool parse_only() const { return parse_only_; }
  // Collector mode (creation flags 32..47): side information bytes 0-1 become the collector
  // value, which numbers the pictures and goes out with the picture info; the workers are the
  // parse-only decoders and the pictures come from the parse-only pool (no pixel memory), so
  // nothing is predicted, filtered or padded. Set before decoding (the workers are made again).
  void SetCollectorMode(bool on);
  bool collector_mode() const { return collector_mode_; }
  const hvqCDecCollector* collector() const { return collector_.get(); }
  // Test hook: the number of workers slices are spread over.
  void set_threads(int n);
  // Macroblocks of the picture in progress not yet decoded (0: no picture in progress).
  int mbs_to_decode() const { return mbs_to_decode_; }
  // Test hook: worker i's slice decoder (null outside 0..workers - 1).
  const hvqCDecSliceData* slice_data(int i) const;

  using SliceRec = hvqDecSliceRec;
  struct Worker;

 protected:
  // First pass over one NAL unit: header, parameter sets and SEI.
  virtual hvq::Result ProcessNal(const hvqNalSlot& slot, int index);
  // Second pass: a slice unit's header goes into the next slice entry.
  virtual hvq::Result ProcessSliceNal(const hvqNalSlot& slot, int index);
  virtual hvq::Result ParseNalHeader(hvqCDecBitstream* bs, hvqCNalHdrParser* header);
  virtual hvq::Result StoreSps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header);
  virtual hvq::Result StorePps(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header);
  virtual hvq::Result ParseSei(hvqCDecBitstream* bs);
  virtual hvq::Result ParseSliceHeader(hvqCDecBitstream* bs, const hvqCNalHdrParser& header, int index);
  // Dispatches the slices not yet decoded to the workers and joins them.
  virtual hvq::Result DecodeSlices();
  // Checks the slices, fills the slice map, takes on a new sequence and sets the picture up.
  virtual hvq::Result StartPicture();
  // Cross-slice strengths, filtering, border extension and reference marking.
  virtual hvq::Result OutputPicture();
  virtual hvq::Result CreateSliceContext(int index);
  virtual hvq::Result AllocMbArrays(int mb_count);
  virtual hvq::Result ActivateSequence(const hvqCSpsNal& sps, bool size_changed);
  virtual hvq::Result SetupPicture();
  virtual hvq::Result PrepareSlice(SliceRec& s);
  // Decoded macroblocks and QP sum of the slices just decoded.
  virtual void CountMacroblocks();
  // Whether the picture whose first slice is lead starts a new sequence (no picture is in
  // progress): here an IDR picture.
  virtual bool StartsSequence(const SliceRec& lead) const;

  // The screen-content core's constructor: its slice decoders and reference lists are the
  // screen-content ones.
  hvqCDecodeCore(const hvqDecodeBlock& block, bool screen_content);
  hvqCDecSliceData* worker_slice_data(int i) { return i >= 0 && i < worker_count_ ? slice_data_of(i) : nullptr; }
  int worker_count() const { return worker_count_; }
  SliceRec* slice_records() { return slices_.data(); }
  int first_undispatched() const { return dispatched_; }
  int slice_count() const { return slice_count_; }
  hvqCYuvPicture* current_picture() const { return pic_; }
  int mb_count() const { return mb_count_; }
  hvqCDecReflist* reflist() const { return reflist_.get(); }
  // The slice decoder of a new worker (mode: the core's mode value). A core that adds its own
  // work to the slice workers makes its own class here; the constructor's workers are always
  // the plain ones (no override runs yet), so such a core makes its workers again with
  // set_threads once it is constructed.
  virtual hvqCDecSliceData* NewSliceData(uint32_t mode);
  // Usage flags of the reference list a new sequence makes (hvqCDecReflist::Create).
  virtual int ReflistUsageFlags() const { return screen_content_ ? 1 : 0; }
  hvqMbInfoPlanes* mb_planes() { return &planes_; }
  hvqCDeblock* deblocker() const { return deblock_.get(); }
  int mb_width() const { return mb_width_; }
  int mb_height() const { return mb_height_; }
  int max_frame_num() const { return max_frame_num_; }
  int gaps_allowed() const { return gaps_allowed_; }
  // The worker threads the slices run on (made on first use; null when there is one worker or
  // the pool cannot be made).
  ns_util::hvqCThreadMgr* worker_pool();

 private:
  hvqDecPictureState State();
  hvqCDecSliceData* slice_data_of(int i);
  void RunLane(int lane);
  hvq::Result DecodeAccessUnit(const hvqNalSlot* slots, int count);
  hvq::Result FinishPicture();
  // The slice map: first macroblocks in ascending order with their slice indices.
  hvq::Result EnterSlice(int index);
  int SliceEnd(int first_mb) const;
  void ResetSliceState();

  hvqDecodeBlock block_;
  bool screen_content_ = false;
  hvqCNalManager manager_;
  std::unique_ptr<ns_util::hvqCAllocator> allocator_;
  std::unique_ptr<hvqCDpbMgr> dpb_;
  std::unique_ptr<hvqCDecReflist> reflist_;
  hvqMbInfoPlanes planes_;
  uint8_t* t8x8_ = nullptr;              // per macroblock: 8x8 transform
  int32_t* mb_slice_ = nullptr;          // per macroblock: index of its slice record
  const void** ref_pic_ = nullptr;       // per macroblock and 8x8 quadrant: reference picture
  uint16_t* coded_ = nullptr;            // per macroblock: 4x4 blocks with coefficients
  // One record per slice of the picture in progress (grown on demand, never shrunk).
  std::vector<SliceRec> slices_;
  Worker* workers_ = nullptr;
  int worker_count_ = 0;
  // One bit reader per slice of the picture; each lives on its own, so a record keeps pointing
  // at its reader when the list grows.
  std::vector<std::unique_ptr<hvqCDecBitstream>> streams_;
  // Makes room for slice n (record and bit reader); false when the memory runs out.
  bool GrowSlices(int n);
  // Slice map: map_first_[i] ascending, map_index_[i] its slice (grown with the records).
  std::vector<int> map_first_;
  std::vector<int> map_index_;
  int map_count_ = 0;
  int mb_width_ = 0, mb_height_ = 0, mb_count_ = 0;
  int cfg_refs_ = -1;
  bool need_next_ = false;
  hvqCYuvPicture* pic_ = nullptr;
  hvqCYuvPicture* output_ = nullptr;
  int vis_[4] = {};
  int lanes_ = 1;
  int wanted_threads_ = 1;  // the block's wanted count (0: one per usable core)
  // Slices of the picture in progress: [0, dispatched_) are decoded, [dispatched_,
  // slice_count_) wait for DecodeSlices.
  int slice_count_ = 0;
  int dispatched_ = 0;
  bool param_set_pending_ = false;
  int mbs_to_decode_ = 0;
  // The active sequence (32: none) and what a new one is compared with.
  int active_sps_id_ = 32;
  int max_frame_num_ = 0;
  int gaps_allowed_ = 0;
  bool seen_idr_ = false;
  // Side information and state the Param requests read.
  int layer_ = 0;
  bool wait_idr_ = false;
  void* reporter_ = nullptr;
  int last_nal_type_ = -1;
  int last_nal_ref_idc_ = 0;
  int pic_class_ = 0;
  int last_idr_pic_id_ = 0;
  int qp_sum_ = 0;
  int average_qp_ = 0;
  // Aspect and range of the last picture's SPS (kept by value: the SPS may be replaced).
  bool have_aspect_ = false;
  int aspect_[5] = {};
  hvqCVideoAssistInfoSEIParser sei_;
  hvqIInfoViewer* viewer_ = nullptr;
  bool parse_only_ = false;
  bool collector_mode_ = false;
  uint16_t collector_value_ = 0;
  std::unique_ptr<hvqCDecCollector> collector_;
  hvqCFakePool fake_pool_;  // the pictures' buffers in collector mode
  // The collector's buffers for the current size, and the macroblock decoders pointed at them.
  hvq::Result StartCollectorPicture(const SliceRec& lead);
  hvq::Result Notify(int event, int index);
  // Raw bytes of the parameter sets last accepted per id (SPS 0..31, PPS 32..287): an identical
  // set sent again (as encoders do before every IDR picture) is not parsed and replaced again.
  bool SameParameterSet(const hvqNalSlot& slot, int type, int* key) const;
  hvq::Result StoreParameterSet(const hvqNalSlot& slot, hvqCDecBitstream* bs, const hvqCNalHdrParser& header,
                                int type);
  std::vector<uint8_t> param_bytes_[32 + 256];
  std::unique_ptr<ns_util::hvqCThreadMgr> pool_;
  // Strengths, settings and filtering (records by macroblock address; rows filtered behind the
  // decoding or after the slices).
  std::unique_ptr<hvqCDeblock> deblock_;
  // The rescaler's source side (made with the core; on through kParamRescaler).
  std::unique_ptr<hvqCTrcVidHelper> trc_;
  void StartRescalerPicture(const SliceRec& lead);
};

}  // namespace ns_avc
