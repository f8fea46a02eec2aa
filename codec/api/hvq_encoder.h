// The public encoder's records: what a caller hands to hvqIEncoder (its initialisation record,
// its common and per-layer parameters, the region record of a picture, requests) and what
// Encode gives back (one access unit per spatial layer with its NAL items and frame report).
//
// Records hold pointers where they point at caller or encoder memory; nothing here crosses a
// process boundary, so they keep the natural layout of this build.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"

// The encoder's initialisation record is the codec's one initialisation record: the encoder
// reads its event sink (the third word) and hands the whole record to preprocessing.
using hvqEncInitParam = hvqInitRecord;

// A changed rectangle of a picture, relative to its crop window.
struct hvqRegionRect {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Region record of an input picture (its parameter-block pointer; the size word is 16).
struct hvqRegionInfo {
  hvqRegionRect* rects;  // changed rectangles
  int32_t count;
  uint32_t rotation;  // 0..3; 1 and 3 swap width and height
  uint8_t range;      // YUV range code 0..2; 2: full-range input
};

// Frame report of one coded frame, copied byte by byte from the encoder core's report.
struct hvqEncFrameInfo {
  uint16_t frame_id;
  uint8_t spatial_layer;
  uint8_t temporal_id;
  uint8_t reset;  // IDR, or its reference marking resets
  uint8_t base_layer;  // temporal id 0
  uint16_t frame_id_copy;
  uint8_t idr;
  uint8_t average_qp;
  uint8_t reserved[6];
  uint32_t reserved_word;
};
static_assert(sizeof(hvqEncFrameInfo) == 20, "the frame report is 20 bytes");

struct hvqEncNalItem {
  uint8_t* data;  // first byte after the start code
  int32_t size;
  int32_t size_copy;
  hvqEncFrameInfo* info;
  int32_t info_size;  // 20
};

// One spatial layer's output of one Encode.
struct hvqEncLayerOutput {
  int32_t kind;  // 0 from the software path
  int32_t reserved0;
  uint8_t* buffer;  // access unit with start codes, owned by the session
  int32_t capacity;
  int32_t size;  // 0: the layer produced nothing
  hvqEncFrameInfo* info;
  int32_t info_size;  // 20
  int32_t reserved1;
  hvqEncNalItem* items;  // owned by the session
  int32_t item_capacity;
  int32_t item_count;
  int32_t reserved2;
};

struct hvqEncOutput {
  hvqEncLayerOutput* layers;  // the encoder's five records, by spatial layer
  int32_t entries;            // 5 from the software path
  int32_t layers_with_output;
  int32_t reserved;
};

constexpr int kEncMaxLayers = 5;
constexpr int kEncMaxTemporalRates = 5;

// One spatial layer as the caller wants it (SetParam type 1, configuration-file sections
// "section_enc_spatial_N").
struct hvqEncSpatialParam {
  int32_t target_width;
  int32_t target_height;
  float frame_rate;
  uint16_t codec_mode;  // 0 software; non-zero asks for the hardware encoder
  uint8_t profile_idx;  // 0 Baseline, 1 Main, 2 High
  int8_t level_idx;     // 0..16, -1 automatic
  uint32_t mb_rate_floor;  // connect mode 0 with an explicit level only
  uint32_t mb_rate_cap;
  int8_t temporal_layer_num;
  float* temporal_rates;  // five cumulative rates, owned by the caller; null or 0 first: none
  int32_t bitrate;        // bits per second; 0 fixed QP
  int32_t fixqp;
  int32_t qos_level;
  int32_t complexity_level;
  int32_t entropy_coding_mode;  // 0 CABAC, 1 CAVLC
  struct RandomAccess {
    int32_t period;  // seconds between key frames, 0 none
    uint8_t type;    // 0 IDR, 1 I picture
    int32_t fixqp;
  } random_access;
  uint8_t ref_frame_num;
  int32_t single_ref_used;
  int32_t long_term_ref_enabled;
  int32_t slice_bytes;
  int32_t slice_num;
};

// The common parameters (SetParam type 1, section "section_enc_common").
struct hvqEncCommonParam {
  float source_frame_rate;
  float max_frame_rate;
  uint16_t connect_mode;  // bits 0..7 mode, 8..11 option, 12..15 variant
  uint32_t source_level;
  uint32_t source_flags;  // 0x8000: an already processed source
  int32_t preproc_level;
  int32_t spatial_layer_num;
  hvqEncSpatialParam* layers;  // owned by the caller, smallest layer first
};

// SetParam type 11: size and reference change of a recording stream.
struct hvqEncResizeRequest {
  int32_t unused0;
  int32_t width;
  int32_t height;
  int32_t unused[4];
  uint8_t ref_frame_num;
};
