// The transcoder's slice worker.
//
// One worker both decodes input slices (it is a screen-content slice decoder: text macroblocks,
// several and long-term references) and encodes output slices on the canvas. Decoding keeps,
// per macroblock of every decoded picture, a 32-bit static flag in the picture's screen-content
// record (1 for text and for skips over static content), and the intra 16x16 luma and chroma
// modes of intra macroblocks, which the output's re-using decision reads.
//
// Encoding is a set of slice jobs the transcoding core runs on its workers:
// - TranscodeSlice: the output slice of one input slice, moved onto the canvas. The input's
//   macroblocks are coded with the input's decisions where the output can express them; the
//   left and right margins are coded inside the slice, the top and bottom margin rows as
//   slices of their own before the picture's first and after its last macroblock.
// - EncodeCanvasSlice: a P slice re-compositing the previous output picture (copy of reference
//   0, regions drawn or removed).
// - EncodeIdrSlice: an I slice of the previous output picture (or of black).
// - EncodeMarginRows: a slice of whole margin rows.
//
// Each worker writes only the macroblocks of its own jobs into the shared output picture and
// per-macroblock data; the input picture, the references, the region list and the status maps
// are read-only during the jobs.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/avc/deblock.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/transcode/trc_canvas.h"
#include "codec/transcode/trc_geometry.h"
#include "codec/transcode/trc_mb_encoder.h"
#include "codec/transcode/trc_output.h"
#include "codec/transcode/trc_reflist.h"
#include "codec/transcode/trc_slice_header.h"

namespace ns_avc {

// What a worker made of one canvas macroblock of the picture it codes, for inspection (tests
// and diagnostics; nothing in the product reads it).
struct hvqTrcMbInspect {
  int32_t input_mb = -1;     // the input macroblock shown there (-1: a margin or canvas macroblock)
  uint8_t input_kind = 0;    // its kind as decoded
  uint8_t loaded_kind = 0;   // the kind the decision started from (a skip near a margin: 0)
  int8_t input_ref[4] = {};  // its reference indices
  hvqMv input_mv{};          // its first vector
  uint8_t out_kind = 0;      // the kind written (0-4 P partitions, 5 P_Skip, 8 and 9 intra)
  uint8_t reused = 0;        // 1: the input's decision re-used, 0: decided anew (or background)
  uint8_t background = 0;    // coded by the background rules
  uint8_t qp = 0;            // the macroblock's QP (coded only with a residual)
  uint8_t cbp = 0;           // coded_block_pattern: luma bits 0-3, chroma 4-5
  uint32_t status = 0;       // its status-map word
};

class hvqCTrcScSliceData : public hvqCScDecSliceData {
 public:
  static constexpr int kMaxRefs = 16;

  // A worker with the core's construction values: allocator context, CPU feature flags, the
  // mode value (1: screen content) and the decode core's deblocking object (kept for the
  // decoding side; the output's own deblocking object comes with SetDeblocking). planes: the
  // decode core's per-macroblock planes of the input. CreateObjects runs before it returns;
  // null with *result the failure's kind (0xFFEE allocation).
  static hvqCTrcScSliceData* Create(hvqMbInfoPlanes* planes, void* alloc_context, uint32_t cpu_flags, int mode,
                                    hvqCDeblock* deblock, hvq::Result* result);

  // ---- Slots, in order.
  ~hvqCTrcScSliceData() override;
  // SetDecodedPicture: the picture the input slices decode into; also keeps its static map (the
  // picture's screen-content record, one 32-bit flag per macroblock; a picture without one keeps
  // no flags).
  hvq::Result SetTargetPicture(hvqCYuvPicture* picture) override;
  // SetRefPictures: the input slice's references; also keeps each reference's static map (a
  // reference without one contributes no static flags).
  hvq::Result SetReferences(hvqCYuvPicture* const* list, int count) override;
  // The output-side objects: slice-header and NAL-header writers, the macroblock encoder, the
  // compositor with its black and scratch blocks. 0xFFEE after releasing them on failure.
  virtual hvq::Result CreateObjects();
  virtual void ReleaseObjects();
  // Before input macroblock mb is decoded: points at its static flag and at each reference's
  // static flag for the same macroblock.
  virtual void NextMb(int mb);
  // After input macroblock mb is decoded: its static flag and the kept intra modes.
  virtual void EndMb(int mb);

