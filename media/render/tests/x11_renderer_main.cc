// A host of the video renderer on the X11 back end, as the receiver's video window uses it:
//   x11_renderer_main <display> <width> <height> <I420 file> <frame width> <frame height> <range word>
// It opens a window, starts the engine, creates the renderer through the root factory on the
// window's thread, sets a black background and fit, paints with Redraw on WM_PAINT, and a
// producer thread delivers the frame (from the engine's frame allocator) through Receive. Once a
// paint drew the frame and XSync returned it prints "drawn <window id>", then stays until its
// standard input ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/engine/content.h"
#include "media/render/video_renderer.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

using namespace Pelam;
namespace pw = plat::win;

namespace {

IVideoRenderer* g_renderer = nullptr;
IVideoSnapshot* g_snapshot = nullptr;
bool g_reported = false;

intptr_t Proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case pw::WM_ERASEBKGND:
      return 1;
    case pw::WM_PAINT: {
      pw::paint_struct ps;
      pw::begin_paint(w, &ps);
      if (g_renderer) g_renderer->Redraw();
      pw::end_paint(w, &ps);
      if (g_snapshot && !g_reported) {
        CTqnPtr<IVideoFrame> shown;
        g_snapshot->GetCurrentFrame(shown.Receive());
        if (shown) {
          pw::x11_sync();
          g_reported = true;
          int accelerated = 0;
          CTqnPtr<IVideoRendererWin> rwin;
          if (QueryInterfaceAs(g_renderer, rwin.Receive()) >= 0 && rwin) rwin->IsAccelerated(&accelerated);
          std::printf("accelerated %d\n", accelerated);
          std::printf("drawn %lu\n", pw::x11_window_id(w));
          std::fflush(stdout);
        }
      }
      return 0;
    }
    case pw::WM_CLOSE:
      pw::post_quit_message(0);
      return 0;
    default:
      return pw::def_window_proc(w, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 || !pw::use_x11_display(argv[1])) {
    std::fprintf(stderr, "usage: x11_renderer_main <display> <w> <h> <i420 file> <fw> <fh> <range>\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const uint32_t fw = uint32_t(std::atoi(argv[5])), fh = uint32_t(std::atoi(argv[6]));
  const uint32_t range = uint32_t(std::atoi(argv[7]));
  std::vector<uint8_t> yuv(size_t(fw) * fh * 3 / 2);
  FILE* in = std::fopen(argv[4], "rb");
  if (in == nullptr || std::fread(yuv.data(), 1, yuv.size(), in) != yuv.size()) return 3;
  std::fclose(in);

  pw::wnd_class c;
  c.proc = Proc;
  c.class_name = L"PelamRendererHost";
  if (pw::register_class(c) == 0) return 4;
  const pw::hwnd window = pw::create_window_ex(0, L"PelamRendererHost", L"", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0,
                                               width, height, 0, nullptr, nullptr);
  GContent* content = GetContent(0);
  if (window == 0 || content->Init() != PELAM_OK) return 5;
  CTqnPtr<ITqnUnknown> unknown;
  if (content->CreateVideoRenderer(reinterpret_cast<void*>(window), unknown.Receive()) != PELAM_OK) return 6;
  CTqnPtr<IVideoRenderer> renderer;
  CTqnPtr<IVideoSnapshot> snapshot;
  QueryInterfaceAs(unknown.get(), renderer.Receive());
  QueryInterfaceAs(unknown.get(), snapshot.Receive());
  const PelamColor black{0, 0, 0, 255};
  renderer->SetBgClr(&black);
  renderer->SetAspectRatio(kAspectFit);
  g_renderer = renderer.get();
  g_snapshot = snapshot.get();

  CTqnPtr<IVideoFrameAllocator> alloc;
  if (content->CreateVideoFrameAllocator(16, alloc.Receive()) != PELAM_OK) return 7;
  std::thread producer([&] {
    CTqnPtr<IVideoFrame> f;
    if (alloc->Alloc(uint32_t(yuv.size()), f.Receive()) != PELAM_OK) return;
    uint8_t* data = nullptr;
    f->GetData(&data);
    std::memcpy(data, yuv.data(), yuv.size());
    const VideoFormat vf{VIDEO_FORMAT_I420, range, fw, fh};
    f->SetFormat(&vf);
    f->SetLength(uint32_t(yuv.size()));
    renderer->Receive(f.get(), 0, nullptr);
  });
  std::thread stdin_watch([window] {
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    pw::post_message(window, pw::WM_CLOSE, 0, 0);
  });

  pw::msg m;
  while (pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
  producer.join();
  stdin_watch.join();
  g_renderer = nullptr;
  g_snapshot = nullptr;
  renderer.Release();
  snapshot.Release();
  unknown.Release();
  pw::destroy_window(window);
  content->Uninit();
  return 0;
}
