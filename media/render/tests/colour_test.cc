// Colour: frames of flat colour blocks made by ffmpeg in every layout, drawn by CDrawPic_GDI and
// converted by the picture converter, against swscale's BGRA of the same frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/render/draw_gdi.h"
#include "media/render/picture_converter.h"
#include "media/render/render_object.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/video_renderer.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

using namespace Pelam;
namespace pw = plat::win;

namespace {

// Both sides are multiples of the block size, giving 4 x 3 whole blocks, and both are even, so
// 4:2:0 chroma divides without a remainder.
constexpr int kW = 64, kH = 48, kBlock = 16;

// BGRA source: 4 x 3 blocks of flat colours.
std::vector<uint8_t> Blocks() {
  static const uint8_t colours[12][3] = {{255, 0, 0},     {0, 255, 0},   {0, 0, 255},    {255, 255, 0},
                                         {0, 255, 255},   {255, 0, 255}, {255, 255, 255}, {0, 0, 0},
                                         {128, 128, 128}, {200, 60, 30}, {30, 100, 220},  {90, 200, 140}};
  std::vector<uint8_t> p(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The table is read row by row, four blocks to a row: pixel (20, 35) lies in column 1 of row
      // 2, so it takes entry 2 * 4 + 1 = 9, {200, 60, 30}.
      const uint8_t* c = colours[(y / kBlock) * (kW / kBlock) + x / kBlock];
      uint8_t* d = &p[(size_t(y) * kW + x) * 4];
      // The table is in R, G, B order and the frame in B, G, R, A, so entry 9 is stored as 30, 60,
      // 200, 255.
      d[0] = c[2];
      d[1] = c[1];
      d[2] = c[0];
      d[3] = 255;
    }
  return p;
}

// True only when ffmpeg exits with 0. The -y option lets a later case overwrite the files of an
// earlier one, as both 24-bit layouts do with the same names.
bool Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {FFMPEG, "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return tqn::test::run_program(argv) == 0;
}

// Converts the blocks into an ffmpeg pixel format (range tv or pc) and makes swscale's BGRA of
// that frame; false when ffmpeg failed.
bool Make(const std::string& pixfmt, const std::string& range, std::vector<uint8_t>* frame, std::vector<uint8_t>* ref) {
  const std::string dim = std::to_string(kW) + "x" + std::to_string(kH);
  const std::string src = tqn::test::tmp_path("blocks.bgra"), out = tqn::test::tmp_path("frame_" + pixfmt + range),
                    bgra = tqn::test::tmp_path("ref_" + pixfmt + range);
  if (!tqn::test::write_file(src, Blocks())) return false;
  // Made with point sampling, so every block's chroma stays flat up to its edges.
  std::vector<std::string> enc = {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", dim, "-i", src, "-sws_flags",
                                  "neighbor+accurate_rnd"};
  // Bilinear chroma: swscale's default bicubic chroma rings three pixels into a block.
  const std::string flags = "bilinear+accurate_rnd+full_chroma_int";
  // The range and the BT.601 matrix are named on the way out and again on the way back, so that
  // both legs agree instead of relying on ffmpeg's defaults. RGB formats pass an empty range and
  // skip the filter.
  if (!range.empty()) {
    enc.insert(enc.end(), {"-vf", "scale=out_range=" + range + ":out_color_matrix=bt601"});
  }
  enc.insert(enc.end(), {"-pix_fmt", pixfmt, "-f", "rawvideo", out});
  if (!Ffmpeg(enc)) return false;
  // A raw file has no header, so the pixel format and size of the first leg must be repeated here
  // for the second to read it correctly.
  std::vector<std::string> dec = {"-f", "rawvideo", "-pix_fmt", pixfmt, "-s", dim, "-i", out, "-sws_flags", flags};
  if (!range.empty()) dec.insert(dec.end(), {"-vf", "scale=in_range=" + range + ":in_color_matrix=bt601"});
  dec.insert(dec.end(), {"-pix_fmt", "bgra", "-f", "rawvideo", bgra});
  if (!Ffmpeg(dec)) return false;
  *frame = tqn::test::read_bytes(out);
  *ref = tqn::test::read_bytes(bgra);
  // The reference must be exactly 64 * 48 * 4 = 12288 bytes, because the comparison indexes it
  // without checking bounds.
  return !frame->empty() && ref->size() == size_t(kW) * kH * 4;
}

// Compares block interiors (2 pixels from each edge) within +-2 per channel.
void CompareInteriors(const uint8_t* got, int gotStride, const std::vector<uint8_t>& ref, const char* what) {
  int bad = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int bx = x % kBlock, by = y % kBlock;
      // Offsets 2 to 13 of each block are kept, 12 x 12 pixels, which leaves out the edges where
      // chroma filters mix neighbouring colours.
      if (bx < 2 || by < 2 || bx >= kBlock - 2 || by >= kBlock - 2) continue;
      // Only blue, green and red are compared; the alpha byte is ignored, since opaque layouts
      // need not agree on it.
      for (int c = 0; c < 3; ++c) {
        const int g = got[intptr_t(y) * gotStride + x * 4 + c], r = ref[(size_t(y) * kW + x) * 4 + c];
        // The counter moves only for a pixel outside the tolerance. The first five are reported
        // one by one and the rest only in the total below, so a wholly wrong picture does not
        // flood the log.
        if (std::abs(g - r) > 2 && bad++ < 5)
          ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c << ": " << g << " vs " << r;
      }
    }
  EXPECT_EQ(bad, 0) << what;
}

