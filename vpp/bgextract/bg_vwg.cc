// The OpenCL twin of the extraction: one trial per object, the input conversion into the
// working picture left on the device, the classification and composition of a frame, and the
// release. Every twin failure switches the twin off (until set parameter 254 allows it again)
// and leaves the frame to the CPU path.
#include <cstring>
#include <new>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/color_convert.h"
#include "vpp/vwg/vwg_layer.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kBgVwgMakeCode = static_cast<hvq::Result>(0xd025ffee);
constexpr hvq::Result kBgVwgRecordCode = static_cast<hvq::Result>(0xd027ffef);
constexpr hvq::Result kBgVwgSourceCode = static_cast<hvq::Result>(0xd029ffba);
constexpr hvq::Result kBgVwgMapCode = static_cast<hvq::Result>(0xee9effc0);
constexpr hvq::Result kBgVwgFlagsCode = static_cast<hvq::Result>(0xef53ffbf);
constexpr hvq::Result kBgVwgMatteCode = static_cast<hvq::Result>(0xeee8ffbf);

inline bool Failed(int rc) { return (static_cast<uint32_t>(rc) & 0xffff) != 0; }

// The layer's description of a picture: its planes, sizes and strides, w x h compared as the
// picture's size.
ns_vwg::vwgPicture Describe(const hvqVppPicture& p, int w, int h) {
  ns_vwg::vwgPicture d{};
  for (int i = 0; i < 3; ++i) {
    d.planes[i] = p.plane[i];
    d.planeSizes[i] = p.planeSize[i];
    d.strides[i] = p.stride[i];
  }
  d.width = w;
  d.height = h;
  d.sizeInfo[2] = w;
  d.sizeInfo[3] = h;
  d.format = static_cast<int32_t>(p.format);
  return d;
}

}  // namespace

struct hvqBgVwgRecord {
  // Conversion (method 1).
  ns_vwg::vwgPicture source{};
  ns_vwg::vwgPicture target{};
  int32_t rotation = 0;
  ns_vwg::vwgCscParam csc{};
  // Classification and composition (method 0).
  hvqVppPicture work{};  // m_scaledPic with the twin's mapped planes
  void* workHost = nullptr;
  ns_vwg::vwgPicture destination{};
  ns_vwg::vwgPicture background{};
  ns_vwg::vwgBsParams bs{};
  ns_vwg::vwgRvParams rv{};
  ns_vwg::vwgPlaneDesc planes[2] = {};
  ns_vwg::vwgPlaneDesc table{};
  int32_t mode = 0;
};

hvq::Result hvqCBackgroundExtraction::TryVwg() {
  vwgInterface* w = nullptr;
  const int32_t made = vwgCreateWrapper(m_pVwgPlatform, &w);
  m_bVwgTried = 1;
  if (made != 0 || w == nullptr) {
    // A factory that answered a failure hands nothing over. (The wrapper goes through its
    // deleting destructor, as hvqRelease does; that entry point lives with the codec.)
    delete w;
    m_bUseVwg = 0;
    return made != 0 ? static_cast<hvq::Result>(made) : kBgVwgMakeCode;
  }
  m_pVwgRec = new (std::nothrow) hvqBgVwgRecord;
  if (m_pVwgRec == nullptr) {
    delete w;
    m_bUseVwg = 0;
    return kBgVwgRecordCode;
  }
  m_pVwg = w;
  const int init0 = w->InitMethod(0);
  const int init1 = w->InitMethod(1);
  if (Failed(init0) || Failed(init1)) m_bUseVwg = 0;
  // The second initialisation's result: a failure of method 0 alone only switches the twin off.
  return Failed(init1) ? static_cast<hvq::Result>(init1) : 0;
}

void hvqCBackgroundExtraction::ReleaseVwg() {
  if (m_pVwg != nullptr) {
    (void)m_pVwg->RemoveMethod(0);
    (void)m_pVwg->RemoveMethod(1);
    delete m_pVwg;
    m_pVwg = nullptr;
  }
  delete m_pVwgRec;
  m_pVwgRec = nullptr;
}

