// Deliver's and DeliverCursor's arguments to the AS view on plat::win's in-memory windows, from
// arbitrary bytes. A 36-byte header: byte 0 chooses the steps (bit 0 a pointer before the frame,
// bit 1 remote-control mode, bit 2 follow the pointer, bit 3 a snapshot with the pointer at the
// end, bit 4 the changed rectangles given); the frame's kind, range word, width and height, its rectangle (four signed 16-bit words),
// the sender's screen, the changed-rectangle count and a claimed length no longer than the bytes
// after the header; the pointer's width, height, depth bit, hot spot, display size and position.
// The bytes after the header are the frame, and the pointer's planes are taken from them too.
// The view draws what it accepts, so a read past either shows under ASan.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/engine/module_manager.h"
#include "media/share/as_view.h"
#include "platform/module/module.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"

namespace {

namespace pw = plat::win;

uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

intptr_t FuzzHostProc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) { return pw::def_window_proc(w, m, wp, lp); }

// The engine stays loaded and the host window stays for the whole run; each input gets a view
// of its own, released before the input ends.
struct FuzzHost {
  FuzzHost() {
    plat::module::testing::substitute("dwxshare.dll", DWXSHARE);
    engine = Pelam::CModuleManager::Instance().AcquireCapture();
    pw::wnd_class wc;
    wc.proc = &FuzzHostProc;
    wc.class_name = L"ASViewFuzzHost";
    pw::register_class(wc);
    window = pw::create_window_ex(0, L"ASViewFuzzHost", L"", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 160, 120, 0,
                                  nullptr, nullptr);
  }
  Pelam::CCaptureLib* engine = nullptr;
  pw::hwnd window = 0;
};

void Pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Pelam;
  static FuzzHost host;
  if (size < 36 || host.engine == nullptr || host.window == 0) return 0;
  const uint8_t steps = data[0];
  const VideoFormat format{data[1] & 7u, data[2] & 3u, Word16(data + 3), Word16(data + 5)};
  const PelamRect area{static_cast<int16_t>(Word16(data + 7)), static_cast<int16_t>(Word16(data + 9)),
                       static_cast<int16_t>(Word16(data + 11)), static_cast<int16_t>(Word16(data + 13))};
  const PelamPoint sender{Word16(data + 15), Word16(data + 17)};
  const uint32_t count = data[19] & 3;
  const uint8_t* payload = data + 36;
  const auto available = static_cast<uint32_t>(size - 36);
  uint32_t length = 0;
  std::memcpy(&length, data + 20, 4);
  if (length > available) length = available;
  const PelamRect rects[3] = {{0, 0, 2, 2}, {4, 4, 8, 8}, {-1, -1, 100000, 3}};

  // The pointer: its planes' lengths as its header claims, cut to the bytes there are.
  CursorImage cursor{};
  cursor.width = data[24] & 63;
  cursor.height = data[25] & 63;
  cursor.bitsPerPixel = (data[26] & 1) ? 32 : 1;
  cursor.stride = cursor.bitsPerPixel == 32 ? cursor.width * 4 + (data[26] >> 1 & 3) : ((cursor.width + 31) / 32) * 4;
  cursor.hotX = data[27] & 63;
  cursor.hotY = data[28] & 63;
  const uint32_t maskLength = uint32_t(cursor.height) * uint32_t((cursor.width + 31) / 32) * 4;
  const uint32_t colourLength = uint32_t(cursor.height) * uint32_t(cursor.stride);
  cursor.mask = payload;
  cursor.maskLength = std::min(maskLength, available);
  cursor.color = payload + cursor.maskLength;
  cursor.colorLength = std::min(colourLength, available - cursor.maskLength);
  const PelamSize display{data[29], data[30]};
  const PelamPoint position{static_cast<int16_t>(Word16(data + 31)), static_cast<int16_t>(Word16(data + 33))};

  IASView* view = nullptr;
  if (CreateASView(host.window, 0, &view) != PELAM_OK) return 0;
  view->SetPosition(0, 0, 160, 120);
  view->SetFollowPointer((steps & 4) != 0);
  IASViewExtension* ext = nullptr;
  if ((steps & 2) != 0 && view->QueryInterface(IASViewExtension::kIID, reinterpret_cast<void**>(&ext)) == PELAM_OK) {
    ext->SetMode(2);
    ext->Release();
  }
  if ((steps & 1) != 0) view->DeliverCursor(data[35], &cursor, &display, &position, 0);
  view->Deliver(1, length != 0 ? payload : nullptr, length, &format, &area, (steps & 16) != 0 ? rects : nullptr,
                count, &sender, 0);
  view->DeliverCursor(data[35] + 1u, &cursor, &display, &position, 0);
  view->Deliver(1, length != 0 ? payload : nullptr, length, &format, &area, nullptr, 0, &sender, 0);
  Pump();
  if ((steps & 8) != 0) {
    IASSnapshot* snap = nullptr;
    if (view->QueryInterface(IASSnapshot::kIID, reinterpret_cast<void**>(&snap)) == PELAM_OK) {
      pw::hbitmap b = nullptr;
      if (snap->Snapshot(true, &b) == PELAM_OK && b != nullptr) pw::delete_object(b);
      snap->Release();
    }
  }
  view->Release();
  Pump();
  return 0;
}
