/*
 * Codes one macroblock at a time: it takes the mode decision's result, quantises the residual
 * against the prediction, writes the syntax through the CAVLC or the CABAC writer and rebuilds the
 * picture. The steps share the context, the cursor into the per-macroblock planes and one
 * coefficient store, which the quantiser fills and the residual writers and raster helpers read.
 * SetFrame picks the tables and a cursor must be bound before InitMbContext resets the macroblock
 * state; EncodeMb then codes, and FinishMb leaves the QP, counts and bottom rows that following
 * macroblocks need. The screen-content subclass adds text macroblocks with their own quantiser and
 * writers, and a static flag per macroblock.
 */
#include "codec/encoder/mb_encoder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/avc/deblock.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/text_quant.h"

#define HVQ_SITE_BASE 0xA400

namespace ns_avc {

namespace {

// The searching decision unless a caller installs another (the scripted one of the tests).
std::atomic<hvqEncModeDecisionFactory> g_factory{&hvqCModeDecision::Make};

// Keeps the first failure of a sequence of writer calls.
struct First {
  hvq::Result r = 0;
  void operator()(hvq::Result x) {
    // A failure does not stop the sequence: the later calls still run, and only the result handed
    // back is fixed by the first one.
    if (r == 0 && hvq::Failed(x)) r = x;
  }
};

// A coefficient table entry from n coefficients given column by column (element n_side x u + v:
// horizontal frequency u, vertical v): raster copy, the count and the raster position of the
// last non-zero coefficient in raster order.
void Transpose(hvqCoefBlock* b, const int16_t* t, int side) {
  int16_t* out = b->coefs;
  uint8_t count = 0, last = 0;
  for (int v = 0; v < side; ++v) {
    for (int u = 0; u < side; ++u) {
      // With side 4, u = 1 and v = 2 the value is read from t[6] and stored at raster position 9.
      // A block of zeros ends with both count and last at 0, so last_pos means something only when
      // nonzero is not 0.
      const int16_t c = t[side * u + v];
      out[side * v + u] = c;
      if (c != 0) {
        ++count;
        last = static_cast<uint8_t>(side * v + u);
      }
    }
  }
  b->nonzero = count;
  b->last_pos = last;
}

void Clear(hvqCoefBlock* b, int n) {
  std::memset(b->coefs, 0, sizeof(int16_t) * static_cast<size_t>(n));
  b->nonzero = 0;
  b->last_pos = 0;
}

// The encoder's weight matrices as the reconstruction's raster lists (chroma lists fall back to
// the luma ones of the same kind, as the PPS leaves them absent).
struct RasterLists {
  uint8_t l4[2][16];
  uint8_t l8[2][64];
  RasterLists() : l4(), l8() {
    const uint8_t* w4[2] = {kEncWeightIntra4x4, kEncWeightInter4x4};
    const uint8_t* w8[2] = {kEncWeightIntra8x8, kEncWeightInter8x8};
    for (int k = 0; k < 2; ++k) {
      for (int u = 0; u < 4; ++u) {
        // The encoder's matrices are held column by column like its coefficients, so they need the
        // same index swap as Transpose before the reconstruction can use them.
        for (int v = 0; v < 4; ++v) l4[k][4 * v + u] = w4[k][4 * u + v];
      }
      for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) l8[k][8 * v + u] = w8[k][8 * u + v];
      }
    }
  }
};

// mb_qp_delta from the QP change: the standard's range -26..25, taken modulo 52 as the decoder
// adds it.
int QpDelta(int qp, int prev) {
  // From QP 51 to 10 the difference is -41, which becomes 11, and the decoder gets (51 + 11) mod
  // 52 = 10. One correction is enough as long as both QPs lie in 0..51.
  int d = qp - prev;
  if (d < -26) d += 52;
  if (d > 25) d -= 52;
  return d;
}

}  // namespace

void hvqCMbEncoder::SetModeDecisionFactory(hvqEncModeDecisionFactory factory) {
  // The factory is read during Init, so a new one affects encoders created afterwards and leaves
  // existing mode decisions alone. The release store pairs with the acquire load below, since
  // another thread may be creating an encoder.
  g_factory.store(factory, std::memory_order_release);
}

hvqEncModeDecisionFactory hvqCMbEncoder::ModeDecisionFactory() {
  return g_factory.load(std::memory_order_acquire);
}

