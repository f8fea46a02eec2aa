#include "codec/encoder/mode_decision_sc.h"

#include <cstdlib>
#include <new>

#include "codec/avc/deblock.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/sc_enc_slice.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/trace.h"

namespace ns_avc {

hvqCModeDecision* NewScModeDecision() { return new (std::nothrow) hvqCScModeDecision(); }

hvqCScModeDecision::~hvqCScModeDecision() { ReportMissingResults(); }

void hvqCScModeDecision::ReportMissingResults() {
  // Unchanged screen areas keep the detector's "no result" value, so a line per macroblock
  // would flood the output on every still screen: one line per picture with the count.
  if (missingResults > 0) {
    ns_util::Trace(ns_util::kTraceWarning, "warning: MB no text detection results (%d macroblocks)",
                   static_cast<int>(missingResults));
  }
  missingResults = 0;
}

void hvqCScModeDecision::SetFrame(const hvqEncFrameRecord* frame) {
  ReportMissingResults();
  hvqCModeDecision::SetFrame(frame);
  // The switches are per picture: read them again from the layer configuration.
  if (const hvqEncLayerConfig* cfg = config()) {
    textSwitch = cfg->md_non_standard == 0 || cfg->frame_value_c == 1 ? 1 : 0;
    refreshSwitch = cfg->quality_refresh;
  }
}

hvq::Result hvqCScModeDecision::Configure(const hvqEncLayerConfig* config) {
  const hvq::Result r = hvqCModeDecision::Configure(config);
  if (hvq::Failed(r)) return r;
  textSwitch = config->md_non_standard == 0 || config->frame_value_c == 1 ? 1 : 0;
  refreshSwitch = config->quality_refresh;
  return 0;
}

TextPlaneRecord* hvqCScModeDecision::LumaTextRecord() const {
  auto* sc = dynamic_cast<hvqCScMbEncoder*>(encoder_);
  return sc != nullptr && sc->current_text() != nullptr ? &sc->current_text()->plane[0] : nullptr;
}

int hvqCScModeDecision::FetchTextResult() {
  if (textSwitch == 1) return 0;
  const auto* in = static_cast<const hvqEncScMbInputs*>(encoder_->context()->sc_inputs);
  TextPlaneRecord* rec = LumaTextRecord();
  const uint8_t* klass = in != nullptr ? in->screen[0] : nullptr;
  if (klass != nullptr && *klass <= 3) {
    if (rec != nullptr) {
      rec->detectedClass() = *klass;
      if (in->screen[1] != nullptr) rec->detectedLevel() = *in->screen[1];
      if (in->screen[2] != nullptr) rec->detectedCount() = *in->screen[2];
    }
    return *klass;
  }
  if (rec != nullptr) rec->detectedClass() = 0;
  ++missingResults;
  return 0;
}

int hvqCScModeDecision::TextResidualTest(int level, int count, const uint8_t* pred, int pred_stride,
                                         const uint8_t* src, int src_stride) {
  int t = level < 16 ? 8 : level < 32 ? 16 : level < 64 ? 32 : 64;
  if (count < 5) t >>= 1;
  int above = 0;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q & 1) * 8, y0 = (q >> 1) * 8;
    int acc = 0;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        acc |= std::abs(src[(y0 + y) * src_stride + x0 + x] - pred[(y0 + y) * pred_stride + x0 + x]);
      }
    }
    if (acc >= t) ++above;
  }
  return above >= (count > 7 ? 2 : 1) ? 1 : 0;
}

int hvqCScModeDecision::RefreshQp(int q, int slice_qp) {
  int n = q > 21 ? q - 3 : 18;
  if (n < slice_qp - 26) n = slice_qp - 26;
  if (n > slice_qp + 25) n = slice_qp + 25;
  return n;
}

