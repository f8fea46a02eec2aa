// Draws the X11 test's scene into a window of the X11 back end: x11_scene_main <display> <raw file>.
// Prints "drawn <window id>" once the frame reached the server, writes the window's in-memory
// surface (BGRA rows) to the file, and stays until its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/render/draw_gdi.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/tests/x11_scene.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

using namespace Pelam;
using namespace x11_scene;
namespace pw = plat::win;

int main(int argc, char** argv) {
  if (argc != 3 || !pw::use_x11_display(argv[1])) {
    std::fprintf(stderr, "usage: x11_scene_main <display> <raw file>\n");
    return 2;
  }
  GdiTestWindow win(kWidth, kHeight);
  IDrawContext* ctx = win.ctx;
  if (ctx == nullptr) return 3;
  const PelamRect all{0, 0, kWidth, kHeight};
  // The server's exposure of the new window arrives as WM_PAINT: the update region of the
  // creation is dropped first, so only the exposure can bring one.
  pw::validate_rect(win.window, nullptr);
  pw::msg m;
  bool exposed = false;
  while (!exposed && pw::get_message(&m, 0, 0, 0) > 0) {
    exposed = m.message == pw::WM_PAINT && m.window == win.window;
    pw::dispatch_message(&m);
  }
  std::printf("exposed\n");

  std::vector<uint8_t> rgb(size_t(kPicW) * kPicH * 4);
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) PicturePixel(x, y, &rgb[(size_t(y) * kPicW + x) * 4]);
  std::vector<uint8_t> over(4 * 4 * 4);
  for (size_t i = 0; i < over.size(); i += 4)
    for (int k = 0; k < 4; ++k) over[i + k] = kOverlay[k];
  std::vector<uint8_t> yuv(size_t(kYuvW) * kYuvH * 3 / 2);
  std::fill(yuv.begin(), yuv.begin() + kYuvW * kYuvH, kY);
  std::fill(yuv.begin() + kYuvW * kYuvH, yuv.begin() + kYuvW * kYuvH * 5 / 4, kU);
  std::fill(yuv.begin() + kYuvW * kYuvH * 5 / 4, yuv.end(), kV);

  IDrawPicture *pic = nullptr, *overlay = nullptr, *video = nullptr;
  const uint32_t picSize[2] = {kPicW, kPicH}, overSize[2] = {4, 4}, yuvSize[2] = {kYuvW, kYuvH};
  const PelamRect picCrop{0, 0, kPicW, kPicH}, overCrop{0, 0, 4, 4}, yuvCrop{0, 0, kYuvW, kYuvH};
  ctx->CreatePicture(kDrawRgb32, 0, picSize, &picCrop, 1, 0, &pic);
  ctx->CreatePicture(kDrawArgb32, 0, overSize, &overCrop, 0, 0, &overlay);
  ctx->CreatePicture(kDrawI420, ColorRangeOf(ColourRange::Limited), yuvSize, &yuvCrop, 1, 0, &video);
  pic->SetData(rgb.data());
  overlay->SetData(over.data());
  video->SetData(yuv.data());
  const PelamRect picDst{kPicX, kPicY, kPicW * 2, kPicH * 2}, overDst{kOverX, kOverY, kOverW, kOverH},
      yuvDst{kYuvX, kYuvY, kYuvH, kYuvW};
  pic->SetPlacement(&picCrop, 0, false, false, 255, &picDst);
  overlay->SetPlacement(&overCrop, 0, false, false, 255, &overDst);
  video->SetPlacement(&yuvCrop, 1, false, false, 255, &yuvDst);

  ctx->BeginDraw();
  const PelamColor fill{kFill[0], kFill[1], kFill[2], 255}, red{255, 0, 0, 255};
  ctx->FillColor(&all, &fill);
  pic->Draw();
  overlay->Draw();
  video->Draw();
  const PelamRect clip{kClipX, kClipY, kClipW, kClipH};
  ctx->SetClip(&clip);
  ctx->FillColor(&all, &red);
  ctx->EndDraw();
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
  pic->Release();
  overlay->Release();
  video->Release();
  return 0;
}
