// The mode A threshold table: per brightness side the chroma floor and the person's chroma peak
// smoothed over time and turned into an inner and an outer chroma radius, the hue extents
// smoothed, the chroma boundary profiles around the key colour (for each of 360 directions in
// the chroma plane the distance from the key to the border of what still counts as key colour),
// the brightness radii through a measured reference colour, and from all of it the 361 x 181
// table of inner and outer radii that the angle keyer reads for every pixel.
//
// Profile entries are bytes that the keyer reads as distances 0..255: every value stored into a
// profile saturates at both ends, so a far border stays far instead of wrapping to near zero.
#include <cmath>
#include <cstring>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

constexpr uint32_t kKtGreyInner = 0xea36ffb9, kKtGreyOuter = 0xe96bffb9;
constexpr uint32_t kKtCorner0Inner = 0xea22ffb9, kKtCorner0Outer = 0xe957ffb9;
constexpr uint32_t kKtCorner1Inner = 0xe9d6ffb9, kKtCorner1Outer = 0xe90bffb9;
constexpr uint32_t kKtGamut = 0xed91ffb9;
constexpr uint32_t kKtRefAbove = 0xe86dffb9, kKtKeyAbove = 0xe85bffb9, kKtEllipseAbove = 0xe84effb9;
constexpr uint32_t kKtRefBelow = 0xe83bffb9, kKtKeyBelow = 0xe829ffb9, kKtEllipseBelow = 0xe81cffb9;
constexpr uint32_t kKtOuterKeyAbove = 0xe805ffb9, kKtOuterEllipseAbove = 0xe7f9ffb9;
constexpr uint32_t kKtOuterKeyBelow = 0xe7e2ffb9, kKtOuterEllipseBelow = 0xe7d5ffb9;

inline int KtMax(int a, int b) { return a > b ? a : b; }
inline int KtMin(int a, int b) { return a < b ? a : b; }
inline int KtAbs(int a) { return a < 0 ? -a : a; }
inline int KtWrap(int x) {
  if (x > 359) x -= 360;
  if (x < 0) x += 360;
  return x;
}
inline uint8_t KtByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Arc-cosine of q / 4096 in whole degrees, the index held to the table.
inline int KtAcos(int q) { return kBgAngleTable[q < 0 ? 0 : (q > 4096 ? 4096 : q)]; }
// A float truncated towards zero into an int, NaN and out-of-range values held.
inline int KtTrunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return static_cast<int>(v);
}
// sin^2 of a turning angle; the circle parts stay below 90 degrees, the last entry only guards.
inline float KtSin2(int j) { return j < 90 ? kBgSin2[j] : 1.0f; }

}  // namespace

// ---- chroma boundary profiles ----

int hvqCBackgroundExtraction::GamutEdgeAngle(int phi, int a) const {
  const float cf = static_cast<float>(kBgCos4096[phi]) / 4096.0f;
  const float fa = static_cast<float>(a);
  float d = std::sqrt(fa * fa + 43264.0f - 416.0f * fa * cf);
  if (std::fabs(d) <= 0.000001f) {
    d += 1.0f;
    ReportEvent(kKtGamut, "[VB]=%d, b=%d, c=%d, agl=%d", 208, a, phi);
  }
  const int g = KtTrunc((fa - 208.0f * cf) / d * 4096.0f + 0.5f);
  const int k = KtMin(KtAbs(g), 4096);
  return g >= 0 ? KtAcos(k) : 180 - KtAcos(k);
}

void hvqCBackgroundExtraction::BuildInnerProfile(int phi0, int phi1, uint8_t* profile, int h, int a, int r) {
  BuildProfile(phi0, phi1, profile, h, a, r, false);
}

void hvqCBackgroundExtraction::BuildOuterProfile(int phi0, int phi1, uint8_t* profile, int h, int a, int r) {
  BuildProfile(phi0, phi1, profile, h, a, r, true);
}