// One row per drawing layout: the ffmpeg format that supplies its bytes, whether it is run in both
// ranges, and the format used for the second check through the converter.
struct Layout {
  int layout;
  const char* pixfmt;
  bool ranged;
  int renderFormat;  // -1: not a render-object format
};

const Layout kLayouts[] = {
    {kDrawRgb32, "bgra", false, kRenderRgb32}, {kDrawRgb24, "bgr24", false, kRenderRgb24},
    {kDrawRgb24BottomUp, "bgr24", false, -1},  {kDrawI420, "yuv420p", true, kRenderI420},
    {kDrawYv12, "yuv420p", true, kRenderYv12}, {kDrawYuy2, "yuyv422", true, kRenderYuy2},
    {kDrawUyvy, "uyvy422", true, kRenderUyvy}, {kDrawNv12, "nv12", true, kRenderNv12},
    {kDrawI444, "yuv444p", true, kRenderI444},
};

// Rearranges ffmpeg's frame into the layout's memory form (YV12 planes, bottom-up rows).
std::vector<uint8_t> ToLayout(int layout, std::vector<uint8_t> f) {
  if (layout == kDrawYv12) {
    // ffmpeg writes Y, U, V and this layout wants Y, V, U. With 3072 luma bytes and 768 per chroma
    // plane, V is taken from offset 3840 first and U from 3072 after it.
    const size_t y = size_t(kW) * kH, c = y / 4;
    std::vector<uint8_t> out(f.begin(), f.begin() + long(y));
    out.insert(out.end(), f.begin() + long(y + c), f.begin() + long(y + 2 * c));
    out.insert(out.end(), f.begin() + long(y), f.begin() + long(y + c));
    return out;
  }
  if (layout == kDrawRgb24BottomUp) {
    // A row is 64 * 3 = 192 bytes, already a multiple of four, so no padding is needed. Row 0 of
    // the source becomes row 47 of the result.
    const size_t row = size_t(kW) * 3;
    std::vector<uint8_t> out(f.size());
    for (int r = 0; r < kH; ++r) std::memcpy(&out[size_t(kH - 1 - r) * row], &f[size_t(r) * row], row);
    return out;
  }
  return f;
}

// The frame conversion is a member of the render-object base, so the test needs a concrete object
// to call it on. The overrides are stubs that only make the class instantiable.
class ConverterObject final : public CRenderObjectBaseImp {
 public:
  explicit ConverterObject(IRenderPictureConverter* c) : CRenderObjectBaseImp(0, c) {}
  int Draw(const RenderFrameDesc*, const PelamRect*, int, const int*) override { return 1; }
  int Redraw() override { return 1; }
  void ReleaseOverlayResource(RenderOverlay*) override {}
  void ReleaseCursorResource(RenderCursor*) override {}
};

}  // namespace

