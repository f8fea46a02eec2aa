// A browser engine for the tests (libjvtbrowserengine.so beside the test programs): its four
// entry points and a container whose Navigate records the address and replays the test's
// script of notifications to the container's sink, a scripted cookie text, and the container's
// window as a child window of the platform's window layer.
//
// Script: one notification a line, replayed in order on every Navigate:
//   before <url>                  NotifyBeforeNavigate(url, 0)
//   complete <url>                NotifyDocumentComplete(url)
//   error <url> <code> <under>    NotifyNavigateError(url, code, under)
//   closing                       the argument-less notification (place 7)
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/browser/PrsBrowserContainer.h"
#include "platform/win/win.h"

namespace {

struct Engine {
  std::string script;
  std::string cookie;
  bool cookieFails = false;
  std::vector<std::string> navigations;
  int containers = 0;
  IPrsContainerSink* lastSink = nullptr;  // the sink of the container made last
};

Engine& engine() {
  static Engine e;
  return e;
}

intptr_t FakeWindowProc(plat::win::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::win::def_window_proc(w, m, wp, lp);
}

class FakeContainer final : public IPrsBrowserContainer {
 public:
  explicit FakeContainer(IPrsContainerSink* sink) : sink_(sink) {
    ++engine().containers;
    engine().lastSink = sink;
  }
  ~FakeContainer() {
    if (window_ != 0) plat::win::destroy_window(window_);
    --engine().containers;
  }
  int32_t CreateChildWindow(plat::win::hwnd parent, int32_t x, int32_t y) override {
    static const uint16_t atom = [] {
      plat::win::wnd_class c;
      c.proc = &FakeWindowProc;
      c.class_name = L"FakeBrowserEngineWindow";
      return plat::win::register_class(c);
    }();
    (void)atom;
    window_ = plat::win::create_window_ex(0, L"FakeBrowserEngineWindow", L"", plat::win::WS_CHILD,
                                          x, y, 10, 10, parent, nullptr, nullptr);
    return window_ != 0 ? 1 : 0;
  }
  plat::win::hwnd GetWindowHandle() override { return window_; }
  int32_t Navigate(const char* url, int32_t) override {
    engine().navigations.push_back(url != nullptr ? url : "");
    std::istringstream in(engine().script);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, address;
      words >> kind >> address;
      if (kind == "before") {
        sink_->NotifyBeforeNavigate(address.c_str(), 0);
      } else if (kind == "complete") {
        sink_->NotifyDocumentComplete(address.c_str());
      } else if (kind == "error") {
        int code = 0, under = 0;
        words >> code >> under;
        sink_->NotifyNavigateError(address.c_str(), code, under);
      } else if (kind == "closing") {
        sink_->NotifyWindowClosing();
      }
    }
    return 1;
  }
  int32_t GetCookieText(const char*, char* buffer, int32_t capacity) override {
    if (engine().cookieFails || buffer == nullptr || capacity <= 0) return 1;
    const std::string& c = engine().cookie;
    const size_t n = std::min(c.size(), static_cast<size_t>(capacity - 1));
    c.copy(buffer, n);
    buffer[n] = '\0';
    return 0;
  }
  int32_t ForwardContainerCallA() override { return 11; }
  int32_t ForwardContainerCallB() override { return 12; }

 private:
  IPrsContainerSink* sink_;
  plat::win::hwnd window_ = 0;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t PrsInitContainerEnv() { return 1; }
__attribute__((visibility("default"))) void PrsUninitContainerEnv() {}
__attribute__((visibility("default"))) IPrsBrowserContainer* PrsCreateContainer(
    IPrsContainerSink* sink) {
  return sink != nullptr ? new FakeContainer(sink) : nullptr;
}
__attribute__((visibility("default"))) void PrsDestroyContainer(IPrsBrowserContainer* c) {
  delete static_cast<FakeContainer*>(c);
}

// The tests' controls.
__attribute__((visibility("default"))) void FakeBrowserEngine_SetScript(const char* script) {
  engine().script = script != nullptr ? script : "";
}
__attribute__((visibility("default"))) void FakeBrowserEngine_SetCookie(const char* text,
                                                                        int32_t fails) {
  engine().cookie = text != nullptr ? text : "";
  engine().cookieFails = fails != 0;
}
__attribute__((visibility("default"))) int32_t FakeBrowserEngine_NavigationCount() {
  return static_cast<int32_t>(engine().navigations.size());
}
__attribute__((visibility("default"))) const char* FakeBrowserEngine_Navigation(int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(engine().navigations.size())
             ? engine().navigations[static_cast<size_t>(i)].c_str()
             : "";
}
__attribute__((visibility("default"))) void FakeBrowserEngine_Reset() {
  engine().script.clear();
  engine().cookie.clear();
  engine().cookieFails = false;
  engine().navigations.clear();
}
__attribute__((visibility("default"))) int32_t FakeBrowserEngine_Containers() {
  return engine().containers;
}
__attribute__((visibility("default"))) IPrsContainerSink* FakeBrowserEngine_LastSink() {
  return engine().lastSink;
}

}  // extern "C"
