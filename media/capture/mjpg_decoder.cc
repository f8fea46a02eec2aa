#include "media/capture/mjpg_decoder.h"

#include <cstring>

#include "media/engine/module_manager.h"

namespace Pelam {

namespace {

// Subsampling codes of the library and their MCU sizes in luma samples / 8.
enum { kSamp444 = 0, kSamp422 = 1, kSamp420 = 2, kSampGray = 3, kSamp440 = 4, kSamp411 = 5 };
constexpr int kMjpgMcuW[] = {1, 2, 2, 1, 1, 4};
constexpr int kMjpgMcuH[] = {1, 1, 2, 1, 2, 1};

int MjpgPad(int v, int to) { return (v + to - 1) / to * to; }

}  // namespace

bool MjpgLayout(int width, int height, int subsampling, MjpgPlanarLayout* out) {
  if (subsampling < 0 || subsampling > kSamp411 || width <= 0 || height <= 0) return false;
  const int pw = MjpgPad(width, kMjpgMcuW[subsampling]);
  const int ph = MjpgPad(height, kMjpgMcuH[subsampling]);
  out->lumaStride = MjpgPad(pw, 4);
  out->lumaRows = ph;
  if (subsampling == kSampGray) {
    out->chromaWidth = out->chromaStride = out->chromaRows = 0;
  } else {
    out->chromaWidth = pw / kMjpgMcuW[subsampling];
    out->chromaStride = MjpgPad(out->chromaWidth, 4);
    out->chromaRows = ph / kMjpgMcuH[subsampling];
  }
  return true;
}

void MjpgPlanarToI420(uint8_t* buffer, int width, int height, int subsampling, const MjpgPlanarLayout& l,
                      std::vector<uint8_t>* scratch) {
  // The source chroma is set aside first: the I420 planes start where the luma ends and may
  // overlap the source chroma planes.
  const size_t chromaBytes = size_t(l.chromaStride) * l.chromaRows;
  const uint8_t* srcChroma = buffer + size_t(l.lumaStride) * l.lumaRows;
  scratch->resize(2 * chromaBytes);
  std::memcpy(scratch->data(), srcChroma, 2 * chromaBytes);
  if (l.lumaStride != width) {
    for (int y = 1; y < height; ++y) std::memmove(buffer + size_t(y) * width, buffer + size_t(y) * l.lumaStride, width);
  }
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  uint8_t* dst = buffer + size_t(width) * height;
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* src = scratch->data() + plane * chromaBytes;
    for (int y = 0; y < ch; ++y) {
      uint8_t* row = dst + size_t(y) * cw;
      switch (subsampling) {
        case kSamp444: {  // the top-left sample of each 2 x 2 block
          const uint8_t* s = src + size_t(2 * y) * l.chromaStride;
          for (int x = 0; x < cw; ++x) row[x] = s[2 * x];
          break;
        }
        case kSamp422:  // every second row
          std::memcpy(row, src + size_t(2 * y) * l.chromaStride, cw);
          break;
        case kSamp440: {  // every second column
          const uint8_t* s = src + size_t(y) * l.chromaStride;
          for (int x = 0; x < cw; ++x) row[x] = s[2 * x];
          break;
        }
        case kSamp411: {  // each sample twice across, every second row
          const uint8_t* s = src + size_t(2 * y) * l.chromaStride;
          for (int x = 0; x < cw; ++x) row[x] = s[x / 2];
          break;
        }
        default:  // 4:2:0
          std::memcpy(row, src + size_t(y) * l.chromaStride, cw);
          break;
      }
    }
    dst += size_t(cw) * ch;
  }
}

bool CMjpgToI420Decoder::EnsureReady() {
  if (m_lib == nullptr) m_lib = CModuleManager::Instance().AcquireTurboJpeg();
  if (m_lib == nullptr) return false;
  if (m_handle == nullptr) m_handle = m_lib->tjInitDecompress();
  return m_handle != nullptr;
}

void CMjpgToI420Decoder::DestroyHandle() {
  if (m_handle != nullptr && m_lib != nullptr) m_lib->tjDestroy(m_handle);
  m_handle = nullptr;
}

void CMjpgToI420Decoder::Reset() {
  DestroyHandle();
  if (m_lib != nullptr) CModuleManager::Instance().ReleaseTurboJpeg(m_lib);
  m_lib = nullptr;
}

bool CMjpgToI420Decoder::Decode(const uint8_t* src, uint32_t srcLength, int width, int height, uint8_t* dst,
                                uint32_t dstSize) {
  if (src == nullptr || dst == nullptr || srcLength == 0) return false;
  if (!EnsureReady()) return false;
  auto* jpeg = const_cast<unsigned char*>(src);
  int w = -1, h = -1, samp = -1;
  const int rc = m_lib->tjDecompressHeader2(m_handle, jpeg, srcLength, &w, &h, &samp);
  if (rc != 0 && (w == -1 || h == -1 || samp == -1)) {
    DestroyHandle();
    return false;
  }
  // A grey or wrong-sized picture is dropped; the decompressor stays.
  if (samp == kSampGray || w != width || h != height) return false;
  MjpgPlanarLayout layout{};
  if (!MjpgLayout(w, h, samp, &layout)) return false;
  const unsigned long planar = m_lib->TJBUFSIZEYUV(w, h, samp);
  // The library's own size must agree with the layout the reduction walks, and fit.
  if (planar == static_cast<unsigned long>(-1) || planar != layout.Size() || planar > dstSize) return false;
  if (m_lib->tjDecompressToYUV(m_handle, jpeg, srcLength, dst, 0) != 0) {
    DestroyHandle();
    return false;
  }
  MjpgPlanarToI420(dst, w, h, samp, layout, &m_chroma);
  return true;
}

}  // namespace Pelam
