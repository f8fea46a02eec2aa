// Fonts, text output and measurement, pens and brushes, layered windows, the GDI+ subset and
// the recording back end of plat::win.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/win/gdi.h"
#include "platform/win/gdiplus.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace pw = plat::win;
namespace gp = plat::win::gdiplus;

namespace {

uint32_t text_rgb_of(uint32_t p) { return p & 0xFFFFFF; }

// Collects the recorded draws for the life of the object.
struct text_recorder {
  // Guards the list while the callback appends to it. Tests read draws directly, after the drawing
  // calls have returned.
  std::mutex lock;
  std::vector<pw::draw_record> draws;
  // The callback captures this, so the recorder must stay at one address while registered and
  // should not be copied.
  text_recorder() {
    pw::set_draw_recorder_for_testing([this](const pw::draw_record& r) {
      std::lock_guard<std::mutex> g(lock);
      draws.push_back(r);
    });
  }
  // Unregisters the callback, which would otherwise point at a destroyed object in later tests.
  ~text_recorder() { pw::set_draw_recorder_for_testing(nullptr); }
};

// A negative height asks for the character size in pixels, not the line height, so -20 is a 20
// pixel font. The caller deletes the returned font.
pw::hfont font(int32_t height, bool bold, const wchar_t* face) {
  pw::log_font lf;
  lf.height = height;
  lf.weight = bold ? pw::FW_BOLD : pw::FW_NORMAL;
  lf.face_name = face;
  return pw::create_font_indirect(lf);
}

}  // namespace

TEST(PlatGdiText, FacesOfOtherSystemsResolveToAnInstalledFaceAndMeasureConsistently) {
  pw::dib_canvas c(300, 60);
  ASSERT_TRUE(c.ok());
  c.fill(0xFFFFFFFFu);
  text_recorder rec;
  for (const wchar_t* face : {L"Segoe UI", L"Arial", L"Tahoma"}) {
    pw::hfont f = font(-20, false, face);
    ASSERT_NE(f, nullptr);
    pw::hfont old = pw::select_font(c.dc(), f);
    // A fresh canvas has no font selected, and each round ends by selecting null again, so this
    // holds for all three faces.
    EXPECT_EQ(old, nullptr);
    pw::log_font cur;
    ASSERT_TRUE(pw::get_current_font(c.dc(), &cur));
    // The context reports the face that was asked for; the face actually used appears as the
    // family in the draw records.
    EXPECT_EQ(cur.face_name, face);
    EXPECT_EQ(cur.height, -20);
    pw::size ext;
    ASSERT_TRUE(pw::get_text_extent_point32_w(c.dc(), L"Choose Wi-Fi network", 20, &ext));
    EXPECT_GT(ext.cx, 100);
    EXPECT_GE(ext.cy, 20);
    pw::size half;
    ASSERT_TRUE(pw::get_text_extent_point32_w(c.dc(), L"Choose", 6, &half));
    EXPECT_LT(half.cx, ext.cx);
    pw::set_bk_mode(c.dc(), pw::TRANSPARENT);
    pw::set_text_color(c.dc(), pw::rgb(0, 0, 0));
    ASSERT_TRUE(pw::text_out_w(c.dc(), 10, 5, L"Choose Wi-Fi network", 20));
    // Selecting null returns the font and frees the context from it before the font is deleted.
    EXPECT_EQ(pw::select_font(c.dc(), nullptr), f);
    pw::delete_object(f);
  }
  // One record per face: the measuring calls made while the recorder was active add nothing.
  ASSERT_EQ(rec.draws.size(), 3u);
  for (const auto& d : rec.draws) {
    EXPECT_EQ(d.op, "text_out");
    EXPECT_EQ(d.x, 10);
    EXPECT_EQ(d.y, 5);
    EXPECT_EQ(d.text, L"Choose Wi-Fi network");
    EXPECT_FALSE(d.family.empty());
    EXPECT_EQ(d.font_size, 20);
  }
  // Something dark was drawn where the text went, nothing left of it.
  int dark = 0;
  // All three faces were drawn at the same place, so this counts dark pixels of the overlaid
  // strings.
  for (int32_t y = 5; y < 30; ++y)
    for (int32_t x = 10; x < 150; ++x) dark += text_rgb_of(c.at(x, y)) < 0x404040 ? 1 : 0;
  EXPECT_GT(dark, 50);
  EXPECT_EQ(text_rgb_of(c.at(5, 10)), 0xFFFFFFu);
  // Bold text is wider than regular text.
  pw::hfont b = font(-20, true, L"Segoe UI"), r = font(-20, false, L"Segoe UI");
  pw::size wb, wr;
  pw::select_font(c.dc(), b);
  pw::get_text_extent_point32_w(c.dc(), L"AirPlay Mirroring", 17, &wb);
  pw::select_font(c.dc(), r);
  pw::get_text_extent_point32_w(c.dc(), L"AirPlay Mirroring", 17, &wr);
  EXPECT_GT(wb.cx, wr.cx);
  // The second font is still selected here and has to be released before both are deleted.
  pw::select_font(c.dc(), nullptr);
  pw::delete_object(b);
  pw::delete_object(r);
  // Bad arguments.
  pw::size s;
  EXPECT_FALSE(pw::get_text_extent_point32_w(nullptr, L"x", 1, &s));
  EXPECT_FALSE(pw::text_out_w(c.dc(), 0, 0, nullptr, 3));
  // Zero characters is a valid request that succeeds with width 0, unlike a null context or null
  // text.
  EXPECT_TRUE(pw::get_text_extent_point32_w(c.dc(), L"", 0, &s));
  EXPECT_EQ(s.cx, 0);
}

