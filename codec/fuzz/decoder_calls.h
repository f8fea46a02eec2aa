// Shared driver of the public-decoder fuzz targets: the fixed processor figure and the loop that
// splits the input into length-prefixed calls and hands each one to hvqIDecoder::Decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"

namespace codec_fuzz {

// A fixed clock figure: the settings would otherwise measure the processor at every Init.
inline void FixCpuFigure() {
  static const ns_util::CpuOverride kCpu = [] {
    ns_util::CpuOverride o;
    o.ghz = 2.0f;
    return o;
  }();
  ns_util::SetCpuOverride(&kCpu);
}

// Decodes data[pos..size) as length-prefixed calls (two bytes, big-endian; a short tail is cut to
// what is left). With nal_list a call is split into entries by two-byte lengths, else it is one
// byte stream. after_call runs once after each Decode and its GetParam(10). side_block_size:
// the output's side block (0: none; at most 64 bytes).
template <typename AfterCall>
void DecodeCalls(hvqIDecoder* decoder, bool nal_list, const uint8_t* data, size_t size,
                 size_t pos, AfterCall&& after_call, int side_block_size = 0) {
  while (pos + 2 <= size) {
    size_t length = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    if (length > size - pos) length = size - pos;
    const uint8_t* call = data + pos;
    pos += length;
    ns_avc::hvqDecInputItem item{};
    std::vector<ns_avc::hvqNalEntry> entries;
    if (nal_list) {
      for (size_t i = 0; i < length;) {
        size_t n = call[i++];
        if (i < length) n = n << 8 | call[i++];
        if (n > length - i) n = length - i;
        entries.push_back({call + i, static_cast<int32_t>(n), 0, nullptr, 0});
        i += n;
      }
      item.kind = ns_avc::kInputNalList;
      item.nals = entries.data();
      item.capacity = entries.empty() ? 1 : static_cast<int32_t>(entries.size());
      item.count = static_cast<int32_t>(entries.size());
    } else {
      item.kind = ns_avc::kInputByteStream;
      item.data = call;
      item.length = static_cast<int32_t>(length);
    }
    ns_avc::hvqDecInput input{&item, 1, 1};
    hvqPictureRecord out{};
    out.format = I420;
    alignas(8) uint8_t side[64] = {};
    if (side_block_size > 0) {
      out.paramBlock = side;
      out.paramBlockSize = side_block_size < 64 ? side_block_size : 64;
    }
    decoder->Decode(&input, &out);
    int info[6];
    decoder->GetParam(10, info);
    after_call();
  }
}

}  // namespace codec_fuzz