hvq::Result hvqCBackgroundExtraction::VwgConvertInput(const hvqVppPicture* src) {
  hvqBgVwgRecord& r = *m_pVwgRec;
  // The source's area of interest as a picture of its own: the plane origins moved to the
  // area's corner, the plane sizes what remains from there. The conversion takes I420, NV12,
  // NV21 and YUYV; any other format goes to the layer as it is and is refused there.
  const int64_t x = src->regionX, y = src->regionY;
  r.source = Describe(*src, src->regionWidth, src->regionHeight);
  const int32_t fmt = r.source.format;
  const bool known = fmt == ns_vwg::kFormatI420 || fmt == ns_vwg::kFormatNV12 || fmt == ns_vwg::kFormatNV21 ||
                     fmt == ns_vwg::kFormatYUYV;
  if (known) {
    if (src->stride[0] <= 0 || ((x | y) & 1) != 0) return kBgVwgSourceCode;
    int64_t at[3] = {y * src->stride[0] + (fmt == ns_vwg::kFormatYUYV ? 2 * x : x), 0, 0};
    if (fmt == ns_vwg::kFormatI420) {
      at[1] = (y / 2) * src->stride[1] + x / 2;
      at[2] = (y / 2) * src->stride[2] + x / 2;
    } else if (fmt != ns_vwg::kFormatYUYV) {
      at[1] = (y / 2) * src->stride[1] + x;
    }
    const int planes = fmt == ns_vwg::kFormatI420 ? 3 : (fmt == ns_vwg::kFormatYUYV ? 1 : 2);
    for (int i = 0; i < 3; ++i) {
      if (i >= planes) {
        r.source.planes[i] = nullptr;
        r.source.planeSizes[i] = 0;
        continue;
      }
      if (at[i] > src->planeSize[i]) return kBgVwgSourceCode;
      r.source.planes[i] = src->plane[i] + at[i];
      r.source.planeSizes[i] = static_cast<int32_t>(src->planeSize[i] - at[i]);
    }
  }
  // The working picture at the area's size, with the padded picture's strides and plane sizes.
  r.target = Describe(m_scaledPic, m_iCropW, m_iCropH);
  r.rotation = 0;
  r.csc = ns_vwg::vwgCscParam{0, &r.source, 0, 0, &r.target, 1, 0, &r.rotation};
  int rc = m_pVwg->SetMethodParam(1, &r.csc, 1);
  if (!Failed(rc)) rc = m_pVwg->RunMethod(1);
  return Failed(rc) ? static_cast<hvq::Result>(rc) : 0;
}

hvq::Result hvqCBackgroundExtraction::VwgMapWorkPicture(const hvqVppPicture* dst) {
  hvqBgVwgRecord& r = *m_pVwgRec;
  ns_vwg::vwgBufferQuery bq{m_scaledPic.plane[0], nullptr, nullptr, {}};
  ns_vwg::vwgQuery q{nullptr, &bq};
  const int rc = m_pVwg->QueryMethod(1, &q, 0, 2, 0);
  if (Failed(rc) || bq.planes[0] == nullptr || bq.planes[1] == nullptr || bq.planes[2] == nullptr) {
    return kBgVwgMapCode;
  }
  r.work = m_scaledPic;
  for (int i = 0; i < 3; ++i) r.work.plane[i] = bq.planes[i];
  m_pWorkPic = &r.work;
  r.workHost = m_scaledPic.plane[0];
  r.destination = Describe(*dst, m_iCropW, m_iCropH);
  r.background = Describe(m_rgbPic, m_iWidth16, m_iHeight16);
  return 0;
}

void hvqCBackgroundExtraction::VwgBackToCpuPicture() {
  // The twin may have unmapped its copy: the CPU path of this frame reads a working picture
  // of its own, converted again from the source, and the blocks point into it.
  if (m_pVwgRec == nullptr || m_pWorkPic != &m_pVwgRec->work || m_pSrc == nullptr) return;
  if ((m_pCvt->Process(m_pSrc, &m_scaledPic) & 0xffff) != 0) return;
  m_pWorkPic = &m_scaledPic;
  EdgeFill();
  const int64_t s = m_scaledPic.stride[0];
  for (int row = 0; row < m_iBlkRows; ++row) {
    for (int col = 0; col < m_iBlkCols; ++col) {
      hvqBgBlock& k = m_pBlocks[row * m_iBlkCols + col];
      const int64_t at = 16 * row * s + 16 * col;
      k.pR = m_scaledPic.plane[0] + at;
      k.pG = m_scaledPic.plane[1] + at;
      k.pB = m_scaledPic.plane[2] + at;
    }
  }
}