hvqCMbEncoder* hvqCMbEncoder::Create(void* alloc_context, int mode, uint32_t cpu_flags,
                                     hvqEncMbContext* context, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (context == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  hvqCMbEncoder* e = mode == 1 ? new (std::nothrow) hvqCScMbEncoder()
                               : new (std::nothrow) hvqCMbEncoder();
  if (e == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  // The index is the slice type of the standard: 0 is P, 1 is B and 2 is I. B has no handler, and
  // EncodeMb returns success for it without coding anything.
  e->sliceHandlers[0] = &hvqCMbEncoder::EncodePSlice;
  e->sliceHandlers[1] = nullptr;
  e->sliceHandlers[2] = &hvqCMbEncoder::EncodeISlice;
  e->allocContext = alloc_context;
  e->cpuFlags = cpu_flags;
  e->screenContent = mode == 1 ? 1 : 0;
  e->mbContext = context;
  hvq::Result r = e->Allocate();
  if (!hvq::Failed(r)) r = e->Init();
  if (hvq::Failed(r)) {
    // A failed Init has already called Release, and the destructor calls it again; this works
    // because Release nulls each pointer it deletes. The context belongs to the caller and is not
    // freed here.
    delete e;
    *result = r;
    return nullptr;
  }
  return e;
}

hvq::Result hvqCMbEncoder::Allocate() {
  mbCursor = new (std::nothrow) hvqEncMbCursor();
  coeffs = new (std::nothrow) hvqEncResidual();
  reconCoefs = new (std::nothrow) hvqEncReconCoefs();
  if (mbCursor == nullptr || coeffs == nullptr || reconCoefs == nullptr) {
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  // Until the first BindMbPlanes the counts go to scratch of the residual's own.
  coeffs->Bind(spareCounts);
  hvqEncReconCoefs& rc = *reconCoefs;
  // Luma has sixteen 4x4 blocks plus the DC block of intra 16x16; chroma has four AC blocks and
  // one DC block for each of two planes. The entries point into the same object, so it must stay
  // at its address while the tables are in use.
  for (int i = 0; i < 17; ++i) rc.luma_table[i] = {rc.luma[i], 0, 0};
  for (int i = 0; i < 10; ++i) rc.chroma_table[i] = {rc.chroma[i], 0, 0};
  return 0;
}

hvqCMbEncoder::~hvqCMbEncoder() {
  // The qualified call runs the base version only. By now the derived destructor has released the
  // screen-content objects, which were built on the syntax writers deleted here.
  hvqCMbEncoder::Release();
  FreeLineBuffers();
  delete mbCursor;
  delete coeffs;
  delete reconCoefs;
}

hvq::Result hvqCMbEncoder::Init() {
  hvq::Result r = 0;
  // Captures r by reference, so a specific error reported by one of the Create calls wins over the
  // general kind passed in. Everything built so far is released first.
  auto fail = [&](hvq::Result kind) {
    Release();
    return hvq::Failed(r) ? r : kind;
  };
  transQuant = hvqCEncTransQuant::Create(allocContext, cpuFlags, &r);
  if (transQuant == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  // The quantiser writes its levels into the same coefficient store that the residual writers and
  // the raster helpers read, so no levels are passed between them as arguments.
  transQuant->SetResidual(coeffs);
  cavlcSyntax = screenContent ? new (std::nothrow) hvqScCAVLCEncMBSyntax()
                              : new (std::nothrow) hvqCAVLCEncMBSyntax();
  if (cavlcSyntax == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  cavlcSyntax->alloc_context = allocContext;
  cabacSyntax = hvqCABACEncMBSyntax::Create(screenContent, allocContext, mbContext, mbCursor, &r);
  if (cabacSyntax == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  // Both entropy coders are built up front, each residual writer on top of its own syntax writer.
  // Switching between CAVLC and CABAC later only changes two pointers and cannot fail.
  cavlcResidual =
      hvqCResidualWriter::Create(0, allocContext, mbContext, cavlcSyntax, coeffs, mbCursor, &r);
  if (cavlcResidual == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  cabacResidual =
      hvqCResidualWriter::Create(1, allocContext, mbContext, cabacSyntax, coeffs, mbCursor, &r);
  if (cabacResidual == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  reconFlat = hvqCReconstruction::Create(reconCoefs->chroma_table, reconCoefs->luma_table,
                                         allocContext, cpuFlags, false);
  if (reconFlat == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  // The flat and the weighted reconstruction share one pair of coefficient tables, so the raster
  // helpers fill them without knowing which of the two is active.
  reconQm = hvqCReconstruction::Create(reconCoefs->chroma_table, reconCoefs->luma_table,
                                       allocContext, cpuFlags, true);
  if (reconQm == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  static const RasterLists lists;
  // Order of the standard's 4x4 lists: intra Y, Cb, Cr, then inter Y, Cb, Cr. The 8x8 lists are
  // one intra and one inter.
  const uint8_t* l4[6] = {lists.l4[0], lists.l4[0], lists.l4[0],
                          lists.l4[1], lists.l4[1], lists.l4[1]};
  const uint8_t* l8[2] = {lists.l8[0], lists.l8[1]};
  hvq::Result qm = 0;
  reconQm->SetScalingMatrices(&qm, l4, l8);
  if (hvq::Failed(qm)) {
    r = qm;
    return fail(qm);
  }
  const hvqEncModeDecisionFactory factory = ModeDecisionFactory();
  if (factory == nullptr) return fail(HVQ_FAIL(hvq::kNotInitialised));
  modeDecision = factory(this, &r);
  if (modeDecision == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  recon = reconFlat;
  SelectEntropyCoder(static_cast<int>(isCabac));
  // A bitstream may have been set while no writers existed; SetBitstream then only stored the
  // pointer, so it has to be handed on to the new writers here.
  if (bitstream != nullptr) SetBitstream(bitstream);
  return 0;
}

void hvqCMbEncoder::Release() {
  // Goes from users to what they use: the residual writers were created on the syntax writers, so
  // they are deleted first. residualWriter, syntaxWriter and recon are plain aliases that own
  // nothing; they are nulled so that later calls can't reach deleted objects.
  delete modeDecision;
  modeDecision = nullptr;
  delete cabacResidual;
  cabacResidual = nullptr;
  delete cavlcResidual;
  cavlcResidual = nullptr;
  residualWriter = nullptr;
  delete cabacSyntax;
  cabacSyntax = nullptr;
  delete cavlcSyntax;
  cavlcSyntax = nullptr;
  syntaxWriter = nullptr;
  delete reconQm;
  reconQm = nullptr;
  delete reconFlat;
  reconFlat = nullptr;
  recon = nullptr;
  delete transQuant;
  transQuant = nullptr;
}

hvq::Result hvqCMbEncoder::AllocLineBuffers(int width) {
  FreeLineBuffers();
  if (width <= 0) return HVQ_FAIL(hvq::kSize);
  const int columns = (width + 15) / 16;
  // Each sample line has 8 samples in front (the top-left sample of the first column) and the
  // rest of its 16 behind (the top-right samples of the last column read past the picture).
  auto line = [](size_t n) { return static_cast<uint8_t*>(std::calloc(n, 1)); };
  // A width of 100 gives 7 columns and 128 luma bytes: 8 in front, 112 for the columns and 8
  // behind. Each chroma line then has 72 bytes: 8, 56 and 8.
  uint8_t* y = line(static_cast<size_t>(width) + 16 + 16 * columns - width);
  uint8_t* u = line(static_cast<size_t>(width) / 2 + 16 + 8 * columns - width / 2);
  uint8_t* v = line(static_cast<size_t>(width) / 2 + 16 + 8 * columns - width / 2);
  uint32_t* counts = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(columns), 4));
  if (y == nullptr || u == nullptr || v == nullptr || counts == nullptr) {
    std::free(y);
    std::free(u);
    std::free(v);
    std::free(counts);
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  lineLuma = y + 8;
  lineCb = u + 8;
  lineCr = v + 8;
  lineCounts = counts;
  lineWidth = width;
  return 0;
}

void hvqCMbEncoder::FreeLineBuffers() {
  // The stored pointers sit 8 samples inside their allocations, so the offset is taken back before
  // freeing. The null tests are needed because null minus 8 would not be a pointer free accepts.
  if (lineLuma != nullptr) std::free(lineLuma - 8);
  if (lineCb != nullptr) std::free(lineCb - 8);
  if (lineCr != nullptr) std::free(lineCr - 8);
  std::free(lineCounts);
  lineLuma = lineCb = lineCr = nullptr;
  lineCounts = nullptr;
  lineWidth = 0;
}

hvq::Result hvqCMbEncoder::SetFrame(const hvqEncFrameRecord* frame) {
  if (frame == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (transQuant == nullptr || modeDecision == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  frameRecord = frame;
  transQuant->decimate = frame->decimate != 0 ? 1u : 0u;
  // The quantiser tables and the reconstruction must switch together. If only one of them used the
  // weight matrices, the rebuilt picture would differ from what the decoder produces, and the
  // error would spread through prediction.
  transQuant->SelectTables(frame->scaling_matrix ? 0 : 1);
  recon = frame->scaling_matrix ? reconQm : reconFlat;
  modeDecision->SetFrame(frame);
  return 0;
}

void hvqCMbEncoder::SelectEntropyCoder(int cabac) {
  // The flag, the syntax writer and the residual writer change as a set, because the coding steps
  // test isCabac to decide which syntax elements go to the selected writers.
  isCabac = cabac != 0 ? 1u : 0u;
  if (isCabac) {
    syntaxWriter = cabacSyntax;
    residualWriter = cabacResidual;
  } else {
    syntaxWriter = cavlcSyntax;
    residualWriter = cavlcResidual;
  }
}

hvq::Result hvqCMbEncoder::StartSlice(int init_table, int qp) {
  if (syntaxWriter == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  return syntaxWriter->StartSlice(init_table, qp);
}

void hvqCMbEncoder::SetBitstream(hvqCEncBitstream* bs) {
  bitstream = bs;
  // Both writers get the stream, not just the active one, so the entropy coder can be switched
  // without setting the bitstream again.
  if (cavlcSyntax != nullptr) cavlcSyntax->SetBitstream(bs);
  if (cabacSyntax != nullptr) cabacSyntax->SetBitstream(bs);
}

void hvqCMbEncoder::BindMbPlanes(hvqEncMbPlanes* planes, int mb_addr, int width_mbs) {
  mbCursor->SetAddress(*planes, mb_addr);
  widthMbs = static_cast<uint16_t>(width_mbs);
  mbContext->width_mbs = widthMbs;
  mbContext->mb.mb_width = widthMbs;
  if (cavlcResidual != nullptr) cavlcResidual->width_mbs = widthMbs;
  if (cabacResidual != nullptr) cabacResidual->width_mbs = widthMbs;
  // The coefficient counts go straight into the current macroblock's entry of the count plane,
  // where later neighbours find them. This pointer and the three in the context are copies of
  // cursor fields, so they must be refreshed whenever the cursor moves, as AdvanceMb does too.
  coeffs->total_coeff = mbCursor->nz_count[0];
  mbContext->mb.enc_type = mbCursor->mb_type;
  mbContext->mb.enc_qp = mbCursor->qp;
  mbContext->mb.enc_skip_cost = mbCursor->cost;
}

void hvqCMbEncoder::AdvanceMb() {
  // The flag tells the cursor whether the CABAC mode is on; a wrong value would leave its CABAC
  // fields out of step with the macroblock.
  mbCursor->Step(isCabac != 0);
  coeffs->total_coeff = mbCursor->nz_count[0];
  mbContext->mb.enc_type = mbCursor->mb_type;
  mbContext->mb.enc_qp = mbCursor->qp;
  mbContext->mb.enc_skip_cost = mbCursor->cost;
}

void hvqCMbEncoder::InitMbContext() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  const int x = c.mb.mb_x;
  cur.slice_id[0] = c.slice_num;
  // The line buffers hold the row above for the whole picture width: column 3 starts at luma
  // sample 48 and chroma sample 24. In column 0 the top-left sample at index -1 still lies inside
  // the 8 samples in front.
  c.topLineLuma = lineLuma != nullptr ? lineLuma + 16 * x : nullptr;
  c.topLineCb = lineCb != nullptr ? lineCb + 8 * x : nullptr;
  c.topLineCr = lineCr != nullptr ? lineCr + 8 * x : nullptr;
  c.bottom_counts = lineCounts != nullptr ? lineCounts + x : nullptr;
  c.allow8x8 = c.transform_8x8_mode != 0 && sliceType != 2 && cur.qp[0] < 30 ? 1u : 0u;
  c.transform8x8 = 0;
  if (isCabac) {
    // CABAC picks its contexts from neighbouring macroblocks' values, so anything left in these
    // entries by earlier use would steer later macroblocks wrongly. Types that don't write an
    // element rely on these zeros.
    cur.cbp[0] = 0;
    cur.cbf[0] = 0;
    cur.chroma_mode[0] = 0;
    std::memset(cur.mvd[0], 0, sizeof(cur.mvd[0]));
  }
  c.cbp = 0;
  c.cbp_luma = 0;
  c.cbp_chroma = 0;
}

hvq::Result hvqCMbEncoder::EncodeMb(int slice_type) {
  sliceType = slice_type;
  // A slice type without a handler counts as success, so a caller learns nothing from the result
  // about whether bits were written.
  if (slice_type < 0 || slice_type > 2 || sliceHandlers[slice_type] == nullptr) return 0;
  if (modeDecision == nullptr || residualWriter == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  return (this->*sliceHandlers[slice_type])();
}

hvq::Result hvqCMbEncoder::EncodeISlice() {
  isISlice = 1;
  residualWriter->intra = 1;
  sliceType = 2;
  const hvq::Result r = modeDecision->Decide(2);
  if (hvq::Failed(r)) return r;
  intraOffset = 0;
  return EncodeIntraMb();
}

hvq::Result hvqCMbEncoder::EncodePSlice() {
  isISlice = 0;
  residualWriter->intra = 0;
  sliceType = 0;
  const hvq::Result r = modeDecision->Decide(0);
  if (hvq::Failed(r)) return r;
  intraOffset = 5;
  // Relies on the order of the type codes: every inter type is at or below MB_P_SKIP and the intra
  // types are above it.
  if (mbCursor->mb_type[0] <= MB_P_SKIP) return EncodeInterMb();
  residualWriter->intra = 1;
  First f;
  f(isCabac ? syntaxWriter->WriteSkipFlag(0) : WriteSkipRun());
  f(EncodeIntraMb());
  return f.r;
}

hvq::Result hvqCMbEncoder::WriteSkipRun() {
  if (bitstream == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // CAVLC codes no bit for a skipped macroblock; EncodeSkip only counts it. The run is written in
  // front of the next coded macroblock, as 0 if there was no skip, and starts again from zero.
  bitstream->WriteUe(static_cast<uint32_t>(mbContext->skipRun));
  mbContext->skipRun = 0;
  return 0;
}

uint8_t hvqCMbEncoder::ChromaQp(int qp) const {
  return static_cast<uint8_t>(ChromaQpOf(qp, mbContext->chroma_qp_offset));
}

void hvqCMbEncoder::ClearCountRows(uint8_t value) {
  for (int r = 1; r <= 4; ++r) std::memset(&mbContext->nz_cache[r][4], value, 4);
}

void hvqCMbEncoder::KeepPreviousQp() {
  // A macroblock without mb_qp_delta has the previous macroblock's QP in the decoder. Storing the
  // QP the decision asked for instead would make anything that reads the QP plane disagree with
  // the decoder.
  mbCursor->qp[0] = static_cast<uint8_t>(mbContext->qpPrev);
  mbCursor->qp_chroma[0] = ChromaQp(mbContext->qpPrev);
}

hvq::Result hvqCMbEncoder::EncodeSkip() {
  hvqEncMbContext& c = *mbContext;
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
  KeepPreviousQp();
  ClearCountRows(0);
  // The 24 counts are 16 luma and 8 chroma blocks. They must be zero because neighbours derive
  // their own coefficient contexts from them.
  std::memset(mbCursor->nz_count[0], 0, 24);
  if (isCabac) {
    mbCursor->cbp[0] = 0;
    return syntaxWriter->WriteSkipFlag(1);
  }
  ++c.skipRun;
  return 0;
}

hvq::Result hvqCMbEncoder::ChromaResidual(int intra) {
  hvqEncMbContext& c = *mbContext;
  const int qpc = ChromaQp(mbCursor->qp[0]);
  mbCursor->qp_chroma[0] = static_cast<uint8_t>(qpc);
  First f;
  for (int p = 0; p < 2; ++p) {
    // Both planes update the same pattern byte, so it can be split only after the second call. Its
    // low four bits are luma and must already be there: 0x2F splits into luma 15 and chroma 2.
    f(transQuant->QuantChroma(&c.cbp, c.src_chroma[p], c.src_stride >> 1, c.pred_chroma[p],
                              c.pred_chroma_stride, qpc, intra, p));
  }
  c.cbp_luma = c.cbp & 15;
  c.cbp_chroma = (c.cbp >> 4) & 3;
  return f.r;
}

void hvqCMbEncoder::ReconstructChroma(int intra) {
  hvqEncMbContext& c = *mbContext;
  const int chroma = c.cbp_chroma;
  // Chroma pattern 1 means DC only and 2 means AC as well as DC, so 2 becomes flags 3. With 0 the
  // tables are not refilled, and the reconstruction is told to use no coefficients.
  const int flags = chroma == 0 ? 0 : (chroma == 1 ? 1 : 3);
  const int qpc = mbCursor->qp_chroma[0];
  for (int p = 0; p < 2; ++p) {
    if (flags != 0) RasterChroma(p);
    recon->ReconChroma(c.recon[1 + p], c.recon_stride >> 1, c.pred_chroma[p],
                       c.pred_chroma_stride, p ? kChromaCr : kChromaCb, qpc, flags, intra ? 0 : 1);
  }
}

void hvqCMbEncoder::ReconstructInter() {
  hvqEncMbContext& c = *mbContext;
  // Must run after the pattern is final, since the pattern decides which quadrants are converted.
  // With an empty pattern the prediction becomes the picture.
  if (c.cbp_luma != 0) RasterInterLuma(c.transform8x8);
  recon->ReconInterLuma(c.recon[0], c.recon_stride, c.pred_luma, c.pred_luma_stride,
                        mbCursor->qp[0], c.cbp_luma, c.transform8x8);
  ReconstructChroma(0);
}

void hvqCMbEncoder::CopyMvd() {
  hvqMv* mvd = mbCursor->mvd[0];
  for (int k = 0; k < 16; ++k) {
    mvd[k] = hvqMv{mbContext->mvdList[k][0], mbContext->mvdList[k][1]};
  }
}

hvq::Result hvqCMbEncoder::WriteMbPred() {
  hvqEncMbContext& c = *mbContext;
  const int type = mbCursor->mb_type[0];
  const int parts = type == MB_P_16x16 ? 1 : 2;
  // First blocks of the partitions, indexed by type: 16x16, 16x8, 8x16. The second half of 16x8
  // starts at 8x8 block 2, which is raster 4x4 block 8; that of 8x16 starts at 8x8 block 1, raster
  // block 2.
  static const int kPartBlk8[3][2] = {{0, 0}, {0, 2}, {0, 1}};
  static const int kPartRaster[3][2] = {{0, 0}, {0, 8}, {0, 2}};
  First f;
  if (c.num_ref_idx_active > 1) {
    for (int p = 0; p < parts; ++p) {
      const int q = kPartBlk8[type][p];
      f(syntaxWriter->WriteRefIdx(c.num_ref_idx_active - 1, mbCursor->ref_idx[0][q], q));
    }
  }
  // CABAC chooses the contexts of a vector difference from neighbouring differences, including
  // those of earlier partitions in this macroblock, so the cursor must hold them before the first
  // WriteMvd.
  if (isCabac) CopyMvd();
  for (int p = 0; p < parts; ++p) {
    const int b = kPartRaster[type][p];
    f(syntaxWriter->WriteMvd(b, c.mvdList[b]));
  }
  return f.r;
}

hvq::Result hvqCMbEncoder::WriteSubMbPred() {
  hvqEncMbContext& c = *mbContext;
  const int type = mbCursor->mb_type[0];
  First f;
  f(syntaxWriter->WriteSubMbTypes(c.subMbType));
  // With one active reference the index is implied, and MB_P_8x8_REF0 itself says that all four
  // are 0, so nothing is written in either case.
  if (c.num_ref_idx_active > 1 && type != MB_P_8x8_REF0) {
    for (int q = 0; q < 4; ++q) {
      f(syntaxWriter->WriteRefIdx(c.num_ref_idx_active - 1, mbCursor->ref_idx[0][q], q));
    }
  }
  if (isCabac) CopyMvd();
  // Raster 4x4 positions: each quadrant's first block plus the offset of the sub-partition. The
  // third quadrant split as 8x4 has its vectors at 8 + 0 and 8 + 4, so blocks 8 and 12.
  static const int kTopLeft[4] = {0, 2, 8, 10};
  static const int kCount[4] = {1, 2, 2, 4};
  static const int kOffset[4][4] = {{0}, {0, 4}, {0, 1}, {0, 1, 4, 5}};
  for (int q = 0; q < 4; ++q) {
    const int s = c.subMbType[q] & 3;
    for (int k = 0; k < kCount[s]; ++k) {
      const int b = kTopLeft[q] + kOffset[s][k];
      f(syntaxWriter->WriteMvd(b, c.mvdList[b]));
    }
  }
  return f.r;
}

hvq::Result hvqCMbEncoder::WriteQpAndResidual() {
  hvqEncMbContext& c = *mbContext;
  First f;
  f(syntaxWriter->WriteQpDelta(QpDelta(mbCursor->qp[0], c.qpPrev)));
  if (c.cbp_luma != 0) {
    f(residualWriter->WriteLuma(c.transform8x8));
  } else {
    // WriteLuma does not run for an empty luma pattern, so the cache rows would keep the previous
    // macroblock's counts and FinishMb would pass them on to the row below.
    ClearCountRows(0);
  }
  if (c.cbp_chroma != 0) f(residualWriter->WriteChroma());
  return f.r;
}

hvq::Result hvqCMbEncoder::EncodeInterMb() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  const int type = cur.mb_type[0];
  if (type == MB_P_SKIP) return EncodeSkip();
  const uint8_t marker = c.decisionType != nullptr ? *c.decisionType : static_cast<uint8_t>(type);
  // transform_size_8x8_flag exists for P_8x8 only when every sub-partition is 8x8: a decision
  // that asks for it otherwise codes the 4x4 transform, which is what the decoder will use.
  const bool small_parts =
      type >= MB_P_8x8 &&
      (c.subMbType[0] | c.subMbType[1] | c.subMbType[2] | c.subMbType[3]) != 0;
  if (small_parts) c.transform8x8 = 0;
  First f;
  bool computed = false;
  // This marker skips quantisation and, further down, reconstruction as well, so the picture must
  // already hold the prediction when the decision returns.
  if (marker != MB_P_16x16_NORES) {
    f(transQuant->QuantInterLuma(&c.cbp, c.transform8x8, cur.qp[0], c.src_luma, c.src_stride,
                                 c.pred_luma, c.pred_luma_stride, static_cast<int>(isCabac)));
    f(ChromaResidual(0));
    computed = true;
    // A 16x16 macroblock whose residual quantised to nothing can become a skip if the decision
    // agrees. This must happen before any syntax is written. Type and marker both change, because
    // FinishMb reads both, and reconstruction still runs to put the prediction into the picture.
    if (type == MB_P_16x16 && c.cbp == 0 && modeDecision->CanConvertToSkip()) {
      cur.mb_type[0] = MB_P_SKIP;
      if (c.decisionType != nullptr) *c.decisionType = MB_P_SKIP;
      f(EncodeSkip());
      ReconstructInter();
      return f.r;
    }
  }
  f(isCabac ? syntaxWriter->WriteSkipFlag(0) : WriteSkipRun());
  f(syntaxWriter->WriteMbType(type, 0));
  f(type <= MB_P_8x16 ? WriteMbPred() : WriteSubMbPred());
  // CAVLC sends the pattern through a mapping table that differs between intra and inter, whereas
  // the CABAC writer takes the pattern itself.
  f(syntaxWriter->WriteCbp(isCabac ? c.cbp : CbpCodeNum(0, c.cbp)));
  if (c.cbp_luma != 0 && c.transform_8x8_mode != 0 && type <= MB_P_8x8_REF0 && !small_parts) {
    f(syntaxWriter->WriteTransform8x8Flag(c.transform8x8));
  }
  if (c.cbp != 0) {
    if (c.cbp_luma == 0) std::memset(cur.nz_count[0], 0, 16);
    f(WriteQpAndResidual());
  } else {
    KeepPreviousQp();
    ClearCountRows(0);
    std::memset(cur.nz_count[0], 0, 24);
  }
  if (computed) ReconstructInter();
  return f.r;
}

hvq::Result hvqCMbEncoder::EncodePcm() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  First f;
  f(syntaxWriter->WriteMbType(intraOffset + 25, static_cast<int>(isISlice)));
  if (bitstream == nullptr) return f.r;
  bitstream->AlignWithZeros();
  for (int y = 0; y < 16; ++y) {
    const uint8_t* s = c.src_luma + y * c.src_stride;
    // The samples are sent unchanged, so the source itself is the reconstruction and is copied
    // with no prediction or transform.
    std::memcpy(c.recon[0] + y * c.recon_stride, s, 16);
    for (int x = 0; x < 16; ++x) bitstream->WriteBits(8, s[x]);
  }
  for (int p = 0; p < 2; ++p) {
    for (int y = 0; y < 8; ++y) {
      const uint8_t* s = c.src_chroma[p] + y * (c.src_stride >> 1);
      std::memcpy(c.recon[1 + p] + y * (c.recon_stride >> 1), s, 8);
      for (int x = 0; x < 8; ++x) bitstream->WriteBits(8, s[x]);
    }
  }
  cur.qp[0] = 0;
  cur.qp_chroma[0] = ChromaQp(0);
  // The standard treats each block of a PCM macroblock as having 16 coefficients when neighbours
  // derive their contexts, although no levels are coded.
  std::memset(cur.nz_count[0], 16, 24);
  ClearCountRows(16);
  if (isCabac) {
    cur.cbp[0] = kCabacCbpPcm;
    // Raw samples interrupt the arithmetic code, and the decoder starts its engine afresh after
    // them, so the encoder has to do the same.
    cabacSyntax->ResetCoder();
  }
  return f.r;
}

hvq::Result hvqCMbEncoder::EncodeIntraMb() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  const int type = cur.mb_type[0];
  First f;
  if (type == MB_I_4x4) {
    f(syntaxWriter->WriteMbType(intraOffset, static_cast<int>(isISlice)));
    // Only chroma is coded from scratch here. Each 4x4 luma block predicts from its rebuilt
    // neighbours, so luma levels, pattern bits and pixels must be in place when Decide returns.
    f(ChromaResidual(1));
    ReconstructChroma(1);
    // Intra 4x4 and 8x8 share one mb_type and this flag tells them apart; it is 0 because the
    // blocks are 4x4.
    if (c.transform_8x8_mode != 0) f(syntaxWriter->WriteTransform8x8Flag(0));
    for (int k = 0; k < 16; ++k) {
      f(syntaxWriter->WritePrevIntraPredFlag(c.usePredMode[k]));
      if (c.usePredMode[k] == 0) f(syntaxWriter->WriteRemIntraPredMode(c.remMode[k]));
    }
    f(syntaxWriter->WriteIntraChromaPredMode(c.chromaMode));
    f(syntaxWriter->WriteCbp(isCabac ? c.cbp : CbpCodeNum(1, c.cbp)));
    if (c.cbp != 0) {
      if (c.cbp_luma == 0) std::memset(cur.nz_count[0], 0, 16);
      f(WriteQpAndResidual());
    } else {
      KeepPreviousQp();
      ClearCountRows(0);
      std::memset(cur.nz_count[0], 0, 24);
    }
    return f.r;
  }
  if (type == MB_I_16x16) {
    const int qp = cur.qp[0];
    f(transQuant->QuantIntra16x16(&c.cbp, c.src_luma, c.src_stride, c.pred_luma,
                                  c.pred_luma_stride, qp));
    f(ChromaResidual(1));
    RasterIntra16x16();
    recon->ReconIntra16x16(c.recon[0], c.recon_stride, c.pred_luma, c.pred_luma_stride, qp,
                           c.cbp_luma != 0 ? 1 : 0);
    ReconstructChroma(1);
    // Intra 16x16 signals luma AC for the whole macroblock or not at all, so one set bit turns
    // into all four.
    if (c.cbp_luma != 0) {
      c.cbp_luma = 15;
      c.cbp = static_cast<uint8_t>(c.cbp | 15);
    }
    const int mb_type =
        intraOffset + 1 + c.intra16Mode + 4 * c.cbp_chroma + (c.cbp_luma != 0 ? 12 : 0);
    f(syntaxWriter->WriteMbType(mb_type, static_cast<int>(isISlice)));
    f(syntaxWriter->WriteIntraChromaPredMode(c.chromaMode));
    // The pattern travels inside mb_type and WriteCbp is not called for this type, so the cursor's
    // copy is set by hand for later CABAC contexts.
    if (isCabac) cur.cbp[0] = c.cbp;
    // Unlike the other types, intra 16x16 carries mb_qp_delta even with an empty pattern, so its
    // own QP stands and KeepPreviousQp is not used.
    f(syntaxWriter->WriteQpDelta(QpDelta(qp, c.qpPrev)));
    f(residualWriter->WriteLuma16x16());
    if (c.cbp_chroma != 0) f(residualWriter->WriteChroma());
    return f.r;
  }
  if (type == MB_I_PCM) return EncodePcm();
  return 0;
}

hvq::Result hvqCMbEncoder::FinishMb() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  const int type = cur.mb_type[0];
  const uint8_t marker = c.decisionType != nullptr ? *c.decisionType : static_cast<uint8_t>(type);
  if (marker == MB_P_SKIP || marker == MB_P_16x16_NORES) c.skipFlag = 1;
  // PCM and text macroblocks store QP 0 but send no mb_qp_delta, so the predictor stays as it was.
  // After QP 30 and a PCM macroblock, QP 32 is coded as 2, not as the wrapped -20 that a predictor
  // of 0 would give.
  if (type != MB_I_PCM && type != MB_TEXT) c.qpPrev = static_cast<int8_t>(cur.qp[0]);
  // Mode 2 is DC, which the standard assumes for a neighbour that is not intra 4x4 when the most
  // probable mode is derived.
  if (type != MB_I_4x4) std::memset(cur.intra_modes[0], 2, 16);
  if (!isCabac && c.bottom_counts != nullptr) {
    // Cache row 4 is the macroblock's bottom row. The shifts put column i in byte i on either byte
    // order.
    const uint8_t* row = &c.nz_cache[4][4];
    *c.bottom_counts = static_cast<uint32_t>(row[0]) | static_cast<uint32_t>(row[1]) << 8 |
                       static_cast<uint32_t>(row[2]) << 16 | static_cast<uint32_t>(row[3]) << 24;
  }
  // The lines are replaced only at the end of a row. Updating them per macroblock would overwrite
  // the top-left sample that the next column still needs from the row above.
  if (c.mb.mb_x + 1 == widthMbs && lineLuma != nullptr) {
    const int x = c.mb.mb_x;
    const int ys = c.recon_stride, cs = c.recon_stride >> 1;
    const int columns = (lineWidth + 15) / 16;
    // Limits the copy to the columns allocated, in case the bound planes are wider than the line
    // buffers.
    const int n = (widthMbs < columns ? widthMbs : columns) * 16;
    std::memcpy(lineLuma, c.recon[0] - 16 * x + 15 * ys, static_cast<size_t>(n));
    std::memcpy(lineCb, c.recon[1] - 8 * x + 7 * cs, static_cast<size_t>(n / 2));
    std::memcpy(lineCr, c.recon[2] - 8 * x + 7 * cs, static_cast<size_t>(n / 2));
  }
  return 0;
}

// ---------------------------------------------------------------- raster blocks

void hvqCMbEncoder::RasterLuma4x4(int block) {
  hvqCoefBlock* b = &reconCoefs->luma_table[block & 15];
  if (coeffs->luma_rec[block & 15].total_coeff == 0) {
    Clear(b, 16);
    return;
  }
  Transpose(b, coeffs->luma[block & 15], 4);
}

void hvqCMbEncoder::RasterInterLuma(int transform8x8) {
  hvqCoefBlock* t = reconCoefs->luma_table;
  const uint8_t cbp_luma = mbContext->cbp_luma;
  for (int q = 0; q < 4; ++q) {
    // Skipped quadrants keep old contents in the table, so ReconInterLuma has to be given the same
    // pattern.
    if (!(cbp_luma & (1 << q))) continue;
    if (transform8x8) {
      // An 8x8 block spans the four consecutive 4x4 slots of its quadrant.
      Transpose(&t[4 * q], coeffs->luma8x8[q], 8);
      for (int j = 1; j < 4; ++j) t[4 * q + j].nonzero = 0;
    } else {
      for (int j = 0; j < 4; ++j) RasterLuma4x4(4 * q + j);
    }
  }
}

void hvqCMbEncoder::RasterIntra16x16() {
  hvqCoefBlock* t = reconCoefs->luma_table;
  // Record 16 belongs to the DC block. All seventeen entries are rewritten or cleared on each
  // call, so nothing of an earlier macroblock remains.
  if (coeffs->luma_rec[16].total_coeff == 0) {
    Clear(&t[kLumaDcBlock], 16);
  } else {
    Transpose(&t[kLumaDcBlock], coeffs->luma_dc, 4);
  }
  for (int k = 0; k < 16; ++k) {
    if (coeffs->luma_rec[k].total_coeff == 0) {
      Clear(&t[k], 16);
    } else {
      Transpose(&t[k], coeffs->luma[k], 4);
    }
  }
}

void hvqCMbEncoder::RasterChroma(int plane) {
  hvqCoefBlock* first = &reconCoefs->chroma_table[plane ? kChromaCr : kChromaCb];
  const int cbp_chroma = mbContext->cbp_chroma;
  for (int j = 0; j < 4; ++j) {
    // With pattern 1 the AC levels are never sent, even if quantisation left some. Clearing them
    // keeps the rebuilt picture equal to the decoder's.
    if (cbp_chroma != 2 || coeffs->chroma_rec[plane][j].total_coeff == 0) {
      Clear(&first[j], 16);
    } else {
      Transpose(&first[j], coeffs->chroma[plane][j], 4);
    }
  }
  hvqCoefBlock* dc = first + 4;
  if (coeffs->chroma_rec[plane][4].total_coeff == 0) {
    Clear(dc, 4);
    return;
  }
  // The 2x2 DC block is held in raster order already.
  uint8_t count = 0, last = 0;
  for (int i = 0; i < 4; ++i) {
    dc->coefs[i] = coeffs->chroma_dc[plane][i];
    if (dc->coefs[i] != 0) {
      ++count;
      last = static_cast<uint8_t>(i);
    }
  }
  dc->nonzero = count;
  dc->last_pos = last;
}

// ---------------------------------------------------------------- screen content

hvqCScMbEncoder::~hvqCScMbEncoder() { hvqCScMbEncoder::Release(); }

hvq::Result hvqCScMbEncoder::SetFrame(const hvqEncFrameRecord* frame) {
  const hvq::Result r = hvqCMbEncoder::SetFrame(frame);
  if (hvq::Failed(r) || cabacSyntax == nullptr) return r;
  cabacSyntax->SetTextEnabled(frame->text_bin != 0 ? 1 : 0);
  return 0;
}

hvq::Result hvqCScMbEncoder::StartSlice(int init_table, int qp) {
  const hvq::Result r = hvqCMbEncoder::StartSlice(init_table, qp);
  // Slices are decoded independently, so the text contexts may not carry over from the slice
  // before.
  if (textWriter != nullptr) textWriter->ResetContexts();
  return r;
}

void hvqCScMbEncoder::SelectEntropyCoder(int cabac) {
  hvqCMbEncoder::SelectEntropyCoder(cabac);
  textWriter = isCabac ? static_cast<hvqCEncTextWriter*>(textCabac) : textCavlc;
}

hvq::Result hvqCScMbEncoder::Init() {
  hvq::Result r = hvqCMbEncoder::Init();
  if (hvq::Failed(r)) return r;
  auto fail = [&](hvq::Result kind) {
    Release();
    return hvq::Failed(r) ? r : kind;
  };
  textQuant = hvqCEncTextQuantRecon::Create(0, cpuFlags, &r);
  if (textQuant == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  textCavlc = hvqCEncTextWriterCavlc::Create(static_cast<hvqScCAVLCEncMBSyntax*>(cavlcSyntax), &r);
  if (textCavlc == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  textCabac = hvqCEncTextWriterCabac::Create(static_cast<hvqScCABACEncMBSyntax*>(cabacSyntax), &r);
  if (textCabac == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  textCurrent = &textQuant->records[0];
  textPrevious = &textQuant->records[1];
  // The base Init selected a coder before the text writers existed, so the selection is repeated
  // to set textWriter.
  SelectEntropyCoder(static_cast<int>(isCabac));
  return 0;
}

void hvqCScMbEncoder::Release() {
  // The text writers were created on the base class's syntax writers, so they go before the base
  // Release deletes those.
  textWriter = nullptr;
  delete textCabac;
  textCabac = nullptr;
  delete textCavlc;
  textCavlc = nullptr;
  delete textQuant;
  textQuant = nullptr;
  textCurrent = textPrevious = nullptr;
  hvqCMbEncoder::Release();
}

hvq::Result hvqCScMbEncoder::EncodeIntraMb() {
  if (mbCursor->mb_type[0] == MB_TEXT) return EncodeTextMb();
  return hvqCMbEncoder::EncodeIntraMb();
}

hvq::Result hvqCScMbEncoder::EncodeTextMb() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  if (textQuant == nullptr || textWriter == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  First f;
  // 26 is one past I_PCM, the last intra value of the standard; in a P slice it becomes 31.
  f(syntaxWriter->WriteMbType(intraOffset + 26, static_cast<int>(isISlice)));
  // Neighbours that are text macroblocks themselves: the pixels left of the first row, and the
  // unfiltered bottom row of the macroblock above as the line buffers keep it.
  const uint8_t avail = c.mb.neighbour_avail;
  // Availability is tested first because at the picture edge the index would reach outside the row
  // or in front of the plane.
  const bool left = (avail & kLeft) != 0 && cur.mb_type[-1] == MB_TEXT;
  const bool top = (avail & kTop) != 0 && cur.mb_type[-static_cast<int>(widthMbs)] == MB_TEXT;
  const uint8_t* top_lines[3] = {c.topLineLuma, c.topLineCb, c.topLineCr};
  const uint8_t* src[3] = {c.src_luma, c.src_chroma[0], c.src_chroma[1]};
  const int qp = cur.qp[0] > 51 ? 51 : cur.qp[0];
  textQuant->SetStrides(c.src_stride, c.recon_stride);
  textWriter->SetPictureStride(c.recon_stride);
  for (int p = 0; p < 3; ++p) {
    TextPlaneRecord& r = textCurrent->plane[p];
    r.leftNeighbour = left ? c.recon[p] - 1 : nullptr;
    r.topNeighbour = top ? top_lines[p] : nullptr;
    textQuant->QuantisePlane(c.recon[p], src[p], &r, p, p == 0 ? kTextLumaStep[qp] : kTextChromaStep[qp]);
  }
  for (int p = 0; p < 3; ++p) {
    textWriter->WritePlane(p, &textCurrent->plane[p], &textPrevious->plane[p], c.recon[p]);
  }
  // Swaps the two records without copying, so this macroblock's planes become the previous ones
  // for the next text macroblock, and the older record is reused.
  TextMbRecord* t = textCurrent;
  textCurrent = textPrevious;
  textPrevious = t;
  cur.qp[0] = 0;
  cur.qp_chroma[0] = ChromaQp(0);
  std::memset(cur.nz_count[0], 0, 24);
  ClearCountRows(0);
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
  cur.cbp[0] = 0;
  // Like a macroblock without residual, a text macroblock leaves no mb_qp_delta behind it.
  c.qpDeltaNonZero = 0;
  return f.r;
}

uint8_t hvqCScMbEncoder::StaticFlag() const {
  const hvqEncMbContext& c = *mbContext;
  const int type = mbCursor->mb_type[0];
  const uint8_t marker = c.decisionType != nullptr ? *c.decisionType : static_cast<uint8_t>(type);
  if (type == MB_TEXT) return 1;
  if (marker != MB_P_SKIP && marker != MB_P_16x16_NORES && type != MB_P_SKIP) return 0;
  const int kind = c.scSkipKind != nullptr ? *c.scSkipKind : 0;
  const hvqEncFrameRecord* f = frameRecord;
  if (f == nullptr || f->refs == nullptr || c.ref_list_index < 0 ||
      c.ref_list_index >= f->ref_count) {
    return 0;
  }
  const uint8_t* flags = f->refs[c.ref_list_index].static_flags;
  if (flags == nullptr || widthMbs == 0) return 0;
  const int mx = c.mb.mb_x, my = c.mb.mb_y;
  if (kind == 1) return flags[my * widthMbs + mx] != 0 ? 1 : 0;
  if (kind != 2) return 0;
  const hvqMv mv = mbCursor->mv[0][0];
  // Vectors are in quarter samples, and the shift drops the fraction. At mx = 2 with mv.x = 20, px
  // is 37, so columns 2 and 3 are both covered and both need their flags set; a px of 32 would
  // touch column 2 alone.
  const int px = mx * 16 + (mv.x >> 2), py = my * 16 + (mv.y >> 2);
  if (px < 0 || py < 0 || px + 16 > c.width || py + 16 > c.height) return 0;
  const int x0 = px / 16, y0 = py / 16;
  const int x1 = (px % 16) != 0 ? x0 + 1 : x0, y1 = (py % 16) != 0 ? y0 + 1 : y0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (flags[y * widthMbs + x] == 0) return 0;
    }
  }
  return 1;
}

hvq::Result hvqCScMbEncoder::FinishMb() {
  const hvq::Result r = hvqCMbEncoder::FinishMb();
  // Runs after the base step but reads the type, marker and vector, which that step leaves
  // unchanged.
  if (mbContext->staticFlag != nullptr) *mbContext->staticFlag = StaticFlag();
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
