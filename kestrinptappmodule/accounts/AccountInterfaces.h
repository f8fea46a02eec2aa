// The account manager and the embedded-browser sign-in helper as the application object uses
// them. The account subsystem builds them; until then the manager factory gives doubles.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class COrvaAccountManager {
 public:
  virtual ~COrvaAccountManager() = default;
  // Reads the room-presence section and the background-picture keys after start-up.
  virtual void Init() = 0;
  // The 64-bit account option word (bits numbered from 0 at the least significant bit).
  virtual uint64_t GetAccountOptionWord() = 0;
};

class CFBAuthHelper {
 public:
  virtual ~CFBAuthHelper() = default;
  // Loads the embedded-browser library (CPrsBrowserContainerLoader::Init); false when missing.
  virtual bool LoadBrowserLibrary() = 0;
  // The browser environment's handle for this helper (0 when it cannot be made).
  virtual intptr_t InitBrowserEnvironment() = 0;
  virtual void SetBrowserEnvironment(intptr_t handle) = 0;
  virtual intptr_t GetBrowserEnvironment() = 0;
  // Calls the library's clean-up with the handle when the clean-up function is loaded.
  virtual void CleanupBrowserEnvironment(intptr_t handle) = 0;
};
