// What the receiver can show of an H.264 stream, and the check of a stream's sequence parameter
// sets against it. Senders choose the picture size and level of what they stream: a stream that
// asks for more than the receiver shows is refused before any decoder allocates for it. Shared
// by the mirroring set-up and the media player.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest stream the receiver takes: the coded picture (whole macroblocks, in either
// orientation) and the level (level_idc: 52 is level 5.2).
struct h264_picture_limits {
  static constexpr int32_t kDefaultWidth = 4096;
  static constexpr int32_t kDefaultHeight = 2304;
  static constexpr int32_t kDefaultLevel = 52;
  int32_t max_width = kDefaultWidth;
  int32_t max_height = kDefaultHeight;
  int32_t max_level = kDefaultLevel;
};

// The process-wide setting (any thread). Values of 0 or less keep the default of their field.
void h264_set_picture_limits(const h264_picture_limits& limits);
h264_picture_limits h264_get_picture_limits();

// What a sequence parameter set asks for: the coded size in pixels (before cropping).
struct h264_sps_info {
  int32_t profile_idc = 0;
  int32_t level_idc = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// Reads one sequence parameter set NAL unit (its header byte first, emulation prevention bytes
// still in): false when it is not one or ends early or holds values out of range.
bool h264_parse_sps(const uint8_t* nal, size_t size, h264_sps_info* out);

// Whether the parameter set stays within the limits.
bool h264_within_limits(const h264_sps_info& sps, const h264_picture_limits& limits);

enum class h264_stream_check {
  no_sps,     // no sequence parameter set in the bytes
  ok,         // every one within the limits
  too_large,  // one asks for more than the limits (*sps: that one)
  malformed,  // one cannot be read (nothing can be known of what it asks)
};

// Checks every sequence parameter set of an Annex B byte stream (NAL units behind 00 00 01
// start codes). *sps, when given, gets the last one read.
h264_stream_check h264_check_annexb(const uint8_t* data, size_t size, const h264_picture_limits& limits,
                                    h264_sps_info* sps);
