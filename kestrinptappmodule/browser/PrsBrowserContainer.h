// The embedded browser engine ("JvtBrowserEngine.dll") as the sign-in helper uses it: its four
// entry points, the browser container it creates and the sink the container reports to.
// Addresses cross the boundary as narrow (UTF-8) texts that stay the caller's.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

namespace Jvt {
class MessageLoop;
}  // namespace Jvt

// The container's notifications, in this order. Only the helper's thread calls into it.
class IPrsContainerSink {
 public:
  virtual void NotifyBeforeNavigate(const char* url, int32_t value) = 0;        // 0
  virtual void NotifyDocumentComplete(const char* url) = 0;                     // 1
  virtual void NotifyProgress(int32_t value) = 0;                               // 2
  virtual void NotifyIdle() = 0;                                                // 3
  virtual void NotifyNavigateError(const char* url, int32_t error,
                                   int32_t underlyingError) = 0;                // 4
  virtual void NotifyNewWindow(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                               intptr_t e) = 0;                                 // 5
  virtual void NotifyTitleChange(intptr_t a, intptr_t b) = 0;                   // 6
  virtual void NotifyWindowClosing() = 0;                                       // 7
  virtual void NotifyLogText(const char* text) = 0;                             // 8
  virtual Jvt::MessageLoop* GetMessageLoop() = 0;                               // 9

 protected:
  ~IPrsContainerSink() = default;
};

// The engine's browser container.
class IPrsBrowserContainer {
 public:
  // Creates the container's window as a child of parent at (x, y); 1 on success.
  virtual int32_t CreateChildWindow(plat::win::hwnd parent, int32_t x, int32_t y) = 0;
  virtual plat::win::hwnd GetWindowHandle() = 0;
  virtual int32_t Navigate(const char* url, int32_t flag) = 0;
  // Copies the current page's cookie text (NUL-terminated, cut to capacity - 1); 0 on success.
  virtual int32_t GetCookieText(const char* url, char* buffer, int32_t capacity) = 0;
  // Two operations the helper passes through without arguments.
  virtual int32_t ForwardContainerCallA() = 0;
  virtual int32_t ForwardContainerCallB() = 0;

 protected:
  ~IPrsBrowserContainer() = default;
};

// The entry points' types ("PrsInitContainerEnv", "PrsUninitContainerEnv", "PrsCreateContainer",
// "PrsDestroyContainer").
using PrsInitContainerEnvFn = int32_t (*)();
using PrsUninitContainerEnvFn = void (*)();
using PrsCreateContainerFn = IPrsBrowserContainer* (*)(IPrsContainerSink* sink);
using PrsDestroyContainerFn = void (*)(IPrsBrowserContainer* container);