void hvqCBackgroundExtraction::BuildProfile(int phi0, int phi1, uint8_t* p, int h, int a, int r, bool outer) {
  if (phi0 > 175 || phi0 < 0 || phi1 > 175 || phi1 < 0 || r >= a) return;
  const int d0 = KtWrap(h - 180);
  const int e_angle[2] = {GamutEdgeAngle(phi0, a), GamutEdgeAngle(phi1, a)};
  if (a == 0) {
    a = 1;
    ReportEvent(outer ? kKtGreyOuter : kKtGreyInner, "[VB]=%d,m_u8AvrPureBgRgb:%d %d %d", m_u8AvrPureBgRgb[0],
                m_u8AvrPureBgRgb[1], m_u8AvrPureBgRgb[2]);
  }
  const float fa = static_cast<float>(a), fr = static_cast<float>(r);
  const int b = KtAcos(KtTrunc(fr / fa * 4096.0f + 0.5f));
  const int mu_t = 90 - b;
  const int64_t a2 = int64_t{a} * a, r2 = int64_t{r} * r, ar2 = int64_t{2} * a * r;
  const int plus = outer ? 0 : 1;
  const int phis[2] = {phi0, phi1};
  int last[2] = {d0, d0};
  for (int side = 0; side < 2; ++side) {
    const int phi = phis[side];
    // Side 0 turns towards the lower hue limit (direction numbers up), side 1 the other way.
    const int dir = side == 0 ? 1 : -1;
    int mu = mu_t;
    if (phi < b) {
      float dd = std::sqrt(static_cast<float>(a2 + r2) - kBgCosDeg[phi] * static_cast<float>(ar2));
      if (std::fabs(dd) <= 0.000001f) {
        dd += 1.0f;
        const uint32_t code = side == 0 ? (outer ? kKtCorner0Outer : kKtCorner0Inner)
                                        : (outer ? kKtCorner1Outer : kKtCorner1Inner);
        ReportEvent(code, side == 0 ? "[VB]=%d, aa=%d, rr=%d, ar2=%d, agl0=%d" : "[VB]=%d, aa=%d, rr=%d, ar2=%d, agl1=%d",
                    static_cast<int>(a2), static_cast<int>(r2), static_cast<int>(ar2), phi);
      }
      mu = 90 - KtAcos(KtTrunc(kBgSinDeg[phi] * fr / dd * 4096.0f + 0.5f));
    }
    // Circle part: rays that meet the circle of radius r around grey.
    for (int j = 1; j <= mu; ++j) {
      const float t = kBgCosDeg[j] * fa;
      const float under = static_cast<float>(r2) - KtSin2(j) * static_cast<float>(a2);
      const float root = std::sqrt(under > 0.0f ? under : 0.0f);
      p[KtWrap(d0 + dir * j)] = KtByte(int64_t{KtTrunc(t - root)} + plus);
    }
    // With an empty circle part the junction is the direction towards grey itself.
    const int junction = KtWrap(d0 + dir * mu);
    int e = junction;
    // Line part: rays that meet the hue-limit ray, up to where it leaves the gamut.
    const int64_t n = int64_t{a} * kBgSin4096[phi];
    for (int j = mu + 1; j <= e_angle[side]; ++j) {
      e = KtWrap(d0 + dir * j);
      p[e] = KtByte(n / kBgSin4096[(phi + j) % 360] + plus);
    }
    last[side] = e;
    if (phi > b) {
      const int64_t t = n / kBgSin4096[(phi + mu) % 360] + 1;
      p[junction] = KtByte((p[junction] + t + 1) >> 1);
      const int64_t m = t - p[junction];
      const int64_t h1 = (m + 1) >> 1, h2 = (m + 2) >> 2;
      // Towards the line part the jump is taken down, towards the circle part up.
      p[KtWrap(junction + dir)] = KtByte(p[KtWrap(junction + dir)] - h1);
      p[KtWrap(junction + 2 * dir)] = KtByte(p[KtWrap(junction + 2 * dir)] - h2);
      p[KtWrap(junction - dir)] = KtByte(p[KtWrap(junction - dir)] + h1);
      p[KtWrap(junction - 2 * dir)] = KtByte(p[KtWrap(junction - 2 * dir)] + h2);
    }
  }
  p[d0] = KtByte(a - r);
  const int gap = 360 - e_angle[0] - e_angle[1];
  if (gap > 1) {
    const int e0 = last[0], e1 = last[1];
    if (outer) {
      FillProfileGap(e1, p, e0, gap - 1);
    } else {
      const uint8_t v = p[e1] > p[e0] ? p[e1] : p[e0];
      for (int i = 1; i <= gap - 1; ++i) p[KtWrap(e1 - i)] = v;
    }
  }
}

