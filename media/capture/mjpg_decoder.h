// Motion JPEG pictures of a camera decoded to I420 with TurboJPEG, taken at run time from the
// module manager. The library decodes to planar YUV in the picture's own subsampling; the
// chroma planes are then reduced to 4:2:0 in the same buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace Pelam {

struct CTurboJpegLib;

class CMjpgToI420Decoder {
 public:
  CMjpgToI420Decoder() = default;
  ~CMjpgToI420Decoder() { Reset(); }
  CMjpgToI420Decoder(const CMjpgToI420Decoder&) = delete;
  CMjpgToI420Decoder& operator=(const CMjpgToI420Decoder&) = delete;

  // Takes the library and makes a decompressor when there is none; true when one exists.
  bool EnsureReady();
  // Decodes one picture of exactly width x height into dst (I420, width x height x 3 / 2 bytes
  // for even sizes); false drops the picture. dstSize must hold the library's planar picture.
  bool Decode(const uint8_t* src, uint32_t srcLength, int width, int height, uint8_t* dst, uint32_t dstSize);
  // Destroys the decompressor and gives the library back.
  void Reset();

  bool HasHandle() const { return m_handle != nullptr; }

 private:
  void DestroyHandle();

  void* m_handle = nullptr;
  CTurboJpegLib* m_lib = nullptr;
  std::vector<uint8_t> m_chroma;  // the source chroma planes while they are reduced
};

// The planar layout TurboJPEG writes for a picture (rows padded to four bytes): plane widths,
// strides and heights of luma and chroma; false for an unknown subsampling.
struct MjpgPlanarLayout {
  int lumaStride, lumaRows;
  int chromaWidth, chromaStride, chromaRows;
  uint64_t Size() const { return uint64_t(lumaStride) * lumaRows + 2ull * chromaStride * chromaRows; }
};
bool MjpgLayout(int width, int height, int subsampling, MjpgPlanarLayout* out);

// Reduces a planar picture laid out as `layout` in `buffer` to I420 in place, using `scratch`
// for the source chroma.
void MjpgPlanarToI420(uint8_t* buffer, int width, int height, int subsampling, const MjpgPlanarLayout& layout,
                      std::vector<uint8_t>* scratch);

}  // namespace Pelam
