// Encoder preprocessing: turns the caller's picture into one spatial layer's source picture.
// Per frame it builds an ordered table of stages from the sequence settings and the layer's
// configuration (colour conversion, range adaptation, rotation, cropping, content detection,
// scaling, denoising, sharpening, the final pad/crop copy, scroll and scene-change detection),
// then runs them through the video-processing library and its own copy steps, carrying the
// caller's changed rectangles through every geometric step. The tools that ran are recorded as
// bits in the frame's preprocessing value, which the encoder core carries in its own SEI.
//
// Roles: 0 single (one session does everything), 1 common (the multi-spatial session's shared
// work up to the largest layer's size), 2 layer (one layer's scaling and copy from the common
// picture).
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {
class hvqCVppLoader;
}

namespace ns_avc {

class hvqCContentDetect;
class hvqCSceneChangeDetect;

// Stage operation codes besides the library's method ids.
enum hvqPreStageCode : uint32_t {
  kPreNone = 0,
  kPreCopy = 0x80001,     // copy into a 4:2:0 picture
  kPrePadCrop = 0x80002,  // window copied centred, margins black
  kPreContent = 0x80003,  // content detection
  kPreScene = 0x80004,    // scene-change detection
};

struct hvqPreStage {
  uint32_t code = 0;
  hvqVideoPicture in{};
  hvqVideoPicture out{};
  int32_t window_before[4] = {};  // x, y, width, height
  int32_t window_after[4] = {};
  void* params = nullptr;
  int32_t params_size = 0;
  hvqVideoPicture* second = nullptr;  // reference of an analysis stage
  int32_t block[4] = {};              // the stage's own 16-byte crop block
};

class hvqCEncPreprocess {
 public:
  static constexpr int kMaxStages = 16;
  static constexpr int kIntermediates = 8;

  // Creation with the five-word initialisation record (the codec's hvqInitRecord) and the
  // allocation tag: null with *result 0xffee (object), 0xffbc (library) or the library's code.
  static hvqCEncPreprocess* Create(void* init_record, void* memory_context, hvq::Result* result);
  // A preprocessing object without library (test doubles derive from it).
  hvqCEncPreprocess();
  virtual ~hvqCEncPreprocess();
  hvqCEncPreprocess(const hvqCEncPreprocess&) = delete;
  hvqCEncPreprocess& operator=(const hvqCEncPreprocess&) = delete;

  hvq::Result Init();
  // Option 4 of the library (the expert switch of the public encoder).
  hvq::Result SetVppOption(int32_t value);
  hvq::Result Process(hvqVideoPicture* destination, hvqVideoPicture* source);
  // Black right and bottom margins beyond width x height; 0xffbd when the size exceeds the buffer.
  static hvq::Result PadToSize(hvqVideoPicture* picture, int width, int height);

  // The public encoder's hooks: back to the single role before a new session is made, and the
  // expert switch (option 4).
  virtual void SetSingleRole() { role_ = 0; }
  virtual void SetExpert(uint32_t value) { (void)SetVppOption(static_cast<int32_t>(value)); }

  // A layer-role object made from this object's creation record (the multi-spatial session).
  hvqCEncPreprocess* CreateLayerObject(hvq::Result* result) const;

  // ---- inputs the encode session fills before each call ----
  int32_t usage_ = 0;
  int32_t connect_mode_ = 2;
  int32_t preproc_level_ = 2;
  hvqEncSeqConfig* seq_ = nullptr;
  hvqEncLayerConfig* layer_ = nullptr;
  int32_t* seq_value_ = nullptr;    // the sequence's preprocessing value slot of the frame
  int32_t* layer_value_ = nullptr;  // the layer's
  hvqVideoPicture* previous_ = nullptr;   // previous source picture, null when absent
  hvqVideoPicture* reference_ = nullptr;  // analysis reference, null when absent
  int32_t slice_num_ = 0;
  int32_t gv_downsample_ = 1;
  int32_t role_ = 0;
  int32_t analysis_only_ = 0;

  // ---- state ----
  int32_t content_type_ = 1;
  int32_t conversion_word_ = -1;
  int32_t vpp_option_ = 0;
  uint32_t rotation_ = 0;
  uint8_t range_ = 0;
  hvqEncRegionList rects_{};  // this frame's rectangles with their vectors
  hvqEncRegionList kept_{};   // the copy handed between roles and to the layer

  // Stage table, readable by tests.
  const hvqPreStage* stages() const { return stages_; }
  int stage_count() const { return stage_count_; }
  hvqVideoPicture& output_picture() { return output_; }

 private:
  struct Window {
    int32_t x, y, w, h;
  };
  hvq::Result ReserveRects(hvqEncRegionList* list, int count);
  hvq::Result CopyRects(hvqEncRegionList* to, const hvqEncRegionList& from);
  void FreeRects(hvqEncRegionList* list);

  hvq::Result Build(int rule, hvqVideoPicture* source, hvqVideoPicture* destination);
  // Appends a stage producing a picture of w x h with the given window; the output record is
  // assigned when building ends.
  hvq::Result AddStage(uint32_t code, int w, int h, const Window& after);
  hvq::Result AddAnalysis(uint32_t code);
  hvq::Result AssignOutputs(hvqVideoPicture* destination, bool into_destination);
  hvq::Result Run();
  hvq::Result RunStage(hvqPreStage& s, int index);
  hvq::Result Convert(hvqPreStage& s);
  hvq::Result RunContent(hvqPreStage& s);
  hvq::Result RunScroll(hvqPreStage& s);
  hvq::Result RunScene(hvqPreStage& s);
  hvq::Result CopyIfDiffers(hvqPreStage& s);
  void OrTool(uint32_t code);
  int ScaleCode(bool down, int new_w, int new_h, const hvqVideoPicture& caller) const;

  // Rectangle rules.
  void RotateRects(int code, int w, int h);
  void ScaleRects(int32_t scale_q16, int out_w, int out_h);
  void ShiftRects(int dx, int dy);

  hvqInitRecord init_record_{};
  bool has_record_ = false;
  void* memory_context_ = nullptr;
  ns_util::hvqCVppLoader* loader_ = nullptr;
  hvqPreStage stages_[kMaxStages];
  int stage_count_ = 0;
  hvqCContentDetect* content_ = nullptr;
  hvqCSceneChangeDetect* scene_ = nullptr;
  hvqVideoPicture inter_[kIntermediates] = {};
  hvqVideoPicture converted_{};
  bool converted_fresh_ = false;
  hvqVideoPicture output_{};
  hvqVideoPicture scroll_ref_{};
  hvqVideoPicture scene_ref_{};
  uint8_t tag_block_[16] = {};  // the converter's range tag (byte 12)
};

}  // namespace ns_avc
