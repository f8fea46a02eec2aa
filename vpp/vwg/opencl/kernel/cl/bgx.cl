// Group 0, element 0: background extraction. A work item handles 2 x 2 pixels, a work group of
// 8 x 8 items one 16 x 16 block. Items outside the picture still reach every barrier.
typedef struct {
  int width;
  int height;
} zs;

typedef struct {
  float p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, p10;
  int p11;
} bs;

typedef struct {
  int f0;
  int f1;
  int f2[2];
  int f3[2];
  int f4;
} rv;

#define BGX_ARGS                                                                               \
  __global const uchar *pSrcR, int nGOffset, int nBOffset, int iStrideS, __global uchar *pDstY, \
      int nUOffset, int nVOffset, int iStrideY, int iStrideUV, __global const uchar *pBgdR,     \
      int iGOffset, int iBOffset, int iStrideB, zs PicSize

static __global uchar* matte_at(__global uchar* a, int stride, int x, int y) {
  return a + 4 * stride + 16 + y * stride + x;
}

// Hue of a colour difference, 0..360 (R wins ties with G; the earlier maximum ties with B).
static int hue_of(float dr, float dg, float db) {
  float mx = dr;
  int which = 0;
  if (dg > mx) {
    mx = dg;
    which = 1;
  }
  if (db > mx) {
    mx = db;
    which = 2;
  }
  float mn = fmin(dr, fmin(dg, db));
  float range = mx - mn;
  float h;
  if (mx == mn) h = 60.0f;
  else if (which == 0) h = 60.0f * (dg - db) / range + 60.5f;
  else if (which == 1) h = 60.0f * (db - dr) / range + 180.5f;
  else h = 60.0f * (dr - dg) / range + 300.5f;
  return min((int)h, 360);
}

// The block flag: each item's count of pixels below alpha 16, summed over the group.
static void block_flag(__local int* counts, int mine, __global uchar* flags) {
  int lid = get_local_id(1) * 8 + get_local_id(0);
  counts[lid] = mine;
  barrier(CLK_LOCAL_MEM_FENCE);
  if (lid < 32) counts[lid] += counts[lid + 32];
  barrier(CLK_LOCAL_MEM_FENCE);
  if (lid == 0) {
    int total = 0;
    for (int i = 0; i < 32; ++i) total += counts[i];
    flags[get_group_id(1) * get_num_groups(0) + get_group_id(0)] = total > 192 ? 1 : 0;
  }
}

static int alpha_1b(float r, float g, float b, bs P) {
  float dr = r - P.p6, dg = g - P.p7, db = b - P.p8;
  int A = ((int)(2.0f * dr - dg - db + 2.0f)) >> 2;
  int B = ((int)(2.0f * dg - dr - db + 2.0f)) >> 2;
  int C = ((int)(2.0f * db - dr - dg + 2.0f)) >> 2;
  int s = ((int)(dr + dg + db + 2.0f)) >> 2;
  int sq = min(A * A + B * B + C * C, 65535);
  float d = round(sqrt((float)sq));
  float sf = (float)s;
  int fg = sf < P.p4 || sf > P.p5 || d > P.p3;
  int bgd = d <= P.p2 || (P.p0 <= sf && sf <= P.p1);
  if (fg) return 255;
  if (bgd) return 0;
  float t = clamp(P.p3 - P.p2, 0.0f, 255.0f);
  float e, w;
  if (sf >= P.p0) {
    e = sf - P.p1;
    w = P.p5 - P.p1;
  } else {
    e = P.p0 - sf;
    w = P.p0 - P.p4;
  }
  float a = (d - P.p2) * e * 255.0f / (w * t);
  return clamp((int)a, 0, 255);
}