  // ---- Decoding side, read by the encoding side and tests.
  // The static-flag hint: 1 copies the reference's flag at the same place, another non-zero
  // value follows the block displaced by its vector (see StaticFlagOf); 0 leaves skips
  // non-static.
  void SetStaticHint(int hint) { static_hint_ = hint; }
  // Intra 16x16 luma mode and chroma mode of the input picture's intra macroblocks (one byte per
  // macroblock, shared by the workers like the input planes; null until SetPictureSize).
  const uint8_t* input_intra16_modes() const { return intra16_modes_; }
  const uint8_t* input_chroma_modes() const { return chroma_modes_; }
  // Shared storage for the two mode arrays (the core owns it; mb_count bytes each). Without it
  // the worker keeps its own.
  void SetModeArrays(uint8_t* intra16, uint8_t* chroma) {
    intra16_modes_ = intra16;
    chroma_modes_ = chroma;
  }
  hvq::Result SetPictureSize(const hvqDecPictureState& state) override;
  hvq::Result DecodeSliceData(hvqDecSliceRec& s) override;

  // ---- Encoding side: per canvas size and per output picture.
  // The canvas: the encoder's line buffers and the layout of the input on it (0xFFBD for a
  // layout that does not add up, 0xFFEF when the buffers cannot be had).
  hvq::Result SetCanvas(const hvqTrcCanvasLayout& layout);
  // The slice's bit writer (null: 0xFFBF).
  hvq::Result SetBitstream(hvqCEncBitstream* bs);
  // The output SPS and PPS (null: 0xFF7F): they go to the slice-header writer; the macroblock
  // encoder learns the entropy coding mode, constrained_intra_pred_flag and
  // chroma_qp_index_offset, and flat quantisation matrices.
  hvq::Result SetParamSets(const hvqCSpsWriter* sps, const hvqCPpsWriter* pps);
  // The picture parameters of the output (vector range, deblocking, reuse switch, the two
  // further switches).
  hvq::Result SetEncodeParams(const hvqTrcEncParams& params);
  // The shared per-macroblock planes of the output (canvas size; null: 0xFFBF).
  hvq::Result SetOutputPlanes(hvqEncMbPlanes* planes);
  // The output picture: planes (chroma at half the luma stride) and its side record with the
  // status map (else 0xFFBF).
  hvq::Result SetReconPicture(hvqCYuvPicture* picture);
  // The region list (null: 0xFFBF).
  hvq::Result SetRegionList(const hvqCTrcRegionList* list);
  // The output slice header made from the input slice's (see trc_slice_header.h).
  void SetSliceHeaderFields(const hvqCSliceNalHeader& input, const hvqTrcPictureHeader& picture);
  // The output's list 0: every entry must exist with planes and a side record (0xFFBF).
  hvq::Result SetRefList(hvqCYuvPicture* const* list, int count);
  // The input picture to restore canvas content from (the input picture stored last, or null:
  // black), for canvas slices.
  void SetCanvasInput(const hvqCYuvPicture* input) { canvas_input_ = input; }
  // The input picture's own macroblock planes for transcoding (null: the decoding planes).
  void SetInputPlanes(const hvqMbInfoPlanes* planes) { input_planes_ = planes; }
  // The input picture's static map for transcoding (null: the one SetTargetPicture kept).
  void SetInputStaticMap(const uint32_t* map) { input_static_override_ = map; }
  // The input picture itself for transcoding (null: the one SetTargetPicture kept).
  void SetInputPicture(const hvqCYuvPicture* picture) { input_override_ = picture; }
  // The output deblocking object and its strength inputs (coded 4x4 blocks, reference
  // identities, one and four per canvas macroblock); deblock null or enabled 0: no strengths.
  void SetDeblocking(hvqCDeblock* deblock, uint16_t* coded, const void** ref_pic, int enabled);
  // Per slice: reuse switch and reference-correspondence flag for the mode decision.
  void SetReuse(int reuse_switch, int correspondence) {
    reuse_switch_ = reuse_switch;
    correspondence_ = correspondence;
  }
  // Records of the canvas macroblocks (indexed by canvas address, count of them; null: none):
  // every macroblock this worker codes fills its record.
  void SetMbInspection(hvqTrcMbInspect* records, int count) {
    inspect_ = records;
    inspect_count_ = count;
  }

