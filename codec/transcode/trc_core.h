// The screen-content transcoding core: a screen-content decode core that, on request, writes
// the picture it decoded again as a plain High-profile CABAC picture on a canvas of its own
// size (the input placed with margins or centred, black margins, overlays composed over it),
// with its own parameter sets, reference buffer, numbering and marking kept consistent with
// the input's.
//
// It is reached only through the public decoder in Init mode 1 (usage modes 4 and 5). Per
// input access unit the caller decodes as usual; the decode core's hooks open the output
// picture, build its reference lists and translate the input's marking while the input is
// decoded, and parameter 0x800011 then encodes the output picture on the slice workers and
// hands the bytes back (four-byte start codes, emulation prevention).
//
// Hooks on the decode core (codec/avc/decode_core.h), by the names this core gives them:
//   SetupPicture -> OnPictureStart, PrepareSlice -> OnSliceStart (per slice, in arrival order,
//   on the caller's thread), OutputPicture -> OnPictureDecoded, AllocMbArrays ->
//   AllocMbBuffers, ActivateSequence -> OnIdrPicture (the screen-content core starts a
//   sequence at every I picture), NewSliceData -> the workers of EnsureSliceWorkers, Run ->
//   RunJob (lane jobs: type 0 decodes input slices, 1-4 encode output slices).
//
// The last decoded picture stays held (ReleasePicture by the caller is deferred to the next
// picture's start) so that an output request after Decode still reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/api/result.h"
#include "codec/avc/nal.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/transcode/trc_canvas.h"
#include "codec/transcode/trc_geometry.h"
#include "codec/transcode/trc_output.h"
#include "codec/transcode/trc_slice_header.h"

namespace ns_util {
class hvqCAllocator;
}

namespace ns_avc {

class hvqCDeblock;
class hvqCDpbMgr;
class hvqCEncBitstream;
class hvqCNalHdrWriter;
class hvqCPpsWriter;
class hvqCSliceHdrWriter;
class hvqCSpsWriter;
class hvqCTrcScReflist;
class hvqCTrcScSliceData;
struct hvqTrcMbInspect;

// Parameter ids of the transcoder (the public decoder maps its ids 11-14 onto 0x800006,
// 0x800007, 0x800008 and 0x800011; 0x800010 passes its Configure unchanged).
enum TranscodeRequest : uint32_t {
  kTrcSize = 0x800006,        // hvqTranscodeSize*
  kTrcIdrCanvas = 0x800007,   // hvqTranscodeOutput*: a black IDR picture of the whole canvas
  kTrcRegions = 0x800008,     // hvqTrcRegionRequest*
  kTrcReconSink = 0x800010,   // out: hvqPictureRecord*, every finished output picture copied in
  kTrcEmit = 0x800011,        // hvqTranscodeEmit*
};

// Output picture kinds.
enum TrcPictureKind : uint8_t { kTrcKindP = 0, kTrcKindIdr = 2, kTrcKindI = 3 };

// Job types of a slice worker.
enum TrcJobType : int32_t {
  kJobDecode = 0,      // the decode core's slice decoding
  kJobTranscode = 1,   // an input slice transcoded
  kJobCanvas = 2,      // canvas P slice with a fresh composition
  kJobCanvasKeep = 3,  // canvas P slice with the previous map
  kJobCanvasIdr = 4,   // IDR slice re-encoding the previous output
};

// The output picture's per-macroblock data, shared by every slice worker (each writes only its
// own macroblocks): the encoder's macroblock planes and the two arrays the boundary strengths
// read besides them.
struct hvqTrcOutputMbData {
  hvqMbInfoPlanes planes;
  uint16_t* coded = nullptr;      // 4x4 blocks with coefficients
  const void** ref_pic = nullptr; // reference picture of each 8x8 quadrant
  int32_t mb_count = 0;
  hvq::Result Allocate(int mb_count);
  void Free();
  // Types and coefficient counts cleared for a new picture.
  void Clear();
  ~hvqTrcOutputMbData() { Free(); }
};

class hvqCScTranscodeCore : public hvqCScDecodeCore {
 public:
  // Constructs with the mode value (17) and the CPU feature word, runs Init; null with *result
  // set on failure (0xFFEE when the failing step gave no kind).
  static hvqCScTranscodeCore* Create(uint32_t mode, uint32_t cpu_flags, hvq::Result* result);
  ~hvqCScTranscodeCore() override;