static int alpha_1m(float r, float g, float b, bs P, __global const uint* table) {
  float dr = r - P.p6, dg = g - P.p7, db = b - P.p8;
  int h = hue_of(dr, dg, db);
  float len = sqrt(dr * dr + dg * dg + db * db);
  int L = (int)(len + 0.5f);
  float sum = dr + dg + db;
  float c = fabs(sum) / (len > 0.0f ? len * 1.7320508f : 1.0f);
  float u = fmax(1.0f - c, 0.0f);
  float a = 0.909f * (sqrt(u) - u * u) + u * u;
  int gr = (int)(a * 90.0f + 0.5f);
  if (sum < 0.0f) gr = 180 - gr;
  uint E = table[h * 181 + gr];
  int lo = (int)(E & 0xffffu), hi = (int)(E >> 16);
  if (L <= lo) return 0;
  if (L >= hi) return 255;
  return clamp((int)((float)(L - lo) * 255.0f / (float)(hi - lo) + 0.5f), 0, 255);
}

#define KEY_BODY(ALPHA)                                                                        \
  __local int counts[64];                                                                      \
  int w = PicSize.width, h = PicSize.height;                                                   \
  int x0 = 2 * get_global_id(0), y0 = 2 * get_global_id(1);                                    \
  int below = 0;                                                                               \
  for (int j = 0; j < 2; ++j) {                                                                \
    for (int i = 0; i < 2; ++i) {                                                              \
      int x = x0 + i, y = y0 + j;                                                              \
      if (x >= w || y >= h) continue;                                                          \
      __global const uchar* p = pSrcR + y * iStrideS + x;                                      \
      float r = p[0], g = p[nGOffset], b = p[nBOffset];                                        \
      int a = ALPHA;                                                                           \
      *matte_at(pAlphaStride, iStrideA, x, y) = (uchar)a;                                      \
      below += a < 16 ? 1 : 0;                                                                 \
    }                                                                                          \
  }                                                                                            \
  block_flag(counts, below, pIsBgdBlk);

__kernel void Kernel_1b(BGX_ARGS, bs ParamSet, __global uchar* pAlphaStride, int iStrideA,
                        __global uchar* pIsBgdBlk) {
  KEY_BODY(alpha_1b(r, g, b, ParamSet))
}

__kernel void kernel_1m(BGX_ARGS, bs ParamSet, __global uchar* pAlphaStride, int iStrideA,
                        __global uchar* pIsBgdBlk, __global const uint* pFittedFgBgLen) {
  KEY_BODY(alpha_1m(r, g, b, ParamSet, pFittedFgBgLen))
}

// The 5 x 5 smoothed matte at (x, y), weights (1, 2, 2, 2, 1) each way.
static int smooth_alpha(__global uchar* a, int stride, int x, int y) {
  const int wt[5] = {1, 2, 2, 2, 1};
  int sum = 0;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) sum += wt[j] * wt[i] * *matte_at(a, stride, x - 2 + i, y - 2 + j);
  }
  return (sum + 32) / 64;
}

static void spill(int* R, int* G, int* B, rv X) {
  int r = *R, g = *G, b = *B;
  int qa = (2 * r - g - b) >> 2, qb = (2 * g - r - b) >> 2, qc = (2 * b - r - g) >> 2;
  ushort q = (ushort)(qa * qa + qb * qb + qc * qc);
  int h = hue_of((float)r, (float)g, (float)b);
  if (h > 359) h -= 360;
  short dh = (short)(h - (short)(X.f0 & 0xffff));
  int adh = abs((int)dh);
  int side = ((dh >= 0) != (adh <= 180)) ? 1 : 0;
  int dist = adh <= 180 ? adh : 360 - adh;
  int limit = side ? (int)((uint)X.f1 >> 16) : (X.f1 & 0xffff);
  if (!(dist < limit && (int)q > X.f4)) return;
  int s = r + g + b;
  int grey = (85 * s + (s >> 1)) >> 8;
  int dR = r - grey, dG = g - grey;
  int c0 = (short)(X.f2[0] & 0xffff), c1 = (short)((uint)X.f2[0] >> 16);
  int c2 = (short)(X.f2[1] & 0xffff);
  int d0 = (short)(X.f3[0] & 0xffff), d1 = (short)((uint)X.f3[0] >> 16);
  int d2 = (short)(X.f3[1] & 0xffff), d3 = (short)((uint)X.f3[1] >> 16);
  int kA = side ? d3 : d1, kB = side ? d2 : d0;
  int D = (int)((uint)kA * (uint)c0 - (uint)kB * (uint)c1);
  short t = 0;
  if (D != 0) {
    int num = (int)((((uint)kA * (uint)dR - (uint)kB * (uint)dG) << 10) + (uint)(D >> 1));
    float f = clamp((float)num / (float)D, -2147483520.0f, 2147483520.0f);
    t = (short)(int)f;
  }
  *R = clamp(r - ((t * c0) >> 10), 0, 255);
  *G = clamp(g - ((t * c1) >> 10), 0, 255);
  *B = clamp(b - ((t * c2) >> 10), 0, 255);
}

