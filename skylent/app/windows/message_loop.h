// The window framework's message loop of a thread, with message filters that see every message
// first and may take it (then it is neither translated nor dispatched).
#pragma once

#include <vector>

#include "platform/win/win.h"

class CMessageFilter {
 public:
  virtual bool PreTranslateMessage(plat::win::msg* m) = 0;

 protected:
  ~CMessageFilter() = default;
};

class CMessageLoop {
 public:
  void AddMessageFilter(CMessageFilter* f) { filters_.push_back(f); }
  // Until WM_QUIT; its exit code.
  int Run() {
    plat::win::msg m;
    for (;;) {
      const int got = plat::win::get_message(&m, 0, 0, 0);
      if (got <= 0) return got == 0 ? static_cast<int>(m.wparam) : -1;
      bool taken = false;
      for (CMessageFilter* f : filters_)
        if (f->PreTranslateMessage(&m)) {
          taken = true;
          break;
        }
      if (taken) continue;
      plat::win::translate_message(&m);
      plat::win::dispatch_message(&m);
    }
  }

 private:
  std::vector<CMessageFilter*> filters_;
};
