// The embedded-browser sign-in helper (the application object holds the white-label form as
// `m_fbAuthHelper`) with the browser library's loader. The manager factory makes the real helper
// (browser/FBAuthHelperImpl.h); the application object's test suites keep a recording double.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class CFBAuthHelper {
 public:
  virtual ~CFBAuthHelper() = default;
  // Loads the embedded-browser library (CPrsBrowserContainerLoader::Init); false when its
  // entry points are missing.
  virtual bool LoadBrowserLibrary() = 0;
  // The browser environment's handle for this helper (0 when it cannot be made).
  virtual intptr_t InitBrowserEnvironment() = 0;
  virtual void SetBrowserEnvironment(intptr_t handle) = 0;
  virtual intptr_t GetBrowserEnvironment() = 0;
  // Calls the library's clean-up with the handle when the clean-up function is loaded.
  virtual void CleanupBrowserEnvironment(intptr_t handle) = 0;
  // Decrypts a Google or Facebook answer; true on success.
  virtual bool Decrypt(const Jvt::CStringA& encrypted, Jvt::CStringA* plain) = 0;
  // Whether the state value is one the client issued (the room sign-in answer).
  virtual bool IsIssuedState(const Jvt::CStringW& state) = 0;
  // Open the sign-out pages.
  virtual void OpenFacebookSignOut(const Jvt::CStringW& token) = 0;
  virtual void OpenGoogleSignOut() = 0;
  virtual void OpenSSOSignOut(const Jvt::CStringW& address) = 0;
  // Whether the sign-in state is 8.
  virtual bool IsLoginState8(int32_t loginState) = 0;
  // After the embedded Facebook sign-in: hands lifetime, token and user id to the application.
  virtual void ParseAccessToken(const Jvt::CStringW& answer) = 0;
};
