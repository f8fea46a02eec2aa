// The transcoder's picture cycle: output requests, slice jobs, finishing and collecting an
// output picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "codec/avc/deblock.h"
#include "codec/avc/picture.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/header_writers.h"
#include "codec/transcode/trc_core.h"
#include "codec/transcode/trc_reflist.h"
#include "codec/transcode/trc_slice_data.h"
#include "codec/util/cpu.h"
#include "codec/util/thread_pool.h"

// Turns an output request into one encoded picture on the output canvas. EmitOutput picks the
// route: the decoded input is transcoded, or a canvas picture is coded from the previous output;
// EncodeIdrCanvas makes a black picture without any input. Each route sets out_kind_, opens
// out_pic_ in the output list, encodes slices into the bit writers, collects the bytes and only
// then marks the picture as a reference. The kind has to be settled before the picture is
// prepared, because parameter sets, numbering and slice headers follow from it. A failure after
// the picture was opened ends in DropOutputPicture, so the next request starts with no picture
// open.
#define HVQ_SITE_BASE 0x4E00

namespace ns_avc {

namespace {
constexpr int kMaxDpbMbs = 184320;  // MaxDpbMbs of level 5.1
constexpr uint32_t kSinkFormat = 1280;
// The output SPS has a 16-bit POC lsb, so the output POC runs 0 to 65535 and then starts again at
// 0.
constexpr int32_t kWrap = 65536;
constexpr int kBlackIdrQpDelta = 8;  // slice QP 34
}  // namespace

// Each writer is reset over the buffer it already has, so no memory is allocated between pictures.
// Slots are filled on demand by EnsureWriters, hence the null check. CollectOutput passes every
// slot, including those the current picture did not use, so bytes of an earlier picture must not
// stay in any of them.
void hvqCScTranscodeCore::RewindWriters() {
  for (hvqCEncBitstream* bs : writers_) {
    if (bs == nullptr) continue;
    uint8_t* buf = nullptr;
    int cap = 0;
    bs->GetBuffer(&buf, &cap);
    bs->Reset(buf, cap);
  }
}

hvq::Result hvqCScTranscodeCore::WriteParameterSets(hvqCEncBitstream* bs) {
  return geo_.WriteParameterSets(bs, nal_writer_.get(), sps_writer_.get(), pps_writer_.get());
}

// The deblocking object in whole-picture mode for the canvas, and every worker sized to it with
// the output's parameter sets, parameters, per-macroblock data and deblocking.
hvq::Result hvqCScTranscodeCore::SetupSliceWorkers() {
  if (!geo_.sized() || !out_deblock_) return HVQ_FAIL(hvq::kNotAvailable);
  const int mbs = geo_.width_mbs * geo_.height_mbs;
  out_deblock_->set_deferred(true);
  out_deblock_->SelectMode();
  // The buffers are replaced only when the canvas outgrows them; a smaller canvas goes on using
  // the larger ones.
  if (out_deblock_->capacity() < mbs) {
    const hvq::Result r = out_deblock_->AllocBuffers(mbs);
    if (hvq::Failed(r)) return r;
  }
  const hvqTrcEncParams& p = geo_.params;
  // The offsets are kept in the halved units of the slice header, -6 to 6 in H.264. Doubling and
  // adding 12 makes them non-negative for the unsigned byte: -6 gives 0, 0 gives 12 and 6 gives
  // 24.
  out_deblock_->FillSettings(0, mbs, static_cast<uint8_t>(p.disable_deblocking_filter_idc),
                             static_cast<uint8_t>(2 * p.slice_alpha_offset + 12),
                             static_cast<uint8_t>(2 * p.slice_beta_offset + 12));
  out_deblock_->FillChromaOffsets(0, mbs, 12, 12);
  // The writers' fields are those of the output's parameter sets from here on (the sets
  // themselves are written in front of every IDR picture).
  uint8_t scratch[256];
  hvq::Result r = 0;
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(scratch, sizeof scratch, &r));
  if (!bs) return hvq::Failed(r) ? r : HVQ_FAIL(hvq::kObjectAlloc);
  r = WriteParameterSets(bs.get());
  if (hvq::Failed(r)) return r;
  hvqTrcCanvasLayout layout = CanvasLayout();
  // The workers size their steps by an input of at least one macroblock: before any input is
  // placed (only the black canvas IDR is written then, every macroblock of it background by its
  // cleared map) they take a one-macroblock input in the top-left corner.
  if (layout.input_width_mbs == 0 || layout.input_height_mbs == 0) {
    // On a canvas of 120x68 macroblocks this gives a right margin of 119 and a bottom margin of 67
    // beside the 1x1 input, so the sums checked next still hold.
    layout = {geo_.width_mbs, geo_.height_mbs, 0, geo_.width_mbs - 1, 0, geo_.height_mbs - 1, 1, 1};
  }
  // The sums alone are not enough: an input 100 macroblocks wide on a canvas of 90 could have
  // margins of -5 and -5, which add up to 90. The sign tests catch that case.
  const bool adds_up = layout.left >= 0 && layout.right >= 0 && layout.top >= 0 && layout.bottom >= 0 &&
                       layout.left + layout.input_width_mbs + layout.right == layout.width_mbs &&
                       layout.top + layout.input_height_mbs + layout.bottom == layout.height_mbs;
  // An input that no longer fits the canvas (a size request shrank it) fails the picture.
  if (!adds_up) return HVQ_FAIL(hvq::kSize);
  // All workers are set up, not just those the next picture will use, since the job count differs
  // from picture to picture. If one fails, workers_ready_ stays false and the next picture repeats
  // the whole setup.
  for (int i = 0; i < worker_count(); ++i) {
    hvqCTrcScSliceData* sd = worker(i);
    if (sd == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
    r = sd->SetCanvas(layout);
    if (hvq::Succeeded(r)) r = sd->SetParamSets(sps_writer_.get(), pps_writer_.get());
    if (hvq::Succeeded(r)) r = sd->SetEncodeParams(p);
    if (hvq::Succeeded(r) && mb_data_.mb_count > 0) r = sd->SetOutputPlanes(&mb_data_.planes);
    if (hvq::Failed(r)) return r;
    sd->SetDeblocking(out_deblock_.get(), mb_data_.coded, mb_data_.ref_pic, 1);
  }
  workers_ready_ = true;
  return 0;
}

// Before any input is placed the whole canvas is margin.
hvqTrcCanvasLayout hvqCScTranscodeCore::CanvasLayout() const {
  if (geo_.input_width_mbs <= 0 || geo_.input_height_mbs <= 0) {
    return {geo_.width_mbs, geo_.height_mbs, 0, geo_.width_mbs, 0, geo_.height_mbs, 0, 0};
  }
  return geo_.Layout();
}

// A snapshot of the picture-wide header fields, taken once frame_num_, poc_, out_kind_ and the
// output list are final; later changes to those numbers do not reach it. The modification and
// marking pointers are borrowed from out_list_, so the result must not outlive that list.
hvqTrcPictureHeader hvqCScTranscodeCore::PictureHeader() const {
  hvqTrcPictureHeader h{};
  h.nal_ref_idc = out_nal_ref_idc_;
  h.idr = out_kind_ == kTrcKindIdr ? 1 : 0;
  h.frame_num = frame_num_;
  h.pic_order_cnt_lsb = poc_ % kWrap;
  h.idr_pic_id = idr_pic_id_;
  // The count is at least 1 even when the list is empty, as it is for a first IDR picture.
  h.ref_count = out_list_ ? std::max(1, out_list_->list0_count()) : 1;
  h.disable_deblocking_filter_idc = geo_.params.disable_deblocking_filter_idc;
  h.slice_alpha_c0_offset_div2 = geo_.params.slice_alpha_offset;
  h.slice_beta_offset_div2 = geo_.params.slice_beta_offset;
  // IDR slices are intra slices, which carry no reference list to modify.
  h.modification = out_list_ && !h.idr ? out_list_->out_modification : nullptr;
  h.marking = out_list_ ? out_list_->out_marking : nullptr;
  return h;
}

// The header canvas pictures take over from the input's first slice.
void hvqCScTranscodeCore::FillSliceTemplate(int nal_ref_idc, int nal_type, int slice_type) {
  template_.nal_ref_idc = nal_ref_idc;
  template_.nal_unit_type = nal_type;
  template_.slice_type = slice_type;
  template_.first_mb_in_slice = 0;
}

// ---------------------------------------------------------------------------------------------
// Output pictures

hvq::Result hvqCScTranscodeCore::NewOutputPicture(uint16_t counter) {
  if (!out_list_ || !out_list_->is_ready()) return HVQ_FAIL(hvq::kNotAvailable);
  hvqCYuvPicture* p = nullptr;
  const hvq::Result r = out_list_->BeginPicture(&p);
  if (hvq::Failed(r)) return r;
  if (p == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  out_pic_ = p;
  p->frame_num = frame_num_;
  p->pic_num = frame_num_;
  p->poc = poc_;
  p->pic_kind = out_kind_;
  p->decode_number = counter;
  RewindWriters();
  return 0;
}

// May be called when no picture is open, and more than once. The picture is given back to the list
// only while it is still the list's current one, so a picture that has already been stored is not
// abandoned by mistake. Regions set for the dropped picture are lost with it.
void hvqCScTranscodeCore::DropOutputPicture() {
  if (out_pic_ != nullptr && out_list_ && out_list_->is_ready() && out_list_->current_picture() == out_pic_) {
    out_list_->AbandonPicture();
  }
  out_pic_ = nullptr;
  canvas_ref_ = nullptr;
  pending_ = 0;
  regions_.Clear();
  RewindWriters();
}

hvq::Result hvqCScTranscodeCore::PrepareOutputPicture() {
  if (out_pic_ == nullptr || !out_list_) return HVQ_FAIL(hvq::kNotAvailable);
  // Slot 0 has to exist now, because an IDR picture writes its parameter sets there, ahead of the
  // first slice. RunSliceJobs adds the other slots once the number of slices is known.
  hvq::Result r = EnsureWriters(1);
  if (hvq::Failed(r)) return r;
  if (!workers_ready_) {
    r = SetupSliceWorkers();
    if (hvq::Failed(r)) return r;
  }
  // The numbering restarts before the header snapshot at the end of this method, so the slices of
  // an IDR picture carry frame_num 0 and POC 0.
  if (out_kind_ == kTrcKindIdr) {
    frame_num_ = 0;
    poc_ = 0;
    out_pic_->frame_num = out_pic_->pic_num = 0;
    out_pic_->poc = 0;
    out_pic_->pic_kind = kTrcKindIdr;
    r = WriteParameterSets(writers_[0]);
    if (hvq::Failed(r)) return r;
  }
  mb_data_.Clear();
  hvqTrcPictureSide* side = out_list_->SideOf(out_pic_);
  if (side == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // This map comes from the current regions. The canvas jobs that keep the old composition
  // overwrite it afterwards with CopyStatusMap.
  r = regions_.BuildMbStatusMap(side->status_map(), CanvasLayout());
  if (hvq::Failed(r)) return r;
  // The strides are read from this picture's own buffer, so they are set again for each picture.
  out_deblock_->SetGeometry(geo_.width_mbs, out_pic_->luma_stride(), out_pic_->chroma_stride());
  // Every output picture is a reference, so its deblocking runs whenever the output asks for it.
  deblock_on_ = geo_.params.disable_deblocking_filter_idc != 1 ? 1 : 0;
  pic_header_ = PictureHeader();
  return 0;
}

// The previous output picture's map for re-encoding it unchanged.
static void CopyStatusMap(hvqCTrcScReflist* list, const hvqCYuvPicture* from, const hvqCYuvPicture* to) {
  hvqTrcPictureSide* a = list->SideOf(from);
  hvqTrcPictureSide* b = list->SideOf(to);
  if (a == nullptr || b == nullptr || a == b) return;
  std::memcpy(b->status_map(), a->status_map(), static_cast<size_t>(std::min(a->mb_count, b->mb_count)) * 4);
}

// Runs after all slice jobs have finished. Slices are encoded in parallel, so while one was being
// coded the macroblocks above it could still be unfinished in another lane. The strengths along
// those borders are therefore computed again, and only then is the whole picture filtered in
// place.
hvq::Result hvqCScTranscodeCore::DeblockOutput() {
  const hvqStrengthInputs in{&mb_data_.planes, mb_data_.coded, mb_data_.ref_pic};
  const int W = geo_.width_mbs, H = geo_.height_mbs, total = W * H;
  auto row = [&](int first) -> hvq::Result {
    // Macroblock 0 has nothing above it, and a start at or past the end means there is no such
    // row, as with an empty bottom margin.
    if (first <= 0 || first >= total) return 0;
    // One canvas width of macroblocks covers all those whose upper neighbour can lie in the slice
    // before, even if the slice starts in mid-row. With W = 120 and a start at 250, macroblocks
    // 250 to 369 are redone, and their upper neighbours are 130 to 249.
    return out_deblock_->CalcEdgeStrengthRow(first, in, std::min(W, total - first));
  };
  for (int s = 1; s < out_slices_.count; ++s) {
    const hvq::Result r = row(out_slices_.first_mb[s]);
    if (hvq::Failed(r)) return r;
  }
  // The margin rows above and below the input are slices of their own inside the first and
  // last job: their edges towards the input's rows are computed again as well.
  if (job_type_ == kJobTranscode) {
    // With W = 120, a top margin of 10 rows and an input 50 rows high, the two borders start at
    // macroblocks 1200 and 7200.
    hvq::Result r = row(geo_.top * W);
    if (hvq::Succeeded(r)) r = row((geo_.top + geo_.input_height_mbs) * W);
    if (hvq::Failed(r)) return r;
  }
  out_deblock_->FilterRows(out_pic_->y(), out_pic_->u(), out_pic_->v(), mb_data_.planes.qp, H);
  return 0;
}

// Relies on CheckSink having accepted the record, as no size is tested here. A sink without a luma
// plane counts as switched off. Row offsets are computed in a signed type, so a negative stride
// walks upwards through the buffer.
hvq::Result hvqCScTranscodeCore::FeedReconSink() {
  if (sink_ == nullptr || sink_->plane[0] == nullptr || out_pic_ == nullptr) return 0;
  const int w = geo_.width, h = geo_.height;
  for (int row = 0; row < h; ++row) {
    std::memcpy(sink_->plane[0] + static_cast<intptr_t>(row) * sink_->stride[0],
                out_pic_->y() + static_cast<intptr_t>(row) * out_pic_->luma_stride(), static_cast<size_t>(w));
  }
  for (int c = 1; c < 3; ++c) {
    const uint8_t* src = c == 1 ? out_pic_->u() : out_pic_->v();
    for (int row = 0; row < h / 2; ++row) {
      std::memcpy(sink_->plane[c] + static_cast<intptr_t>(row) * sink_->stride[c],
                  src + static_cast<intptr_t>(row) * out_pic_->chroma_stride(), static_cast<size_t>(w / 2));
    }
  }
  return 0;
}

// The sink is checked before the picture is stored, so a refused sink fails the picture.
static hvq::Result CheckSink(const hvqPictureRecord* sink, int w, int h) {
  if (sink == nullptr || sink->plane[0] == nullptr) return 0;
  if (sink->format != kSinkFormat) return HVQ_FAIL(hvq::kFormat);
  // The strides are compared by magnitude, so a bottom-up buffer is accepted: a stride of -1920
  // passes for a width of 1920. Chroma needs half the luma width.
  if (sink->width < w || sink->height < h || sink->plane[1] == nullptr || sink->plane[2] == nullptr ||
      std::abs(sink->stride[0]) < w || std::abs(sink->stride[1]) < w / 2 || std::abs(sink->stride[2]) < w / 2) {
    return HVQ_FAIL(hvq::kSize);
  }
  return 0;
}

// The order matters. Deblocking comes before the borders are padded, so that the padding repeats
// filtered samples, and both come before marking, after which later pictures may predict from this
// one. The sink copy has to run while out_pic_ is still set.
hvq::Result hvqCScTranscodeCore::FinishOutputPicture() {
  hvq::Result r = CheckSink(sink_, geo_.width, geo_.height);
  if (hvq::Failed(r)) return r;
  if (deblock_on_) {
    r = DeblockOutput();
    if (hvq::Failed(r)) return r;
  }
  hvqCYuvPicture::PadBorders(out_pic_);
  r = out_list_->MarkPicture(out_list_->out_marking, 1);
  if (hvq::Failed(r)) return r;
  // A picture with MMCO 5 counts as frame_num 0 and POC 0 from now on: the next one follows
  // it with 1, as a standard decoder expects (any other frame_num reads as a gap of frames).
  bool numbering_reset = false;
  const hvqDecRefPicMarking* m = out_list_->out_marking;
  // The list of marking operations ends at the first 0, so entries after it are not looked at.
  for (size_t i = 0; m != nullptr && m->adaptive_ref_pic_marking_mode_flag && i < std::size(m->entries); ++i) {
    const int op = m->entries[i].memory_management_control_operation;
    if (op == 0) break;
    numbering_reset = numbering_reset || op == 5;
  }
  // In the ordinary case 65535 is followed by 0. An IDR picture was numbered 0 when it was
  // prepared, so its successor gets 1 without a special case.
  frame_num_ = numbering_reset ? 1 : (frame_num_ + 1) % out_max_frame_num_;
  poc_ = numbering_reset ? 1 : (poc_ + 1) % kWrap;
  // H.264 requires two IDR pictures in a row to have different idr_pic_id values. The 16-bit
  // counter wraps from 65535 to 0, which keeps neighbours different.
  if (out_kind_ == kTrcKindIdr) idr_pic_id_ = static_cast<uint16_t>(idr_pic_id_ + 1);
  FeedReconSink();
  // The picture now belongs to the list. With the pointer cleared, a DropOutputPicture after a
  // failing NextCurrent cannot abandon it.
  out_pic_ = nullptr;
  canvas_ref_ = nullptr;
  r = out_list_->NextCurrent();
  need_idr_ = 0;
  regions_.Clear();
  return r;
}

hvq::Result hvqCScTranscodeCore::CollectOutput(hvqTranscodeOutput* o) {
  if (o == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int kind = out_kind_ == kTrcKindIdr ? 2 : (out_kind_ == kTrcKindI ? 1 : 0);
  return out_buf_.Collect(writers_, kMaxOutputSlices, kind, OutputBound(), o);
}

// ---------------------------------------------------------------------------------------------
// Slice jobs

hvq::Result hvqCScTranscodeCore::PrepareTranscodeSlice(hvqCTrcScSliceData* sd, Job& job) {
  if (job.input_header == nullptr) return HVQ_FAIL(hvq::kNullArg);
  sd->SetSliceHeaderFields(*job.input_header, pic_header_);
  sd->SetReuse(geo_.params.reuse, out_list_->first_ref_match);
  sd->SetInputPicture(current_picture());
  sd->SetInputPlanes(mb_planes());
  const auto* info = current_picture() ? static_cast<const hvqScPictureInfo*>(current_picture()->sc_info) : nullptr;
  sd->SetInputStaticMap(info != nullptr ? reinterpret_cast<const uint32_t*>(info->mb_info) : nullptr);
  return 0;
}

// One worker may take several jobs of a picture, and its state lasts from one picture to the next.
// Everything that depends on the job or the picture is therefore set again for each job, starting
// with the writer of its slice.
hvq::Result hvqCScTranscodeCore::SetupSliceJob(hvqCTrcScSliceData* sd, Job& job) {
  sd->SetMbInspection(inspect_, inspect_count_);
  hvq::Result r = sd->SetBitstream(writers_[job.slice]);
  if (hvq::Succeeded(r)) r = sd->SetReconPicture(out_pic_);
  if (hvq::Succeeded(r)) r = sd->SetRegionList(&regions_);
  if (hvq::Failed(r)) return r;
  // A transcoded IDR picture gets no references. The canvas IDR job does get the list, because its
  // reference 0 is the picture being coded again.
  const int refs = job.type == kJobTranscode && out_kind_ == kTrcKindIdr ? 0 : out_list_->list0_count();
  r = sd->SetRefList(out_list_->list0_entries(), refs);
  if (hvq::Failed(r)) return r;
  hvqCDecReflist* in = reflist();
  // The stored input picture is passed on only while it still has a buffer; otherwise the worker
  // is given null.
  sd->SetCanvasInput(in != nullptr && in->is_ready() && in->last_ref != nullptr && in->last_ref->buffer() != nullptr
                         ? in->last_ref
                         : nullptr);
  if (job.type == kJobTranscode) return PrepareTranscodeSlice(sd, job);
  sd->SetSliceHeaderFields(template_, pic_header_);
  sd->SetReuse(geo_.params.reuse, 1);
  return 0;
}

hvq::Result hvqCScTranscodeCore::RunJob(int lane, hvqCTrcScSliceData* sd, Job& job) {
  hvq::Result r = 0;
  switch (job.type) {
    case kJobDecode:
      r = hvqCScDecodeCore::Run(lane);
      break;
    case kJobTranscode:
      r = sd->TranscodeSlice(job.first_mb, job.count);
      break;
    case kJobCanvas:
    case kJobCanvasKeep:
      r = sd->EncodeCanvasSlice(job.first_mb, job.count, job.type == kJobCanvasKeep ? 1 : 0);
      break;
    case kJobCanvasIdr:
      r = sd->EncodeIdrSlice(job.first_mb, job.count);
      break;
    default:
      r = HVQ_FAIL(hvq::kFormat);
      break;
  }
  // MMX code leaves the x87 registers in a state that spoils later floating-point work on the same
  // thread, so the state is cleared after each job, also after a failed one.
  ns_util::hvqEmms();
  return r;
}

// The jobs are dealt out by stride, so lanes need no lock: with 5 jobs and 2 lanes, lane 0 takes
// jobs 0, 2 and 4 and lane 1 takes 1 and 3. Each result is written into the lane's own job, and a
// failed job does not stop the ones after it.
void hvqCScTranscodeCore::RunLaneJobs(int lane) {
  hvqCTrcScSliceData* sd = worker(lane);
  for (int j = lane; j < job_count_; j += job_lanes_) {
    Job& job = jobs_[j];
    job.result = sd == nullptr ? HVQ_FAIL(hvq::kNullArg) : SetupSliceJob(sd, job);
    if (hvq::Succeeded(job.result)) job.result = RunJob(lane, sd, job);
  }
}

// The pool enters here for decoding as well as for output slices, and jobs_active_ tells the two
// apart. The return value is 0 even if a job failed; RunSliceJobs reads the failures from the jobs
// themselves.
hvq::Result hvqCScTranscodeCore::Run(int lane) {
  if (!jobs_active_) return hvqCScDecodeCore::Run(lane);
  if (lane < 0 || lane >= job_lanes_) return HVQ_FAIL(hvq::kNullArg);
  RunLaneJobs(lane);
  return 0;
}

hvq::Result hvqCScTranscodeCore::RunSliceJobs(int type) {
  const int W = geo_.width_mbs, H = geo_.height_mbs;
  const int threads = worker_count();
  job_count_ = 0;
  job_type_ = type;
  switch (type) {
    case kJobTranscode: {
      // out_slices_ receives the slice starts as canvas addresses, which DeblockOutput needs,
      // while the jobs below keep input addresses.
      ShiftSliceTable(in_slices_, geo_.input_width_mbs, CanvasLayout(), &out_slices_);
      const int n = std::clamp<int>(in_slices_.count, 1, kMaxOutputSlices);
      for (int i = 0; i < n; ++i) {
        Job& j = jobs_[job_count_++];
        j = Job{};
        j.type = type;
        j.first_mb = in_slices_.first_mb[i];
        // The table has a closing entry after the last slice, so each count is a plain difference:
        // starts at 0 and 40 with an end at 100 give 40 and 60 macroblocks.
        j.count = in_slices_.first_mb[i + 1] - in_slices_.first_mb[i];
        j.slice = i;
        j.input_header = &in_headers_[i];
        if (j.count <= 0) return HVQ_FAIL(hvq::kInconsistent);
      }
      break;
    }
    case kJobCanvas:
      SplitAtRegions(threads, W, H, regions_, &out_slices_);
      break;
    case kJobCanvasKeep:
    case kJobCanvasIdr:
      SplitEvenRows(threads, W, H, &out_slices_);
      break;
    default:
      return HVQ_FAIL(hvq::kFormat);
  }
  if (type != kJobTranscode) {
    for (int i = 0; i < out_slices_.count && i < kMaxOutputSlices; ++i) {
      Job& j = jobs_[job_count_++];
      j = Job{};
      j.type = type;
      j.first_mb = out_slices_.first_mb[i];
      j.count = out_slices_.first_mb[i + 1] - out_slices_.first_mb[i];
      j.slice = i;
    }
  }
  // The output bound is the same as when the picture was prepared, so existing writers are kept
  // and the parameter sets already in slot 0 survive.
  hvq::Result r = EnsureWriters(job_count_);
  if (hvq::Failed(r)) return r;
  if (!workers_ready_) {
    r = SetupSliceWorkers();
    if (hvq::Failed(r)) return r;
  }
  job_lanes_ = std::max(1, std::min(worker_count(), job_count_));
  ns_util::hvqCThreadMgr* pool = job_lanes_ > 1 ? worker_pool() : nullptr;
  if (pool == nullptr) job_lanes_ = 1;
  // Must be set before the first pool->Run, since a lane may enter Run at once and would otherwise
  // start decoding.
  jobs_active_ = true;
  if (job_lanes_ == 1) {
    RunLaneJobs(0);
  } else {
    int started = 0;
    // Lane 0 runs on the calling thread. If a lane cannot be started, it and those after it are
    // run here once the pool is idle: with 4 lanes and a failure at lane 2, started is 1, and the
    // caller runs lane 0 and later lanes 2 and 3.
    for (int lane = 1; lane < job_lanes_; ++lane) {
      if (hvq::Failed(pool->Run(this, lane))) break;
      ++started;
    }
    RunLaneJobs(0);
    pool->WaitAll();
    pool->TakeResult();
    for (int lane = started + 1; lane < job_lanes_; ++lane) RunLaneJobs(lane);
  }
  jobs_active_ = false;
  // The first failure in slice order is reported, whichever lane finished first.
  for (int j = 0; j < job_count_; ++j) {
    if (hvq::Failed(jobs_[j].result)) {
      r = jobs_[j].result;
      break;
    }
  }
  for (int j = 0; j < job_count_; ++j) jobs_[j] = Job{};
  job_count_ = 0;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Output requests

hvq::Result hvqCScTranscodeCore::EmitOutput(int force_idr, hvqTranscodeOutput* o) {
  if (o == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (!initialised_ || !out_list_ || !out_list_->is_ready()) return HVQ_FAIL(hvq::kNotAvailable);
  if (need_idr_ && (reset_ || pending_ == 0)) return HVQ_FAIL(hvq::kNotAvailable);
  if (reset_) return force_idr ? EncodeCanvasIdr(o) : EncodeCanvasP(true, o);
  if (pending_ == 0 && !force_idr) return EncodeCanvasP(false, o);
  return TranscodePending(force_idr, o);
}

hvq::Result hvqCScTranscodeCore::TranscodePending(int force_idr, hvqTranscodeOutput* o) {
  hvq::Result r = 0;
  do {
    if (!have_input_ || current_picture() == nullptr) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    if (force_idr && pending_ == 0) {
      // The last decoded picture once more, as an IDR picture of its own.
      out_kind_ = kTrcKindIdr;
      r = NewOutputPicture(current_picture()->decode_number);
      if (hvq::Succeeded(r)) r = out_list_->StartList(max_lt_idx_);
      if (hvq::Failed(r)) break;
      *out_list_->out_marking = hvqDecRefPicMarking{};
    }
    if (force_idr && out_kind_ != kTrcKindIdr) {
      r = out_list_->TranslateIdrMarking(&template_.marking);
      if (hvq::Failed(r)) break;
    }
    if (force_idr) {
      out_kind_ = kTrcKindIdr;
      out_nal_ref_idc_ = 3;
    }
    r = PrepareOutputPicture();
    if (hvq::Succeeded(r)) r = RunSliceJobs(kJobTranscode);
    // Collected before the picture is marked and shown: an output that does not fit fails the
    // picture while nothing of it has been kept.
    if (hvq::Succeeded(r)) r = CollectOutput(o);
    if (hvq::Succeeded(r)) r = FinishOutputPicture();
    if (hvq::Failed(r)) break;
    // All pictures decoded since the last output share this one output picture, so the count goes
    // to zero instead of down by one.
    pending_ = 0;
    return 0;
  } while (false);
  o->length = 0;
  DropOutputPicture();
  return r;
}

// The rest of a canvas picture once its list is built: reference 0 is the source of every
// macroblock; the jobs that keep the previous composition (and the IDR re-encoding) take its
// status map over; the slices are encoded, deblocked and collected. On failure the caller drops
// the output picture.
hvq::Result hvqCScTranscodeCore::EncodeCanvasPicture(int job_type, hvqTranscodeOutput* o) {
  // The list must not be empty here; both callers check list0_count first.
  canvas_ref_ = out_list_->list0_entries()[0];
  hvq::Result r = PrepareOutputPicture();
  if (hvq::Failed(r)) return r;
  // Has to come after PrepareOutputPicture, which builds a map from the regions, and before the
  // slice jobs.
  if (job_type != kJobCanvas) CopyStatusMap(out_list_.get(), canvas_ref_, out_pic_);
  r = RunSliceJobs(job_type);
  // Collected before the picture is marked and shown (see TranscodePending).
  if (hvq::Succeeded(r)) r = CollectOutput(o);
  if (hvq::Succeeded(r)) r = FinishOutputPicture();
  if (hvq::Failed(r)) {
    o->length = 0;
    return r;
  }
  pending_ = 0;
  regions_.Clear();
  return 0;
}

hvq::Result hvqCScTranscodeCore::EncodeCanvasP(bool keep_map, hvqTranscodeOutput* o) {
  hvq::Result r = 0;
  do {
    if (!have_template_) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    FillSliceTemplate(1, kNalSlice, 0);
    out_kind_ = kTrcKindP;
    out_nal_ref_idc_ = 1;
    hvqCDecReflist* in = reflist();
    if (in == nullptr || !in->is_ready()) {
      r = HVQ_FAIL(hvq::kNotReady);
      break;
    }
    // The number is taken from the input list's own counter, so that a later input picture does
    // not share it. If the counter stands at 7, this picture gets 7 and the counter moves to 8.
    const uint16_t counter = static_cast<uint16_t>(in->next_number++);
    r = NewOutputPicture(counter);
    if (hvq::Failed(r)) break;
    // The input picture stored last restores what a removed region covered.
    if (in->last_ref == nullptr || (!reset_ && in->last_ref->buffer() == nullptr)) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    out_list_->input_list = in;
    r = out_list_->StartList(max_lt_idx_);
    if (hvq::Succeeded(r)) r = out_list_->InitList0();
    if (hvq::Failed(r)) break;
    if (out_list_->list0_count() == 0) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    r = out_list_->BuildListModification(true);
    if (hvq::Succeeded(r)) r = out_list_->TranslateCanvasP();
    if (hvq::Succeeded(r)) r = EncodeCanvasPicture(keep_map ? kJobCanvasKeep : kJobCanvas, o);
    if (hvq::Succeeded(r)) return 0;
  } while (false);
  DropOutputPicture();
  return r;
}

// Codes the previous output again as an IDR picture, so a new sequence can start without new
// input. A missing input list is accepted here, with counter 0, whereas EncodeCanvasP refuses it.
hvq::Result hvqCScTranscodeCore::EncodeCanvasIdr(hvqTranscodeOutput* o) {
  hvq::Result r = 0;
  do {
    if (!have_template_) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    FillSliceTemplate(3, kNalIdr, 2);
    out_kind_ = kTrcKindIdr;
    out_nal_ref_idc_ = 3;
    hvqCDecReflist* in = reflist();
    const uint16_t counter = in != nullptr ? static_cast<uint16_t>(in->next_number++) : 0;
    r = NewOutputPicture(counter);
    if (hvq::Succeeded(r)) r = out_list_->StartList(max_lt_idx_);
    if (hvq::Succeeded(r)) r = out_list_->InitList0();
    if (hvq::Failed(r)) break;
    if (out_list_->list0_count() == 0) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    // Reference 0 is the picture re-encoded: the source of every macroblock.
    out_list_->OrderNewestFirst();
    r = out_list_->TranslateCanvasIdr();
    if (hvq::Succeeded(r)) r = EncodeCanvasPicture(kJobCanvasIdr, o);
    if (hvq::Succeeded(r)) return 0;
  } while (false);
  DropOutputPicture();
  return r;
}

// A black IDR picture of the whole canvas with SPS and PPS in front; the next transcoded picture
// is an IDR picture again.
hvq::Result hvqCScTranscodeCore::EncodeIdrCanvas(hvqTranscodeOutput* o) {
  if (o == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (!initialised_ || !geo_.sized() || !out_list_) return HVQ_FAIL(hvq::kNotAvailable);
  const int mbs = geo_.width_mbs * geo_.height_mbs;
  // The integer division gives the number of whole pictures that fit. A canvas of 240x135
  // macroblocks has 32400, and 184320 / 32400 gives 5, so six reference frames are refused.
  if (kMaxDpbMbs / mbs < geo_.ref_frames) return HVQ_FAIL(hvq::kSize);
  hvq::Result r = 0;
  if (refs_in_force_ != geo_.ref_frames || !out_list_->is_ready()) {
    r = ReinitOutput();
    if (hvq::Failed(r)) return r;
  }
  if (poc_wrap_ == 0) poc_wrap_ = kWrap;
  // A picture pending for the input is replaced by the black one.
  if (out_pic_ != nullptr || pending_ != 0) DropOutputPicture();
  do {
    r = EnsureWriters(1);
    if (hvq::Succeeded(r) && !workers_ready_) r = SetupSliceWorkers();
    if (hvq::Failed(r)) break;
    hvqCTrcScSliceData* sd = worker(0);
    if (sd == nullptr) {
      r = HVQ_FAIL(hvq::kNotAvailable);
      break;
    }
    out_list_->SetSequence(out_max_frame_num_, 1);
    out_kind_ = kTrcKindIdr;
    out_nal_ref_idc_ = 3;
    // Set before NewOutputPicture, which stamps both values on the picture; this route does not go
    // through PrepareOutputPicture.
    frame_num_ = 0;
    poc_ = 0;
    r = NewOutputPicture(0);
    if (hvq::Failed(r)) break;
    r = WriteParameterSets(writers_[0]);
    if (hvq::Failed(r)) break;
    hvqCSliceNalHeader defaults;
    defaults.nal_ref_idc = 3;
    defaults.nal_unit_type = kNalIdr;
    defaults.slice_type = 2;
    defaults.first_mb_in_slice = 0;
    defaults.cabac_init_idc = 0;
    defaults.slice_qp_delta = kBlackIdrQpDelta;
    // slice_qp has to agree with slice_qp_delta: 26 + 8 = 34.
    defaults.slice_qp = 26 + kBlackIdrQpDelta;
    mb_data_.Clear();
    hvqTrcPictureSide* side = out_list_->SideOf(out_pic_);
    if (side == nullptr) {
      r = HVQ_FAIL(hvq::kNullArg);
      break;
    }
    std::memset(side->status_map(), 0, static_cast<size_t>(side->mb_count) * 4);
    r = out_list_->StartList(max_lt_idx_);
    if (hvq::Succeeded(r)) r = out_list_->TranslateCanvasIdr();
    if (hvq::Failed(r)) break;
    out_deblock_->SetGeometry(geo_.width_mbs, out_pic_->luma_stride(), out_pic_->chroma_stride());
    pic_header_ = PictureHeader();
    r = sd->SetBitstream(writers_[0]);
    if (hvq::Succeeded(r)) r = sd->SetReconPicture(out_pic_);
    if (hvq::Succeeded(r)) r = sd->SetRegionList(&regions_);
    if (hvq::Succeeded(r)) r = sd->SetRefList(nullptr, 0);
    if (hvq::Failed(r)) break;
    sd->SetCanvasInput(nullptr);
    sd->SetMbInspection(inspect_, inspect_count_);
    sd->SetSliceHeaderFields(defaults, pic_header_);
    sd->SetReuse(geo_.params.reuse, 0);
    // No deblocking pass: the picture is flat black.
    sd->SetDeblocking(out_deblock_.get(), mb_data_.coded, mb_data_.ref_pic, 0);
    // The whole canvas is coded as margin, in one slice on worker 0 and on the calling thread, so
    // no slice jobs are set up.
    r = sd->EncodeMarginRows(0, mbs);
    // Switched back on before the result is looked at: the worker counts as set up for later
    // pictures and would otherwise go on without deblocking data after a failure.
    sd->SetDeblocking(out_deblock_.get(), mb_data_.coded, mb_data_.ref_pic, 1);
    ns_util::hvqEmms();
    if (hvq::Succeeded(r)) r = CollectOutput(o);
    if (hvq::Succeeded(r)) r = CheckSink(sink_, geo_.width, geo_.height);
    if (hvq::Failed(r)) break;
    hvqCYuvPicture::PadBorders(out_pic_);
    r = out_list_->MarkPicture(out_list_->out_marking, 1);
    if (hvq::Failed(r)) break;
    idr_pic_id_ = static_cast<uint16_t>(idr_pic_id_ + 1);
    poc_ = 1;
    frame_num_ = 1;
    FeedReconSink();
    out_pic_ = nullptr;
    r = out_list_->NextCurrent();
    if (hvq::Failed(r)) break;
    regions_.Clear();
    // FinishOutputPicture clears this flag, but here it stays set, so EmitOutput refuses canvas
    // pictures until an input picture has been decoded.
    need_idr_ = 1;
    return 0;
  } while (false);
  o->length = 0;
  DropOutputPicture();
  return r;
}

// Calls the decode core's Param directly, because this class's own Param sends kParamWaitIdr back
// to Reset and would recurse without end. reset_ stays set until the next input picture starts,
// and until then EmitOutput repeats the previous output.
hvq::Result hvqCScTranscodeCore::Reset(intptr_t value) {
  // The decode core's wait for a new sequence and the loss of the picture in progress.
  const hvq::Result r = hvqCScDecodeCore::Param(kParamWaitIdr, value, nullptr);
  DropOutputPicture();
  reset_ = 1;
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