namespace {
// Rows of a canvas region holding any dark pixel, top to bottom.
std::vector<int> dark_rows(pw::dib_canvas& c, int x0, int x1, int y0, int y1) {
  std::vector<int> rows;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if ((text_rgb_of(c.at(x, y)) & 0xFF) < 0x80) {
        rows.push_back(y);
        // Ends the scan of this row at its first dark pixel, so a row is listed once.
        break;
      }
  return rows;
}
}  // namespace

TEST(PlatGdiText, UnderlinedFontDrawsALineUnderTheTextOnly) {
  // "nun" has no descender: the plain font leaves the rows under the baseline white, the
  // underlined one fills a row there across the text's whole width.
  int plain_bottom = 0;
  // The order matters: the plain pass stores the lowest text row that the underlined pass is
  // compared with.
  for (bool underline : {false, true}) {
    SCOPED_TRACE(underline);
    // A new canvas for each pass keeps the plain text out of the underlined picture.
    pw::dib_canvas c(200, 40);
    ASSERT_TRUE(c.ok());
    c.fill(0xFFFFFFFFu);
    pw::log_font lf;
    lf.height = -20;
    lf.face_name = L"Segoe UI";
    lf.underline = underline ? 1 : 0;
    pw::hfont f = pw::create_font_indirect(lf);
    pw::select_font(c.dc(), f);
    pw::set_bk_mode(c.dc(), pw::TRANSPARENT);
    pw::set_text_color(c.dc(), pw::rgb(0, 0, 0));
    pw::rect r{10, 0, 190, 40};
    ASSERT_GT(pw::draw_text_w(c.dc(), L"nun nun", -1, &r, pw::DT_SINGLELINE), 0);
    pw::log_font cur;
    ASSERT_TRUE(pw::get_current_font(c.dc(), &cur));
    EXPECT_EQ(cur.underline, lf.underline);
    pw::size ext;
    ASSERT_TRUE(pw::get_text_extent_point32_w(c.dc(), L"nun nun", 7, &ext));
    const std::vector<int> rows = dark_rows(c, 0, 200, 0, 40);
    ASSERT_FALSE(rows.empty());
    if (!underline) {
      plain_bottom = rows.back();
    } else {
      ASSERT_GT(rows.back(), plain_bottom);
      // The lowest dark row is a solid line from the text's left to its right, also under the gap.
      const int y = rows.back();
      int solid = 0;
      // Counts dark pixels over the measured width starting at x = 10, the left edge of the
      // rectangle. The check below lets 2 of them be missing at the ends.
      for (int x = 10; x < 10 + ext.cx; ++x) solid += (text_rgb_of(c.at(x, y)) & 0xFF) < 0x80;
      EXPECT_GE(solid, ext.cx - 2);
      // Three pixels past the measured end the row must be white again, so the line does not run
      // on across the rectangle.
      EXPECT_EQ(text_rgb_of(c.at(10 + ext.cx + 3, y)), 0xFFFFFFu);
    }
    pw::select_font(c.dc(), nullptr);
    pw::delete_object(f);
  }
}

