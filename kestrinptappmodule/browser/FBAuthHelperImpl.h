// Sign-in through a browser embedded in the room application's window (Facebook, Google and the
// customer's single sign-on): the helper points the engine's container at the identity
// provider's page, watches where it goes and takes tokens only where they belong.
//
// The application object holds the helper by its view `CFBAuthHelper` (accounts/FBAuthHelper.h);
// the user interface uses it through IFBAuthHelper and IFBAuthHelperExt, the container through
// IPrsContainerSink. UI thread only.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/accounts/FBAuthHelper.h"
#include "kestrinptappmodule/browser/PrsBrowserContainer.h"
#include "outside/jvt/jvt_string.h"

// The hosts and identifiers of the embedded sign-in: entries of the service-endpoint section
// ("OrvaServiceEndpoints"), each defaulting to a name under ".invalid".
struct BrowserSignInEndpoints {
  Jvt::CStringA facebookOrigin;        // "origin.facebook"
  Jvt::CStringA facebookGraphOrigin;   // "origin.facebook.graph"
  Jvt::CStringA googleOrigin;          // "origin.google"
  Jvt::CStringA googleAccountsOrigin;  // "origin.google.accounts"
  Jvt::CStringA facebookAppId;         // "facebook.appid"
  Jvt::CStringA serviceWebHost;        // "web.host": the service's Facebook endpoint
  Jvt::CStringA devServiceWebHost;     // "web.host.dev"
  Jvt::CStringA googleSignInHost;      // "google.signin.host"
  Jvt::CStringA homePage;              // "page.home"
  Jvt::CStringW devWebAddress;         // "web.dev": the development environment's address
};
BrowserSignInEndpoints ReadBrowserSignInEndpoints();

// The Facebook sign-out address and the sign-in addresses.
class CFacebookAuthToolkit {
 public:
  static constexpr const char kScope[] = "email,public_profile,user_friends";
  // 0 (with a level-2 line) for an empty token.
  static int32_t CreateLogoutUrl(const Jvt::CStringW& token, Jvt::CStringA* out);
  // The Facebook dialog address; false when the application identifier or the scope is empty.
  static bool FacebookDialogURL(const Jvt::CStringA& appId, const Jvt::CStringA& scope,
                                const Jvt::CStringA& requestId, int32_t serverFlow,
                                Jvt::CStringA* out);
  static void GoogleSignInURL(const Jvt::CStringA& requestId, Jvt::CStringA* out);
};

class IFBAuthHelper {
 public:
  virtual int32_t QueryAvailable(int32_t value) = 0;                               // 0
  virtual int32_t AttachToWindow(plat::win::hwnd parent) = 0;                      // 1
  virtual void FitToWindow(plat::win::hwnd parent) = 0;                            // 2
  virtual plat::win::hwnd GetBrowserWindow() = 0;                                  // 3
  virtual int32_t ForwardContainerCallA() = 0;                                     // 4
  virtual int32_t StartSignIn() = 0;                                               // 5
  virtual void ShowBrowser(int32_t show) = 0;                                      // 6
  virtual int32_t GenerateFBLoginURL(Jvt::CStringA* out, int32_t serverFlow) = 0;  // 7
  virtual int32_t GetFacebookLogoutURL(Jvt::CStringA* out) = 0;                    // 8
  virtual int32_t GenerateGoogleLoginURL(Jvt::CStringA* out, int32_t ignored) = 0; // 9
  virtual int32_t GetGoogleLogoutURL(Jvt::CStringA* out) = 0;                      // 10
  virtual int32_t DecryptAsMyLoginRequest(const Jvt::CStringA& encrypted,
                                          Jvt::CStringA* out) = 0;                 // 11
  virtual int32_t ForwardContainerCallB() = 0;                                     // 12
  virtual ~IFBAuthHelper() = default;                                              // 13
};