TEST(RenderColour, EveryLayoutMatchesSwscaleInBlockInteriors) {
  // The converter is declared before the object that is given its address, so it is destroyed
  // after it.
  CRenderPictureConverter converter;
  ConverterObject object(&converter);
  for (const Layout& l : kLayouts) {
    // Ranged layouts run twice. The others run once with an empty range, which maps to Full below.
    for (const std::string& range : l.ranged ? std::vector<std::string>{"tv", "pc"} : std::vector<std::string>{""}) {
      SCOPED_TRACE(std::string(l.pixfmt) + " layout " + std::to_string(l.layout) + " " + range);
      std::vector<uint8_t> frame, ref;
      ASSERT_TRUE(Make(l.pixfmt, range, &frame, &ref));
      frame = ToLayout(l.layout, frame);
      const ColourRange cr = range == "tv" ? ColourRange::Limited : ColourRange::Full;
      // Drawn by the GDI picture at 1:1 into a window.
      GdiTestWindow win(kW, kH);
      IDrawContext* ctx = win.ctx;
      ASSERT_NE(ctx, nullptr);
      const PelamRect all{0, 0, kW, kH};
      IDrawPicture* pic = nullptr;
      const uint32_t size[2] = {kW, kH};
      ASSERT_EQ(ctx->CreatePicture(l.layout, ColorRangeOf(cr), size, &all, 1, 0, &pic), PELAM_OK);
      pic->SetData(frame.data());
      pic->SetPlacement(&all, 0, false, false, 255, &all);
      ctx->BeginDraw();
      pic->Draw();
      ctx->EndDraw();
      pic->Release();
      const std::vector<uint32_t> px = win.Pixels();
      // Viewing the 32-bit pixels as bytes relies on little-endian order: 0x00RRGGBB lies in
      // memory as B, G, R, 0, which lines up with the BGRA reference.
      CompareInteriors(reinterpret_cast<const uint8_t*>(px.data()), kW * 4, ref, "drawn");
      // Converted by the picture converter through the render-object conversion.
      if (l.renderFormat >= 0) {
        RenderFrameDesc f{frame.data(), l.renderFormat, VideoRangeOf(cr), kW, kH, 0, 0, 0, kW, kH, 0, 0};
        std::vector<uint8_t> out(size_t(kW) * kH * 4);
        // Starts at 1 so that the check for 0 also proves that the conversion wrote the flag.
        int fault = 1;
        object.ConvertFrameToRgb32(&f, 0, 0, kW, kH, out.data(), kW * 4, &fault);
        EXPECT_EQ(fault, 0);
        CompareInteriors(out.data(), kW * 4, ref, "converted");
      }
    }
  }
}

TEST(RenderColour, PremultipliedArgbComposesOverAKnownBackground) {
  // Half-transparent blocks over mid grey.
  std::vector<uint8_t> argb = Blocks();
  for (size_t i = 0; i < argb.size(); i += 4) {
    // Premultiplied colour is scaled by its alpha: 200 becomes 200 * 128 / 255 = 100. No channel
    // can then exceed the alpha of 128.
    for (int c = 0; c < 3; ++c) argb[i + c] = uint8_t(argb[i + c] * 128 / 255);
    argb[i + 3] = 128;
  }
  GdiTestWindow win(kW, kH);
  IDrawContext* ctx = win.ctx;
  ASSERT_NE(ctx, nullptr);
  const PelamRect all{0, 0, kW, kH};
  IDrawPicture* pic = nullptr;
  const uint32_t size[2] = {kW, kH};
  ASSERT_EQ(ctx->CreatePicture(kDrawArgb32, 0, size, &all, 0, 0, &pic), PELAM_OK);
  pic->SetData(argb.data());
  pic->SetPlacement(&all, 0, false, false, 255, &all);
  ctx->BeginDraw();
  const PelamColor grey{100, 100, 100, 255};
  // The fill must come after BeginDraw and before the picture, as it is the background the picture
  // is blended onto.
  ctx->FillColor(&all, &grey);
  pic->Draw();
  ctx->EndDraw();
  pic->Release();
  const std::vector<uint32_t> px = win.Pixels();
  std::vector<uint8_t> want(argb.size());
  for (size_t i = 0; i < argb.size(); i += 4) {
    // Source plus background times the remaining alpha: the grey adds 100 * 127 / 255 = 49, so
    // white, premultiplied to 128, is expected as 177. The sum cannot overflow a byte, and the
    // tolerance of 2 absorbs rounding differences.
    for (int c = 0; c < 3; ++c) want[i + c] = uint8_t(argb[i + c] + 100 * (255 - 128) / 255);
    want[i + 3] = 255;
  }
  CompareInteriors(reinterpret_cast<const uint8_t*>(px.data()), kW * 4, want, "argb over grey");
}

