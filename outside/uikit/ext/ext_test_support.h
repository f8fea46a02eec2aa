// Test support for the kit's additions: a headless kit window built from a test skin that
// records its notifications, posted input, the window's pixels and the system settings reset.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outside/uikit/UIlib.h"
#include "platform/win/gdi.h"
#include "platform/win/win_testing.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace uikit_ext_test {

namespace pw = plat::win;

// A kit window whose tree comes from a skin; every notification is kept as "type:sender name".
class SkinWindow : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
 public:
  explicit SkinWindow(std::string skin) : m_skin(std::move(skin)) {}

  // Creates the window (a popup at 0,0 of the skin's size) and lays it out.
  bool Open() { return Create(0, L"test", DuiLib::WS_POPUP, 0, 0, 0) != 0; }

  const wchar_t* GetWindowClassName() const override { return L"UikitExtTestWindow"; }
  uint32_t GetClassStyle() const override { return DuiLib::CS_DBLCLKS; }
  void Notify(DuiLib::TNotifyUI& msg) override {
    notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
    last = msg;
  }
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override {
    if (message == pw::WM_CREATE) {
      pm.Init(m_hWnd);
      DuiLib::CDialogBuilder b;
      DuiLib::CControlUI* root = b.CreateFromString(m_skin, nullptr, &pm);
      EXPECT_NE(root, nullptr) << b.GetLastErrorMessage();
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    intptr_t r = 0;
    if (pm.MessageHandler(message, wparam, lparam, r)) return r;
    return CWindowWnd::HandleMessage(message, wparam, lparam);
  }

  DuiLib::CControlUI* Find(const wchar_t* name) { return pm.FindControl(name); }
  template <typename T>
  T* Get(const wchar_t* name, const wchar_t* iface) {
    DuiLib::CControlUI* c = Find(name);
    return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
  }
  // The notifications of one type, by sender name.
  std::vector<std::wstring> Of(const std::wstring& type) const {
    std::vector<std::wstring> out;
    for (const auto& n : notes)
      if (n.compare(0, type.size() + 1, type + L":") == 0) out.push_back(n.substr(type.size() + 1));
    return out;
  }

  // Posted input, dispatched at once.
  void Post(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
    PostMessage(message, wparam, lparam);
    Pump();
  }
  void MouseMove(int x, int y) { Post(pw::WM_MOUSEMOVE, 0, Lp(x, y)); }
  void Click(int x, int y) {
    Post(pw::WM_LBUTTONDOWN, 0, Lp(x, y));
    Post(pw::WM_LBUTTONUP, 0, Lp(x, y));
  }
  static intptr_t Lp(int x, int y) { return static_cast<intptr_t>((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

  // Repaints the whole window now and answers its pixels (0xAARRGGBB, top row first).
  std::vector<uint32_t> Paint() {
    pw::invalidate_rect(m_hWnd, nullptr, false);
    pw::update_window(m_hWnd);
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    pw::window_pixels(m_hWnd, &px, &w, &h);
    width = w;
    return px;
  }
  uint32_t Pixel(const std::vector<uint32_t>& px, int x, int y) const {
    return px[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
  }

  static void Pump() {
    int code = 0;
    for (int i = 0; i < 10; ++i) pw::dispatch_queued_messages(&code);
  }

  DuiLib::CPaintManagerUI pm;
  std::vector<std::wstring> notes;
  DuiLib::TNotifyUI last;
  int width = 0;

 private:
  std::string m_skin;
};

// A skin: one Window of the given size around the given controls.
inline std::string Skin(int cx, int cy, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Window size=\"" + std::to_string(cx) + "," +
         std::to_string(cy) + "\"><Font id=\"0\" name=\"DejaVu Sans\" size=\"12\"/>" + body + "</Window>";
}

// Whether the window as the X server shows it (xwd, converted to RGB bytes by ImageMagick)
// equals its surface within `tolerance` per channel; the frame may still be on its way to the
// server, so a mismatch is looked at again after the queue ran (up to 20 times).
inline bool ScreenMatchesSurface(const std::string& xwd, const std::string& convert, const std::string& display,
                                 pw::hwnd window, const std::string& name, int tolerance = 2) {
  std::vector<uint32_t> surface;
  int32_t width = 0, height = 0;
  if (!pw::window_pixels(window, &surface, &width, &height)) return false;
  const std::string id = std::to_string(pw::x11_window_id(window));
  const std::string dump = tqn::test::tmp_path(name + ".xwd"), raw = tqn::test::tmp_path(name + ".rgb");
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) SkinWindow::Pump();
    pw::x11_sync();
    if (tqn::test::run_program({xwd, "-display", display, "-id", id, "-out", dump}) != 0) {
      ADD_FAILURE() << "xwd failed for window " << id;
      return false;
    }
    if (tqn::test::run_program({convert, dump, "-depth", "8", "rgb:" + raw}) != 0) {
      ADD_FAILURE() << "convert failed";
      return false;
    }
    const std::vector<uint8_t> shot = tqn::test::read_bytes(raw);
    if (shot.size() != size_t(width) * size_t(height) * 3) {
      ADD_FAILURE() << "screenshot of " << shot.size() << " bytes for " << width << " x " << height;
      return false;
    }
    bool same = true;
    for (size_t i = 0; i < surface.size() && same; ++i)
      for (int c = 0; c < 3; ++c)
        same &= std::abs(int(shot[i * 3 + size_t(c)]) - int((surface[i] >> (16 - 8 * c)) & 0xFF)) <= tolerance;
    if (same) return true;
  }
  return false;
}

}  // namespace uikit_ext_test
