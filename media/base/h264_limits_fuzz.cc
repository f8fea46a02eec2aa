// The parameter-set check of streams from senders, fed with arbitrary bytes: as an Annex B
// stream under the default limits and under small ones, and as one bare NAL unit.
#include <cstddef>
#include <cstdint>

#include "media/base/h264_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  h264_sps_info sps;
  h264_check_annexb(data, size, h264_picture_limits{}, &sps);
  h264_picture_limits small;
  small.max_width = 16;
  small.max_height = 16;
  small.max_level = 10;
  h264_check_annexb(data, size, small, nullptr);
  if (h264_parse_sps(data, size, &sps)) h264_within_limits(sps, small);
  return 0;
}