TEST(PlatGdiText, WordBreakAndEndEllipsisFitTheRectangle) {
  pw::dib_canvas c(400, 200);
  ASSERT_TRUE(c.ok());
  c.fill(0xFFFFFFFFu);
  pw::hfont f = font(-16, false, L"Segoe UI");
  pw::select_font(c.dc(), f);
  const wchar_t* text = L"one two three four five six seven eight nine ten";
  // DT_CALCRECT shrinks the generous width of 1000 to the measured one. The returned height of one
  // line and this width are the yardsticks for the rest of the test.
  pw::rect one{0, 0, 1000, 0};
  const int line = pw::draw_text_w(c.dc(), text, -1, &one, pw::DT_CALCRECT | pw::DT_SINGLELINE);
  ASSERT_GT(line, 0);
  const int full = one.right;
  // Broken at spaces into lines no wider than the rectangle.
  pw::rect narrow{0, 0, full / 3, 0};
  // Text of width full cannot fit in fewer than three lines of full / 3, and breaking at words can
  // only add lines.
  const int h = pw::draw_text_w(c.dc(), text, -1, &narrow, pw::DT_CALCRECT | pw::DT_WORDBREAK);
  EXPECT_GE(h, 3 * line);
  EXPECT_LE(narrow.right, full / 3);
  // Without the flag, and with it on a single line, the text stays one line.
  pw::rect plain{0, 0, full / 3, 0};
  EXPECT_EQ(pw::draw_text_w(c.dc(), text, -1, &plain, pw::DT_CALCRECT), line);
  pw::rect single{0, 0, full / 3, 0};
  // DT_SINGLELINE wins over DT_WORDBREAK.
  EXPECT_EQ(pw::draw_text_w(c.dc(), text, -1, &single, pw::DT_CALCRECT | pw::DT_WORDBREAK | pw::DT_SINGLELINE), line);
  // A word wider than the line is kept whole.
  pw::rect tiny{0, 0, 5, 0};
  EXPECT_EQ(pw::draw_text_w(c.dc(), L"unbreakable", -1, &tiny, pw::DT_CALCRECT | pw::DT_WORDBREAK), line);
  // The measured rectangle grows past the 5 pixels asked for, as the word is not split.
  EXPECT_GT(tiny.right, 5);
  // End ellipsis: the line ends with "..." inside the rectangle; nothing is drawn past it.
  pw::rect cut{0, 0, full / 2, 0};
  pw::draw_text_w(c.dc(), text, -1, &cut, pw::DT_CALCRECT | pw::DT_SINGLELINE | pw::DT_END_ELLIPSIS);
  EXPECT_LE(cut.right, full / 2);
  // The lower bound shows that a good part of the text survives, not just the dots.
  EXPECT_GT(cut.right, full / 4);
  pw::set_bk_mode(c.dc(), pw::TRANSPARENT);
  pw::set_text_color(c.dc(), pw::rgb(0, 0, 0));
  pw::rect draw{0, 0, full / 2, 40};
  pw::draw_text_w(c.dc(), text, -1, &draw, pw::DT_SINGLELINE | pw::DT_END_ELLIPSIS);
  // Uses the width measured with the same flags, so measuring and drawing must agree on where the
  // shortened line ends.
  EXPECT_TRUE(dark_rows(c, cut.right + 1, 400, 0, 40).empty());
  pw::select_font(c.dc(), nullptr);
  pw::delete_object(f);
}