// The renderer's snapshot of the frame it shows: YUV through CVideoProcess, 24-bit by the
// packing copy, turned for a quarter rotation; against swscale's BGRA of the same frame.
TEST(RenderColour, RendererSnapshotMatchesSwscale) {
  struct Case {
    const char* pixfmt;
    const char* range;
    uint32_t format;
    uint32_t word;  // the frame's range word
  };
  // The range word has to match the range ffmpeg encoded with, 0 for tv and 1 for pc; a mismatch
  // would shift every YUV colour.
  const Case cases[] = {
      {"yuv420p", "tv", VIDEO_FORMAT_I420, 0}, {"yuv420p", "pc", VIDEO_FORMAT_I420, 1},
      {"nv12", "tv", VIDEO_FORMAT_NV12, 0},    {"nv12", "pc", VIDEO_FORMAT_NV12, 1},
      {"bgr24", "", VIDEO_FORMAT_BGR24, 0},
  };
  GdiTestWindow win(kW, kH);
  CTqnPtr<IVideoRenderer> renderer;
  ASSERT_EQ(CreateVideoRenderer(win.window, renderer.Receive()), PELAM_OK);
  CTqnPtr<IVideoRendererWin> rwin;
  CTqnPtr<IVideoSnapshot> snap;
  QueryInterfaceAs(renderer.get(), rwin.Receive());
  QueryInterfaceAs(renderer.get(), snap.Receive());
  rwin->SetDeliveryMode(DeliverDirect);
  CTqnPtr<IVideoFrameAllocator> alloc;
  ASSERT_EQ(CreateVideoFrameAllocator(16, alloc.Receive()), PELAM_OK);
  for (const Case& c : cases) {
    std::vector<uint8_t> frame, ref;
    ASSERT_TRUE(Make(c.pixfmt, c.range, &frame, &ref)) << c.pixfmt;
    for (int rotation : {0, 90}) {
      const std::string what = std::string(c.pixfmt) + " " + c.range + " rotation " + std::to_string(rotation);
      CTqnPtr<IVideoFrame> f;
      ASSERT_EQ(alloc->Alloc(uint32_t(frame.size()), f.Receive()), PELAM_OK);
      uint8_t* data = nullptr;
      f->GetData(&data);
      std::memcpy(data, frame.data(), frame.size());
      const VideoFormat vf{c.format, c.word, kW, kH};
      f->SetFormat(&vf);
      f->SetLength(uint32_t(frame.size()));
      f->SetRotation(rotation);
      ASSERT_EQ(renderer->Receive(f.get(), 0, nullptr), PELAM_OK) << what;
      pw::hbitmap bmp = nullptr;
      ASSERT_EQ(snap->TakeSnapshot(&bmp), PELAM_OK) << what;
      // GetObject fills the larger DIB structure only for a DIB section, so the returned size also
      // proves that the bits can be read directly below.
      pw::dib_section ds;
      ASSERT_EQ(pw::get_object(bmp, sizeof ds, &ds), int(sizeof ds));
      // A quarter turn swaps the sides: the 64 x 48 frame gives a 48 x 64 bitmap.
      const int ow = rotation == 90 ? kH : kW, oh = rotation == 90 ? kW : kH;
      ASSERT_EQ(ds.bm.width, ow) << what;
      ASSERT_EQ(ds.bm.height, oh) << what;
      // The bitmap is bottom-up; turn swscale's picture clockwise into the same shape.
      std::vector<uint8_t> turned(size_t(kW) * kH * 4), got(size_t(kW) * kH * 4);
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
          // Clockwise turn, seen from the target: pixel (0, 0) comes from source (0, 47), the
          // bottom-left corner, and (47, 0) from source (0, 0).
          const int sx = rotation == 90 ? y : x, sy = rotation == 90 ? kH - 1 - x : y;
          std::memcpy(&turned[(size_t(y) * ow + x) * 4], &ref[(size_t(sy) * kW + sx) * 4], 4);
          // Target row 0 is the last row in memory, hence oh - 1 - y, and rows are stepped by the
          // bitmap's own stride, not by its width.
          std::memcpy(&got[(size_t(y) * ow + x) * 4],
                      static_cast<const uint8_t*>(ds.bm.bits) + size_t(oh - 1 - y) * ds.bm.width_bytes + size_t(x) * 4, 4);
        }
      // Compare in the frame's own coordinates, so block interiors stay the frame's blocks.
      std::vector<uint8_t> back(size_t(kW) * kH * 4);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // The inverse of the mapping above: source (0, 47) is found at target (0, 0), and source
          // (0, 0) at (47, 0).
          const int tx = rotation == 90 ? kH - 1 - y : x, ty = rotation == 90 ? x : y;
          std::memcpy(&back[(size_t(y) * kW + x) * 4], &got[(size_t(ty) * ow + tx) * 4], 4);
          // Checks the test's own arithmetic: the turned reference, read through the inverse
          // mapping, must give back the reference. A failure here points to the two formulas and
          // not to the renderer.
          ASSERT_EQ(std::memcmp(&turned[(size_t(ty) * ow + tx) * 4], &ref[(size_t(y) * kW + x) * 4], 4), 0);
        }
      CompareInteriors(back.data(), kW * 4, ref, what.c_str());
      // The test deletes the bitmap itself. This comes after the copy into got, because the bits
      // pointer in ds dies with the bitmap.
      pw::delete_object(bmp);
    }
  }
}