void hvqCBackgroundExtraction::FillProfileGap(int start, uint8_t* p, int other, int n) {
  const int c = p[start];
  const int delta = p[other] - c;
  const int sign = delta < 0 ? -1 : (delta > 0 ? 1 : 0);
  const int mag = KtAbs(delta);
  for (int i = 1; i <= n; ++i) {
    p[KtWrap(start - i)] = KtByte(c + sign * ((int64_t{mag} * i + (n + 1) / 2) / (n + 1)));
  }
}

// ---- colour radii, smoothing and the table ----

void hvqCBackgroundExtraction::BuildThresholdTable() {
  m_iPureBgChroma = KtMax(m_iPureBgChroma, 10);
  AnalyseSide(0);
  AnalyseSide(1);
  uint16_t inner[181], outer[181];
  auto radius16 = [](int v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); };
  for (int h = 0; h < 360; ++h) {
    for (int s = 0; s < 2; ++s) {
      // The outer border lies at least 2 beyond the inner one; 8-bit, held at 255.
      m_u8OuterProfile[s][h] = KtByte(KtMax(m_u8OuterProfile[s][h], m_u8InnerProfile[s][h] + 2));
    }
    m_kernels.BuildEllipseRadii(inner, m_u8InnerProfile[0][h], radius16(m_iInnerBrightRadius[0]),
                                m_u8InnerProfile[1][h], radius16(m_iInnerBrightRadius[1]), kBgCos2, kBgSin2);
    m_kernels.BuildEllipseRadii(outer, m_u8OuterProfile[0][h], radius16(m_iOuterBrightRadius[0]),
                                m_u8OuterProfile[1][h], radius16(m_iOuterBrightRadius[1]), kBgCos2, kBgSin2);
    uint32_t* row = m_pThreshTable + int64_t{h} * 181;
    for (int i = 0; i < 181; ++i) row[i] = (uint32_t{outer[i]} << 16) | inner[i];
  }
  std::memcpy(m_pThreshTable + int64_t{360} * 181, m_pThreshTable, 181 * sizeof(uint32_t));
  m_bKeepBg = 1;
}

void hvqCBackgroundExtraction::AnalyseSide(int s) {
  const int h = m_iPureBgHue, a = m_iPureBgChroma;
  SmoothFloorAndPeak(s);
  ChromaRadii(s);
  int up = m_iInnerHueExt[s][0], lo = m_iInnerHueExt[s][1];
  int oup = m_iOuterHueExt[s][0], olo = m_iOuterHueExt[s][1];
  if (h >= 61 && h <= 299) SmoothHueExtents(&up, &lo, &oup, &olo, s);
  BuildInnerProfile(lo, up, m_u8InnerProfile[s], h, a, m_iInnerRadius[s]);
  BuildOuterProfile(olo, oup, m_u8OuterProfile[s], h, a, m_iOuterRadius[s]);
  int yi = 0, yo = 0;
  if (s == 0) {
    BrightRadiiAbove(&yi, &yo);
  } else {
    BrightRadiiBelow(&yi, &yo);
  }
  HoldBrightRadii(s, &yi, &yo);
  m_iInnerBrightRadius[s] = KtMin(yi, 1023);
  m_iOuterBrightRadius[s] = KtMin(yo, 1023);
}

void hvqCBackgroundExtraction::SmoothFloorAndPeak(int s) {
  const int f_raw = m_iChromaFloor[s], p_raw = m_iFgChromaPeak[s];
  int f_new = f_raw, p_new = p_raw;
  if (m_floorTrack[s].iCount != 0 && !m_bBgColourJump) {
    const int base = KtMax(m_floorTrack[s].iMean - m_peakTrack[s].iMean, 5);
    const int p = ClampToTracker(m_peakTrack[s], p_raw, base);
    const int f = ClampToTracker(m_floorTrack[s], f_raw, base);
    const int hi = KtMax(p, f), lo = KtMin(p, f);
    f_new = KtMin(hi, m_iPureBgChroma - 1);
    p_new = KtMin(KtMax(lo, 0), f_new - 2);
  }
  m_floorTrack[s].Update(f_raw, f_new);
  m_peakTrack[s].Update(p_raw, p_new);
  m_iChromaFloor[s] = f_new;
  m_iFgChromaPeak[s] = p_new;
}