TEST(PlatGdiText, WidePenFrameAndBrushes) {
  pw::dib_canvas c(40, 30);
  c.fill(0xFF000000u);
  pw::hpen pen = pw::create_pen(pw::PS_SOLID, 10, pw::rgb(244, 244, 244));
  pw::hpen old_pen = pw::select_pen(c.dc(), pen);
  // The null brush leaves the inside of the rectangle unfilled, so only the pen paints.
  pw::hbrush old_brush = pw::select_brush(c.dc(), pw::get_stock_brush(pw::NULL_BRUSH));
  // Right and bottom are exclusive, so the left edge runs along x = 5, and a pen of width 10
  // covers about columns 0 to 9. The checks at 1 and 9 fall on either side of the edge.
  ASSERT_TRUE(pw::rectangle(c.dc(), 5, 5, 36, 26));
  // The pen straddles the edge: 5 pixels each side of it; the inside is left as it was.
  EXPECT_EQ(text_rgb_of(c.at(1, 15)), 0xF4F4F4u);
  EXPECT_EQ(text_rgb_of(c.at(9, 15)), 0xF4F4F4u);
  EXPECT_EQ(text_rgb_of(c.at(20, 15)), 0u);
  // Selecting returns the previous pen. Putting the old one back first means the new pen is no
  // longer in use when it is deleted.
  EXPECT_EQ(pw::select_pen(c.dc(), old_pen), pen);
  pw::select_brush(c.dc(), old_brush);
  EXPECT_TRUE(pw::delete_object(pen));
  EXPECT_TRUE(pw::delete_object(pw::get_stock_brush(pw::NULL_BRUSH)));  // stock: kept
  pw::hbrush blue = pw::create_solid_brush(pw::rgb(160, 225, 255));
  ASSERT_EQ(pw::fill_rect(c.dc(), pw::rect{0, 0, 10, 4}, blue), 1);
  // (9, 3) is the last pixel inside; (10, 3) and (9, 4) are the first past the exclusive right and
  // bottom edges.
  EXPECT_EQ(text_rgb_of(c.at(9, 3)), 0xA0E1FFu);
  EXPECT_NE(text_rgb_of(c.at(10, 3)), 0xA0E1FFu);
  EXPECT_NE(text_rgb_of(c.at(9, 4)), 0xA0E1FFu);
  // A null brush makes the fill fail with 0.
  EXPECT_EQ(pw::fill_rect(c.dc(), pw::rect{0, 0, 1, 1}, nullptr), 0);
  pw::delete_object(blue);
}