  // ---- Steps of the jobs.
  // NAL header and slice header with first_mb_in_slice first_mb.
  hvq::Result WriteSliceHeader(int first_mb);
  // The slice of the given type (0 P, 2 I) starts at first_mb: writers attached, encoder slice
  // started, CABAC contexts initialised and cabac_alignment_one_bit written.
  hvq::Result StartSlice(int slice_type, int first_mb);
  using hvqCScDecSliceData::StartSlice;
  // Canvas macroblock canvas_mb showing input macroblock input_mb (-1: a margin macroblock):
  // reconstruction, source and reference pointers; composition where the map shows a region.
  hvq::Result SetupMbSources(int canvas_mb, int input_mb);
  // Canvas macroblock mb of a canvas slice (keep_map: composition as last time, else composed
  // and restored afresh).
  hvq::Result SetupCanvasMb(int mb, int keep_map);
  // Input macroblock input_mb's decision with kind into the encoder's record.
  void LoadInputMb(int input_mb, int kind);
  // After a coded macroblock: strengths, encoder and address advanced.
  hvq::Result EndMbEncode();
  // n margin macroblocks from the current address (the last ends the slice when last is set).
  hvq::Result EncodeMarginMbs(int n, int last);
  // CABAC termination, stop bit, zero alignment and the NAL end mark.
  hvq::Result FinishSliceNal();

  // ---- Jobs.
  // The output slice of the input slice of count macroblocks from input macroblock first
  // (job type 1).
  hvq::Result TranscodeSlice(int first, int count);
  // A canvas P slice of count macroblocks from canvas macroblock first (job types 2 and 3).
  hvq::Result EncodeCanvasSlice(int first, int count, int keep_map);
  // A canvas I slice (job type 4).
  hvq::Result EncodeIdrSlice(int first, int count);
  // A slice of count margin macroblocks from canvas macroblock first.
  hvq::Result EncodeMarginRows(int first, int count);

  // ---- State tests and the core read.
  hvqCTrcScMbEncoder* trc_encoder() const { return encoder_.get(); }
  hvqCSliceHdrWriter* slice_header() const { return header_.get(); }
  hvqCNalHdrWriter* nal_header() const { return nal_.get(); }
  hvqCEncBitstream* bitstream() const { return bs_; }
  const uint32_t* static_map() const { return static_map_; }
  int slice_qp() const { return slice_qp_; }
  int current_mb() const { return mb_addr_; }
  int first_mb() const { return first_mb_; }
  int active_refs() const { return active_refs_; }
  const hvqTrcCanvasLayout& layout() const { return layout_; }

 protected:
  hvqCTrcScSliceData(void* alloc_context, uint32_t cpu_flags, hvqCDeblock* deblock);

 private:
  hvq::Result EncodeCurrentMb(int slice_type, bool background);
  void Inspect(bool background);
  void ClearWeights();
  void PointAt(int mb, const hvqTrcMbSource& src);
  const hvqCYuvPicture* InputPicture() const;
  void Strength();
  hvq::Result EndOfSlice(bool last);
  void BeginMb(int qp);
  hvq::Result TranscodeMb(int canvas_mb, int input_mb, int slice_type, bool last);