int hvqCBackgroundExtraction::ClampToTracker(const hvqBgTracker& t, int v, int base) {
  const int64_t n = t.deltaHist.iCount;
  const int64_t avg = ((n >> 1) + t.deltaHist.iSum) / (n > 1 ? n : 1);
  const int64_t e = KtAbs(t.iTrend);
  const int64_t lim = (int64_t{base} * (e + 1) + 8) >> 4;
  const int64_t mx = (int64_t{t.deltaHist.iMax} + avg + 1) >> 1;
  int64_t dev = 0;
  if (e == 0 && lim > 1) {
    dev = 1;
  } else if (e == 1 && lim > avg) {
    dev = avg;
  } else {
    dev = lim < mx ? lim : mx;
  }
  const int64_t q = t.pCur != nullptr ? t.pCur->iSecond : v;
  int64_t out = v;
  if (out < q - dev) out = q - dev;
  if (out > q + dev) out = q + dev;
  return static_cast<int>(out);
}

void hvqCBackgroundExtraction::ChromaRadii(int s) {
  const int f = m_iChromaFloor[s], p = KtMax(m_iFgChromaPeak[s], 5);
  int r_in = 0, r_out = 0;
  if (f > p) {
    const int k = ((f - p) * 341 + 512) >> 10;
    r_in = f - k;
    r_out = p + k;
    const int low = m_iBlendChroma[s][0];
    if (low != 0) {
      r_out = KtMin(r_out, (low + p + 1) >> 1);
      r_in = KtMax(r_in, (m_iBlendChroma[s][1] + f + 1) >> 1);
    }
  } else {
    const int m = (p + f + 1) >> 1;
    r_in = m + 1;
    r_out = m - 1;
  }
  r_in = KtMin(r_in, m_iPureBgChroma - 3);
  r_out = KtMin(r_out, r_in - 2);
  m_iInnerRadius[s] = r_in;
  m_iOuterRadius[s] = r_out;
}

void hvqCBackgroundExtraction::SmoothHueExtents(int* up, int* lo, int* oup, int* olo, int s) {
  const int h = m_iPureBgHue;
  if (s == 1) {
    // The darker side takes the brighter side's smoothed extents; it feeds no tracker.
    *up = m_innerExtTrack[0].pCur->iSecond;
    *lo = m_innerExtTrack[1].pCur->iSecond;
    *oup = m_outerLimTrack[0].pCur->iSecond - h;
    *olo = h - m_outerLimTrack[1].pCur->iSecond;
    return;
  }
  int u_lim = h + *oup, l_lim = h - *olo;
  int x = *up, y = *lo;
  if (m_innerExtTrack[0].iCount != 0 && !m_bBgColourJump) {
    const int bu = KtMax(m_outerLimTrack[0].iMean - m_innerExtTrack[0].iMean - h, 5);
    const int bl = KtMax(h - m_outerLimTrack[1].iMean - m_innerExtTrack[1].iMean, 5);
    u_lim = ClampToTracker(m_outerLimTrack[0], h + *oup, bu);
    l_lim = ClampToTracker(m_outerLimTrack[1], h - *olo, bl);
    x = ClampToTracker(m_innerExtTrack[0], *up, bu);
    y = ClampToTracker(m_innerExtTrack[1], *lo, bl);
    if (u_lim <= h + x) {
      const int old = u_lim;
      u_lim = h + x + 1;
      x = KtMax(old - h, 0);
    }
    if (l_lim >= h - y) {
      const int old = l_lim;
      l_lim = h - y - 1;
      y = KtMax(h - old, 0);
    }
  }
  if (u_lim - h > 175 || h - l_lim > 175) {
    m_innerExtTrack[0].Update(*up, *up);
    m_innerExtTrack[1].Update(*lo, *lo);
    m_outerLimTrack[0].Update(h + *oup, h + *oup);
    m_outerLimTrack[1].Update(h - *olo, h - *olo);
    return;
  }
  m_innerExtTrack[0].Update(*up, x);
  m_innerExtTrack[1].Update(*lo, y);
  m_outerLimTrack[0].Update(h + *oup, u_lim);
  m_outerLimTrack[1].Update(h - *olo, l_lim);
  *up = x;
  *lo = y;
  *oup = u_lim - h;
  *olo = h - l_lim;
}

