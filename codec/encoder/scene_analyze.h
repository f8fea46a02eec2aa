// The exact-match scene analysis of screen-content layers.
//
// For every new source picture ns_avc::hvqCEncSceneAnalyze finds the macroblocks that are
// exactly unchanged against each of its reference source pictures (16x16 luma blocks equal,
// both 8x8 chroma SADs 0), follows the changed rectangles of preprocessing, whose scroll vectors
// let a block be found where it moved to, and decides whether the picture is better coded as an
// I picture (most of the screen changed) and whether it should become a long-term reference (a
// good reference for the frames to come). Its results go into each reference's side
// information (a per-macroblock map and the unchanged count), into the caller's per-macroblock
// vector array and into the current picture's frame type and marking kind.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/picture.h"
#include "codec/encoder/distortion.h"
#include "codec/frontend/enc_config.h"

namespace ns_avc {

// A layer's screen-analysis record: the switch word is 1 when the changed rectangles carry scroll
// vectors; the region list holds the changed rectangles (outside them nothing changed), one
// vector each.
struct hvqEncScreenAnalysis {
  int32_t scroll_vectors;
  const hvqEncRegionList* regions;
};

class hvqCEncSceneAnalyze {
 public:
  static constexpr int kLayers = 5;
  static constexpr int kMaxRefs = 16;

  // The object and its distortion table; *out null and the object-allocation kind on failure.
  static hvq::Result Create(hvqCEncSceneAnalyze** out, uint32_t memory_context,
                            uint32_t cpu_flags);
  virtual ~hvqCEncSceneAnalyze();
  hvqCEncSceneAnalyze(const hvqCEncSceneAnalyze&) = delete;
  hvqCEncSceneAnalyze& operator=(const hvqCEncSceneAnalyze&) = delete;

  // Sizes for a picture of width x height samples, thresholds and both maps (the
  // buffer-allocation kind on failure, both maps freed).
  hvq::Result Init(int width, int height);
  // Frees both maps.
  void Release();
  // The frame's picture, its long-term settings (`ltr_enabled`) and screen-analysis record.
  hvq::Result SetFrame(int temporal_layers, hvqCYuvPicture* current,
                       const hvqEncLayerConfig* settings, const hvqEncScreenAnalysis* scroll);
  // Compares the current picture with its references (each with a SourcePictureInfo side
  // record and change map) and classifies it; vectors: two 16-bit values per macroblock.
  hvq::Result Analyse(hvqCYuvPicture* const* refs, int16_t* vectors, int ref_count);
  // The end of the frame: a unchanged macroblocks, b the frame's content-type word, c the
  // multi-reference choice.
  hvq::Result EndFrame(int a, int b, int c);

  int mb_count() const { return mb_count_; }
  int unmatched() const { return unmatched_; }
  int key_unmatched() const { return key_unmatched_; }
  const uint8_t* matched_map() const { return matched_; }
  const uint8_t* key_matched_map() const { return key_matched_; }
  // Per temporal layer: accumulated changed macroblocks, frames since the last long-term
  // picture, frames counted.
  uint32_t changed(int t) const { return acc_[t]; }
  uint32_t frames_since_long_term(int t) const { return since_lt_[t]; }
  uint32_t frames_counted(int t) const { return counted_[t]; }
  int remembered_count() const { return remembered_count_; }

 private:
  hvqCEncSceneAnalyze(uint32_t memory_context, hvqCDistortion* distortion);

  // Equal at (dx, dy): the luma blocks exactly, both chroma SADs 0.
  bool Equal(const hvqCYuvPicture* ref, int mbx, int mby, int dx, int dy) const;
  hvq::Result ScrollAnalyse(hvqCYuvPicture* ref);
  hvq::Result Compare(hvqCYuvPicture* ref, bool incremental, const uint8_t* first_map);
  void Classify();
  bool Remembered(int32_t identity) const;
  int Layer(int t) const { return t < 0 ? 0 : t >= kLayers ? kLayers - 1 : t; }

  uint32_t memory_context_;
  int16_t* vectors_ = nullptr;
  int32_t mb_width_ = 0, mb_height_ = 0, mb_count_ = 0;
  int32_t luma_stride_ = 0, luma_stride16_ = 0;
  int32_t chroma_stride_ = 0, chroma_stride16_ = 0;
  const hvqEncLayerConfig* settings_ = nullptr;
  const hvqEncScreenAnalysis* scroll_ = nullptr;
  hvqCDistortion* distortion_;
  hvqCYuvPicture* current_ = nullptr;
  hvqCYuvPicture* const* refs_ = nullptr;
  int32_t ref_count_ = 0;
  uint8_t temporal_layers_ = 1;
  int32_t remembered_[kMaxRefs] = {};
  int32_t remembered_count_ = 0;
  uint8_t* matched_ = nullptr;
  int32_t unmatched_ = 0;
  uint8_t* key_matched_ = nullptr;
  int32_t key_unmatched_ = 0;
  uint32_t acc_[kLayers] = {};
  uint32_t since_lt_[kLayers] = {};
  uint32_t counted_[kLayers] = {};
  uint32_t th_intra_ = 0, th_static_ = 0, th_small_ = 0, th_large_ = 0, th_medium_ = 0;
};

}  // namespace ns_avc