  // Construction values.
  void* alloc_context_ = nullptr;
  uint32_t cpu_flags_ = 0;
  hvqCDeblock* decode_deblock_ = nullptr;

  // Decoding side.
  hvqCYuvPicture* decoded_ = nullptr;
  uint32_t* static_map_ = nullptr;                   // of the decoded picture
  const uint32_t* ref_static_[32] = {};              // of each reference
  int ref_static_count_ = 0;
  uint32_t* cur_static_ = nullptr;                   // NextMb: this macroblock's flag
  const uint32_t* cur_ref_static_[32] = {};          // and each reference's at the same place
  int static_hint_ = 2;
  uint8_t* intra16_modes_ = nullptr;
  uint8_t* chroma_modes_ = nullptr;
  uint8_t* own_modes_ = nullptr;                     // the worker's own arrays when none shared
  int dec_width_mbs_ = 0, dec_height_mbs_ = 0, dec_mb_count_ = 0;
  hvqMbInfoPlanes* dec_planes_ = nullptr;             // the decode core's planes of the input

  // Encoding side.
  std::unique_ptr<hvqCSliceHdrWriter> header_;
  std::unique_ptr<hvqCNalHdrWriter> nal_;
  std::unique_ptr<hvqCTrcScMbEncoder> encoder_;
  std::unique_ptr<hvqCTrcCompositor> compositor_;
  hvqEncMbContext ctx_;
  hvqEncFrameRecord frame_;
  hvqEncRefPlanes ref_planes_[kMaxRefs];
  hvqCEncBitstream* bs_ = nullptr;
  const hvqCSpsWriter* sps_ = nullptr;
  const hvqCPpsWriter* pps_ = nullptr;
  hvqTrcEncParams params_{};
  hvqEncMbPlanes* out_planes_ = nullptr;
  hvqCYuvPicture* recon_ = nullptr;
  hvqTrcPictureSide* recon_side_ = nullptr;
  hvqCYuvPicture* refs_out_[kMaxRefs] = {};
  hvqTrcPictureSide* ref_sides_[kMaxRefs] = {};
  const uint32_t* ref_maps_[kMaxRefs] = {};
  int ref_out_count_ = 0;
  const hvqCTrcRegionList* regions_ = nullptr;
  hvqTrcCanvasLayout layout_{};
  const hvqCYuvPicture* canvas_input_ = nullptr;
  const hvqMbInfoPlanes* input_planes_ = nullptr;
  const uint32_t* input_static_override_ = nullptr;
  const hvqCYuvPicture* input_override_ = nullptr;
  hvqCDeblock* out_deblock_ = nullptr;
  uint16_t* out_coded_ = nullptr;
  const void** out_ref_pic_ = nullptr;
  int deblock_enabled_ = 0;
  int32_t reuse_switch_ = 0;
  int32_t correspondence_ = 0;
  int32_t slice_type_ = 2;
  int32_t slice_qp_ = 26;
  int32_t first_mb_ = 0;
  int32_t mb_addr_ = 0;
  int32_t active_refs_ = 0;
  int32_t slice_num_ = 0;
  bool slice_open_ = false;
  int32_t constrained_intra_ = 0;
  // The current macroblock: its status word, what composition made of it, a canvas kind.
  uint32_t mb_word_ = 0;
  bool mb_background_ = false;
  bool mb_changed_ = false;
  uint8_t canvas_kind_ = 5;
  // Inspection records and what the current macroblock showed of the input (-1: nothing).
  hvqTrcMbInspect* inspect_ = nullptr;
  int32_t inspect_count_ = 0;
  int32_t inspect_input_mb_ = -1;
  uint8_t inspect_loaded_kind_ = 0;
  // The steps of a transcoding job (sized by SetCanvas).
  std::unique_ptr<hvqTrcSliceStep[]> steps_;
  int32_t step_capacity_ = 0;
  // A source whose chroma is not at half the luma stride is copied here first.
  hvqCTrcCompositor::Block source_copy_;
};

}  // namespace ns_avc