static void composite(BGX_ARGS, __global uchar* pAlphaStride, int iStrideA, int correct, rv X) {
  int w = PicSize.width, h = PicSize.height;
  int x0 = 2 * get_global_id(0), y0 = 2 * get_global_id(1);
  if (x0 + 2 > w || y0 + 2 > h) return;
  int r4 = 0, g4 = 0, b4 = 0;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      int x = x0 + i, y = y0 + j;
      int a = smooth_alpha(pAlphaStride, iStrideA, x, y);
      __global const uchar* p = pSrcR + y * iStrideS + x;
      int R = p[0], G = p[nGOffset], B = p[nBOffset];
      if (correct) spill(&R, &G, &B, X);
      __global const uchar* q = pBgdR + y * iStrideB + x;
      int bR = q[0], bG = q[iGOffset], bB = q[iBOffset];
      float fa = (float)a, fb = (float)(255 - a);
      int cr = (int)(((float)R * fa + (float)bR * fb + 128.0f) / 256.0f);
      int cg = (int)(((float)G * fa + (float)bG * fb + 128.0f) / 256.0f);
      int cb = (int)(((float)B * fa + (float)bB * fb + 128.0f) / 256.0f);
      pDstY[y * iStrideY + x] = (uchar)clamp((77 * cr + 150 * cg + 29 * cb + 128) >> 8, 0, 255);
      r4 += cr;
      g4 += cg;
      b4 += cb;
    }
  }
  int u = ((-43 * r4 - 85 * g4 + 128 * b4 + 512) >> 10) + 128;
  int v = ((128 * r4 - 107 * g4 - 21 * b4 + 512) >> 10) + 128;
  pDstY[nUOffset + (y0 / 2) * iStrideUV + x0 / 2] = (uchar)clamp(u, 0, 255);
  pDstY[nVOffset + (y0 / 2) * iStrideUV + x0 / 2] = (uchar)clamp(v, 0, 255);
}

__kernel void kernel_1s(BGX_ARGS, bs Dummy, __global uchar* pAlphaStride, int iStrideA) {
  rv none = {0, 0, {0, 0}, {0, 0}, 0};
  composite(pSrcR, nGOffset, nBOffset, iStrideS, pDstY, nUOffset, nVOffset, iStrideY, iStrideUV,
            pBgdR, iGOffset, iBOffset, iStrideB, PicSize, pAlphaStride, iStrideA, 0, none);
}

__kernel void kernel_1r(BGX_ARGS, rv extraInfo, __global uchar* pAlphaStride, int iStrideA) {
  composite(pSrcR, nGOffset, nBOffset, iStrideS, pDstY, nUOffset, nVOffset, iStrideY, iStrideUV,
            pBgdR, iGOffset, iBOffset, iStrideB, PicSize, pAlphaStride, iStrideA, 1, extraInfo);
}