  hvq::Result Init();
  void Uninit();
  // SetParam: the transcoder's ids with a record; anything else (and a null record) the decode
  // core's. 0x80000A also returns the text flag as the screen-content core does.
  hvq::Result Param(uint32_t request, intptr_t value, void* out) override;
  // The public decoder's parameter 9 (the decode core's wait request): the decode core's
  // reset, then the pending output picture goes back, pending and region counts are cleared
  // and the next output request repeats or refreshes the previous output.
  hvq::Result Reset(intptr_t wait_value);
  void Abort() override;
  hvq::Result ReleasePicture() override;
  // RunJob: lane jobs of the slice workers.
  hvq::Result Run(int lane) override;

  // Parameters.
  hvq::Result SetOutputSize(int width, int height, int ref_frames);
  hvq::Result SetPlacement(int x, int y, int area_width, int area_height);
  hvq::Result SelectLevel();
  hvq::Result UpdateMargins(int input_width_mbs, int input_height_mbs);
  hvq::Result ReinitOutput();
  hvq::Result SetupSliceWorkers();
  hvq::Result EmitOutput(int force_idr, hvqTranscodeOutput* o);
  hvq::Result EncodeIdrCanvas(hvqTranscodeOutput* o);
  hvq::Result SetReconSink(hvqPictureRecord* sink);

  // Test and inspection access.
  const hvqCTrcGeometry& geometry() const { return geo_; }
  const hvqCTrcRegionList& regions() const { return regions_; }
  hvqCTrcScReflist* output_list() const { return out_list_.get(); }
  int pending() const { return pending_; }
  int need_idr() const { return need_idr_; }
  int output_slice_count() const { return out_slices_.count; }
  const hvqTrcSliceTable& input_slices() const { return in_slices_; }
  uint8_t output_kind() const { return out_kind_; }
  int output_nal_ref_idc() const { return out_nal_ref_idc_; }
  // For tests only: lowers the bound on an output picture's bytes (the slice writers' size and
  // the collected output) to reach the overrun path with ordinary input. 0, or a value at or
  // above width x height x 2, restores the normal bound. The product never calls it.
  void SetOutputBoundForTest(int64_t bytes) { test_output_bound_ = bytes; }
  // Inspection: what the slice workers made of each canvas macroblock of the output pictures
  // coded from now on (records indexed by canvas address, count of them; null: off).
  void SetMbInspection(hvqTrcMbInspect* records, int count) {
    inspect_ = records;
    inspect_count_ = count;
  }

 protected:
  hvqCScTranscodeCore(uint32_t mode, uint32_t cpu_flags);

  // Decode-core hooks.
  hvq::Result SetupPicture() override;
  hvq::Result PrepareSlice(SliceRec& s) override;
  hvq::Result OutputPicture() override;
  hvq::Result AllocMbArrays(int mb_count) override;
  hvq::Result ActivateSequence(const hvqCSpsNal& sps, bool size_changed) override;
  hvqCDecSliceData* NewSliceData(uint32_t mode) override;
  // The input list keeps a record with a per-macroblock word per picture (the static flags).
  int ReflistUsageFlags() const override { return 17; }

 public:
  // The hooks by their own names.
  hvq::Result OnPictureStart();
  hvq::Result OnSliceStart(SliceRec& s);
  hvq::Result OnPictureDecoded();
  hvq::Result OnIdrPicture(const hvqCSpsNal& sps, bool size_changed);
  hvq::Result AllocMbBuffers(int mb_count) { return AllocMbArrays(mb_count); }
  hvq::Result EnsureSliceWorkers(int n);

  // The picture cycle.
  hvq::Result NewOutputPicture(uint16_t decode_number);
  hvq::Result PrepareOutputPicture();
  hvq::Result RunSliceJobs(int job_type);
  hvq::Result DeblockOutput();
  hvq::Result FinishOutputPicture();
  void DropOutputPicture();
  // Packs the encoded slices into o before the picture is marked and shown, so an output
  // beyond the bound (0xFF80) fails the picture with nothing of it kept.
  hvq::Result CollectOutput(hvqTranscodeOutput* o);
  hvq::Result EncodeCanvasIdr(hvqTranscodeOutput* o);
  hvq::Result EncodeCanvasP(bool keep_map, hvqTranscodeOutput* o);