class IFBAuthHelperExt : public IFBAuthHelper {
 public:
  virtual int32_t FacebookSignOut(const Jvt::CStringW& token) = 0;  // 14
  virtual int32_t GoogleSignOut(int32_t ignored) = 0;               // 15
  virtual int32_t NavigateTo(const Jvt::CStringW& address) = 0;     // 16
};

class CFBAuthHelperImpl final : public CFBAuthHelper,
                                public IFBAuthHelperExt,
                                public IPrsContainerSink {
 public:
  CFBAuthHelperImpl() = default;
  ~CFBAuthHelperImpl() override;

  // CFBAuthHelper: the application object's start-up, shutdown, URL actions and sign-out.
  bool LoadBrowserLibrary() override;
  intptr_t InitBrowserEnvironment() override;  // creates the container with this sink
  void SetBrowserEnvironment(intptr_t handle) override;
  intptr_t GetBrowserEnvironment() override;
  void CleanupBrowserEnvironment(intptr_t handle) override;
  bool Decrypt(const Jvt::CStringA& encrypted, Jvt::CStringA* plain) override;
  bool IsIssuedState(const Jvt::CStringW& state) override;
  void OpenFacebookSignOut(const Jvt::CStringW& token) override;
  void OpenGoogleSignOut() override;
  void OpenSSOSignOut(const Jvt::CStringW& address) override;
  bool IsLoginState8(int32_t loginState) override { return loginState == 8; }
  void ParseAccessToken(const Jvt::CStringW& answer) override;

  // IFBAuthHelper, IFBAuthHelperExt
  int32_t QueryAvailable(int32_t) override { return 1; }
  int32_t AttachToWindow(plat::win::hwnd parent) override;
  void FitToWindow(plat::win::hwnd parent) override;
  plat::win::hwnd GetBrowserWindow() override;
  int32_t ForwardContainerCallA() override;
  int32_t StartSignIn() override;
  void ShowBrowser(int32_t show) override;
  int32_t GenerateFBLoginURL(Jvt::CStringA* out, int32_t serverFlow) override;
  int32_t GetFacebookLogoutURL(Jvt::CStringA* out) override;
  int32_t GenerateGoogleLoginURL(Jvt::CStringA* out, int32_t ignored) override;
  int32_t GetGoogleLogoutURL(Jvt::CStringA* out) override;
  int32_t DecryptAsMyLoginRequest(const Jvt::CStringA& encrypted, Jvt::CStringA* out) override;
  int32_t ForwardContainerCallB() override;
  int32_t FacebookSignOut(const Jvt::CStringW& token) override;
  int32_t GoogleSignOut(int32_t ignored) override;
  int32_t NavigateTo(const Jvt::CStringW& address) override;

  // IPrsContainerSink
  void NotifyBeforeNavigate(const char* url, int32_t value) override;
  void NotifyDocumentComplete(const char* url) override;
  void NotifyProgress(int32_t) override {}
  void NotifyIdle() override {}
  void NotifyNavigateError(const char* url, int32_t error, int32_t underlyingError) override;
  void NotifyNewWindow(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override {}
  void NotifyTitleChange(intptr_t, intptr_t) override {}
  void NotifyWindowClosing() override;
  void NotifyLogText(const char* text) override;
  Jvt::MessageLoop* GetMessageLoop() override;

  // The token path of a Facebook redirect (null: no page address).
  void ParseAccessToken(const char* url);
  void ParseSSOAccessToken(const char* url);

  IPrsBrowserContainer* container() const { return m_container; }
  bool navigatingAway() const { return m_navigatingAway; }

 private:
  // The start address of the current login type; false when there is none.
  bool StartAddress(Jvt::CStringA* out);
  void Go(const Jvt::CStringA& url);
  void ClearNavigationError();
  // Whether a single-sign-on token may be taken from this address.
  bool IsTrustedSSOAddress(const std::string& url);

  IPrsBrowserContainer* m_container = nullptr;
  Jvt::CStringA m_failedUrl;
  int32_t m_navigationError = 0;
  bool m_navigatingAway = false;
};
