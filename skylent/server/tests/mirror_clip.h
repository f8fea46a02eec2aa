// The mirroring tests' clip and what the test sender says about it: a 1280 x 720 x264 clip of
// 60 frames without B-frames and with access-unit delimiters (as mirroring senders send), and
// the NTP stamps the sender printed per frame ("frame N NTPHEX").
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace skylent_test {

// Makes the clip at path with the ffmpeg program; its bytes, empty when ffmpeg failed.
inline std::string make_mirror_clip(const std::string& ffmpeg, const std::string& path) {
  if (tqn::test::run_program({ffmpeg, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=1280x720:rate=60", "-frames:v", "60", "-c:v", "libx264", "-bf", "0",
                              "-bsf:v", "h264_metadata=aud=insert", "-f", "h264", "-y", path}) != 0)
    return {};
  return tqn::test::read_file(path);
}

// The stamps of the sender's "frame N NTPHEX" lines, in order.
inline std::vector<uint64_t> sender_frame_stamps(const std::string& output) {
  std::vector<uint64_t> stamps;
  std::istringstream lines(output);
  for (std::string word; lines >> word;) {
    if (word != "frame") continue;
    size_t index = 0;
    std::string hex;
    lines >> index >> hex;
    stamps.push_back(std::stoull(hex, nullptr, 16));
  }
  return stamps;
}

}  // namespace skylent_test