void hvqCBackgroundExtraction::BrightRadiiAbove(int* inner, int* outer) {
  const int k = m_iPureBgBright, top = m_iKeyBrightMax;
  const int lim = ((m_iBgLowSpread + 2 * m_iBgHighSpread) * 341 + 512) >> 10;
  const int t = KtMin(top + 32, KtMax(lim, top + 16));
  const int dy = t - k;
  const int flag = FilterBrightFlag(0, top >= lim ? 1 : 0);
  LimitBrightRadii(0, flag, InnerBrightRadiusAbove(dy, flag), OuterBrightRadiusAbove(dy, flag), inner, outer);
}

void hvqCBackgroundExtraction::BrightRadiiBelow(int* inner, int* outer) {
  const int k = m_iPureBgBright, bottom = m_iKeyBrightMin;
  const int lim = ((m_iBgHighSpread + 2 * m_iBgLowSpread) * 341 + 512) >> 10;
  const int t = KtMax(bottom - 32, KtMin(lim, bottom - 16));
  const int dy = k - t;
  const int flag = FilterBrightFlag(1, bottom <= lim ? 1 : 0);
  LimitBrightRadii(1, flag, InnerBrightRadiusBelow(dy, flag), OuterBrightRadiusBelow(dy, flag), inner, outer);
}

// Without the bright flag, a side's radii are widened towards the headroom above the key colour
// (which serves both sides) and kept short of the nearest pure shade of the key.
void hvqCBackgroundExtraction::LimitBrightRadii(int s, int flag, int yi, int yo, int* inner, int* outer) const {
  if (!flag) {
    const int k = m_iPureBgBright;
    const int y1 = m_iPureBgChroma - m_iInnerRadius[s];
    const int l = KtTrunc(std::sqrt(3.0f) * static_cast<float>(m_iBgHighSpread - k) + 0.5f);
    if (yi < l) yi = KtMin(KtMax(yi, 3 * y1), l);
    if (yo < l) yo = KtMin(KtMax(yo, yi + 28), l);
    if (yo >= m_iShadeDistMin[s]) {
      yo = m_iShadeDistMin[s];
      yi = KtMin(yi, m_iShadeDistMin[s] - 28);
    }
  }
  *inner = yi;
  *outer = KtMax(yo, yi);
}

namespace {

// The grey-axis radius of the half-ellipse with chroma-plane radius y1 through the point (y0, g):
// sqrt(y1^2 g^2 / o) with o = (y1 - y0)(y1 + y0), the quotient in single precision.
int KtEllipseRadius(int y1, int64_t o, int f) {
  const float g = static_cast<float>(f) * std::sqrt(3.0f);
  const float q = static_cast<float>(y1) * static_cast<float>(y1) * g * g / static_cast<float>(o);
  return KtTrunc(std::sqrt(q > 0.0f ? q : 0.0f));
}

}  // namespace

// The key's brightest channel bounds the side above, its darkest the side below.
int hvqCBackgroundExtraction::BrightSideSlope(int s, int kc, int y0, int dy) const {
  const int k = m_iPureBgBright;
  if (s == 0) {
    const int ch = m_u8AvrPureBgRgb[m_iPureBgMaxCh];
    return KtMax(KtMax(255 - ch, 32) + static_cast<int>((int64_t{ch - k} * y0 + kc / 2) / kc), dy);
  }
  const int ch = m_u8AvrPureBgRgb[m_iPureBgMinCh];
  return KtMax(KtMax(ch, 32) + static_cast<int>((int64_t{k - ch} * y0 + kc / 2) / kc), dy);
}