hvq::Result hvqCBackgroundExtraction::VwgCompose() {
  hvqBgVwgRecord& r = *m_pVwgRec;
  // 1. The six thresholds and the eleven-float block.
  const int rad = m_iChromaRadAvg;
  const int kr = m_u8AvrPureBgRgb[0], kg = m_u8AvrPureBgRgb[1], kb = m_u8AvrPureBgRgb[2];
  const int c0 = (2 * kr - kg - kb + 2) >> 2, c1 = (2 * kg - kb - kr + 2) >> 2, c2 = (2 * kb - kg - kr + 2) >> 2;
  const int sq = c0 * c0 + c1 * c1 + c2 * c2;
  int f = m_pSqrt16[sq > 65535 ? 65535 : sq];
  f = f < 8 ? 8 : (f > 12 ? 12 : f);
  const int mx = m_u8KeyMaxCh, mn = m_u8KeyMinCh;
  const int mid = 3 - mx - mn;
  const int t = rad >= 20 ? 20 : (5 * rad + 2) >> 2;
  int u = m_u8AvrPureBgRgb[mid] - m_u8AvrPureBgRgb[mx] + t;
  u = u < 0 ? 0 : (u > 255 ? 255 : u);
  const int thr[6] = {m_iLumaLoAvg, m_iLumaHiAvg, rad, f + rad, m_iLumaLoAvg - 24, m_iLumaHiAvg + 24};
  r.bs = ns_vwg::vwgBsParams{};
  for (int i = 0; i < 6; ++i) r.bs.p[i] = static_cast<float>(thr[i]);
  for (int i = 0; i < 3; ++i) r.bs.p[6 + i] = static_cast<float>(m_u8AvrPureBgRgb[i]);
  r.bs.p[9] = static_cast<float>(mx);
  r.bs.p[10] = static_cast<float>(u);
  // The matte has the padded mask plane's geometry (its memory from the top of the border), the
  // block flags one byte a block.
  const int32_t mstride = m_iPadStride;
  uint8_t* matte_top = m_pMaskPad - 4 * static_cast<int64_t>(mstride) - 16;
  r.planes[0] = ns_vwg::vwgPlaneDesc{matte_top, nullptr, nullptr, 2, mstride, m_iHeight16 + 8, mstride};
  const int32_t blocks = m_iBlkCols * m_iBlkRows;
  r.planes[1] = ns_vwg::vwgPlaneDesc{m_pBlkVwg, nullptr, nullptr, 1, blocks, 1, blocks};
  constexpr int32_t kTableBytes = 361 * 181 * 4;
  r.table = ns_vwg::vwgPlaneDesc{reinterpret_cast<uint8_t*>(m_pThreshTable), nullptr, nullptr, 1, kTableBytes, 1,
                                 kTableBytes};
  r.mode = m_bModeA ? 1 : 0;
  ns_vwg::vwgParamItem items[7] = {{0, &r.mode, 0},          {1, &r.workHost, 1},    {2, &r.destination, 0},
                                   {3, &r.background, m_bVwgHasBg}, {4, &r.bs, 0}, {5, r.planes, 0},
                                   {6, &r.table, 0}};
  int rc = m_pVwg->SetMethodParam(0, items, m_bModeA ? 7 : 6);
  if (!Failed(rc)) rc = m_pVwg->RunMethod(0);
  if (Failed(rc)) return static_cast<hvq::Result>(rc);
  m_bVwgHasBg = 1;
  // 2. The block flags: background blocks of this frame.
  ns_vwg::vwgBufferQuery bq{m_pBlkVwg, nullptr, nullptr, {}};
  ns_vwg::vwgQuery q{nullptr, &bq};
  rc = m_pVwg->QueryMethod(0, &q, 0, 1, 0);
  if (Failed(rc) || bq.mapped == nullptr) return kBgVwgFlagsCode;
  int32_t count = 0;
  for (int32_t i = 0; i < blocks; ++i) {
    m_pBlocks[i].iWasBg = bq.mapped[i];
    count += bq.mapped[i];
  }
  m_iBgBlocksLast = count;
  // 3. The matte, padded for the smoothing, then the composition.
  bq = ns_vwg::vwgBufferQuery{matte_top, nullptr, nullptr, {}};
  rc = m_pVwg->QueryMethod(0, &q, 0, 1, 0);
  if (Failed(rc) || bq.mapped == nullptr) return kBgVwgMatteCode;
  PadPlanes(bq.mapped + 4 * static_cast<int64_t>(mstride) + 16, m_iCropW, m_iCropH, mstride, 4);
  r.mode = m_bSpillFix ? 3 : 2;
  if (m_bSpillFix) {
    static_assert(sizeof(ns_vwg::vwgRvParams) == sizeof m_vwgKeyBlock, "the key block is the twin's record");
    std::memcpy(&r.rv, m_vwgKeyBlock, sizeof r.rv);
  }
  ns_vwg::vwgParamItem second[6] = {{0, &r.mode, 0},
                                    {1, &r.workHost, 1},
                                    {2, &r.destination, 0},
                                    {3, &r.background, m_bVwgHasBg},
                                    {4, m_bSpillFix ? static_cast<void*>(&r.rv) : static_cast<void*>(&r.bs), 0},
                                    {5, r.planes, 0}};
  rc = m_pVwg->SetMethodParam(0, second, 6);
  if (!Failed(rc)) rc = m_pVwg->RunMethod(0);
  return Failed(rc) ? static_cast<hvq::Result>(rc) : 0;
}

}  // namespace ns_vpp
