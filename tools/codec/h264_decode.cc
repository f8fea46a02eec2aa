// h264_decode: decodes an Annex-B H.264 file to raw planar YUV through the codec's public
// decoder (hvqCreateDecoder, Init, SetParam 7, Decode), as a test program.
//
//   h264_decode [settings.cfg] -i in.264 -o out.yuv [-connect_mode ...] [-decode_input_mode ...]
//               [-plevel N] [-pflag N]
//
// The decoder settings come from the .cfg file and the options (section_dec_common). Input mode
// 0 hands over whole access units as byte streams, input mode 1 every NAL unit alone as a NAL
// list. Pictures are written in their visible size.
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/decoder_wrapper.h"
#include "codec/util/cfg_parser.h"
#include "codec/util/file_io.h"
#include "codec/util/yuv_picture.h"

namespace {

// Frees every buffer at its last release.
class HeapPool : public hvqIBufferCallBack {
 public:
  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override {
    if (handle == nullptr || size <= 0 || alignment != 32) return 0xffffffbfu;
    *handle = reinterpret_cast<uintptr_t>(std::aligned_alloc(32, (static_cast<size_t>(size) + 31) & ~size_t{31}));
    return *handle != 0 ? 0 : 0xffffffefu;
  }
  hvq::Result AddRef(uintptr_t) override { return 0; }
  hvq::Result Release(uintptr_t handle) override {
    std::free(reinterpret_cast<void*>(handle));
    return 0;
  }
};

// NAL type and, for a slice, whether first_mb_in_slice is 0 (unit without its start code).
bool StartsPicture(const uint8_t* nal, int length, int* type) {
  *type = length > 0 ? nal[0] & 31 : -1;
  if (*type != 1 && *type != 5) return false;
  uint8_t head[16];
  int n = 0;
  const int take = length - 1 < 16 ? length - 1 : 16;
  if (take <= 0 || hvq::Failed(ns_avc::RemoveEmulationPrevention(nal + 1, head, &n, take, 0))) return false;
  ns_avc::hvqCDecBitstream bs;
  bs.Init(head, n);
  return bs.ReadUe() == 0;
}

int StartCodeLength(const uint8_t* d, int n) {
  int i = 0;
  while (i < n && d[i] == 0) ++i;
  return i < n && d[i] == 1 && i >= 2 ? i + 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  ns_util::hvqCDecParseConfig parser;
  if (ns_util::ParseCommandLine(&parser, argc, argv) == 0 || ns_util::GetInputFileName(parser) == nullptr ||
      ns_util::GetOutputFileName(parser) == nullptr) {
    std::fprintf(stderr, "usage: %s [settings.cfg] -i in.264 -o out.yuv [decoder options]\n", argv[0]);
    return 2;
  }
  std::FILE* probe = std::fopen(ns_util::GetInputFileName(parser), "rb");
  if (probe == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", ns_util::GetInputFileName(parser));
    return 1;
  }
  std::fclose(probe);
  ns_util::hvqDecodeSettings settings{};
  ns_util::ReadDecoderConfig(parser, &settings);
  ns_util::hvqCPictureWriter writer(ns_util::GetOutputFileName(parser));
  ns_util::hvqCBitstreamReader reader(ns_util::GetInputFileName(parser));

  HeapPool pool;
  hvqIDecoder* decoder = nullptr;
  if (hvqCreateDecoder(&decoder, 0) != 0) {
    std::fprintf(stderr, "no decoder\n");
    return 1;
  }
  hvqInitRecord init{0, &pool, nullptr, 0, 0};
  int32_t r = decoder->Init(&init, 0);
  if (r == 0) r = decoder->SetParam(7, &settings);
  if (r != 0) {
    std::fprintf(stderr, "settings refused: %d\n", r);
    hvqRelease(decoder);
    return 1;
  }
  int frames = 0, failures = 0;
  std::vector<uint8_t> au;
  auto decode = [&](const uint8_t* data, int length, bool nal_list) {
    ns_avc::hvqDecInputItem item{};
    ns_avc::hvqNalEntry entry{data, length, 0, nullptr, 0};
    if (nal_list) {
      item.kind = ns_avc::kInputNalList;
      item.nals = &entry;
      item.capacity = 1;
      item.count = 1;
    } else {
      item.kind = ns_avc::kInputByteStream;
      item.data = data;
      item.length = length;
    }
    ns_avc::hvqDecInput input{&item, 1, 1};
    hvqPictureRecord out{};
    out.format = I420;
    const int32_t result = decoder->DecodeFrame(&input, &out);
    if (result != 0) {
      ++failures;
      std::fprintf(stderr, "frame %d: %d\n", frames, result);
    }
    if (out.plane[0] == nullptr) return;
    hvqPictureRecord visible{};
    ns_util::CropRecord(out, &visible);
    if (writer.WriteFrame(visible) == 0) ++failures;
    pool.Release(reinterpret_cast<uintptr_t>(out.plane[0]));
    ++frames;
  };
  bool have_slice = false;
  ns_util::hvqNalDesc nal{};
  while (reader.ReadNal(&nal) > 0) {
    const int skip = StartCodeLength(nal.data, nal.length);
    if (settings.inputMode == 1) {
      decode(nal.data + skip, nal.length - skip, true);
      continue;
    }
    int type = -1;
    const bool first_slice = StartsPicture(nal.data + skip, nal.length - skip, &type);
    const bool new_au = have_slice && (type == 9 || type == 7 || type == 8 || type == 6 || first_slice);
    if (new_au) {
      decode(au.data(), static_cast<int>(au.size()), false);
      au.clear();
      have_slice = false;
    }
    have_slice = have_slice || type == 1 || type == 5;
    au.insert(au.end(), nal.data, nal.data + nal.length);
  }
  if (!au.empty()) decode(au.data(), static_cast<int>(au.size()), false);
  hvqRelease(decoder);
  std::fprintf(stderr, "%d frames, %d failures\n", frames, failures);
  return failures == 0 ? 0 : 1;
}
