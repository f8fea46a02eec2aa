// Draws one frame through the GDI render object into a window of the X11 back end:
// x11_render_object_main <display> <raw file>. The frame is a ramp turned by rotation 2, with
// an opaque bitmap at alpha 128, a mirrored 32-bit overlay with per-pixel alpha and a white
// pointer. Prints "drawn <window id>" once the frame reached the server, writes the window's
// in-memory surface (BGRA rows) to the file, and stays until its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "media/render/picture_converter.h"
#include "media/render/render_object_gdi.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/tests/x11_render_object.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

using namespace Pelam;
using namespace x11_render_object;
namespace pw = plat::win;

int main(int argc, char** argv) {
  if (argc != 3 || !pw::use_x11_display(argv[1])) {
    std::fprintf(stderr, "usage: x11_render_object_main <display> <raw file>\n");
    return 2;
  }
  GdiTestWindow win(kWidth, kHeight);
  if (win.window == 0) return 3;
  // The server's exposure of the new window arrives as WM_PAINT.
  pw::validate_rect(win.window, nullptr);
  pw::msg m;
  bool exposed = false;
  while (!exposed && pw::get_message(&m, 0, 0, 0) > 0) {
    exposed = m.message == pw::WM_PAINT && m.window == win.window;
    pw::dispatch_message(&m);
  }
  std::printf("exposed\n");

  CRenderPictureConverter converter;
  std::unique_ptr<CRenderObject> object(CreateRenderObjectGdi(win.window, &converter));
  if (!object) return 4;
  const PelamRect view{0, 0, kWidth, kHeight};
  object->SetViewRect(&view);

  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) FramePixel(x, y, &frame[(size_t(y) * kWidth + x) * 4]);
  const RenderFrameDesc desc{frame.data(), kRenderRgb32, 0, kWidth, uint32_t(kHeight), 0, 0, 0, kWidth, kHeight,
                             2, 0};

  pw::hdc screen = pw::get_dc(0);
  HBITMAP opaque = pw::create_compatible_bitmap(screen, 4, 4);
  pw::hdc mem = pw::create_compatible_dc(screen);
  HBITMAP old = pw::select_bitmap(mem, opaque);
  const RECT all{0, 0, 4, 4};
  pw::set_bk_color(mem, pw::rgb(255, 255, 255));
  pw::ext_text_out_w(mem, 0, 0, pw::ETO_OPAQUE, &all, nullptr, 0, nullptr);
  pw::select_bitmap(mem, old);
  pw::delete_dc(mem);
  RenderOverlay o{opaque, 0, kOpaqueX, kOpaqueY, kOpaqueX + 3, kOpaqueY + 3, 128, nullptr};
  object->SetOverlay(1, &o);

  pw::bitmap_info_header bi;
  bi.width = 4;
  bi.height = -4;
  void* bits = nullptr;
  HBITMAP argb = pw::create_dib_section(screen, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  pw::release_dc(0, screen);
  if (bits == nullptr) return 5;
  auto* p = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* q = p + (size_t(y) * 4 + x) * 4;
      const bool solid = x < 2;  // premultiplied red, left half opaque
      q[0] = 0, q[1] = 0, q[2] = solid ? 255 : 0, q[3] = solid ? 255 : 0;
    }
  // Mirrored: the right edge comes first.
  RenderOverlay mirrored{argb, 0, kMirrorX + 3, kMirrorY, kMirrorX, kMirrorY + 3, 255, nullptr};
  object->SetOverlay(2, &mirrored);

  std::vector<uint8_t> andMask(4 * 4, 0), xorBits(4 * 4 * 4, 0xFF);
  RenderCursorShape shape{nullptr, 1, 4, 4, 16, 1, 32, andMask.data(), xorBits.data()};
  PelamRect at{kPointerX, kPointerY, 4, 4};
  const int space[2] = {kWidth, kHeight};
  object->SetCursor(&shape, &at);

  if (object->Draw(&desc, nullptr, 0, space) != 1) return 6;
  pw::x11_sync();

  std::vector<uint32_t> px;
  int32_t width = 0, height = 0;
  pw::window_pixels(win.window, &px, &width, &height);
  if (FILE* f = std::fopen(argv[2], "wb")) {
    std::fwrite(px.data(), 4, px.size(), f);
    std::fclose(f);
  }
  std::printf("drawn %lu\n", pw::x11_window_id(win.window));
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  object->ClearCursor();
  object.reset();
  pw::delete_object(opaque);
  pw::delete_object(argb);
  return 0;
}