int hvqCBackgroundExtraction::InnerBrightRadius(int s, int dy, int flag) {
  static constexpr uint32_t kRef[2] = {kKtRefAbove, kKtRefBelow}, kKey[2] = {kKtKeyAbove, kKtKeyBelow};
  static constexpr uint32_t kEllipse[2] = {kKtEllipseAbove, kKtEllipseBelow};
  int kc = m_iPureBgChroma;
  const auto& ref = m_refBlock[s];
  const int y1 = kc - m_iInnerRadius[s];
  int c = m_u8InnerProfile[s][KtWrap(ref.dirHue) % 360];
  if (c == 0) {
    c = 1;
    ReportEvent(kRef[s], "[VB]=%d, refHue=%d, bgAbsCd=%d, bgRgb:%d %d %d", ref.dirHue, kc, m_u8AvrPureBgRgb[0],
                m_u8AvrPureBgRgb[1], m_u8AvrPureBgRgb[2]);
  }
  int y0 = static_cast<int>((int64_t{y1} * ref.dist + c / 2) / c);
  int f = KtMin(dy, ref.brightDiff + 32);
  if (flag) {
    if (kc == 0) {
      kc = 1;
      ReportEvent(kKey[s], "[VB]=%d, BgRgb=%d %d %d", m_u8AvrPureBgRgb[0], m_u8AvrPureBgRgb[1], m_u8AvrPureBgRgb[2]);
    }
    y0 = kc - m_iChromaFloor[s];
    f = BrightSideSlope(s, kc, y0, dy);
  }
  y0 = KtMin(y0, y1 - 2);
  int64_t o = int64_t{y1 - y0} * (y1 + y0);
  if (o == 0) {
    o = 1;
    ReportEvent(kEllipse[s], "[VB]=%d, y0=%d, y1=%d", y0, y1);
  }
  return KtEllipseRadius(y1, o, f) + 1;
}

int hvqCBackgroundExtraction::OuterBrightRadius(int s, int dy, int flag) {
  static constexpr uint32_t kKey[2] = {kKtOuterKeyAbove, kKtOuterKeyBelow};
  static constexpr uint32_t kEllipse[2] = {kKtOuterEllipseAbove, kKtOuterEllipseBelow};
  int kc = m_iPureBgChroma;
  const int y1 = kc - m_iOuterRadius[s];
  const int y0 = kc - m_iInnerRadius[s];
  int f = dy;
  if (flag) {
    if (kc == 0) {
      kc = 1;
      ReportEvent(kKey[s], "[VB]=%d, BgRgb=%d %d %d", m_u8AvrPureBgRgb[0], m_u8AvrPureBgRgb[1], m_u8AvrPureBgRgb[2]);
    }
    f = BrightSideSlope(s, kc, y0, dy);
  }
  int64_t o = int64_t{y1 - y0} * (y1 + y0);
  if (o == 0) {
    o = 1;
    ReportEvent(kEllipse[s], "[VB]=%d, y0=%d, y1=%d", y0, y1);
  }
  return KtEllipseRadius(y1, o, f);
}

int hvqCBackgroundExtraction::InnerBrightRadiusAbove(int dy, int flag) { return InnerBrightRadius(0, dy, flag); }
int hvqCBackgroundExtraction::InnerBrightRadiusBelow(int dy, int flag) { return InnerBrightRadius(1, dy, flag); }
int hvqCBackgroundExtraction::OuterBrightRadiusAbove(int dy, int flag) { return OuterBrightRadius(0, dy, flag); }
int hvqCBackgroundExtraction::OuterBrightRadiusBelow(int dy, int flag) { return OuterBrightRadius(1, dy, flag); }

int hvqCBackgroundExtraction::FilterBrightFlag(int s, int flag) {
  hvqBgHysteresis& hy = m_brightFlagHyst[s];
  const int prev = static_cast<int>(hy.uBits & 1u);
  hy.iCount += 1;
  hy.iOnes += flag;
  if (hy.iCount > 32) hy.iOnes -= static_cast<int>(hy.uBits >> 31);
  hy.uBits = (hy.uBits << 1) + static_cast<uint32_t>(flag);
  if (hy.iCount <= 32) return flag;
  if (hy.iOnes > hy.iThreshold) return 1;
  return (prev == 1 && (flag == 1 || KtAbs(m_iLastPureBgBright - m_iPureBgBright) < 20)) ? 1 : 0;
}

void hvqCBackgroundExtraction::HoldBrightRadii(int s, int* inner, int* outer) const {
  if (m_uiStatFrames <= 32 || KtAbs(m_iLastPureBgBright - m_iPureBgBright) >= 10) return;
  const int pi = m_iInnerBrightRadius[s], po = m_iOuterBrightRadius[s];
  const int di = KtAbs(pi - *inner), dout = KtAbs(po - *outer);
  if (di > 20 || di > (pi >> 3)) *inner = pi;
  if (dout > 20 || dout > (po >> 3)) *outer = po;
  *outer = KtMax(*outer, *inner);
}

}  // namespace ns_vpp