void hvqCScModeDecision::AdjustBackgroundQp(int q, int colocated_intra, int colocated_refreshed,
                                            int slice_qp) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  savedQp = cur.qp[0];
  refreshFlag = 0;
  const hvqEncLayerConfig* cfg = config();
  if (cfg == nullptr) return;
  if (c.coding_kind == 4 && cfg->md_quality == 0) return;
  if (refreshSwitch == 0 && cfg->rc_mode == 0) return;
  const int state = c.sc_skip_kind != nullptr ? *c.sc_skip_kind : 0;
  const int mb = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
  const bool bgd_static = cfg->bgd == 1 && c.static_map != nullptr && c.static_map[mb] != 0;
  if (!((state == 1 && colocated_refreshed == 0) || bgd_static)) return;
  refreshFlag = 1;
  if (refreshSwitch == 1) {
    const int n = RefreshQp(q, slice_qp);
    if (q - n > 2) {
      cur.qp[0] = static_cast<uint8_t>(n);
      cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(n, c.chroma_qp_offset));
    } else {
      refreshFlag = 0;
    }
    return;
  }
  const int own = cur.qp[0];
  const bool keep = colocated_intra ? own < q : (q - own >= 3 && q > 18);
  if (!keep) refreshFlag = 0;
}

void hvqCScModeDecision::RestoreTextQp() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  if (savedQp == cur.qp[0]) return;
  cur.qp[0] = savedQp;
  qp = savedQp;
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(savedQp, c.chroma_qp_offset));
}

void hvqCScModeDecision::SetTextMb() {
  best_type = 12;
  best_cost = 0;
}

void hvqCScModeDecision::GetQuadrantActivity(int32_t out[4]) {
  const hvqEncMbContext& c = *encoder_->context();
  const hvqEncFrameRecord* f = frame_;
  if (f == nullptr || f->refs == nullptr || f->ref_count < 1 || f->refs[0].source_y == nullptr) {
    hvqCModeDecision::GetQuadrantActivity(out);
    return;
  }
  const hvqEncRefPlanes& r = f->refs[0];
  const uint8_t* ref = r.source_y + c.mb.mb_y * 16 * r.luma_stride + c.mb.mb_x * 16;
  const hvqBlockMeasure sad8 = distortion_->Sad()[kPart8x8];
  for (int i = 0; i < 4; ++i) {
    const int ox = 8 * (i & 1), oy = 8 * (i >> 1);
    out[i] = sad8(c.src_luma + oy * c.src_stride + ox, c.src_stride, ref + oy * r.luma_stride + ox, r.luma_stride);
  }
}

int hvqCScModeDecision::TestBackgroundSkip() {
  const hvqEncMbContext& c = *encoder_->context();
  if (c.sc_skip_kind == nullptr || *c.sc_skip_kind == 0) return 0;
  const hvqEncLayerConfig* cfg = config();
  const int mb = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
  if (cfg != nullptr && cfg->bgd == 1 && (c.static_map == nullptr || c.static_map[mb] == 0)) return 0;
  if (refreshFlag) return 0;
  if (*c.sc_skip_kind == 1) background_skip = 1;
  return 1;
}

hvq::Result hvqCScModeDecision::DecideISlice() {
  StartIntraMb();
  savedQp = encoder_->cursor()->qp[0];
  if (FetchTextResult() != 0) {
    SetTextMb();
    WriteIntraMb();
    return 0;
  }
  return hvqCModeDecision::DecideISlice();
}

hvq::Result hvqCScModeDecision::DecideISliceLevel4() {
  StartIntraMb();
  const int klass = FetchTextResult();
  if (klass == 0) {
    DecideIntra16x16();
    best_type = 9;
    best_cost = A[9];
  }
  // Text-class macroblocks are coded as Intra 4x4 at this level.
  TryIntra4x4();
  WriteIntraMb();
  DecideChroma();
  return 0;
}

// P slices: the plain decisions of the level on the screen-content background test; the
// background refresh and text macroblocks of P slices need the co-located QP and refresh
// markers of the references, which the screen-content slice does not hand over yet.
hvq::Result hvqCScModeDecision::DecidePLevel5() {
  savedQp = encoder_->cursor()->qp[0];
  refreshFlag = 0;
  return hvqCModeDecision::DecidePLevel5();
}

hvq::Result hvqCScModeDecision::DecidePLevel4() {
  savedQp = encoder_->cursor()->qp[0];
  refreshFlag = 0;
  return hvqCModeDecision::DecidePLevel4();
}

}  // namespace ns_avc
