// Test driver in place of the decoder object: splits an Annex-B stream into access units,
// unescapes the NAL units, strips trailing zero bytes of slice NAL units, and hands the decode
// core one access unit per call. Frames come out in decode order, cropped to the visible window.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/avc/decode_core.h"

namespace codec_test {

// Annex-B bytes of NAL units (start codes, emulation prevention inserted).
inline std::vector<uint8_t> ToAnnexB(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    int zeros = 0;
    for (uint8_t b : n) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
  }
  return out;
}

struct AccessUnit {
  std::vector<std::vector<uint8_t>> nals;
};

// Annex-B NAL units, unescaped, trailing zero bytes of slice units removed.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> nals;
  int offset = 0;
  const int n = static_cast<int>(data.size());
  std::vector<uint8_t> scratch(static_cast<size_t>(n) + 8);  // one unit's unescaped bytes
  while (offset < n) {
    int len = 0, next = 0;
    if (hvq::Failed(ns_avc::UnescapeUntilStartCode(data.data() + offset, scratch.data(), &len, &next,
                                                   n - offset, 1))) {
      break;
    }
    if (len > 0) {
      std::vector<uint8_t> out(scratch.begin(), scratch.begin() + len);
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

// The Decode calls of a stream: each access unit whole (input mode 0), or each of its NAL units
// alone (input mode 1).
inline std::vector<AccessUnit> DecodeCalls(std::vector<AccessUnit> aus, int input_mode) {
  if (input_mode != 1) return aus;
  std::vector<AccessUnit> calls;
  for (auto& au : aus) {
    for (auto& nal : au.nals) calls.push_back(AccessUnit{{std::move(nal)}});
  }
  return calls;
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

}  // namespace codec_test
