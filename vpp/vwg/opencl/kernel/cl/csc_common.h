// Shared code of the conversion kernels: YUV to planar RGB with quarter and half turns.
typedef struct {
  int width;
  int height;
} zs;

// Chroma layouts of the 4:2:0 kernels.
#define LAYOUT_PLANAR 0
#define LAYOUT_UV 1
#define LAYOUT_VU 2

static uchar sat_u8(float v) {
  int i = (int)v;
  return (uchar)clamp(i, 0, 255);
}

// Writes the 8 x rows pixels of one work item whose top-left source pixel is (x, y), turned as
// asked. Only items wholly inside the picture get here.
static void store_block(__global uchar* r, __global uchar* g, __global uchar* b, int pitch0,
                        int pitch1, int w, int h, int x, int y, int rows, uchar rv[2][8],
                        uchar gv[2][8], uchar bv[2][8], int rot) {
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < 8; ++i) {
      int sx = x + i, sy = y + j;
      int tx, ty, pg = pitch0;
      if (rot == 1) {
        tx = h - 1 - sy;
        ty = sx;
      } else if (rot == 2) {
        tx = w - 1 - sx;
        ty = h - 1 - sy;
      } else if (rot == 3) {
        tx = sy;
        ty = w - 1 - sx;
        pg = pitch1;
      } else {
        tx = sx;
        ty = sy;
      }
      r[ty * pitch0 + tx] = rv[j][i];
      g[ty * pg + tx] = gv[j][i];
      b[ty * pg + tx] = bv[j][i];
    }
  }
}

// One chroma sample of plane `which` (0 U, 1 V) at chroma row cr and column cc, clamped to the
// chroma plane.
static int chroma_at(__global const uchar* src, int off1, int off2, int pitch1, int layout,
                     int cw, int ch, int cr, int cc, int which) {
  cr = clamp(cr, 0, ch - 1);
  cc = clamp(cc, 0, cw - 1);
  if (layout == LAYOUT_PLANAR) {
    return src[(which == 0 ? off1 : off2) + cr * pitch1 + cc];
  }
  int first = layout == LAYOUT_UV ? which : 1 - which;
  return src[off1 + cr * pitch1 + 2 * cc + first];
}

// The 4:2:0 conversion of one work item: 8 pixels in each of 2 rows.
static void convert420(__global const uchar* src, int off1, int off2, int pitch0, int pitch1,
                       __global uchar* dst, int doff1, int doff2, int dpitch0, int dpitch1,
                       zs size, int rot, int layout, int flip) {
  int col = get_global_id(0), row = get_global_id(1);
  int w = size.width, h = size.height;
  int x = 8 * col, y = 2 * row;
  if (x + 8 > w || y + 2 > h) return;
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  int cr = row, c0 = 4 * col;
  // Vertical sums of the six chroma columns c0 - 1 .. c0 + 4, top and bottom luma rows.
  int vt[2][2][6];
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 6; ++k) {
      int cc = c0 - 1 + k;
      int centre = chroma_at(src, off1, off2, pitch1, layout, cw, ch, cr, cc, p);
      int above = chroma_at(src, off1, off2, pitch1, layout, cw, ch, cr - 1, cc, p);
      int below = chroma_at(src, off1, off2, pitch1, layout, cw, ch, cr + 1, cc, p);
      vt[p][0][k] = 3 * centre + above;
      vt[p][1][k] = 3 * centre + below;
    }
  }
  int ly0 = min(y, h - 2);
  int lx = min(x, w - 8);
  uchar rv[2][8], gv[2][8], bv[2][8];
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 8; ++i) {
      int k = 1 + i / 2;  // the centre column's index in vt
      int n = (i & 1) ? k + 1 : k - 1;
      float u = (float)((3 * vt[0][j][k] + vt[0][j][n] + 8) / 16) - 128.0f;
      float v = (float)((3 * vt[1][j][k] + vt[1][j][n] + 8) / 16) - 128.0f;
      float yy = (float)src[(ly0 + j) * pitch0 + lx + i];
      int oi = flip ? 7 - i : i;
      rv[j][oi] = sat_u8(yy + 1.3984375f * v + 0.5f);
      gv[j][oi] = sat_u8(yy - 0.34375f * u - 0.7109375f * v + 0.5f);
      bv[j][oi] = sat_u8(yy + 1.7734375f * u + 0.5f);
    }
  }
  int sx = flip ? w - 8 - x : x;
  store_block(dst, dst + doff1, dst + doff2, dpitch0, dpitch1, w, h, sx, y, 2, rv, gv, bv, rot);
}

// The 4:2:2 conversion of one work item: 8 pixels of one row. yfirst: Y0 U Y1 V, else U Y0 V Y1.
static void convert422(__global const uchar* src, int pitch0, __global uchar* dst, int doff1,
                       int doff2, int dpitch0, int dpitch1, zs size, int rot, int yfirst) {
  int col = get_global_id(0), y = get_global_id(1);
  int w = size.width, h = size.height;
  int x = 8 * col;
  if (x + 8 > w || y >= h) return;
  int pairs = (w + 1) / 2;
  __global const uchar* line = src + y * pitch0;
  int yo = yfirst ? 0 : 1, uo = yfirst ? 1 : 0, vo = yfirst ? 3 : 2, y1o = yfirst ? 2 : 3;
  uchar rv[2][8], gv[2][8], bv[2][8];
  for (int i = 0; i < 8; ++i) {
    int px = x + i;
    int c = px / 2;
    int n = clamp((px & 1) ? c + 1 : c - 1, 0, pairs - 1);
    int uc = line[4 * c + uo], un = line[4 * n + uo];
    int vc = line[4 * c + vo], vn = line[4 * n + vo];
    float u = (float)((3 * uc + un + 8) >> 2) - 128.0f;
    float v = (float)(3 * vc + vn + 8) / 4.0f - 128.0f;
    float yy = (float)line[4 * c + ((px & 1) ? y1o : yo)];
    rv[0][i] = sat_u8(yy + 1.4f * v + 0.5f);
    gv[0][i] = sat_u8(yy - 0.711f * v - 0.343f * u + 0.5f);
    bv[0][i] = sat_u8(yy + 1.765f * u + 0.5f);
  }
  store_block(dst, dst + doff1, dst + doff2, dpitch0, dpitch1, w, h, x, y, 1, rv, gv, bv, rot);
}
