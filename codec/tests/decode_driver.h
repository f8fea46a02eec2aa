// Test driver in place of the decoder object: splits an Annex-B stream into access units,
// unescapes the NAL units, strips trailing zero bytes of slice NAL units, and hands the decode
// core one access unit per call. Frames come out in decode order, cropped to the visible window.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/decode_core.h"

namespace codec_test {

// A file name in the test's private temporary folder.
inline std::string TempPath(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/" + name;
}

inline int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct AccessUnit {
  std::vector<std::vector<uint8_t>> nals;
};

// Annex-B NAL units, unescaped, trailing zero bytes of slice units removed.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> nals;
  int offset = 0;
  const int n = static_cast<int>(data.size());
  while (offset < n) {
    std::vector<uint8_t> out(static_cast<size_t>(n - offset) + 8);
    int len = 0, next = 0;
    if (hvq::Failed(ns_avc::UnescapeUntilStartCode(data.data() + offset, out.data(), &len, &next,
                                                   n - offset, 1))) {
      break;
    }
    if (len > 0) {
      out.resize(static_cast<size_t>(len));
      const int type = out[0] & 31;
      if (type == 1 || type == 5) {
        while (out.size() > 1 && out.back() == 0) out.pop_back();
      }
      nals.push_back(std::move(out));
    }
    if (next <= 3 && next < n - offset) break;  // no progress: damaged tail
    offset += next >= n - offset ? next : next - 3;
  }
  return nals;
}

// Groups NAL units into access units: a new one starts at an AUD, SPS, PPS or SEI after a
// slice, or at a slice whose first_mb_in_slice is 0 after a slice.
inline std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& data) {
  std::vector<AccessUnit> aus;
  bool have_slice = false;
  AccessUnit cur;
  for (auto& nal : SplitAnnexB(data)) {
    const int type = nal[0] & 31;
    bool starts = false;
    if (type == 9 || type == 7 || type == 8 || type == 6) {
      starts = have_slice;
    } else if (type == 1 || type == 5) {
      ns_avc::hvqCDecBitstream bs;
      bs.Init(nal.data() + 1, static_cast<int>(nal.size()) - 1);
      starts = have_slice && bs.ReadUe() == 0;
    }
    if (starts) {
      aus.push_back(std::move(cur));
      cur = AccessUnit{};
      have_slice = false;
    }
    if (type == 1 || type == 5) have_slice = true;
    cur.nals.push_back(std::move(nal));
  }
  if (!cur.nals.empty()) aus.push_back(std::move(cur));
  return aus;
}

// Decodes one access unit; returns the core's result.
inline hvq::Result DecodeAu(ns_avc::hvqCDecodeCore* core, const AccessUnit& au) {
  std::vector<ns_avc::hvqNalSlot> slots;
  for (const auto& n : au.nals) slots.push_back({n.data(), static_cast<int>(n.size())});
  return core->Decode(slots.data(), static_cast<int>(slots.size()));
}

// The visible window of the last output as planar I420 bytes (empty when none).
inline std::vector<uint8_t> OutputFrame(const ns_avc::hvqCDecodeCore& core) {
  std::vector<uint8_t> out;
  const ns_avc::hvqCYuvPicture* p = core.output();
  if (p == nullptr) return out;
  const int x = core.visible_x(), y = core.visible_y();
  const int w = core.visible_width(), h = core.visible_height();
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = p->y() + (y + r) * p->luma_stride() + x;
    out.insert(out.end(), s, s + w);
  }
  for (int c = 0; c < 2; ++c) {
    for (int r = 0; r < h / 2; ++r) {
      const uint8_t* s = (c ? p->v() : p->u()) + (y / 2 + r) * p->chroma_stride() + x / 2;
      out.insert(out.end(), s, s + w / 2);
    }
  }
  return out;
}

// Decodes a stream with ffmpeg (raw frames; with no B frames output order is decode order) and
// with the core, and compares every frame of the visible window. Returns the number of frames
// that matched, -1 after a reported failure.
inline int CompareWithFfmpeg(const std::string& ffmpeg, const std::string& stream, const std::string& label,
                             int threads, int width = 352, int height = 288) {
  const std::string reference = stream + ".yuv";
  if (Shell(ffmpeg + " -loglevel error -y -threads 1 -i " + stream + " -f rawvideo -pix_fmt yuv420p " +
            reference) != 0) {
    ADD_FAILURE() << label << ": ffmpeg failed";
    return -1;
  }
  const std::vector<uint8_t> expected = ReadFile(reference);
  const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
  ns_avc::hvqDecodeBlock block;
  block.threads = threads;
  ns_avc::hvqCDecodeCore core(block);
  size_t index = 0;
  for (const auto& au : SplitAccessUnits(ReadFile(stream))) {
    const hvq::Result r = DecodeAu(&core, au);
    if (r != 0) {
      ADD_FAILURE() << label << ": frame " << index << " result 0x" << std::hex << r;
      return -1;
    }
    const std::vector<uint8_t> got = OutputFrame(core);
    if (got.empty()) continue;
    if ((index + 1) * frame > expected.size() || got.size() != frame) {
      ADD_FAILURE() << label << ": frame " << index << " beyond ffmpeg's " << expected.size() / frame
                    << " frames or of another size";
      return -1;
    }
    const uint8_t* want = expected.data() + index * frame;
    const size_t luma = static_cast<size_t>(width) * height;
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

}  // namespace codec_test