TEST(PlatGdiPlus, CloneDrawMeasureAndLayeredWindow) {
  gp::Bitmap pic(200, 100);
  for (auto& p : pic.pixels()) p = 0xFFFFFFFFu;
  pic.pixels()[0] = 0x80400000u;  // half-transparent premultiplied red
  // 150 + 60 = 210 goes past the width of 200, and a clone reaching outside the picture is
  // refused, not clipped.
  EXPECT_EQ(pic.Clone(150, 0, 60, 10), nullptr);
  EXPECT_EQ(pic.Clone(-1, 0, 10, 10), nullptr);
  auto part = pic.Clone(0, 0, 120, 80);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetWidth(), 120);
  EXPECT_EQ(part->pixels()[0], 0x80400000u);
  text_recorder rec;
  // Draws straight into the clone's pixels, so the clone has to outlive this object.
  gp::Graphics g(part.get());
  g.SetTextRenderingHint(gp::TextRenderingHintAntiAliasGridFit);
  g.SetCompositingMode(gp::CompositingModeSourceOver);
  g.SetCompositingQuality(gp::CompositingQualityHighQuality);
  g.SetPixelOffsetMode(gp::PixelOffsetModeHighQuality);
  gp::Font f(L"Segoe UI", 34, gp::FontStyleBold, gp::UnitPixel);
  gp::RectF box, shorter;
  ASSERT_EQ(g.MeasureString(L"Mirroring", -1, f, gp::PointF{5, 5}, &box), gp::Status::Ok);
  g.MeasureString(L"Mirrorin", -1, f, gp::PointF{5, 5}, &shorter);
  EXPECT_GT(box.Width, shorter.Width);
  EXPECT_GT(box.Height, 30);
  ASSERT_EQ(g.DrawString(L"Mirroring", -1, f, gp::PointF{5, 5}, gp::SolidBrush(gp::Color(255, 0, 0, 0))),
            gp::Status::Ok);
  // The two measurements leave no record, so DrawString accounts for the only one.
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].op, "draw_string");
  EXPECT_EQ(rec.draws[0].x, 5);
  // The recorded width must equal the measured one exactly, so layout code can rely on measuring
  // before drawing.
  EXPECT_DOUBLE_EQ(rec.draws[0].text_width, box.Width);
  EXPECT_TRUE(rec.draws[0].bold);
  // The original is untouched by drawing on the clone.
  EXPECT_EQ(pic.pixels()[size_t(20) * 200 + 20], 0xFFFFFFFFu);

  pw::hbitmap hb = nullptr;
  ASSERT_EQ(part->GetHBITMAP(gp::Color(0), &hb), gp::Status::Ok);
  pw::dib_section ds;
  ASSERT_EQ(pw::get_object(hb, sizeof ds, &ds), int(sizeof ds));
  // 80 rows stored top-down, so the first pixel in memory is the picture's top left one.
  EXPECT_EQ(ds.bmih.height, -80);
  EXPECT_EQ(static_cast<const uint32_t*>(ds.bm.bits)[0], 0x80400000u);  // background 0 keeps the alpha

  pw::wnd_class wc;
  wc.proc = pw::def_window_proc;
  wc.class_name = L"PlatGdiLayered";
  ASSERT_NE(pw::register_class(wc), 0);
  // Lacks the layered style and serves only to show that the update is refused for such a window.
  pw::hwnd plain = pw::create_window_ex(0, L"PlatGdiLayered", L"", pw::WS_POPUP, 0, 0, 10, 10, 0, nullptr, nullptr);
  pw::hwnd w = pw::create_window_ex(pw::WS_EX_LAYERED, L"PlatGdiLayered", L"", pw::WS_POPUP, 0, 0, 10, 10, 0,
                                    nullptr, nullptr);
  ASSERT_NE(w, 0u);
  pw::hdc screen = pw::get_dc(0), mem = pw::create_compatible_dc(screen);
  pw::select_bitmap(mem, hb);
  // The window was created as 10 x 10 at the origin; the update both moves it to (30, 40) and
  // resizes it to 120 x 80.
  pw::point pos{30, 40}, src{0, 0};
  pw::size sz{120, 80};
  pw::blend_function bf;
  bf.alpha_format = pw::AC_SRC_ALPHA;
  EXPECT_FALSE(pw::update_layered_window(plain, screen, &pos, &sz, mem, &src, 0, &bf, pw::ULW_ALPHA));
  ASSERT_TRUE(pw::update_layered_window(w, screen, &pos, &sz, mem, &src, 0, &bf, pw::ULW_ALPHA));
  pw::rect wr;
  pw::window_rect(w, &wr);
  EXPECT_EQ(wr.left, 30);
  EXPECT_EQ(wr.top, 40);
  EXPECT_EQ(wr.right - wr.left, 120);
  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pw::window_pixels(w, &px, &width, &height));
  ASSERT_EQ(width, 120);
  // The surface keeps the premultiplied pixel with its alpha and does not flatten it against a
  // background.
  EXPECT_EQ(px[0], 0x80400000u);
  // The last pixel, (119, 79), shows that the whole picture arrived.
  EXPECT_EQ(px[size_t(79) * 120 + 119], 0xFFFFFFFFu);
  // The memory context goes first because the bitmap is still selected into it; the windows go
  // before their class.
  pw::delete_dc(mem);
  pw::release_dc(0, screen);
  pw::delete_object(hb);
  pw::destroy_window(w);
  pw::destroy_window(plain);
  pw::unregister_class(L"PlatGdiLayered", nullptr);
}