 private:
  struct Job {
    int32_t type = 0;
    int32_t first_mb = 0;
    int32_t count = 0;
    int32_t slice = 0;  // output slice index (its bit writer)
    const hvqCSliceNalHeader* input_header = nullptr;
    hvq::Result result = 0;
  };
  hvqCTrcScSliceData* worker(int i);
  hvq::Result EnsureWriters(int count);
  // Bytes an output picture may take: width x height x 2, or the lower bound a test set.
  int64_t OutputBound() const;
  void RewindWriters();
  void FreeWriters();
  hvq::Result WriteParameterSets(hvqCEncBitstream* bs);
  hvq::Result PrepareTranscodeSlice(hvqCTrcScSliceData* sd, Job& job);
  hvq::Result SetupSliceJob(hvqCTrcScSliceData* sd, Job& job);
  hvq::Result RunJob(int lane, hvqCTrcScSliceData* sd, Job& job);
  void RunLaneJobs(int lane);
  hvq::Result FeedReconSink();
  hvq::Result TranscodePending(int force_idr, hvqTranscodeOutput* o);
  hvq::Result EncodeCanvasPicture(int job_type, hvqTranscodeOutput* o);
  hvqTrcPictureHeader PictureHeader() const;
  hvqTrcCanvasLayout CanvasLayout() const;
  void FillSliceTemplate(int nal_ref_idc, int nal_type, int slice_type);

  uint32_t mode_ = 17;
  uint32_t cpu_flags_ = 0;
  bool initialised_ = false;
  hvqCTrcGeometry geo_;
  // Output stream parameters and numbering.
  int32_t poc_wrap_ = 0;          // the input's MaxPicOrderCntLsb
  // The output stream's numbering: the output SPS has 16-bit frame_num and POC lsb, so both
  // wrap at 65536 whatever the input's wrap is (a standard decoder reads a smaller wrap as a
  // gap of frames, and a POC that goes back).
  int32_t out_max_frame_num_ = 65536;
  int32_t frame_num_ = 0;
  int32_t poc_ = 0;
  uint16_t idr_pic_id_ = 0;
  uint8_t out_kind_ = kTrcKindIdr;
  int32_t out_nal_ref_idc_ = 3;
  int32_t max_lt_idx_ = 9;
  int32_t refs_in_force_ = 0;    // the DPB's reference count (0: none built)
  hvqCTrcRegionList regions_;
  // Owned objects.
  std::unique_ptr<ns_util::hvqCAllocator> allocator_;
  std::unique_ptr<hvqCDpbMgr> out_dpb_;
  std::unique_ptr<hvqCTrcScReflist> out_list_;
  std::unique_ptr<hvqCNalHdrWriter> nal_writer_;
  std::unique_ptr<hvqCSpsWriter> sps_writer_;
  std::unique_ptr<hvqCPpsWriter> pps_writer_;
  std::unique_ptr<hvqCDeblock> out_deblock_;
  hvqTrcOutputMbData mb_data_;
  hvqCEncBitstream* writers_[kMaxOutputSlices] = {};
  uint8_t* writer_buf_[kMaxOutputSlices] = {};
  int64_t writer_size_ = 0;
  int64_t test_output_bound_ = 0;  // see SetOutputBoundForTest
  hvqTrcMbInspect* inspect_ = nullptr;  // see SetMbInspection
  int32_t inspect_count_ = 0;
  hvqCTrcOutputBuffer out_buf_;
  // Flags and counters of the cycle.
  int32_t need_idr_ = 1;
  int32_t reset_ = 0;
  int32_t pending_ = 0;
  int32_t deblock_on_ = 1;
  hvqTrcSliceTable out_slices_;
  hvqTrcSliceTable in_slices_;
  std::vector<int> order_;  // the input slices in first-macroblock order (grows, never shrinks)
  // Borrowed.
  hvqCYuvPicture* out_pic_ = nullptr;
  hvqCYuvPicture* canvas_ref_ = nullptr;
  hvqPictureRecord* sink_ = nullptr;
  // The input picture's slice headers as they were decoded (the template of canvas pictures,
  // the source of each transcoded slice's fields), by input slice range.
  hvqCSliceNalHeader in_headers_[kMaxOutputSlices];
  hvqCSliceNalHeader template_;
  bool have_template_ = false;
  int32_t input_nal_type_ = 0;
  int32_t input_nal_ref_idc_ = 0;
  int32_t input_frame_num_ = 0;
  int32_t input_is_idr_ = 0;
  // The slice header of the output picture's slices (fields common to every slice).
  hvqTrcPictureHeader pic_header_{};
  // Jobs of the picture being encoded.
  Job jobs_[kMaxOutputSlices];
  int32_t job_count_ = 0;
  int32_t job_lanes_ = 1;
  int32_t job_type_ = 0;
  bool jobs_active_ = false;
  bool workers_ready_ = false;
  bool in_setup_ = false;
  bool built_modification_ = false;
  // The last decoded input picture is still held (a forced output may transcode it again).
  bool have_input_ = false;
  hvq::Result r_translate_ = 0;
  // The two bytes per input macroblock the workers keep (intra 16x16 and chroma modes).
  uint8_t* extra_mb_ = nullptr;
  int32_t extra_count_ = 0;
};

}  // namespace ns_avc
