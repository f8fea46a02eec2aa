// Frame-by-frame comparison of the decode core with ffmpeg's decoder, for the decode tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/avc/sc_decode_core.h"
#include "codec/tests/decode_driver.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {

// ffmpeg's frames of a stream in its native 4:2:0 output (yuv420p, or yuvj420p for a full-range
// stream: the same bytes the stream codes, never range-converted), decode order.
//
// Cases often compare two decodes of one stream (access unit by access unit and NAL unit by NAL
// unit, or the frames and then the whole comparison), and starting ffmpeg, most of it the
// dynamic linking of its libraries, cost more than the core's decode. So the last reference is
// kept and given again for the same stream bytes with the same ffmpeg and options; other
// bytes, even under the same name, are decoded afresh.
inline bool FfmpegFrames(const std::string& ffmpeg, const std::string& stream, std::vector<uint8_t>* out,
                         const std::string& input_options = "") {
  struct Last {
    std::string command;
    std::vector<uint8_t> bytes, frames;
  };
  static std::mutex mu;  // held for the record, never while ffmpeg runs
  static Last last;
  const std::vector<uint8_t> bytes = tqn::test::read_bytes(stream);
  const std::string command = ffmpeg + "\n" + input_options;
  {
    std::lock_guard<std::mutex> hold(mu);
    if (!last.frames.empty() && last.command == command && last.bytes.size() == bytes.size() &&
        std::memcmp(bytes.data(), last.bytes.data(), bytes.size()) == 0) {
      // Copied with memcpy: a vector's copy goes through the address sanitizer's byte-wise memmove.
      out->resize(last.frames.size());
      std::memcpy(out->data(), last.frames.data(), last.frames.size());
      return true;
    }
  }
  // Into the test's own folder: the streams of the matrix lie in the build folder, which every
  // test process reads at once.
  const std::string reference = tqn::test::tmp_path(stream.substr(stream.rfind('/') + 1) + "." +
                                                    std::to_string(std::hash<std::string>{}(stream)) + ".yuv");
  if (tqn::test::sh(ffmpeg + " -loglevel error -y -threads 1 " + input_options + " -i " + stream +
                    " -f rawvideo " + reference) != 0) {
    return false;
  }
  *out = tqn::test::read_bytes(reference);
  std::lock_guard<std::mutex> hold(mu);
  last.command = command;
  last.bytes.resize(bytes.size());
  if (!bytes.empty()) std::memcpy(last.bytes.data(), bytes.data(), bytes.size());
  last.frames.resize(out->size());
  if (!out->empty()) std::memcpy(last.frames.data(), out->data(), out->size());
  return true;
}

// Compares decoded frames (visible window, planar I420, decode order) with ffmpeg's frames of the
// same size. Returns the number of frames that matched, -1 after a reported failure.
inline int CompareFrames(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& expected,
                         const std::string& label, int width, int height) {
  const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
  const size_t luma = static_cast<size_t>(width) * height;
  size_t index = 0;
  for (const auto& got : frames) {
    if ((index + 1) * frame > expected.size() || got.size() != frame) {
      ADD_FAILURE() << label << ": frame " << index << " beyond ffmpeg's " << expected.size() / frame
                    << " frames or of another size (" << got.size() << " bytes)";
      return -1;
    }
    const uint8_t* want = expected.data() + index * frame;
    for (size_t i = 0; i < frame; ++i) {
      if (got[i] != want[i]) {
        ADD_FAILURE() << label << ": frame " << index << " differs at byte " << i << " (plane "
                      << (i < luma ? "Y" : "UV") << ", x " << (i < luma ? i % width : 0) << ", y "
                      << (i < luma ? i / width : 0) << ")";
        return -1;
      }
    }
    ++index;
  }
  EXPECT_EQ(index * frame, expected.size()) << label;
  return static_cast<int>(index);
}

// The core's frames of a stream (visible window, planar I420, decode order); false after a
// reported failure.
inline bool DecodeWithCore(const std::string& stream, const std::string& label, int threads, int input_mode,
                           bool screen_content, std::vector<std::vector<uint8_t>>* frames) {
  ns_avc::hvqDecodeBlock block;
  block.threads = threads;
  block.input_mode = input_mode;
  std::unique_ptr<ns_avc::hvqCDecodeCore> owned(screen_content ? new ns_avc::hvqCScDecodeCore(block)
                                                               : new ns_avc::hvqCDecodeCore(block));
  ns_avc::hvqCDecodeCore& core = *owned;
  const std::vector<AccessUnit> calls = DecodeCalls(SplitAccessUnits(tqn::test::read_bytes(stream)), input_mode);
  for (const auto& call : calls) {
    const hvq::Result r = DecodeAu(&core, call);
    if (r != 0) {
      ADD_FAILURE() << label << ": frame " << frames->size() << " result 0x" << std::hex << r;
      return false;
    }
    std::vector<uint8_t> got = OutputFrame(core);
    if (!got.empty()) frames->push_back(std::move(got));
  }
  return true;
}

// Decodes a stream with ffmpeg (raw frames; with no B frames output order is decode order) and
// with the core, and compares every frame of the visible window. Input mode 0 hands the core one
// access unit per call, input mode 1 one NAL unit per call (a picture comes out of the call
// that completes it). screen_content decodes with the screen-content core, which must read plain
// streams as the camera core does. Returns the number of frames that matched, -1 after a reported
// failure.
inline int CompareWithFfmpeg(const std::string& ffmpeg, const std::string& stream, const std::string& label,
                             int threads, int width = 352, int height = 288, int input_mode = 0,
                             bool screen_content = false) {
  std::vector<uint8_t> expected;
  if (!FfmpegFrames(ffmpeg, stream, &expected)) {
    ADD_FAILURE() << label << ": ffmpeg failed";
    return -1;
  }
  std::vector<std::vector<uint8_t>> frames;
  if (!DecodeWithCore(stream, label, threads, input_mode, screen_content, &frames)) return -1;
  return CompareFrames(frames, expected, label, width, height);
}

}  // namespace codec_test
